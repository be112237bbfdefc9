// Progress lines: shown on the console and appended, time-stamped, to the
// log file in the FidoNet log style.
#pragma once

#include <string>

#include "platform/dos.h"

// Three-letter month names, indexed by month number; entry 0 is "???".
extern const char* const monthNames[13];

// Shows " " + text on the console unless symbol is '+', and appends the log
// line to the log file when one is configured. A '!' line notes a failure of
// the run. In the terminal form, '!' lines go to standard error instead,
// escaped and followed by ": " and reason when one is given (the system's
// reason for the failure), and '>' lines to the log alone. A log file that
// cannot be opened or created is skipped (a failure, told once on standard
// error); a failing write to the opened file ends the run as run-time error
// 101.
void WriteLog(char symbol, const std::string& text, const std::string& reason = {});

// Appends the log line for symbol and text to the log file on a handle of
// its own, without the console and without the state of WriteLog: for the
// run's last lines when the run itself is stuck. Failures are ignored.
void WriteLogLineAlone(char symbol, const std::string& text);

// The log line for symbol, time and text: the 23-character prefix, the text
// cut to 231 characters, LF: 255 characters at the most.
std::string FormatLogLine(char symbol, const DATETIME& time, const std::string& text);

// Writes text and a line end to the console.
void WriteConsoleLine(const std::string& text);

// Writes "trevox: " + text, escaped (EscapeForTerminal), as a line of its own
// on standard error, whatever form the console has; a failing write is
// ignored.
void WriteErrorLine(const std::string& text);

// Notes that part of the run's work failed: a run that ends normally then
// ends with status 1.
void NoteFailure();

// True when NoteFailure was called in this run.
bool RunHadFailures();
