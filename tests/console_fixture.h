// Shared by the console's tests: a headless console set up as the program
// sets it up (8 x 16 cells, yellow on dark blue), the console state put back
// to its start-up values before every test, spies that record messages, and
// helpers that read the screen buffer and the client's pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/lifecycle.h"
#include "console/scrolling.h"
#include "console/state.h"
#include "console/textdevice.h"
#include "console/window.h"
#include "platform/pm/pm.h"
#include "platform/testing/pm_test.h"

// The console back to its state when the program starts.
inline void ResetConsoleState() { console = Console{}; }

// A message as a spy saw it; for WM_PAINT also the area that was invalid,
// and always where the cursor stood at that moment.
struct SpiedMessage {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  RECTL update;
  std::int32_t cursorCol, cursorRow;
};
inline std::vector<SpiedMessage> spied;

inline std::vector<SpiedMessage> SpiedOf(HWND hwnd, ULONG msg) {
  std::vector<SpiedMessage> found;
  for (const SpiedMessage& m : spied)
    if (m.hwnd == hwnd && m.msg == msg) found.push_back(m);
  return found;
}

inline void RecordSpied(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SpiedMessage m{hwnd, msg, mp1, mp2, RECTL{0, 0, 0, 0}, console.screen.cursorCol, console.screen.cursorRow};
  if (msg == WM_PAINT) PmTestQueryInvalidRect(hwnd, &m.update);
  spied.push_back(m);
}

// Subclass of the console client: records, then passes on.
inline MRESULT ClientSpyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RecordSpied(hwnd, msg, mp1, mp2);
  return ConsoleWindowProc(hwnd, msg, mp1, mp2);
}

// Stand-in for a frame scroll bar (the layer's frames have none): records.
inline MRESULT ScrollBarSpyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RecordSpied(hwnd, msg, mp1, mp2);
  return 0;
}

