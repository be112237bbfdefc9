#include "poll/driver.h"

#include <algorithm>
#include <cctype>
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

// The identity a run as root takes: the owner of the trees it writes
// (every outbound, and the log's directory). What it creates is then the
// mailer's, and no link or swap in a directory the mailer can write leads
// it anywhere the mailer could not go. Trees of two different users are a
// configuration error (twoUsers holds the box's text): no one identity can
// write both. A run whose trees are all root's stays root (place empty),
// and then uses only places that root alone can change.
struct MailerIdentity {
  FileOwner owner;
  std::string place;   // the place it owns, as a box may name it; empty: none but root's
  std::string twoUsers;
};

MailerIdentity FindMailerIdentity(const Configuration& config) {
  // Each place, and how a box may name it (a path from a binkd file that
  // not everybody may read is not shown).
  std::vector<std::pair<std::string, std::string>> places;
  if (!config.outboundDir.empty()) places.emplace_back(config.outboundDir, config.outboundDir);
  for (const DomainLine& line : config.domains) {
    if (!line.aliasFor.empty() || line.outboundDir.empty()) continue;
    places.emplace_back(line.outboundDir, line.quotable ? line.outboundDir : "a domain's outbound in " + line.from);
  }
  if (!config.logFileName.empty()) {
    const std::string& log = config.logFileName;
    const auto slash = log.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : log.substr(0, slash);
    places.emplace_back(dir, dir);
  }
  MailerIdentity identity;
  for (const auto& [place, shown] : places) {
    FileOwner found;
    if (!QueryPlaceOwner(place, found) || found.user == 0) continue;
    if (identity.place.empty()) {
      identity.owner = found;
      identity.place = shown;
    } else if (found.user != identity.owner.user) {
      identity.twoUsers = "Trees of two users:\r" + identity.place + " (" + QueryUserName(identity.owner.user) +
                          ")\r" + shown + " (" + QueryUserName(found.user) + ")\r";
      break;
    }
  }
  return identity;
}

// A run as root takes the mailer's identity before it writes anything;
// whatever cannot be taken, the run ends first.
void TakeMailerIdentity(PollRun& run) {
  if (!ProcessIsPrivileged()) return;
  const MailerIdentity identity = FindMailerIdentity(run.config);
  if (!identity.twoUsers.empty()) {
    // Nothing is written, the log's last lines neither.
    run.log.fileName.clear();
    FailWith("Trevox - CFG-Error", identity.twoUsers);
  }
  if (identity.place.empty()) return;
  if (DosAssumeIdentity(identity.owner) == NO_ERROR) return;
  const std::string reason = QuerySystemErrorText();
  run.log.fileName.clear();
  WriteErrorLine("cannot take the identity of user " + std::to_string(identity.owner.user) + ", owner of " +
                 identity.place + ": " + reason);
  Halt(kPartialFailure);
}

// name, and when it is a symbolic link the file it leads to: the one the
// sysop edits (the package's TREVOX.CFG is a link to /etc).
std::string NameWithLinkTarget(const std::string& name) {
  std::string target;
  if (DosQueryLinkTarget(name, &target) != NO_ERROR || target == name) return name;
  return name + " (-> " + target + ")";
}

// TREVOX.CFG at configPath, loaded; a file that cannot be read or is empty
// ends the run with the configuration box (and, without a display, a line
// on standard error that says why).
LoadedFile LoadConfigurationFile(const std::string& configPath) {
  LoadedFile file = LoadFile(configPath);
  if (file.size <= 0) {
    if (!PmHasDisplay()) {
      WriteErrorLine("cannot read configuration file " + NameWithLinkTarget(configPath) + ": " +
                     (file.size == 0 ? std::string("the file is empty") : file.error));
    }
    FailWith("Trevox - Error", "Missing configuration \"TREVOX.CFG\"\r");
  }
  return file;
}

// The configuration file's lines applied and checked, the outbounds trimmed.
ConfigurationRead CheckConfiguration(const LoadedFile& file) {
  ConfigurationRead read = ApplyConfiguration(file);
  if (!read.error) read.error = ValidateConfiguration(read.values);
  TrimOutbound(read.values);
  return read;
}

