// Progress lines: shown on the console and appended, time-stamped, to the
// log file in the FidoNet log style.
#pragma once

#include <string>

#include "platform/dos.h"

// Three-letter month names, indexed by month number; entry 0 is "???".
extern const char* const monthNames[13];

// Shows " " + text on the console unless symbol is '+', and appends the log
// line to the log file when one is configured. A log file that cannot be
// opened or created is silently skipped; a failing write to the opened file
// ends the run as run-time error 101.
void WriteLog(char symbol, const std::string& text);

// The log line for symbol, time and text: the 23-character prefix, the text
// cut to 230 characters, CR LF.
std::string FormatLogLine(char symbol, const DATETIME& time, const std::string& text);

// Writes text and a line end to the console.
void WriteConsoleLine(const std::string& text);
