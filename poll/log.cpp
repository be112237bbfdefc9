#include "poll/log.h"

#include <iostream>

#include "platform/runtime.h"
#include "poll/config.h"
#include "poll/textfiles.h"

const char* const monthNames[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr std::size_t kMaxLogText = 230;
// Shared with everybody, every line appended atomically at the end.
constexpr std::uint32_t kLogMode = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE | OPEN_FLAGS_APPEND;

void AppendTwoDigits(std::string& line, unsigned value) {
  line += static_cast<char>('0' + (value / 10) % 10);
  line += static_cast<char>('0' + value % 10);
}

}  // namespace

void WriteConsoleLine(const std::string& text) { std::cout << text << "\r\n" << std::flush; }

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
  line += "\r\n";
  return line;
}

void WriteLog(char symbol, const std::string& text) {
  if (symbol != '+') WriteConsoleLine(" " + text);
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
  if (rc != 0) return;
  std::uint32_t written = 0;
  if (DosWrite(file.handle, line.data(), static_cast<std::uint32_t>(line.size()), &written) != 0) {
    CloseFile(file);
    RunError(kErrorDiskWrite, kAddrLogWrite);
  }
  CloseFile(file);
}
