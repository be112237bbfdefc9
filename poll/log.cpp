#include "poll/log.h"

#include "console/textdevice.h"
#include "platform/os/runtime.h"
#include "poll/directories.h"
#include "poll/textfiles.h"

const char* const monthNames[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr std::size_t kMaxLogText = 231;

// Shared with everybody, every line appended atomically at the end. The
// name in its directory is no link (the walk followed those it may), unless
// it is one that the kernel keeps.
std::uint32_t LogMode(const Log& log) {
  constexpr std::uint32_t kShared = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE | OPEN_FLAGS_APPEND | OPEN_FLAGS_NOINHERIT;
  return log.followLast ? kShared : kShared | OPEN_FLAGS_NOFOLLOW;
}

void AppendTwoDigits(std::string& line, unsigned value) {
  line += static_cast<char>('0' + (value / 10) % 10);
  line += static_cast<char>('0' + value % 10);
}

// True when the last byte of the file open on handle is LF, or it is empty.
bool LastByteIsLineEnd(HFILE handle) {
  std::int64_t size = 0;
  if (DosSetFilePtr(handle, 0, FILE_END, &size) != NO_ERROR || size == 0) return true;
  char last = '\n';
  std::uint32_t got = 0;
  if (DosSetFilePtr(handle, size - 1, FILE_BEGIN, nullptr) != NO_ERROR ||
      DosRead(handle, &last, 1, &got) != NO_ERROR) {
    return true;
  }
  return got == 0 || last == '\n';
}

// True unless handle is a file on disk whose last line is torn. Devices and
// pipes are not read. Another run's line being appended right now can show
// half written for a moment (its pages are added one by one): only an end
// that stays without LF is a torn line.
bool EndsWithLineEnd(HFILE handle) {
  constexpr std::uint32_t kSettleMs = 50;
  std::uint32_t type = HANDTYPE_DEVICE;
  if (DosQueryHType(handle, &type) != NO_ERROR || type != HANDTYPE_FILE) return true;
  if (LastByteIsLineEnd(handle)) return true;
  DosSleep(kSettleMs);
  return LastByteIsLineEnd(handle);
}

void CloseLog(Log& log) {
  if (log.file.handle != -1) CloseFile(log.file);
}

// Makes sure the log is open on the file that its name names now. One look
// at the name per line: a log renamed or removed by rotation is opened anew
// (created when missing); a log without write permission is closed and the
// line is not written.
bool OpenLog(Log& log, std::string& why) {
  if (log.placedName != log.fileName) PlaceLog(log);
  if (log.dir == -1) {
    why = log.placeFailure;
    return false;
  }
  FILESTATUS3 now;
  const APIRET rc = DosQueryPathInfoAt(log.dir, log.inDir, &now);
  if (log.file.handle != -1) {
    if (rc == NO_ERROR && (now.attrFile & FILE_READONLY) == 0 && now.device == log.opened.device &&
        now.inode == log.opened.inode && log.file.name == log.fileName) {
      return true;
    }
    CloseLog(log);
  }
  std::uint16_t openRc = OpenWithMode(log.file, log.fileName, LogMode(log), log.dir, log.inDir);
  if (openRc == ERROR_FILE_NOT_FOUND) openRc = CreateWithMode(log.file, log.fileName, LogMode(log), log.dir, log.inDir);
  if (openRc != 0) {
    log.file.handle = -1;
    why = QuerySystemErrorText();
    return false;
  }
  if (log.inShared) {
    // Whatever anybody put under the name after the walk.
    const std::string refusal = CheckSharedFile(log.file.handle, log.fileName);
    if (!refusal.empty()) {
      CloseLog(log);
      TellRefusal(log, refusal);
      log.openFailureTold = true;
      return false;
    }
  }
  if (DosQueryFileInfo(log.file.handle, &log.opened) != NO_ERROR) log.opened = FILESTATUS3{};
  log.endChecked = false;
  return true;
}

}  // namespace

void WriteConsoleLine(const std::string& text) { ConsoleWriteLine(text); }

