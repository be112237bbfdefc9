// The console's window side: painting update rectangles, the frame's size
// limits, key routing, the caret, and closing the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/runtime.h"
#include "tests/console_fixture.h"

namespace {

using ConsoleWindow = ConsoleTest;

// Paints the whole client in the marking colour, so that a later repaint
// shows exactly where it reached.
void MarkClient() {
  SWP pos{};
  ASSERT_TRUE(WinQueryWindowPos(console.win.clientWindow, &pos));
  HPS ps = WinGetPS(console.win.clientWindow);
  // Window coordinates start at the bottom left, and the right and top edges are not part of the
  // rectangle, so this covers exactly the client.
  RECTL all{0, 0, pos.cx, pos.cy};
  WinFillRect(ps, &all, CLR_RED);
  WinReleasePS(ps);
}

// Left and bottom edges belong to the rectangle, right and top do not: in {10, 300, 30, 330} x =
// 29 is inside and x = 30 is outside.
bool Inside(const RECTL& r, LONG x, LONG y) { return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop; }

// Repaints rect and checks every pixel: outside untouched, inside painted;
// where no buffer cell lies only background; whole cells show the buffer.
void ExpectRepaintOf(const RECTL& rect, const std::string& context) {
  // Marking has to come before the invalidation; afterwards a pixel that still has the marking
  // colour was not reached by the repaint.
  MarkClient();
  WinInvalidateRect(console.win.clientWindow, &rect, 0);
  // Has the paint done at once, so that the pixels can be read straight after it.
  WinUpdateWindow(console.win.clientWindow);
  SWP pos{};
  ASSERT_TRUE(WinQueryWindowPos(console.win.clientWindow, &pos));
  // The first x to the right of the buffer's last column: 80 columns of 8 pixels give 640 while
  // the view starts at column 0.
  const LONG bufferRight = (console.screen.screenCols - console.view.viewCol) * console.view.charWidth;
  // The lower edge of the buffer's last row. Rows run down while y runs up, so it is taken from
  // the top: 400 - 24 * 16 = 16, and y 0 to 15 form the strip below the text.
  const LONG bufferBottom =
      console.view.clientHeight - (console.screen.screenRows - console.view.viewRow) * console.view.charHeight;
  // The scan stops after five wrong pixels; one misplaced rectangle would otherwise report
  // thousands.
  int wrong = 0;
  for (LONG y = 0; y < pos.cy && wrong < 5; ++y)
    for (LONG x = 0; x < pos.cx && wrong < 5; ++x) {
      PmRgb p{};
      ASSERT_TRUE(PmTestReadPixel(console.win.clientWindow, x, y, &p));
      bool ok;
      if (!Inside(rect, x, y)) {
        ok = p == kMarkRgb;
      } else if (x >= bufferRight || y < bufferBottom) {
        ok = p == kBackRgb;
      } else {
        // Inside the text a pixel may have either colour. Whether the right cells have ink is left
        // to the loop over whole cells below.
        ok = p == kBackRgb || p == kTextRgb;
      }
      if (!ok) {
        ++wrong;
        ADD_FAILURE() << context << ": pixel " << x << "," << y << " is " << p;
      }
    }
  // Cells wholly inside the rectangle show what the buffer holds.
  for (std::int32_t v = 0; v < console.view.clientRows; ++v)
    for (std::int32_t u = 0; u < console.view.clientCols; ++u) {
      // The lower left corner of the cell. v counts rows from the top, so row 0 of a client 400
      // high starts at y = 384.
      const LONG x0 = u * console.view.charWidth, y0 = console.view.clientHeight - (v + 1) * console.view.charHeight;
      // Two opposite corners are enough, since cell and update area are both rectangles. Cells cut
      // by the edge are skipped: they keep part of the marking colour and cannot be judged as a
      // whole.
      if (!Inside(rect, x0, y0) || !Inside(rect, x0 + console.view.charWidth - 1, y0 + console.view.charHeight - 1))
        continue;
      const std::int32_t col = console.view.viewCol + u, row = console.view.viewRow + v;
      // '#' stands for a cell with ink, ' ' for an empty one. The range tests come first so that
      // CellAddress is not asked for a cell outside the buffer; a client 88 columns wide shows 8
      // such columns.
      const char expected =
          col < console.screen.screenCols && row < console.screen.screenRows && *CellAddress(col, row) != ' ' ? '#'
                                                                                                              : ' ';
      EXPECT_EQ(ConsoleTest::LookAt(x0, y0), expected) << context << ": cell " << col << "," << row;
    }
}

TEST_F(ConsoleWindow, PaintCoversExactlyTheUpdateRectangle) {
  OpenWindow();
  FillRows();
  // The rectangles below rely on this height: 400 / 16 gives 25 rows in the client against 24 in
  // the buffer, so y 0 to 15 show no text.
  ASSERT_EQ(console.view.clientHeight, 400) << "25 rows: a strip of one row below the buffer";
  const RECTL inTheText[] = {
      {10, 300, 30, 330},   // parts of cells
      {0, 16, 640, 400},    // all the buffer's rows
      {0, 0, 640, 16},      // only the strip below the last row
      {100, 5, 200, 40},    // across the last row and the strip
      {632, 0, 640, 400},   // the last column
      {0, 0, 640, 400},
  };
  for (const RECTL& r : inTheText) ExpectRepaintOf(r, "client 640 x 400, update " + Describe(r));

  // A client wider than the buffer (the limit raised for the test).
  console.view.maxFrameWidth = 704;
  // 704 / 8 = 88 columns, 8 more than the buffer has, and 384 / 16 = 24 rows, so this time the
  // free area lies at the right and not at the bottom.
  ResizeFrame(704, 384);
  ASSERT_EQ(console.view.clientCols, 88);
  const RECTL beside[] = {
      {640, 0, 704, 384},   // only right of the last column
      {650, 100, 700, 200},
      {600, 50, 704, 120},  // across the last columns and beyond
  };
  for (const RECTL& r : beside) ExpectRepaintOf(r, "client 704 x 384, update " + Describe(r));

  // Scrolled: the view's origin shifts what the rectangle shows.
  ResizeFrame(320, 160);
  // Both values lie within the range for a view of 40 x 10 cells, at most column 80 - 40 = 40 and
  // row 24 - 10 = 14, so the view can take them unchanged.
  ScrollViewTo(17, 9);
  ASSERT_EQ(console.view.viewCol, 17);
  ASSERT_EQ(console.view.viewRow, 9);
  // The second rectangle starts and ends inside cells (36 / 8 = 4.5), so clipping is tested
  // together with the shifted origin.
  const RECTL scrolled[] = {{0, 0, 320, 160}, {36, 20, 100, 90}};
  for (const RECTL& r : scrolled) ExpectRepaintOf(r, "view at 17,9, update " + Describe(r));
}

TEST_F(ConsoleWindow, PartlyVisibleLastRowIsDrawnClippedNotFilled) {
  OpenWindow();
  *CellAddress(0, 12) = '\xDB';
  *CellAddress(2, 12) = '\xDB';
  // The two characters were put straight into the buffer without drawing; what is read below comes
  // from painting after this change of size.
  ResizeFrame(640, 200);  // 12 whole rows and the upper half of row 12
  ASSERT_EQ(console.view.clientRows, 12);
  ASSERT_EQ(console.view.viewRow, 0);
  std::string shown;
  // Row 12 reaches from y = -8 to y = 7, so its visible upper half is y 0 to 7. Each cell is read
  // as '#' for ink, ' ' for background alone and '?' as soon as any other colour occurs.
  for (LONG cell = 0; cell < 4; ++cell) {
    bool ink = false, other = false;
    for (LONG y = 0; y < 8; ++y)
      for (LONG x = cell * 8; x < cell * 8 + 8; ++x) {
        const PmRgb p = Pixel(x, y);
        ink = ink || p == kTextRgb;
        other = other || !(p == kTextRgb || p == kBackRgb);
      }
    shown += other ? '?' : ink ? '#' : ' ';
  }
  // Columns 0 and 2 hold the block character, 1 and 3 are blank. Filling the strip with background
  // instead of drawing the row would give four blanks.
  EXPECT_EQ(shown, "# # ");
}

TEST_F(ConsoleWindow, NewColoursApplyToLaterDrawingOnly) {
  OpenWindow();
  Write("A");
  SetColors(CLR_WHITE, CLR_DARKBLUE);
  // The lower edge of row 0: 400 - 16 = 384.
  const LONG top = console.view.clientHeight - console.view.charHeight;
  EXPECT_EQ(LookAt(0, top), '#') << "what is shown is not redrawn at once";
  Write("B");
  // The search starts at x = charWidth, the cell of the 'B', so the 'A' to its left cannot decide
  // the result.
  bool white = false;
  for (LONG y = top; y < console.view.clientHeight; ++y)
    for (LONG x = console.view.charWidth; x < 2 * console.view.charWidth; ++x)
      white = white || Pixel(x, y) == PmRgb{255, 255, 255};
  EXPECT_TRUE(white) << "later output is drawn in the new colour";

  // A null rectangle stands for the whole client, so both characters are drawn again from the
  // buffer.
  WinInvalidateRect(console.win.clientWindow, nullptr, 0);
  WinUpdateWindow(console.win.clientWindow);
  bool yellowLeft = false;
  for (LONG y = top; y < console.view.clientHeight; ++y)
    for (LONG x = 0; x < 2 * console.view.charWidth; ++x) yellowLeft = yellowLeft || Pixel(x, y) == kTextRgb;
  EXPECT_FALSE(yellowLeft) << "a repaint uses the new colour everywhere";
}

TEST_F(ConsoleWindow, FrameProcedureLimitsSizesAndCentresAMaximisedFrame) {
  OpenWindow();
  // The cases below are worked out from these two limits; with others their numbers would not
  // hold.
  ASSERT_EQ(console.view.maxFrameWidth, 640);
  ASSERT_EQ(console.view.maxFrameHeight, 400);
  struct Case {
    const char* name;
    ULONG fl;
    LONG x, y, cx, cy;
    // The expected position and size once the frame procedure has changed the structure.
    LONG ex, ey, ecx, ecy;
  };
  // Centring uses the size after the limit, on a screen of 1024 x 768: (1024 - 640) / 2 = 192 and
  // (768 - 400) / 2 = 184. The small frame gives (1024 - 300) / 2 = 362 and (768 - 200) / 2 = 284.
  // Without SWP_SIZE the width and height carry no meaning, so nothing is changed.
  const Case cases[] = {
      {"larger is cut", SWP_SIZE | SWP_MOVE, 10, 20, 2000, 2000, 10, 20, 640, 400},
      {"one side larger", SWP_SIZE, 5, 5, 300, 500, 5, 5, 300, 400},
      {"smaller is not limited", SWP_SIZE, 5, 5, 100, 50, 5, 5, 100, 50},
      {"maximised: limited and centred", SWP_SIZE | SWP_MOVE | SWP_MAXIMIZE, 0, 0, 1024, 768, 192, 184, 640, 400},
      {"maximised small: centred", SWP_SIZE | SWP_MAXIMIZE, 0, 0, 300, 200, 362, 284, 300, 200},
      {"maximise without a size: untouched", SWP_MOVE | SWP_MAXIMIZE, 0, 0, 1024, 768, 0, 0, 1024, 768},
      {"move only: untouched", SWP_MOVE, 7, 8, 5000, 5000, 7, 8, 5000, 5000},
  };
  for (const Case& c : cases) {
    SWP swp{};
    swp.fl = c.fl;
    swp.x = c.x;
    swp.y = c.y;
    swp.cx = c.cx;
    swp.cy = c.cy;
    // The message carries a pointer to swp, and the procedure writes its corrections into it, so
    // the results are read from the same structure.
    WinSendMsg(console.win.frameWindow, WM_ADJUSTWINDOWPOS, reinterpret_cast<MPARAM>(&swp), 0);
    EXPECT_EQ(swp.fl, c.fl) << c.name;
    EXPECT_EQ(swp.x, c.ex) << c.name;
    EXPECT_EQ(swp.y, c.ey) << c.name;
    EXPECT_EQ(swp.cx, c.ecx) << c.name;
    EXPECT_EQ(swp.cy, c.ecy) << c.name;
  }

  TRACKINFO track{};
  EXPECT_EQ(WinSendMsg(console.win.frameWindow, WM_QUERYTRACKINFO, 0, reinterpret_cast<MPARAM>(&track)), 1)
      << "the previous procedure's answer";
  EXPECT_EQ(track.ptlMaxTrackSize.x, 640);
  EXPECT_EQ(track.ptlMaxTrackSize.y, 400);
  // A minimum of 1 and the 1024 boundary show that the earlier procedure ran first and that just
  // the maximum was replaced afterwards.
  EXPECT_EQ(track.ptlMinTrackSize.x, 1) << "the rest as the previous procedure filled it";
  EXPECT_EQ(track.rclBoundary.xRight, 1024);

  // The window system's own resizing goes through the same limits.
  SWP pos{};
  ResizeFrame(2000, 2000);
  ASSERT_TRUE(WinQueryWindowPos(console.win.frameWindow, &pos));
  EXPECT_EQ(pos.cx, 640);
  EXPECT_EQ(pos.cy, 400);
  ResizeFrame(200, 100);
  ASSERT_TRUE(WinQueryWindowPos(console.win.frameWindow, &pos));
  EXPECT_EQ(pos.cx, 200);
  EXPECT_EQ(pos.cy, 100);
}

TEST_F(ConsoleWindow, CharactersAreTypedAndOtherKeysAreNot) {
  OpenWindow();
  struct Case {
    const char* name;
    PmTestKey key;
    unsigned char ch;
    USHORT modifiers;
    bool release;
    // What has to be in the type-ahead buffer afterwards; an empty string means that the key is
    // not taken as a character.
    std::string typed;
  };
  const Case cases[] = {
      {"a", PmTestKey::none, 'a', 0, false, "a"},
      {"Shift+A", PmTestKey::none, 'A', KC_SHIFT, false, "A"},
      {"Latin-1 character", PmTestKey::none, 0xE9, 0, false, "\xE9"},
      {"Enter", PmTestKey::enter, 0, 0, false, "\r"},
      {"keypad Enter", PmTestKey::keypadEnter, 0, 0, false, "\r"},
      {"Backspace", PmTestKey::backspace, 0, 0, false, "\b"},
      {"Escape", PmTestKey::escape, 0, 0, false, "\x1b"},
      {"Tab", PmTestKey::tab, 0, 0, false, "\t"},
      {"Space", PmTestKey::space, 0, 0, false, " "},
      {"key-up", PmTestKey::none, 'a', 0, true, ""},
      {"Alt+a", PmTestKey::none, 'a', KC_ALT, false, ""},
      {"Ctrl+a", PmTestKey::none, 'a', KC_CTRL, false, ""},
      {"Ctrl+Alt+a", PmTestKey::none, 'a', KC_CTRL | KC_ALT, false, ""},
      {"Left", PmTestKey::left, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, c.key, c.ch, c.modifiers, c.release));
    PollKeys();
    EXPECT_EQ(std::string(console.screen.typeAhead, static_cast<std::size_t>(console.screen.typeAheadCount)), c.typed)
        << c.name;
    // Setting the count to 0 empties the buffer, so that the next case sees its own key alone.
    console.screen.typeAheadCount = 0;
  }

