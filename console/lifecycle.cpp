#include "console/lifecycle.h"

#include <iostream>

#include "console/state.h"
#include "console/textdevice.h"
#include "console/window.h"
#include "platform/os/dos.h"
#include "platform/os/runtime.h"

namespace {

constexpr std::size_t kMaxTitle = 79;

constexpr ULONG kIconResource = 11000;
// The client's class-specific style bits, as the console has always passed
// them; the window layer gives them no meaning.
constexpr ULONG kClientStyle = 0x20;
// The window id of the console's message boxes (none of their own).
constexpr ULONG kMessageBoxId = 0xFFFF;
constexpr std::size_t kMaxBoxText = 1024;
constexpr int kQuitCheckMs = 100;

// The terminal form of a message box.
void ShowTerminalBox(const std::string& title, const std::string& text, ULONG style) {
  // CR ends a line of the box; the words of a configuration file in it are
  // escaped, so that they cannot drive the terminal.
  std::string out = EscapeForTerminal(title) + "\n";
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\r', start)) != std::string::npos; start = end + 1)
    out += EscapeForTerminal(text.substr(start, end - start)) + "\n";
  if (start < text.size()) out += EscapeForTerminal(text.substr(start)) + "\n";
  const bool waits = (style & MB_ICONMASK) == MB_ICONASTERISK && IsTerminal(kStandardInput);
  if (waits) out += "[OK] ";
  std::uint32_t written = 0;
  DosWriteAll(kStandardError, out.data(), static_cast<std::uint32_t>(out.size()), &written);
  if (!waits) return;
  // Waiting for Enter, the run still hears the system asking it to quit.
  for (;;) {
    PumpConsoleMessages();
    if (!WaitForHandleInput(kStandardInput, kQuitCheckMs)) continue;
    char ch = 0;
    std::uint32_t got = 0;
    if (DosRead(kStandardInput, &ch, 1, &got) != 0 || got == 0 || ch == '\n') return;
  }
}

}  // namespace

void InitConsole() {
  ConsoleWin& win = console.win;
  win.anchorBlock = WinInitialize(0);
  win.messageQueue = WinCreateMsgQueue(win.anchorBlock, 0);
  if (win.messageQueue == 0) Halt(254);
  // The window form needs a display to be seen on, and the window's class;
  // else the terminal is the console, and no window is ever made.
  const bool classRegistered =
      WinRegisterClass(win.anchorBlock, windowClassName, ConsoleWindowProc, CS_SIZEREDRAW, 0) != 0;
  SetConsoleForm(classRegistered && PmHasDisplay() ? ConsoleForm::window : ConsoleForm::terminal);
  BindToConsole(std::cin);
  BindToConsole(std::cout);
  SetStreamCloser(FlushConsoleStream);
  console.settings.titleText.clear();
  win.savedExitHook = exitHook;
  exitHook = ConsoleExitHook;
}

void SetWindowTitle(const std::string& title) { console.settings.titleText = title.substr(0, kMaxTitle); }

void SetFontSize(std::int32_t height, std::int32_t width) {
  console.settings.fontAttrs.lMaxBaselineExt = height;
  console.settings.fontAttrs.lAveCharWidth = width;
}

void AddFrameFlags(ULONG flags) { console.settings.frameFlags |= flags; }

void SetColors(LONG text, LONG background) {
  console.settings.textColor = text;
  console.settings.backColor = background;
}

void SetBreakAllowed(bool allowed) { console.settings.breakAllowed = allowed; }

void OpenConsoleWindow() {
  ConsoleView& view = console.view;
  ConsoleSettings& settings = console.settings;
  ConsoleWin& win = console.win;
  if (win.consoleReady || console.form == ConsoleForm::terminal) return;
  win.desktopWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  win.desktopHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const ULONG frameStyle = WinQuerySysValue(HWND_DESKTOP, SV_ANIMATION) != 0 ? WS_ANIMATE : 0;
  win.frameWindow = WinCreateStdWindow(HWND_DESKTOP, frameStyle, &settings.frameFlags, windowClassName,
                                       settings.titleText.c_str(), kClientStyle, 0, kIconResource, &win.clientWindow);
  if (!win.consoleReady) {
    // No window could be made: carry on with the terminal as the console
    // instead of trying again for every line.
    SetConsoleForm(ConsoleForm::terminal);
    return;
  }
  const LONG width = 80 * view.charWidth + WinQuerySysValue(HWND_DESKTOP, SV_CYVSLIDER) +
                     2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  const LONG height = kDesignedRows * view.charHeight + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                      2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  if (settings.frameWidth == kUnsetPlacement) {
    settings.frameWidth = width;
    settings.frameHeight = height;
  } else {
    settings.frameWidth = view.maxFrameWidth;
    settings.frameHeight = view.maxFrameHeight;
  }
  if (settings.frameX == kUnsetPlacement) {
    settings.frameX = (win.desktopWidth - settings.frameWidth) / 2;
    settings.frameY = (win.desktopHeight - settings.frameHeight) / 2;
  }
  WinSetWindowPos(win.frameWindow, nullptr, settings.frameX, settings.frameY, settings.frameWidth, settings.frameHeight,
                  settings.frameShowFlags);
  win.prevFrameProc = WinSubclassWindow(win.frameWindow, ConsoleFrameProc);
}

void ConsoleExitHook() {
  exitHook = console.win.savedExitHook;
  if (console.win.consoleReady && errorAddr == 0) {
    EnableSystemMenuItem(SC_CLOSE, true);
    console.settings.breakAllowed = false;
    TeardownConsole();
  }
}

void ShowMessageBox(const std::string& title, const std::string& text, ULONG style) {
  if (console.form == ConsoleForm::terminal || !console.win.consoleReady || !PmHasDisplay()) {
    FlushConsoleStream();
    ShowTerminalBox(title, text, style);
  } else {
    std::string boxText = text.substr(0, kMaxBoxText);
    WinMessageBox(HWND_DESKTOP, console.win.clientWindow, boxText.c_str(), title.c_str(), kMessageBoxId,
                  style | MB_SYSTEMMODAL | MB_MOVEABLE);
  }
  // A quit request that came while the box was up (a signal, the display
  // gone) ends the run here, as it would during any output.
  PumpConsoleMessages();
}
