#include "poll/driver.h"

#include "console/lifecycle.h"
#include "console/state.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "poll/address.h"
#include "poll/config.h"
#include "poll/log.h"
#include "poll/nodelist.h"
#include "poll/textfiles.h"

const char* const programTitle = "Trevox v0.9";
std::string programDirectory;

namespace {

constexpr std::int32_t kConfigError = 250;
constexpr ULONG kErrorStyle = MB_OK | MB_ICONEXCLAMATION;

ExitHook savedExitHook = nullptr;

[[noreturn]] void FailWith(const char* title, const std::string& text) {
  ShowMessageBox(title, LimitText(text), kErrorStyle);
  Halt(kConfigError);
}

}  // namespace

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
  WriteLog('+', "End Trevox\r\n");
}

void RunMainBody() {
  savedExitHook = exitHook;
  exitHook = ProgramExitHook;
  breakAllowed = false;

  SetWindowTitle(programTitle);
  SetFontSize(16, 8);
  AddFrameFlags(FCF_ICON);
  SetColors(CLR_YELLOW, CLR_DARKBLUE);
  OpenConsoleWindow();

  ResetConfiguration();
  std::string programPath = QueryProgramPath();
  programDirectory = programPath.substr(0, programPath.find_last_of('/') + 1);
  const std::string configPath = programDirectory + "TREVOX.CFG";

  LoadedFile config = LoadFile(configPath);
  if (config.size <= 0) FailWith("Trevox - Error", "Missing configuration \"TREVOX.CFG\"\r");
  WriteConsoleLine("");
  WriteConsoleLine(" Reading config " + configPath);
  ReadConfiguration(config);

  if (outboundDir.empty()) FailWith("Trevox - CFG-Error", "Missing \"OUTBOUND  <d:\\path>\"\r");
  if (ownAddress.zone == 0) FailWith("Trevox - CFG-Error", "Missing \"ADDRESS  <Zone:Net/Node>\"\r");
  if (!outboundDir.empty() && outboundDir.back() == '/') outboundDir.pop_back();

  const auto& arguments = ProgramArguments();
  if (arguments.empty()) FailWith("Trevox - Error", UsageText());

  WriteLog('+', std::string("Begin ") + programTitle + " - FTN poll generator for Linux");
  WriteConsoleLine("");
  ProcessNodeArguments(arguments);
  WriteConsoleLine("");
  WriteConsoleLine(" Done.");
  if (waitForKey) ShowMessageBox(programTitle, "Processing successfull completed\r", MB_OK | MB_ICONASTERISK);
}