  // Straight from the message: the code decides, not the other fields.
  struct Raw {
    const char* name;
    // The flags travel in the first message parameter; the second holds the character code in its
    // low half and the virtual key in its high half.
    USHORT flags, charCode, virtualKey;
    std::string typed;
  };
  // A code from 1 to 255 is stored even if KC_CHAR is absent or a virtual key comes with it. 0x141
  // is dropped, not cut down to its low byte 0x41, which would be 'A'.
  const Raw raws[] = {
      {"character above 255", KC_CHAR, 0x141, 0, ""},
      {"character with a virtual key", KC_CHAR | KC_VIRTUALKEY, 'x', VK_RIGHT, "x"},
      {"character without KC_CHAR", 0, 'y', 0, "y"},
      {"key-up with a character", KC_CHAR | KC_KEYUP, 'z', 0, ""},
  };
  for (const Raw& r : raws) {
    // Sent straight to the window procedure and not queued, so no PollKeys is needed before the
    // check.
    EXPECT_EQ(WinSendMsg(console.win.clientWindow, WM_CHAR, r.flags, MPFROM2SHORT(r.charCode, r.virtualKey)), 0)
        << r.name;
    EXPECT_EQ(std::string(console.screen.typeAhead, static_cast<std::size_t>(console.screen.typeAheadCount)), r.typed)
        << r.name;
    console.screen.typeAheadCount = 0;
  }
}