inline bool SameRect(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

// Built by appending: GCC 12 at -O2/-O3 warns falsely (-Wrestrict, GCC bug
// 105329) about "literal" + std::string temporaries.
inline std::string Describe(const RECTL& r) {
  std::string text = "{";
  text += std::to_string(r.xLeft) + ",";
  text += std::to_string(r.yBottom) + ",";
  text += std::to_string(r.xRight) + ",";
  text += std::to_string(r.yTop) + "}";
  return text;
}

inline const PmRgb kTextRgb{255, 255, 0};   // CLR_YELLOW
inline const PmRgb kBackRgb{0, 0, 128};     // CLR_DARKBLUE
inline const PmRgb kMarkRgb{255, 0, 0};     // CLR_RED, painted by tests only

inline std::ostream& operator<<(std::ostream& os, const PmRgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

class ConsoleTest : public ::testing::Test {
 public:
  void SetUp() override {
    PmTestReset();
    PmTestForceHeadless(true);
    ResetConsoleState();
    SetConsoleForm(ConsoleForm::window);
    spied.clear();
    console.win.anchorBlock = WinInitialize(0);
    console.win.messageQueue = WinCreateMsgQueue(console.win.anchorBlock, 0);
    ASSERT_NE(console.win.messageQueue, 0u);
    ASSERT_TRUE(WinRegisterClass(console.win.anchorBlock, windowClassName, ConsoleWindowProc, CS_SIZEREDRAW, 0));
    ASSERT_FALSE(PmHasDisplay());
    SetFontSize(16, 8);
    SetColors(CLR_YELLOW, CLR_DARKBLUE);
  }

  void TearDown() override {
    TeardownConsole();
    PmTestReset();
    PmTestForceHeadless(false);
    ResetConsoleState();
    SetConsoleForm(ConsoleForm::terminal);
  }

  // Opens the console window as the program does and lets it paint.
  void OpenWindow() {
    OpenConsoleWindow();
    ASSERT_TRUE(console.win.consoleReady);
    ASSERT_NE(console.win.clientWindow, nullptr);
    PumpMessages();
  }

  // Puts a spy between the window system and the console's client.
  void SpyOnClient() { WinSubclassWindow(console.win.clientWindow, ClientSpyProc); }

  // Gives the console two stand-in scroll bars that record what they get.
  void AttachScrollBarSpies() {
    ASSERT_TRUE(WinRegisterClass(console.win.anchorBlock, "ScrollBarSpy", ScrollBarSpyProc, 0, 0));
    ULONG flags = 0;
    WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScrollBarSpy", "", 0, 0, 0, &console.win.hScrollBar);
    flags = 0;
    WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScrollBarSpy", "", 0, 0, 0, &console.win.vScrollBar);
    ASSERT_NE(console.win.hScrollBar, nullptr);
    ASSERT_NE(console.win.vScrollBar, nullptr);
  }

  // Dispatches everything waiting except WM_QUIT, which is taken off the
  // queue and counted.
  static int PumpMessages() {
    int quits = 0;
    QMSG m{};
    while (WinPeekMsg(console.win.anchorBlock, &m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.msg == WM_QUIT) {
        ++quits;
        continue;
      }
      WinDispatchMsg(console.win.anchorBlock, &m);
    }
    return quits;
  }

  // The frame is resized by the window system (through the frame
  // procedure); the client's size is the frame's on this backend.
  static void ResizeFrame(LONG cx, LONG cy) {
    ASSERT_TRUE(PmTestInjectResize(console.win.frameWindow, cx, cy));
    PumpMessages();
  }

  static void Write(std::string_view text) { ConsoleWrite(text.data(), static_cast<std::int32_t>(text.size())); }

  // Logical row of the buffer with trailing blanks cut.
  static std::string RowText(std::int32_t row) {
    std::string text(CellAddress(0, row), static_cast<std::size_t>(console.screen.screenCols));
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  // Fills all 24 rows with text of different lengths (row r starts with
  // "r<r>"); the cursor ends on the last row after its text.
  static void FillRows() {
    std::string text;
    for (int r = 0; r < 24; ++r) {
      text += 'r';  // appended, not "r" + ...: see Describe
      text += std::to_string(r);
      text += std::string(static_cast<std::size_t>(10 + r * 2), '=');
      if (r < 23) text += '\r';
    }
    Write(text);
  }

  static PmRgb Pixel(LONG x, LONG y) {
    PmRgb p{-1, -1, -1};
    EXPECT_TRUE(PmTestReadPixel(console.win.clientWindow, x, y, &p)) << x << "," << y;
    return p;
  }

  // How the client shows the cell area at (x0, y0) (lower-left corner):
  // ' ' only background, '#' text on background, '?' anything else.
  static char LookAt(LONG x0, LONG y0) {
    bool ink = false;
    for (LONG y = y0; y < y0 + console.view.charHeight; ++y)
      for (LONG x = x0; x < x0 + console.view.charWidth; ++x) {
        PmRgb p = Pixel(x, y);
        if (p == kTextRgb) {
          ink = true;
        } else if (!(p == kBackRgb)) {
          return '?';
        }
      }
    return ink ? '#' : ' ';
  }

  // The whole visible cells of the client, row by row from the top, as LookAt
  // sees them.
  static std::vector<std::string> ShownCells() {
    std::vector<std::string> rows;
    for (std::int32_t v = 0; v < console.view.clientRows; ++v) {
      std::string row;
      for (std::int32_t u = 0; u < console.view.clientCols; ++u)
        row += LookAt(u * console.view.charWidth, console.view.clientHeight - (v + 1) * console.view.charHeight);
      rows.push_back(row);
    }
    return rows;
  }

  // What those cells should show: the buffer under the view, blank beyond it.
  static std::vector<std::string> ExpectedCells() {
    std::vector<std::string> rows;
    for (std::int32_t v = 0; v < console.view.clientRows; ++v) {
      std::string row;
      for (std::int32_t u = 0; u < console.view.clientCols; ++u) {
        const std::int32_t col = console.view.viewCol + u, r = console.view.viewRow + v;
        const bool inside =
            console.win.consoleReady && col < console.screen.screenCols && r < console.screen.screenRows;
        row += inside && *CellAddress(col, r) != ' ' ? '#' : ' ';
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The client shows exactly the buffer under the view, and nothing waits to
  // be repainted.
  static void ExpectScreenShowsBuffer(const std::string& context = "") {
    EXPECT_FALSE(PmTestQueryInvalidRect(console.win.clientWindow, nullptr)) << context << ": repaint still pending";
    const std::vector<std::string> shown = ShownCells(), expected = ExpectedCells();
    for (std::size_t v = 0; v < expected.size(); ++v)
      EXPECT_EQ(shown[v], expected[v]) << context << ": view row " << v << " (view at " << console.view.viewCol << ","
                                       << console.view.viewRow << ")";
  }

  // Blanks the buffer, homes the cursor and repaints.
  static void ClearConsole() {
    for (std::int32_t r = 0; r < console.screen.screenRows; ++r)
      std::fill_n(CellAddress(0, r), console.screen.screenCols, ' ');
    console.screen.cursorCol = 0;
    console.screen.cursorRow = 0;
    WinInvalidateRect(console.win.clientWindow, nullptr, 0);
    WinUpdateWindow(console.win.clientWindow);
  }
};
