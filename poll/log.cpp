#include "poll/log.h"

#include <iostream>

#include "console/textdevice.h"
#include "platform/runtime.h"
#include "poll/config.h"
#include "poll/textfiles.h"

const char* const monthNames[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr std::size_t kMaxLogText = 231;
constexpr HFILE kStandardOutput = 1;
constexpr HFILE kStandardError = 2;

struct LogState {
  bool failures = false;          // part of the run's work failed
  bool openFailureTold = false;   // the log file's open failure is on standard error
};
LogState state;
// Shared with everybody, every line appended atomically at the end.
constexpr std::uint32_t kLogMode = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE | OPEN_FLAGS_APPEND;

void AppendTwoDigits(std::string& line, unsigned value) {
  line += static_cast<char>('0' + (value / 10) % 10);
  line += static_cast<char>('0' + value % 10);
}

}  // namespace

void WriteConsoleLine(const std::string& text) { std::cout << text << "\r\n" << std::flush; }

void WriteErrorLine(const std::string& text) {
  const std::string line = "trevox: " + text + "\n";
  std::uint32_t written = 0;
  DosWrite(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

void NoteFailure() { state.failures = true; }

bool RunHadFailures() { return state.failures; }

std::string FormatLogLine(char symbol, const DATETIME& time, const std::string& text) {
  std::string line;
  line.reserve(kMaxText);
  line += symbol;
  line += ' ';
  AppendTwoDigits(line, time.day);
  line += ' ';
  line += monthNames[time.month <= 12 ? time.month : 0];
  line += ' ';
  AppendTwoDigits(line, time.hours);
  line += ':';
  AppendTwoDigits(line, time.minutes);
  line += ':';
  AppendTwoDigits(line, time.seconds);
  line += " TRVX ";
  line.append(text, 0, kMaxLogText);
  line += '\n';
  return line;
}

void WriteLog(char symbol, const std::string& text) {
  if (symbol == '!') NoteFailure();
  if (symbol == '!' || symbol == '>') {
    // Failures stand apart from the progress: with standard output thrown
    // away (cron), standard error keeps exactly them.
    SetTerminalEchoHandle(kStandardError);
    WriteConsoleLine(" " + text);
    SetTerminalEchoHandle(kStandardOutput);
  } else if (symbol != '+') {
    WriteConsoleLine(" " + text);
  }
  if (logFileName.empty()) return;
  DATETIME date;
  DATETIME now;
  DosGetDateTime(&date);
  DosGetDateTime(&now);
  now.day = date.day;
  now.month = date.month;
  std::string line = FormatLogLine(symbol, now, text);

  FileHandle file;
  std::uint16_t rc = OpenWithMode(file, logFileName, kLogMode);
  if (rc == ERROR_FILE_NOT_FOUND) rc = CreateWithMode(file, logFileName, kLogMode);
  if (rc != 0) {
    NoteFailure();
    if (!state.openFailureTold) {
      state.openFailureTold = true;
      WriteErrorLine("cannot open log file " + logFileName + ": " + QuerySystemErrorText());
    }
    return;
  }
  std::uint32_t written = 0;
  if (DosWrite(file.handle, line.data(), static_cast<std::uint32_t>(line.size()), &written) != 0) {
    CloseFile(file);
    RunError(kErrorDiskWrite, kAddrLogWrite);
  }
  CloseFile(file);
}
