#include "poll/driver.h"

#include <optional>

#include "console/lifecycle.h"
#include "console/textdevice.h"
#include "platform/os/dos.h"
#include "platform/os/runtime.h"
#include "poll/address.h"
#include "poll/config.h"
#include "poll/directories.h"
#include "poll/log.h"
#include "poll/nodelist.h"
#include "poll/run.h"
#include "poll/textfiles.h"

const char* const programTitle = "Trevox v" TREVOX_VERSION;

namespace {

constexpr std::int32_t kConfigError = 250;
constexpr std::int32_t kPartialFailure = 1;
constexpr ULONG kErrorStyle = MB_OK | MB_ICONEXCLAMATION;

constexpr int kQuitDeadlineMs = 1500;

// A quit request the run could not answer, its output blocked: the log gets
// the lines that the program's hook has not written yet.
void ProgramLastWords(void* context) {
  RunEnd& end = static_cast<PollRun*>(context)->end;
  if (end.endLineLogged) return;  // only the console's last output was left
  const Log* log = end.lastWordsLog;
  if (log == nullptr) return;  // no log placed yet
  const bool ending = RunIsEnding() && errorAddr != 0;
  if (!end.errorLineLogged) {
    WriteLogLineAlone(*log, '>', ending ? RunTimeErrorText(exitCode, errorAddr)
                                        : RunTimeErrorText(kErrorConsoleQuit, kAddrConsoleQuit));
  }
  if (!end.endLineLogged) WriteLogLineAlone(*log, '+', "End Trevox\n");
}

[[noreturn]] void FailWith(const char* title, const std::string& text) {
  ShowMessageBox(title, LimitText(text), kErrorStyle);
  Halt(kConfigError);
}

// A run as root does its work as the mailer: as the owner of the trees it
// writes (every outbound, and the log's directory). What it creates is then
// the mailer's, and no link or swap in a directory the mailer can write
// leads it anywhere the mailer could not go. Trees of two different users
// are a configuration error: no one identity can write both. A run whose
// trees are all root's stays root, and then uses only places that root
// alone can change. Whatever cannot be taken, the run ends before it writes
// anything.
void TakeMailerIdentity(PollRun& run) {
  if (!ProcessIsPrivileged()) return;
  // Each place, and how a box may name it (a path from a binkd file that
  // not everybody may read is not shown).
  std::vector<std::pair<std::string, std::string>> places;
  if (!run.config.outboundDir.empty()) places.emplace_back(run.config.outboundDir, run.config.outboundDir);
  for (const DomainLine& line : run.config.domains) {
    if (!line.aliasFor.empty() || line.outboundDir.empty()) continue;
    places.emplace_back(line.outboundDir, line.quotable ? line.outboundDir : "a domain's outbound in " + line.from);
  }
  if (!run.config.logFileName.empty()) {
    const std::string& log = run.config.logFileName;
    const auto slash = log.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : log.substr(0, slash);
    places.emplace_back(dir, dir);
  }
  FileOwner owner;
  std::string ownersPlace;
  std::string ownersPlaceShown;
  for (const auto& [place, shown] : places) {
    FileOwner found;
    if (!QueryPlaceOwner(place, found) || found.user == 0) continue;
    if (ownersPlace.empty()) {
      owner = found;
      ownersPlace = place;
      ownersPlaceShown = shown;
    } else if (found.user != owner.user) {
      // Nothing is written, the log's last lines neither.
      run.log.fileName.clear();
      FailWith("Trevox - CFG-Error", "Trees of two users:\r" + ownersPlaceShown + " (" + QueryUserName(owner.user) +
                                         ")\r" + shown + " (" + QueryUserName(found.user) + ")\r");
    }
  }
  if (ownersPlace.empty()) return;
  if (DosAssumeIdentity(owner) == NO_ERROR) return;
  const std::string reason = QuerySystemErrorText();
  run.log.fileName.clear();
  WriteErrorLine("cannot take the identity of user " + std::to_string(owner.user) + ", owner of " +
                 ownersPlaceShown + ": " + reason);
  Halt(kPartialFailure);
}

// name, and when it is a symbolic link the file it leads to: the one the
// sysop edits (the package's TREVOX.CFG is a link to /etc).
std::string NameWithLinkTarget(const std::string& name) {
  std::string target;
  if (DosQueryLinkTarget(name, &target) != NO_ERROR || target == name) return name;
  return name + " (-> " + target + ")";
}

bool IsOption(const std::string& argument, const char* shortForm, const char* longForm) {
  return argument == shortForm || argument == longForm;
}

}  // namespace

std::string QueryProgramDirectory() {
  const std::string programPath = QueryProgramPath();
  return programPath.substr(0, programPath.find_last_of('/') + 1);
}

std::string ConfigurationPath(const std::string& programDirectory) { return programDirectory + "TREVOX.CFG"; }