void WriteErrorLine(const std::string& text) {
  FlushConsoleStream();  // what the console showed before comes first
  const std::string line = "trevox: " + EscapeForTerminal(text) + "\n";
  std::uint32_t written = 0;
  DosWriteAll(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

Log::~Log() {
  CloseLog(*this);
  DosCloseDir(dir);
}

void NoteFailure(Log& log) { log.failures = true; }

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

namespace {

std::string LogLineNow(char symbol, const std::string& text) {
  DATETIME date;
  DATETIME now;
  DosGetDateTime(&date);
  DosGetDateTime(&now);
  now.day = date.day;
  now.month = date.month;
  return FormatLogLine(symbol, now, text);
}

}  // namespace

void PlaceLog(Log& log) {
  if (log.placedName == log.fileName) return;
  DosCloseDir(log.dir);
  log.dir = -1;
  log.placeFailure.clear();
  log.placedName = log.fileName;
  if (log.fileName.empty()) return;
  PathWalk walk;
  walk.asRoot = ProcessIsPrivileged();
  if (WalkToFile(walk, log.fileName, &log.dir, &log.inDir, &log.followLast) == NO_ERROR) {
    log.inShared = walk.asRoot && walk.lastInShared;
    return;
  }
  log.dir = -1;
  if (walk.refusal.empty()) {
    log.placeFailure = walk.failure;
  } else {
    TellRefusal(log, walk.refusal);
    log.openFailureTold = true;
  }
}

void WriteLogLineAlone(const Log& log, char symbol, const std::string& text) {
  if (log.fileName.empty() || log.dir == -1 || log.placedName != log.fileName) return;
  const std::string line = LogLineNow(symbol, text);
  FileHandle file;
  std::uint16_t rc = OpenWithMode(file, log.fileName, LogMode(log), log.dir, log.inDir);
  if (rc == ERROR_FILE_NOT_FOUND) rc = CreateWithMode(file, log.fileName, LogMode(log), log.dir, log.inDir);
  if (rc != 0) return;
  std::uint32_t written = 0;
  DosWrite(file.handle, line.data(), static_cast<std::uint32_t>(line.size()), &written);
  CloseFile(file);
}

namespace {

// The console's side of a log line.
void ShowLogLine(Log& log, char symbol, const std::string& text, const std::string& reason) {
  if (symbol == '!') NoteFailure(log);
  if ((symbol == '!' || symbol == '>') && ConsoleIsTerminal()) {
    // Failures stand apart from the progress: with standard output thrown
    // away (cron), standard error keeps exactly them, with their reason. A
    // run-time error's line is left to the runtime's report, which names it
    // and what failed on one line.
    if (symbol == '!') WriteTerminalErrorLine(" " + (reason.empty() ? text : text + ": " + reason));
  } else if (symbol != '+') {
    WriteConsoleLine(" " + text);
  }
}

}  // namespace

void HoldLogLine(Log& log, char symbol, const std::string& text) {
  ShowLogLine(log, symbol, text, {});
  if (log.fileName.empty()) return;
  log.held += LogLineNow(symbol, text);
}

void WriteLog(Log& log, char symbol, const std::string& text, const std::string& reason) {
  ShowLogLine(log, symbol, text, reason);
  AppendLogLine(log, symbol, text);
}

void AppendLogLine(Log& log, char symbol, const std::string& text) {
  if (log.fileName.empty()) {
    log.held.clear();
    return;
  }
  std::string line;
  line.swap(log.held);
  line += LogLineNow(symbol, text);

  std::string openFailure;
  if (!OpenLog(log, openFailure)) {
    NoteFailure(log);
    if (!log.openFailureTold) {
      log.openFailureTold = true;
      WriteErrorLine("cannot open log file " + log.fileName + ": " + openFailure);
    }
    return;
  }
  if (!log.endChecked) {
    // A line torn by an earlier crash or a full disk is ended first, so that
    // this run's lines start lines of their own.
    if (!EndsWithLineEnd(log.file.handle)) line.insert(0, 1, '\n');
    log.endChecked = true;
  }
  std::uint32_t written = 0;
  const APIRET writeRc = DosWrite(log.file.handle, line.data(), static_cast<std::uint32_t>(line.size()), &written);
  if (writeRc != NO_ERROR || written < line.size()) {
    const std::string why = writeRc != NO_ERROR ? QuerySystemErrorText()
                                                : "only " + std::to_string(written) + " of " +
                                                      std::to_string(line.size()) + " bytes were stored";
    CloseLog(log);
    if (written > 0) log.endChecked = false;  // what was stored is half a line
    RunError(kErrorDiskWrite, kAddrLogWrite, "write to log file " + log.fileName + " failed: " + why);
  }
}