// Writes text to handle, each CR a line end, and ends the process with
// status (a failing write: run-time error 101's status).
[[noreturn]] void WriteAndExit(HFILE handle, std::string text, std::uint32_t status) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  std::uint32_t written = 0;
  const APIRET rc = DosWriteAll(handle, text.data(), static_cast<std::uint32_t>(text.size()), &written);
  DosExit(rc == NO_ERROR ? status : static_cast<std::uint32_t>(kErrorDiskWrite));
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
      text = UsageSyntax() + "\r\rThe configuration is read from " + ConfigurationPath(QueryProgramDirectory()) +
             "\r\r-n, --check    show what a run would use, and create nothing\r";
      break;
    }
  }
  if (text.empty()) {
    for (const std::string& argument : arguments) {
      if (IsOption(argument, "-V", "--version")) text = std::string(programTitle) + "\r";
    }
  }
  if (text.empty()) return;
  WriteAndExit(kStandardOutput, text, 0);
}

namespace {

const char* FlavourName(char flavour) {
  switch (std::tolower(static_cast<unsigned char>(flavour))) {
    case 'c': return "crash";
    case 'h': return "hold";
    case 'd': return "direct";
    case 'i': return "immediate";
    default: return "normal";
  }
}

// One line of the check: a label in a column of its own, then the value.
void AddCheckLine(std::string& text, const std::string& label, const std::string& value) {
  std::string line = label;
  line.resize(std::max<std::size_t>(line.size() + 1, 15), ' ');
  text += line + EscapeForTerminal(value) + "\r";
}

std::string CheckedNetwork(const DomainLine& line) {
  const std::string from = line.from.empty() ? std::string("TREVOX.CFG") : line.from;
  if (!line.quotable) return "a network from " + from + " (not readable by all: not shown)";
  if (!line.aliasFor.empty()) return line.name + ": alias for " + line.aliasFor + " (" + from + ")";
  return line.name + ": outbound " + line.outboundDir + ", default zone " + std::to_string(line.zone) + " (" + from +
         ")";
}

std::string CheckedIdentity(const Configuration& config) {
  if (!ProcessIsPrivileged()) return "yours (not run as root)";
  const MailerIdentity identity = FindMailerIdentity(config);
  if (!identity.twoUsers.empty()) FailWith("Trevox - CFG-Error", identity.twoUsers);
  if (identity.place.empty()) return "root (every place is root's: only places root alone can change are used)";
  return "user " + QueryUserName(identity.owner.user) + ", owner of " + identity.place + " (a run as root takes it)";
}

std::string CheckedBinkd(const Configuration& config) {
  if (config.binkdConfig.empty()) return "BINKDCONFIG not set: not checked";
  const BinkdNodes& binkd = config.binkdNodes;
  if (binkd.defnode) return "any node (defnode in " + config.binkdConfig + ")";
  return std::to_string(binkd.nodes.size()) + " node line" + (binkd.nodes.size() == 1 ? "" : "s") +
         ", no defnode (" + config.binkdConfig + "): polls for other nodes are not called";
}

}  // namespace

void HandleCheckOption() {
  bool check = false;
  for (const std::string& argument : ProgramArguments()) check = check || IsOption(argument, "-n", "--check");
  if (!check) return;
  const std::string programDirectory = QueryProgramDirectory();
  const std::string configPath = ConfigurationPath(programDirectory);
  const ConfigurationRead read = CheckConfiguration(LoadConfigurationFile(configPath));
  if (read.error) FailWith(read.error->title, read.error->text);
  const Configuration& config = read.values;

  std::string text;
  AddCheckLine(text, "Configuration", NameWithLinkTarget(configPath));
  AddCheckLine(text, "Address", FormatAddress(config.ownAddress) +
                                    (config.ownAddress.domain.empty() ? "" : "@" + config.ownAddress.domain));
  AddCheckLine(text, "Outbound", config.outboundDir + ", default zone " + std::to_string(config.ownAddress.zone) +
                                     (config.ownAddress.domain.empty() ? "" : " (network " + config.ownAddress.domain + ")"));
  for (const DomainLine& line : config.domains) AddCheckLine(text, "Network", CheckedNetwork(line));
  AddCheckLine(text, "Log", config.logFileName.empty() ? std::string("none") : config.logFileName);
  AddCheckLine(text, "Flavour", std::string(FlavourName(config.flowExtension[0])) + " (." + config.flowExtension + ")");
  AddCheckLine(text, "Waitforkey", config.waitForKey ? "yes" : "no");
  AddCheckLine(text, "Identity", CheckedIdentity(config));
  AddCheckLine(text, "binkd nodes", CheckedBinkd(config));
  WriteAndExit(kStandardOutput, text, 0);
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
  const LoadedFile file = LoadConfigurationFile(configPath);
  WriteConsoleLine("");
  WriteConsoleLine(" Reading config " + configPath);
  const ConfigurationRead read = CheckConfiguration(file);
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
