#include "poll/driver.h"

#include "console/lifecycle.h"
#include "console/state.h"
#include "console/textdevice.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "poll/address.h"
#include "poll/config.h"
#include "poll/log.h"
#include "poll/nodelist.h"
#include "poll/textfiles.h"

const char* const programTitle = "Trevox v" TREVOX_VERSION;
std::string programDirectory;

namespace {

constexpr std::int32_t kConfigError = 250;
constexpr std::int32_t kPartialFailure = 1;
constexpr HFILE kStandardOutput = 1;
constexpr ULONG kErrorStyle = MB_OK | MB_ICONEXCLAMATION;

ExitHook savedExitHook = nullptr;

[[noreturn]] void FailWith(const char* title, const std::string& text) {
  ShowMessageBox(title, LimitText(text), kErrorStyle);
  Halt(kConfigError);
}

// Writes text to standard output; false when it could not be written whole.
bool WriteStandardOutput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::uint32_t written = 0;
    if (DosWrite(kStandardOutput, text.data() + done, static_cast<std::uint32_t>(text.size() - done), &written) != 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool IsOption(const std::string& argument, const char* shortForm, const char* longForm) {
  return argument == shortForm || argument == longForm;
}

}  // namespace

std::string ConfigurationPath() {
  if (programDirectory.empty()) {
    const std::string programPath = QueryProgramPath();
    programDirectory = programPath.substr(0, programPath.find_last_of('/') + 1);
  }
  return programDirectory + "TREVOX.CFG";
}

void HandleInformationOptions() {
  const auto& arguments = ProgramArguments();
  std::string text;
  for (const std::string& argument : arguments) {
    if (IsOption(argument, "-h", "--help")) {
      text = UsageText() + "\r\rThe configuration is read from " + ConfigurationPath() + "\r";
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
  DosExit(WriteStandardOutput(text) ? 0 : static_cast<std::uint32_t>(kErrorDiskWrite));
}

std::string UsageText() {
  return std::string("Missing parameter.\r") + "\r" + "Syntax: TREVOX <Node> <Node> ... <Node>\r" +
         "       or TREVOX <@d:\\path\\filename.ext>\r" + "<Node> is any 3D or 4D nodenumber e.g.  \"2:5020/1\"\r" +
         "<@File> is a ascii file with one nodenumber on each line\r" + "\r" +
         "NOTE:  Domains currently NOT supported !";
}

void ProgramExitHook() {
  exitHook = savedExitHook;
  if (errorAddr != 0) {
    WriteLog('>', "Runtime error " + DecimalText(exitCode, 0) + " at Addr " +
                      DecimalText(static_cast<std::int32_t>(errorAddr), 0));
  }
  WriteLog('+', "End Trevox\n");
  // A run that went to its end but left work undone must not look like a
  // clean one to cron or a script.
  if (errorAddr == 0 && exitCode == 0 && RunHadFailures()) exitCode = kPartialFailure;
}

void RunMainBody() {
  savedExitHook = exitHook;
  exitHook = ProgramExitHook;
  console.settings.breakAllowed = false;

  SetWindowTitle(programTitle);
  SetFontSize(16, 8);
  AddFrameFlags(FCF_ICON);
  SetColors(CLR_YELLOW, CLR_DARKBLUE);
  OpenConsoleWindow();

  const auto& arguments = ProgramArguments();
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '-') FailWith("Trevox - Error", UsageText());
  }

  ResetConfiguration();
  const std::string configPath = ConfigurationPath();
  LoadedFile config = LoadFile(configPath);
  if (config.size <= 0) {
    if (!PmHasDisplay()) {
      WriteErrorLine("cannot read configuration file " + configPath + ": " +
                     (config.size == 0 ? std::string("the file is empty") : config.error));
    }
    FailWith("Trevox - Error", "Missing configuration \"TREVOX.CFG\"\r");
  }
  WriteConsoleLine("");
  WriteConsoleLine(" Reading config " + configPath);
  ReadConfiguration(config);

  if (outboundDir.empty()) FailWith("Trevox - CFG-Error", "Missing \"OUTBOUND  <d:\\path>\"\r");
  if (ownAddress.zone == 0) FailWith("Trevox - CFG-Error", "Missing \"ADDRESS  <Zone:Net/Node>\"\r");
  if (!outboundDir.empty() && outboundDir.back() == '/') outboundDir.pop_back();

  if (arguments.empty()) FailWith("Trevox - Error", UsageText());

  WriteLog('+', std::string("Begin ") + programTitle + " - FTN poll generator for Linux");
  WriteConsoleLine("");
  ProcessNodeArguments(arguments);
  WriteConsoleLine("");
  WriteConsoleLine(" Done.");
  // Collected console output is written now, while a failure can still be
  // reported as such.
  FlushConsoleStream();
  if (waitForKey) ShowMessageBox(programTitle, "Processing successfull completed\r", MB_OK | MB_ICONASTERISK);
}
