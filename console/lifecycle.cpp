#include "console/lifecycle.h"

#include <iostream>

#include "console/state.h"
#include "console/textdevice.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

constexpr HFILE kStandardInput = 0;
constexpr HFILE kStandardError = 2;
constexpr std::size_t kMaxTitle = 79;

ExitHook savedExitHook = nullptr;

// The terminal form of a message box.
void ShowTerminalBox(const std::string& title, const std::string& text, ULONG style) {
  std::string out = title + "\n";
  for (char c : text) out += c == '\r' ? '\n' : c;
  if (out.back() != '\n') out += '\n';
  const bool waits = (style & 0x00F0) == MB_ICONASTERISK && IsTerminal(kStandardInput);
  if (waits) out += "[OK] ";
  std::uint32_t written = 0;
  DosWrite(kStandardError, out.data(), static_cast<std::uint32_t>(out.size()), &written);
  if (!waits) return;
  char ch = 0;
  std::uint32_t got = 0;
  while (DosRead(kStandardInput, &ch, 1, &got) == 0 && got == 1 && ch != '\n') {
  }
}

}  // namespace

void InitConsole() {
  BindToConsole(std::cin);
  BindToConsole(std::cout);
  SetStreamCloser(FlushConsoleStream);
  titleText.clear();
  savedExitHook = exitHook;
  exitHook = ConsoleExitHook;
}

void SetWindowTitle(const std::string& title) { titleText = title.substr(0, kMaxTitle); }

void SetFontSize(std::int32_t height, std::int32_t width) {
  fontAttrs.lMaxBaselineExt = height;
  fontAttrs.lAveCharWidth = width;
}

void AddFrameFlags(ULONG flags) { frameFlags |= flags; }

void SetColors(LONG text, LONG background) {
  textColor = text;
  backColor = background;
}

void OpenConsoleWindow() {}

void EnableSystemMenuItem(USHORT /*item*/, bool /*enable*/) {}

void ConsoleQuit() { RunError(kErrorConsoleQuit, kAddrConsoleQuit); }

void ConsoleExitHook() {
  exitHook = savedExitHook;
  if (consoleReady && errorAddr == 0) {
    EnableSystemMenuItem(SC_CLOSE, true);
    breakAllowed = false;
  }
}

void ShowMessageBox(const std::string& title, const std::string& text, ULONG style) {
  FlushConsoleStream();
  ShowTerminalBox(title, text, style);
}
