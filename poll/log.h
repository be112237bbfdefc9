// Progress lines: shown on the console and appended, time-stamped, to the
// log file in the FidoNet log style.
#pragma once

#include <set>
#include <string>

#include "platform/os/dos.h"
#include "poll/textfiles.h"

// Three-letter month names, indexed by month number; entry 0 is "???".
extern const char* const monthNames[13];

// The log of a run: its file, open for the run and closed with it, and
// whether part of the run's work failed.
struct Log {
  std::string fileName;          // empty: no log file
  bool failures = false;         // part of the run's work failed
  bool openFailureTold = false;  // the file's open failure is on standard error
  bool endChecked = false;       // the file's last line is known to be whole
  FileHandle file;               // the file, open for the run (handle -1: closed)
  FILESTATUS3 opened;            // which file that is
  // Where the file is: its directory, open for the run, and its name there
  // (PlaceLog); a rename or link put on the way later cannot move it.
  std::string placedName;        // fileName when it was placed; empty: not yet
  HDIR dir = -1;                 // -1: no place (placeFailure, or refused as root)
  std::string inDir;
  bool followLast = false;       // inDir is a kernel's link (/dev/stdout)
  bool inShared = false;         // as root, in a sticky directory others may write
  std::string placeFailure;      // the system's reason when there is no place
  std::set<std::string> refusalsTold;  // places not used as root, told on standard error
  std::string held;              // a formatted line that goes out with the next one (HoldLogLine)
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();
};

// Shows " " + text on the console unless symbol is '+', and appends the log
// line to the log file when one is named. A '!' line notes a failure of
// the run. In the terminal form, '!' lines go to standard error instead,
// escaped and followed by ": " and reason when one is given (the system's
// reason for the failure), and '>' lines to the log alone. A log file that
// cannot be opened or created is skipped (a failure, told once on standard
// error); a failing write to the opened file ends the run as run-time error
// 101.
void WriteLog(Log& log, char symbol, const std::string& text, const std::string& reason = {});

// The log file's side of WriteLog alone: the console shows nothing.
void AppendLogLine(Log& log, char symbol, const std::string& text);

// WriteLog, except that the log line is kept and appended together with the
// next line (by WriteLog, the run's end line at the latest): the two lines of
// one step go to the log in one write, next to each other. The console shows
// text at once.
void HoldLogLine(Log& log, char symbol, const std::string& text);

// Finds the log file's directory and opens it for the run, as root only
// along levels that root alone can change (a refusal is told on standard
// error and the log is not written). Done by the first line otherwise.
void PlaceLog(Log& log);

// Appends the log line for symbol and text to the placed log file of log
// (none when it has none) on a handle of its own, without the console and
// without changing log: for the run's last lines when the run itself is
// stuck, from another thread. Failures are ignored.
void WriteLogLineAlone(const Log& log, char symbol, const std::string& text);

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
void NoteFailure(Log& log);