void HandleInformationOptions() {
  const auto& arguments = ProgramArguments();
  std::string text;
  for (const std::string& argument : arguments) {
    if (IsOption(argument, "-h", "--help")) {
      text = UsageSyntax() + "\r\rThe configuration is read from " + ConfigurationPath(QueryProgramDirectory()) + "\r";
      break;
    }
  }
  if (text.empty()) {
    for (const std::string& argument : arguments) {
      if (IsOption(argument, "-V", "--version")) text = std::string(programTitle) + "\r";
    }
  }
  if (text.empty()) return;
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  std::uint32_t written = 0;
  const APIRET rc = DosWriteAll(kStandardOutput, text.data(), static_cast<std::uint32_t>(text.size()), &written);
  DosExit(rc == NO_ERROR ? 0 : static_cast<std::uint32_t>(kErrorDiskWrite));
}

std::string UsageText() { return "Missing parameter.\r\r" + UsageSyntax(); }

std::string UsageSyntax() {
  return std::string("Syntax: TREVOX <Node> <Node> ... <Node>\r") +
         "       or TREVOX <@d:\\path\\filename.ext>\r" + "<Node> is any 3D or 4D nodenumber e.g.  \"2:5020/1\"\r" +
         "<@File> is a ascii file with one nodenumber on each line\r" + "\r" +
         "NOTE:  @Domain or zone picks the outbound !";
}

void ProgramExitHook(void* context) {
  PollRun& run = *static_cast<PollRun*>(context);
  exitHook = run.end.savedExitHook;
  Log& log = run.log;
  if (errorAddr != 0) {
    WriteLog(log, '>', RunTimeErrorText(exitCode, errorAddr));
    run.end.errorLineLogged = true;
  }
  WriteLog(log, '+', "End Trevox\n");
  run.end.endLineLogged = true;
  // A run that went to its end but left work undone must not look like a
  // clean one to cron or a script.
  if (errorAddr == 0 && exitCode == 0 && log.failures) exitCode = kPartialFailure;
}

namespace {

// The console as the program shows it: its title and icon, an 8 x 16
// font, yellow on dark blue; the window (in the window form) opened now.
void SetUpConsole() {
  SetBreakAllowed(false);
  SetWindowTitle(programTitle);
  SetFontSize(16, 8);
  AddFrameFlags(FCF_ICON);
  SetColors(CLR_YELLOW, CLR_DARKBLUE);
  OpenConsoleWindow();
}

void RefuseUnknownOptions(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '-') {
      WriteErrorLine("unknown option \"" + argument + "\"");
      FailWith("Trevox - Error", UsageSyntax());
    }
  }
}

// Reads and checks TREVOX.CFG into run. The run starts with what was read
// even when it is faulty, so that its end line reaches the log; the
// configuration's box comes after the identity is taken and the log placed.
void ReadConfiguration(PollRun& run) {
  const std::string programDirectory = QueryProgramDirectory();
  const std::string configPath = ConfigurationPath(programDirectory);
  LoadedFile config = LoadFile(configPath);
  if (config.size <= 0) {
    if (!PmHasDisplay()) {
      WriteErrorLine("cannot read configuration file " + NameWithLinkTarget(configPath) + ": " +
                     (config.size == 0 ? std::string("the file is empty") : config.error));
    }
    FailWith("Trevox - Error", "Missing configuration \"TREVOX.CFG\"\r");
  }
  WriteConsoleLine("");
  WriteConsoleLine(" Reading config " + configPath);
  ConfigurationRead read = ApplyConfiguration(config);
  if (!read.error) read.error = ValidateConfiguration(read.values);
  TrimOutbound(read.values);
  StartPollRun(run, read.values, programDirectory);
  // Before anything is written: even the end line of a faulty configuration
  // goes to the log as the mailer.
  TakeMailerIdentity(run);
  PlaceLog(run.log);
  run.end.lastWordsLog = &run.log;
  if (read.error) FailWith(read.error->title, read.error->text);
}

}  // namespace

void RunMainBody(PollRun& run) {
  run.end.savedExitHook = exitHook;
  exitHook = ExitHook(ProgramExitHook, &run);
  std::string reason;
  if (!SetQuitDeadline(kQuitDeadlineMs, ProgramLastWords, &run, &reason)) {
    WriteErrorLine("cannot start the watchdog of quit requests: " + reason);
  }
  SetUpConsole();
  const auto& arguments = ProgramArguments();
  RefuseUnknownOptions(arguments);
  ReadConfiguration(run);
  if (arguments.empty()) FailWith("Trevox - Error", UsageText());

  WriteLog(run.log, '+', std::string("Begin ") + programTitle + " - FTN poll generator for Linux");
  WriteConsoleLine("");
  ProcessNodeArguments(run, ProgramArgumentValues());
  WriteConsoleLine("");
  WriteConsoleLine(" Done.");
  // Collected console output is written now, while a failure can still be
  // reported as such.
  FlushConsoleStream();
  if (run.config.waitForKey) ShowMessageBox(programTitle, "Processing successfull completed\r", MB_OK | MB_ICONASTERISK);
}