TEST_F(ConsoleWindow, BreakKeysDoNothingWhileBreakIsNotAllowed) {
  // Has to come before OpenWindow, because Close is disabled while the window is being made.
  console.settings.breakAllowed = false;
  OpenWindow();
  EXPECT_FALSE(PmTestIsCloseEnabled(console.win.frameWindow)) << "Close is disabled from the window's creation on";
  EXPECT_FALSE(PmTestInjectClose(console.win.frameWindow));
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::none, 'c', KC_CTRL, false));
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::none, 'C', KC_CTRL | KC_SHIFT, false));
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::breakKey, 0, KC_CTRL, false));
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::pause, 0, 0, false));
  // Had one of the four keys been taken as a break, the program would have ended here; had one
  // been taken as a character, the result would be true.
  EXPECT_FALSE(PollKeys());
  EXPECT_TRUE(console.win.consoleReady);
  EXPECT_EQ(console.screen.typeAheadCount, 0);
}

using ConsoleWindowDeathTest = ConsoleWindow;

TEST_F(ConsoleWindowDeathTest, BreakKeysEndTheProgramAsRunTimeError2000) {
  struct Case {
    const char* name;
    PmTestKey key;
    unsigned char ch;
    USHORT modifiers;
  };
  const Case cases[] = {
      {"Ctrl+c", PmTestKey::none, 'c', KC_CTRL},
      {"Ctrl+C", PmTestKey::none, 'C', KC_CTRL | KC_SHIFT},
      {"Ctrl+Break", PmTestKey::breakKey, 0, KC_CTRL},
      {"Pause", PmTestKey::pause, 0, 0},
  };
  OpenWindow();
  for (const Case& c : cases) {
    // A break ends the process, so each key gets its own child. The pattern covers the whole error
    // output: a key without effect would print "still running" and exit with 0, and fail on both
    // counts.
    EXPECT_EXIT(
        {
          exitHook = nullptr;
          StartRuntime(0, nullptr);
          PmTestInjectKey(console.win.clientWindow, c.key, c.ch, c.modifiers, false);
          PollKeys();
          std::fprintf(stderr, "still running\n");
          std::_Exit(0);
        },
        testing::ExitedWithCode(255), "^Runtime error 2000 at Addr 8961\n$")
        << c.name;
  }
  // Released, the same key does nothing.
  EXPECT_EXIT(
      {
        exitHook = nullptr;
        StartRuntime(0, nullptr);
        PmTestInjectKey(console.win.clientWindow, PmTestKey::none, 'c', KC_CTRL, true);
        PollKeys();
        std::fprintf(stderr, "still running\n");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^still running\n$");
}

TEST_F(ConsoleWindow, CaretShowsWhileAReadWaitsAndTheWindowHasTheFocus) {
  OpenWindow();
  // Three CRs lead to row 3 and "hello" moves the cursor to column 5; the caret position below
  // follows from that.
  Write("\r\r\rhello");
  ASSERT_TRUE(PmTestInjectFocus(console.win.clientWindow, true));
  EXPECT_EQ(PmTestQueryCaret().window, nullptr) << "focus alone shows no caret";

  // Set by hand because a real WaitKey would block the test. The caret appears when the focus
  // arrives, so the focus is taken away and given back while the flag is set.
  console.win.awaitingKey = true;  // as WaitKey is while it waits
  ASSERT_TRUE(PmTestInjectFocus(console.win.clientWindow, false));
  EXPECT_EQ(PmTestQueryCaret().window, nullptr);
  ASSERT_TRUE(PmTestInjectFocus(console.win.clientWindow, true));
  const PmTestCaret caret = PmTestQueryCaret();
  EXPECT_EQ(caret.window, console.win.clientWindow);
  EXPECT_EQ(caret.x, 5 * 8);
  // The lower edge of row 3, four rows down from the top: 400 - 64 = 336.
  EXPECT_EQ(caret.y, 400 - 4 * 16) << "across the bottom of the cursor's cell";
  EXPECT_EQ(caret.cx, 8);
  EXPECT_EQ(caret.cy, 2);
  EXPECT_TRUE(caret.flashing);
  EXPECT_TRUE(caret.shown);

  ASSERT_TRUE(PmTestInjectFocus(console.win.clientWindow, false));
  EXPECT_EQ(PmTestQueryCaret().window, nullptr) << "losing the focus takes the caret away";
  // The flag belongs to the shared console state and must not stay set once the test is over.
  console.win.awaitingKey = false;
}

TEST_F(ConsoleWindow, SecondCloseAfterTeardownPostsNoSecondQuit) {
  OpenWindow();
  FillRows();
  QueueKey('k');
  // Remembered after FillRows, because teardown resets the cursor but leaves this value as it is.
  const std::int32_t top = console.screen.topSlot;
  ASSERT_TRUE(PmTestInjectClose(console.win.frameWindow));
  // The result counts the WM_QUIT messages met: 1 after the first close, 0 after the second.
  EXPECT_EQ(PumpMessages(), 1) << "the close posts WM_QUIT";
  EXPECT_FALSE(console.win.consoleReady);
  EXPECT_EQ(console.screen.cellBuffer, nullptr);
  EXPECT_EQ(console.screen.cursorCol, 0);
  EXPECT_EQ(console.screen.cursorRow, 0);
  EXPECT_EQ(console.screen.topSlot, top);
  EXPECT_EQ(console.screen.typeAheadCount, 1) << "typed keys stay";
  SWP pos{};
  EXPECT_TRUE(WinQueryWindowPos(console.win.frameWindow, &pos)) << "the window stays";

  // The closed console is tried both ways, by a message sent directly to the client and by a close
  // injected at the frame.
  EXPECT_EQ(WinSendMsg(console.win.clientWindow, WM_CLOSE, 0, 0), 0);
  ASSERT_TRUE(PmTestInjectClose(console.win.frameWindow));
  EXPECT_EQ(PumpMessages(), 0) << "a second close does nothing";
  EXPECT_FALSE(console.win.consoleReady);
}

TEST_F(ConsoleWindow, PaintAfterTeardownShowsOnlyTheBackground) {
  OpenWindow();
  FillRows();
  // Makes sure that there was text on the screen; without it the blank client at the end would
  // prove nothing.
  ASSERT_EQ(LookAt(0, 400 - 16), '#');
  TeardownConsole();
  PumpMessages();
  ASSERT_FALSE(console.win.consoleReady);
  MarkClient();
  WinInvalidateRect(console.win.clientWindow, nullptr, 0);
  WinUpdateWindow(console.win.clientWindow);
  // The paint must clear the update area even without a buffer; an area left invalid would call
  // for WM_PAINT again and again.
  EXPECT_FALSE(PmTestQueryInvalidRect(console.win.clientWindow, nullptr));
  int wrong = 0;
  for (LONG y = 0; y < 400; ++y)
    for (LONG x = 0; x < 640; ++x) wrong += Pixel(x, y) == kBackRgb ? 0 : 1;
  EXPECT_EQ(wrong, 0) << "pixels not in the background colour";
}

}  // namespace
