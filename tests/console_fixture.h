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
#include "platform/pm.h"
#include "platform/testing/pm_test.h"

// Every console variable back to the value it has when the program starts.
inline void ResetConsoleState() {
  screenCols = 80;
  screenRows = 24;
  cellBuffer = nullptr;
  topSlot = 0;
  cursorCol = 0;
  cursorRow = 0;
  viewCol = 0;
  viewRow = 0;
  clientCols = 0;
  clientRows = 0;
  maxViewCol = 0;
  maxViewRow = 0;
  clientHeight = 0;
  charWidth = 0;
  charHeight = 0;
  charDescent = 0;
  maxFrameWidth = 0;
  maxFrameHeight = 0;
  followOutput = true;
  ctrlZEndsInput = false;
  breakAllowed = true;
  typeAheadCount = 0;
  consoleReady = false;
  hasFocus = false;
  awaitingKey = false;
  inPaint = false;
  textColor = CLR_DARKBLUE;
  backColor = CLR_PALEGRAY;
  fontAttrs = FATTRS{56, 0, 1, "System VIO", 0, 0, 10, 6, 0, 0};
  fontId = 1;
  frameFlags = kDefaultFrameFlags;
  frameShowFlags = SWP_SIZE | SWP_MOVE | SWP_SHOW;
  frameX = frameY = frameWidth = frameHeight = kUnsetPlacement;
  titleText.clear();
  anchorBlock = 0;
  messageQueue = 0;
  frameWindow = nullptr;
  clientWindow = nullptr;
  vScrollBar = nullptr;
  hScrollBar = nullptr;
  presSpace = nullptr;
  updateRect = RECTL{0, 0, 0, 0};
  prevFrameProc = nullptr;
  desktopWidth = 0;
  desktopHeight = 0;
}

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
  SpiedMessage m{hwnd, msg, mp1, mp2, RECTL{0, 0, 0, 0}, cursorCol, cursorRow};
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

inline std::string Describe(const RECTL& r) {
  return "{" + std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + "," + std::to_string(r.xRight) + "," +
         std::to_string(r.yTop) + "}";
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
    SetTerminalEcho(false);
    spied.clear();
    anchorBlock = WinInitialize(0);
    messageQueue = WinCreateMsgQueue(anchorBlock, 0);
    ASSERT_NE(messageQueue, 0u);
    ASSERT_TRUE(WinRegisterClass(anchorBlock, windowClassName, ConsoleWindowProc, CS_SIZEREDRAW, 0));
    ASSERT_FALSE(PmHasDisplay());
    SetFontSize(16, 8);
    SetColors(CLR_YELLOW, CLR_DARKBLUE);
  }

  void TearDown() override {
    TeardownConsole();
    PmTestReset();
    PmTestForceHeadless(false);
    ResetConsoleState();
    SetTerminalEcho(true);
  }

  // Opens the console window as the program does and lets it paint.
  void OpenWindow() {
    OpenConsoleWindow();
    ASSERT_TRUE(consoleReady);
    ASSERT_NE(clientWindow, nullptr);
    PumpMessages();
  }

  // Puts a spy between the window system and the console's client.
  void SpyOnClient() { WinSubclassWindow(clientWindow, ClientSpyProc); }

  // Gives the console two stand-in scroll bars that record what they get.
  void AttachScrollBarSpies() {
    ASSERT_TRUE(WinRegisterClass(anchorBlock, "ScrollBarSpy", ScrollBarSpyProc, 0, 0));
    ULONG flags = 0;
    WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScrollBarSpy", "", 0, 0, 0, &hScrollBar);
    flags = 0;
    WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScrollBarSpy", "", 0, 0, 0, &vScrollBar);
    ASSERT_NE(hScrollBar, nullptr);
    ASSERT_NE(vScrollBar, nullptr);
  }

  // Dispatches everything waiting except WM_QUIT, which is taken off the
  // queue and counted.
  static int PumpMessages() {
    int quits = 0;
    QMSG m{};
    while (WinPeekMsg(anchorBlock, &m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.msg == WM_QUIT) {
        ++quits;
        continue;
      }
      WinDispatchMsg(anchorBlock, &m);
    }
    return quits;
  }

  // The frame is resized by the window system (through the frame
  // procedure); the client's size is the frame's on this backend.
  static void ResizeFrame(LONG cx, LONG cy) {
    ASSERT_TRUE(PmTestInjectResize(frameWindow, cx, cy));
    PumpMessages();
  }

  static void Write(std::string_view text) { ConsoleWrite(text.data(), static_cast<std::int32_t>(text.size())); }

  // Logical row of the buffer with trailing blanks cut.
  static std::string RowText(std::int32_t row) {
    std::string text(CellAddress(0, row), static_cast<std::size_t>(screenCols));
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  // Fills all 24 rows with text of different lengths (row r starts with
  // "r<r>"); the cursor ends on the last row after its text.
  static void FillRows() {
    std::string text;
    for (int r = 0; r < 24; ++r) {
      std::string line = "r" + std::to_string(r) + std::string(static_cast<std::size_t>(10 + r * 2), '=');
      text += line;
      if (r < 23) text += '\r';
    }
    Write(text);
  }

  static PmRgb Pixel(LONG x, LONG y) {
    PmRgb p{-1, -1, -1};
    EXPECT_TRUE(PmTestReadPixel(clientWindow, x, y, &p)) << x << "," << y;
    return p;
  }

  // How the client shows the cell area at (x0, y0) (lower-left corner):
  // ' ' only background, '#' text on background, '?' anything else.
  static char LookAt(LONG x0, LONG y0) {
    bool ink = false;
    for (LONG y = y0; y < y0 + charHeight; ++y)
      for (LONG x = x0; x < x0 + charWidth; ++x) {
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
    for (std::int32_t v = 0; v < clientRows; ++v) {
      std::string row;
      for (std::int32_t u = 0; u < clientCols; ++u) row += LookAt(u * charWidth, clientHeight - (v + 1) * charHeight);
      rows.push_back(row);
    }
    return rows;
  }

  // What those cells should show: the buffer under the view, blank beyond it.
  static std::vector<std::string> ExpectedCells() {
    std::vector<std::string> rows;
    for (std::int32_t v = 0; v < clientRows; ++v) {
      std::string row;
      for (std::int32_t u = 0; u < clientCols; ++u) {
        const std::int32_t col = viewCol + u, r = viewRow + v;
        const bool inside = consoleReady && col < screenCols && r < screenRows;
        row += inside && *CellAddress(col, r) != ' ' ? '#' : ' ';
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The client shows exactly the buffer under the view, and nothing waits to
  // be repainted.
  static void ExpectScreenShowsBuffer(const std::string& context = "") {
    EXPECT_FALSE(PmTestQueryInvalidRect(clientWindow, nullptr)) << context << ": repaint still pending";
    const std::vector<std::string> shown = ShownCells(), expected = ExpectedCells();
    for (std::size_t v = 0; v < expected.size(); ++v)
      EXPECT_EQ(shown[v], expected[v]) << context << ": view row " << v << " (view at " << viewCol << ","
                                       << viewRow << ")";
  }

  // Blanks the buffer, homes the cursor and repaints.
  static void ClearConsole() {
    for (std::int32_t r = 0; r < screenRows; ++r) std::fill_n(CellAddress(0, r), screenCols, ' ');
    cursorCol = 0;
    cursorRow = 0;
    WinInvalidateRect(clientWindow, nullptr, 0);
    WinUpdateWindow(clientWindow);
  }
};
