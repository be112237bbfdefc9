// The console's start and end: window placement, re-creation after a
// teardown, the ways out through the termination hooks, and message boxes
// without a display.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/os/runtime.h"
#include "tests/console_fixture.h"

namespace {

using ConsoleLifecycle = ConsoleTest;

// Takes one console through opening, a second open call, teardown and new output. Each stage
// checks what the one before left behind, so the order matters: the handle and position of the
// first window are compared with the second window at the end.
TEST_F(ConsoleLifecycle, FirstWindowIsCentredLaterOnesTakeTheLimitAtTheSameSize) {
  SetWindowTitle(std::string(100, 't'));
  EXPECT_EQ(console.settings.titleText.size(), 79u) << "a title is cut to 79 characters";

  OpenConsoleWindow();
  ASSERT_TRUE(console.win.consoleReady);
  EXPECT_EQ(console.view.charWidth, 8);
  EXPECT_EQ(console.view.charHeight, 16);
  EXPECT_EQ(console.view.charDescent, 4);
  EXPECT_EQ(console.view.maxFrameWidth, 640) << "80 cells, no borders or slider on this backend";
  EXPECT_EQ(console.view.maxFrameHeight, 400) << "the designed 25 rows";
  SWP pos{};
  ASSERT_TRUE(WinQueryWindowPos(console.win.frameWindow, &pos));
  EXPECT_EQ(pos.cx, 640);
  EXPECT_EQ(pos.cy, 400) << "25 rows for the first window";
  // Centred means half of what the desktop leaves over: (1024 - 640) / 2 = 192 across, and in the
  // same way (768 - 400) / 2 = 184 up.
  EXPECT_EQ(pos.x, 192);
  EXPECT_EQ(pos.y, 184);
  EXPECT_EQ(console.view.clientRows, 25);
  // The client shows 25 rows but the buffer has only 24, so the range stops at 0 instead of
  // becoming -1.
  EXPECT_EQ(console.view.maxViewRow, 0);

  const HWND first = console.win.frameWindow;
  // Zero is a marker: a second call that queried the desktop again would overwrite it. It is put
  // back by hand below, as nothing has refilled it.
  console.win.desktopWidth = 0;
  OpenConsoleWindow();
  EXPECT_EQ(console.win.frameWindow, first);
  EXPECT_EQ(console.win.desktopWidth, 0) << "an existing window is left alone, the screen not even queried";
  console.win.desktopWidth = 1024;

  // Empties the queue first, so that the single WM_QUIT counted after TeardownConsole can only be
  // its own.
  PumpMessages();
  // Puts text in rows 0 and 1, so that an empty row 1 after the next output proves the buffer is
  // new.
  Write("first\rsecond");
  TeardownConsole();
  EXPECT_EQ(PumpMessages(), 1);
  Write("again");
  ASSERT_TRUE(console.win.consoleReady) << "output after a teardown creates a new window";
  EXPECT_NE(console.win.frameWindow, first);
  EXPECT_EQ(RowText(0), "again") << "on a blank buffer, from the top left";
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(console.screen.cursorCol, 5);
  EXPECT_EQ(console.screen.cursorRow, 0);
  ASSERT_TRUE(WinQueryWindowPos(console.win.frameWindow, &pos));
  EXPECT_EQ(pos.cx, 640);
  EXPECT_EQ(pos.cy, 400) << "the limit, the designed size";
  EXPECT_EQ(pos.x, 192) << "where the first window was";
  EXPECT_EQ(pos.y, 184);
  EXPECT_TRUE(WinQueryWindowPos(first, &pos)) << "the old window stays until the program ends";
}

// A hook installed before the console's: it runs after it and reports what
// the console's hook left behind.
ExitHook probeSaved = nullptr;

// Prints one line to stderr, the stream EXPECT_EXIT matches, which lets the death tests check the
// state at the end of a child process.
void ProbeHook() {
  exitHook = probeSaved;
  // The filter takes quit messages only. A count of 0 means none was left waiting, whether none
  // was posted or a pump had already taken it.
  int quits = 0;
  QMSG m{};
  while (WinPeekMsg(console.win.anchorBlock, &m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ++quits;
  // After a teardown there is no buffer to address, so the row is reported as empty.
  std::string row0 = console.screen.cellBuffer != nullptr ? std::string(CellAddress(0, 0), 20) : "";
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the whole
  // text.
  row0.erase(row0.find_last_not_of(' ') + 1);
  std::fprintf(stderr, "ready=%d buffer=%d close=%d break=%d quits=%d caret=%d row0=[%s]\n",
               console.win.consoleReady ? 1 : 0, console.screen.cellBuffer != nullptr ? 1 : 0,
               PmTestIsCloseEnabled(console.win.frameWindow) ? 1 : 0, console.settings.breakAllowed ? 1 : 0, quits,
               PmTestQueryCaret().window != nullptr ? 1 : 0, row0.c_str());
}

// Starts the run as the program does: runtime, probe, console, window.
void StartAsTheProgram(bool allowBreak) {
  exitHook = nullptr;
  StartRuntime(0, nullptr);
  // The probe goes in after StartRuntime and before InitConsole: the hook installed last runs
  // first, so the console's hook is done when the probe looks. Swapped, the probe would report the
  // state before it.
  probeSaved = exitHook;
  exitHook = ProbeHook;
  InitConsole();
  SetConsoleForm(ConsoleForm::window);  // the headless window stands for one on a display
  // Set before the window opens: with false the window comes up with Close disabled, which the
  // close=0 in the expected texts relies on.
  console.settings.breakAllowed = allowBreak;
  SetWindowTitle("Trevox v0.9");
  SetFontSize(16, 8);
  SetColors(CLR_YELLOW, CLR_DARKBLUE);
  OpenConsoleWindow();
}

// The console's termination hook called by itself, in this process: with
// the console's state in one struct, each case starts from a fresh console.
TEST_F(ConsoleLifecycle, ExitHookTakesTheConsoleDownOnlyAfterANormalEnd) {
  struct Case {
    const char* name;
    std::uint32_t errorAddress;
    bool ready, closeEnabled, breakAllowed;
    int quits;
  };
  const Case cases[] = {
      {"normal end", 0, false, true, false, 1},
      {"run-time error", 7, true, false, true, 0},
  };
  for (const Case& c : cases) {
    OpenWindow();
    // Close starts disabled and breakAllowed starts true, the opposite of what a normal end
    // leaves. A hook that did nothing would fail the first case, one that acted regardless of
    // errorAddr the second.
    EnableSystemMenuItem(SC_CLOSE, false);
    Write("text");
    errorAddr = c.errorAddress;
    exitHook = nullptr;
    ConsoleExitHook();
    errorAddr = 0;
    EXPECT_EQ(console.win.consoleReady, c.ready) << c.name;
    EXPECT_EQ(console.screen.cellBuffer != nullptr, c.ready) << c.name;
    EXPECT_EQ(PmTestIsCloseEnabled(console.win.frameWindow), c.closeEnabled) << c.name;
    EXPECT_EQ(console.settings.breakAllowed, c.breakAllowed) << c.name;
    EXPECT_EQ(PumpMessages(), c.quits) << c.name;
    TeardownConsole();
    PumpMessages();
    // TeardownConsole leaves the frame standing, so it is destroyed here, while the state still
    // holds its handle; the reset that follows forgets it.
    WinDestroyWindow(console.win.frameWindow);
    ResetConsoleState();
    SetConsoleForm(ConsoleForm::window);
    SetFontSize(16, 8);
    SetColors(CLR_YELLOW, CLR_DARKBLUE);
  }
}

using ConsoleLifecycleDeathTest = ConsoleLifecycle;

// breakAllowed is turned on just before Halt, so break=0 can only come from the hook. Row 0 is
// empty although "done" was written, because the buffer is gone.
TEST_F(ConsoleLifecycleDeathTest, ExitHookAfterANormalEndEnablesCloseAndTakesTheConsoleDown) {
  EXPECT_EXIT(
      {
        StartAsTheProgram(false);
        std::fprintf(stderr, "close=%d\n", PmTestIsCloseEnabled(console.win.frameWindow) ? 1 : 0);
        console.settings.breakAllowed = true;
        std::cout << "done\r\n" << std::flush;
        Halt(0);
      },
      testing::ExitedWithCode(0), "^close=0\nready=0 buffer=0 close=1 break=0 quits=1 caret=0 row0=\\[\\]\n$");
}

// close=0 and break=0 are still the values from the start, and the text is still in row 0. The
// probe's line comes before the error message, so the hooks run before the runtime reports.
TEST_F(ConsoleLifecycleDeathTest, ExitHookAfterARunTimeErrorLeavesTheConsoleAsItIs) {
  EXPECT_EXIT(
      {
        StartAsTheProgram(false);
        std::cout << "working\r\n" << std::flush;
        RunError(101, 7);
      },
      testing::ExitedWithCode(101),
      "^ready=1 buffer=1 close=0 break=0 quits=0 caret=0 row0=\\[working\\]\nRuntime error 101 at Addr 7\n$");
}

// ready=0 although the run ends with a run-time error: closing takes the console down first. The
// exit code is 255 because 2000 does not fit a status byte; plain truncation would give 208.
TEST_F(ConsoleLifecycleDeathTest, ClosingTheWindowEndsTheRunInsideTheSamePump) {
  EXPECT_EXIT(
      {
        StartAsTheProgram(true);
        PmTestInjectClose(console.win.frameWindow);
        PollKeys();
        std::fprintf(stderr, "still running\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(255),
      "^ready=0 buffer=0 close=1 break=1 quits=0 caret=0 row0=\\[\\]\nRuntime error 2000 at Addr 8961\n$");
}

// The first caret=1 proves that the caret was up, without which the later caret=0 would show
// nothing. The rest of the console stays, as after other run-time errors.
TEST_F(ConsoleLifecycleDeathTest, BreakWhileAReadWaitsTakesTheCaretAwayFirst) {
  EXPECT_EXIT(
      {
        StartAsTheProgram(true);
        PmTestInjectFocus(console.win.clientWindow, true);
        console.win.awaitingKey = true;  // as WaitKey is while it waits
        ShowTextCursor();
        std::fprintf(stderr, "caret=%d\n", PmTestQueryCaret().window != nullptr ? 1 : 0);
        PmTestInjectKey(console.win.clientWindow, PmTestKey::breakKey, 0, KC_CTRL, false);
        PollKeys();
        std::_Exit(0);
      },
      testing::ExitedWithCode(255),
      "^caret=1\nready=1 buffer=1 close=1 break=1 quits=0 caret=0 row0=\\[\\]\nRuntime error 2000 at Addr 8961\n$");
}

// Standard output is joined to stderr so that the order of both can be matched. "pending" is not
// flushed here, so the box has to do it, and the bar between the boxes shows that the first was
// out before the second began.
TEST_F(ConsoleLifecycleDeathTest, MessageBoxWithoutADisplayGoesToTheTerminalAfterPendingOutput) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        const int noInput = open("/dev/null", O_RDONLY);  // input is no terminal
        dup2(noInput, 0);
        exitHook = nullptr;
        StartRuntime(0, nullptr);
        InitConsole();
        OpenConsoleWindow();
        std::cout << "pending\r";
        ShowMessageBox("Trevox - Error", "Line one\rLine two", MB_ICONEXCLAMATION);
        std::fprintf(stderr, "|");
        ShowMessageBox("Trevox", "Done.", MB_ICONASTERISK);  // no wait for a key
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^pending\nTrevox - Error\nLine one\nLine two\n\\|Trevox\nDone.\n$");
}

// WM_QUIT is queued before the line is written, yet "written" still appears: only
// PumpConsoleMessages meets the message. Unlike closing the window, this leaves the buffer in
// place, so the probe can still read the line.
TEST_F(ConsoleLifecycleDeathTest, QuitFromTheSystemEndsTheRunAfterTheLineIsShown) {
  EXPECT_EXIT(
      {
        StartAsTheProgram(false);
        WinPostMsg(nullptr, WM_QUIT, 0, 0);
        std::cout << "progress line\r\n" << std::flush;  // writing takes no messages
        std::fprintf(stderr, "written|");
        PumpConsoleMessages();
        std::fprintf(stderr, "still running\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(255),
      "^written\\|ready=1 buffer=1 close=0 break=0 quits=0 caret=0 row0=\\[progress line\\]\nRuntime error 2000 at Addr 8961\n$");
}

}  // namespace
