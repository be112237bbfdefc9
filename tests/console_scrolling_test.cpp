// Scrolling: client sizes and scroll ranges, scroll-bar commands and the
// scroll keys.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/console_fixture.h"

namespace {

using ConsoleScrolling = ConsoleTest;

// The spies have to be attached before the first resize, since the bars learn of ranges and thumb
// sizes only by message, and those are checked for every size.
TEST_F(ConsoleScrolling, ResizeComputesVisibleCellsAndRangesAndTellsTheScrollBars) {
  OpenWindow();
  AttachScrollBarSpies();
  FillRows();
  struct Case {
    LONG cx, cy;
    std::int32_t cols, rows, maxCol, maxRow;
  };
  // Cells are whole ones and a range is what the buffer has beyond them: 247 / 8 gives 30 columns
  // with 7 pixels over, so the column range is 80 - 30 = 50; 170 / 16 gives 10 rows, so the row
  // range is 24 - 10 = 14.
  const Case cases[] = {
      {247, 170, 30, 10, 50, 14},  // whole cells only
      {320, 160, 40, 10, 40, 14},
      {8, 16, 1, 1, 79, 23},
      {1, 1, 0, 0, 80, 24},        // as small as it gets, and back below
      {639, 383, 79, 23, 1, 1},
      {640, 384, 80, 24, 0, 0},    // the whole buffer: ranges 0, shown as 0..1, origins 0
  };
  for (const Case& c : cases) {
    // Cleared for each size, so that a count of one below means one message per bar and resize.
    spied.clear();
    ResizeFrame(c.cx, c.cy);
    const std::string at = std::to_string(c.cx) + " x " + std::to_string(c.cy);
    EXPECT_EQ(console.view.clientCols, c.cols) << at;
    EXPECT_EQ(console.view.clientRows, c.rows) << at;
    EXPECT_EQ(console.view.maxViewCol, c.maxCol) << at;
    EXPECT_EQ(console.view.maxViewRow, c.maxRow) << at;
    // The height keeps the leftover pixels that the row count drops; cell positions are measured
    // down from it, as the origin is at the bottom.
    EXPECT_EQ(console.view.clientHeight, c.cy) << at;

    const std::vector<SpiedMessage> h = SpiedOf(console.win.hScrollBar, SBM_SETSCROLLBAR),
                                    v = SpiedOf(console.win.vScrollBar, SBM_SETSCROLLBAR);
    ASSERT_EQ(h.size(), 1u) << at;
    ASSERT_EQ(v.size(), 1u) << at;
    // A range of 0 is sent as 0..1, so the last case expects 1 here although maxViewCol is 0.
    EXPECT_EQ(h[0].mp2, MPFROM2SHORT(0, static_cast<USHORT>(std::max(c.maxCol, 1)))) << at;
    EXPECT_EQ(v[0].mp2, MPFROM2SHORT(0, static_cast<USHORT>(std::max(c.maxRow, 1)))) << at;
    const std::vector<SpiedMessage> ht = SpiedOf(console.win.hScrollBar, SBM_SETTHUMBSIZE),
                                    vt = SpiedOf(console.win.vScrollBar, SBM_SETTHUMBSIZE);
    ASSERT_EQ(ht.size(), 1u) << at;
    ASSERT_EQ(vt.size(), 1u) << at;
    // The thumb is given in pixels, not cells: the client's width against 80 * 8 = 640, and below
    // its height against 24 * 16 = 384.
    EXPECT_EQ(ht[0].mp1, MPFROM2SHORT(static_cast<USHORT>(c.cx), 640)) << at << ": visible of all pixels";
    EXPECT_EQ(vt[0].mp1, MPFROM2SHORT(static_cast<USHORT>(c.cy), 384)) << at;
    // At 1 x 1 there is no whole cell to compare, so there this checks only that no repaint is
    // pending.
    ExpectScreenShowsBuffer(at);
  }
  EXPECT_EQ(console.view.viewCol, 0);
  EXPECT_EQ(console.view.viewRow, 0);
}

// Starts from an origin that is valid for the small client but beyond the ranges of the larger
// one, so the resize itself has to pull the view back.
TEST_F(ConsoleScrolling, GrowingClientLowersTheOriginsToTheNewRangesFirst) {
  OpenWindow();
  AttachScrollBarSpies();
  ResizeFrame(240, 160);  // 30 x 10
  FillRows();
  ScrollViewTo(45, 10);
  ASSERT_EQ(console.view.viewCol, 45);
  ASSERT_EQ(console.view.viewRow, 10);
  spied.clear();
  // 480 / 8 = 60 columns leave a range of 20, and 320 / 16 = 20 rows leave 4, so the origin 45,10
  // has to become 20,4.
  ResizeFrame(480, 320);  // 60 x 20: ranges 20 and 4
  EXPECT_EQ(console.view.maxViewCol, 20);
  EXPECT_EQ(console.view.maxViewRow, 4);
  EXPECT_EQ(console.view.viewCol, 20);
  EXPECT_EQ(console.view.viewRow, 4);
  const std::vector<SpiedMessage> h = SpiedOf(console.win.hScrollBar, SBM_SETSCROLLBAR),
                                  v = SpiedOf(console.win.vScrollBar, SBM_SETSCROLLBAR);
  // One message per bar, already holding the new origin: had the bars been told before the origin
  // was lowered, they would show 45 and 10 or need a second message.
  ASSERT_EQ(h.size(), 1u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(h[0].mp1, 20) << "the bars show the lowered origin";
  EXPECT_EQ(v[0].mp1, 4);
  ExpectScreenShowsBuffer();
}

TEST_F(ConsoleScrolling, ResizeWhileAReadWaitsBringsViewAndCaretToTheCursor) {
  OpenWindow();
  FillRows();
  // Turned off so that only the waiting read can be the reason for the view to move.
  console.settings.followOutput = false;
  console.screen.cursorCol = 50;
  ASSERT_TRUE(PmTestInjectFocus(console.win.clientWindow, true));
  console.win.awaitingKey = true;  // as WaitKey is while it waits
  ShowTextCursor();
  ResizeFrame(320, 160);  // 40 x 10
  // The view moves just far enough to show the cursor in its last column and row: 50 - 40 + 1 = 11
  // and 23 - 10 + 1 = 14.
  EXPECT_EQ(console.view.viewCol, 11) << "the view follows the cursor although followOutput is off";
  EXPECT_EQ(console.view.viewRow, 14);
  const PmTestCaret caret = PmTestQueryCaret();
  EXPECT_EQ(caret.window, console.win.clientWindow);
  EXPECT_EQ(caret.x, (50 - 11) * 8);
  // y counts from the bottom: the cursor is in the tenth visible row, so 160 - 10 * 16 = 0, the
  // lower edge of the client.
  EXPECT_EQ(caret.y, 160 - (23 - 14 + 1) * 16);
  EXPECT_EQ(caret.cx, 8);
  EXPECT_EQ(caret.cy, 2);
  EXPECT_TRUE(caret.shown);
  EXPECT_TRUE(caret.flashing);
  // No real read is there to end the wait, so the flag and the caret are taken back by hand.
  console.win.awaitingKey = false;
  RemoveTextCursor();
}

// A 30 x 10 cell view over a full buffer.
class ConsoleScrollInput : public ConsoleTest {
 protected:
  // The base SetUp has to come first, since it resets the console. The checks at the end guard the
  // numbers in the tests' tables, which hold only for this view size.
  void SetUp() override {
    ConsoleTest::SetUp();
    OpenWindow();
    ResizeFrame(240, 160);
    FillRows();
    ASSERT_EQ(console.view.clientCols, 30);
    ASSERT_EQ(console.view.maxViewCol, 50);
    ASSERT_EQ(console.view.maxViewRow, 14);
  }
  // Sets the starting view and checks that it was not cut to a limit, which would make the case
  // that follows meaningless. The returned text names the start in failure messages.
  static std::string From(std::int32_t col, std::int32_t row) {
    ScrollViewTo(col, row);
    EXPECT_EQ(console.view.viewCol, col);
    EXPECT_EQ(console.view.viewRow, row);
    return std::to_string(col) + "," + std::to_string(row);
  }
};

TEST_F(ConsoleScrollInput, ScrollBarCommandsMoveTheView) {
  struct Case {
    ULONG msg;
    USHORT command;
    SHORT slider;
    std::int32_t fromCol, fromRow, col, row;
  };
  // A vertical page is the 10 visible rows, a horizontal one half the 30 visible columns: page
  // right goes from 10 to 25. Results stop at the limits, so page down from 5 gives 14, not 15. Of
  // the slider commands only SB_SLIDERPOSITION moves the view; tracking and the end of scrolling
  // leave it.
  const Case cases[] = {
      {WM_VSCROLL, SB_LINEUP, 0, 10, 5, 10, 4},        {WM_VSCROLL, SB_LINEDOWN, 0, 10, 5, 10, 6},
      {WM_VSCROLL, SB_PAGEUP, 0, 10, 12, 10, 2},       {WM_VSCROLL, SB_PAGEUP, 0, 10, 5, 10, 0},
      {WM_VSCROLL, SB_PAGEDOWN, 0, 10, 5, 10, 14},     {WM_VSCROLL, SB_SLIDERTRACK, 9, 10, 5, 10, 5},
      {WM_VSCROLL, SB_SLIDERPOSITION, 9, 10, 5, 10, 9}, {WM_VSCROLL, SB_ENDSCROLL, 9, 10, 5, 10, 5},
      {WM_VSCROLL, SB_SLIDERPOSITION, 200, 10, 5, 10, 14},
      {WM_HSCROLL, SB_LINELEFT, 0, 10, 5, 9, 5},       {WM_HSCROLL, SB_LINERIGHT, 0, 10, 5, 11, 5},
      {WM_HSCROLL, SB_PAGELEFT, 0, 20, 5, 5, 5},       {WM_HSCROLL, SB_PAGERIGHT, 0, 10, 5, 25, 5},
      {WM_HSCROLL, SB_PAGELEFT, 0, 10, 5, 0, 5},       {WM_HSCROLL, SB_SLIDERTRACK, 33, 10, 5, 10, 5},
      {WM_HSCROLL, SB_SLIDERPOSITION, 33, 10, 5, 33, 5}, {WM_HSCROLL, SB_SLIDERPOSITION, -4, 10, 5, 0, 5},
  };
  for (const Case& c : cases) {
    const std::string from = From(c.fromCol, c.fromRow);
    // The slider position is the low word and the command the high one. The cast turns -4 into
    // 65532, so the handler must read the word as signed to end at column 0 instead of the last
    // one.
    WinSendMsg(console.win.clientWindow, c.msg, 0, MPFROM2SHORT(static_cast<USHORT>(c.slider), c.command));
    EXPECT_EQ(console.view.viewCol, c.col)
        << (c.msg == WM_VSCROLL ? "vertical " : "horizontal ") << c.command << " from " << from;
    EXPECT_EQ(console.view.viewRow, c.row)
        << (c.msg == WM_VSCROLL ? "vertical " : "horizontal ") << c.command << " from " << from;
  }
  ExpectScreenShowsBuffer();
}

TEST_F(ConsoleScrollInput, LineUpAtTheTopChangesNothingAndPaintsNothing) {
  From(0, 0);
  // The spy goes in after the view is set, so that paints caused by getting there are not
  // recorded.
  SpyOnClient();
  spied.clear();
  WinSendMsg(console.win.clientWindow, WM_VSCROLL, 0, MPFROM2SHORT(0, SB_LINEUP));
  WinSendMsg(console.win.clientWindow, WM_HSCROLL, 0, MPFROM2SHORT(0, SB_LINELEFT));
  EXPECT_EQ(console.view.viewCol, 0);
  EXPECT_EQ(console.view.viewRow, 0);
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_PAINT).empty());
  // No WM_PAINT so far is not enough: an area marked invalid would still be painted later.
  EXPECT_FALSE(PmTestQueryInvalidRect(console.win.clientWindow, nullptr));
}

TEST_F(ConsoleScrollInput, ScrollKeysMoveTheViewAndAreNotTyped) {
  struct Case {
    const char* name;
    PmTestKey key;
    USHORT modifiers;
    std::int32_t fromCol, fromRow, col, row;
  };
  // Ctrl+Left moves by 30 / 2 = 15 columns, from 20 to 5. Rows without an entry expect the
  // starting position again, so a key that wrongly scrolled would show.
  const Case cases[] = {
      {"Left", PmTestKey::left, 0, 10, 5, 9, 5},
      {"Right", PmTestKey::right, 0, 10, 5, 11, 5},
      {"Ctrl+Left: half the visible columns", PmTestKey::left, KC_CTRL, 20, 5, 5, 5},
      {"Ctrl+Right: half the visible columns", PmTestKey::right, KC_CTRL, 0, 0, 15, 0},
      {"Home: first column, row kept", PmTestKey::home, 0, 20, 7, 0, 7},
      {"End: last column, row kept", PmTestKey::end, 0, 0, 7, 50, 7},
      {"Up", PmTestKey::up, 0, 10, 5, 10, 4},
      {"Down", PmTestKey::down, 0, 10, 5, 10, 6},
      {"Page Up: the visible rows", PmTestKey::pageUp, 0, 0, 12, 0, 2},
      {"Page Down: the visible rows", PmTestKey::pageDown, 0, 0, 0, 0, 10},
      {"Ctrl+Home: top row, column kept", PmTestKey::home, KC_CTRL, 20, 7, 20, 0},
      {"Ctrl+End: last row, column kept", PmTestKey::end, KC_CTRL, 20, 0, 20, 14},
      {"Shift plays no part", PmTestKey::down, KC_SHIFT, 10, 5, 10, 6},
      {"Shift+Ctrl is Ctrl", PmTestKey::end, KC_SHIFT | KC_CTRL, 20, 0, 20, 14},
      {"Alt plays no part", PmTestKey::left, KC_ALT, 10, 5, 9, 5},
      {"Ctrl+Up has no entry", PmTestKey::up, KC_CTRL, 10, 5, 10, 5},
      {"Ctrl+Down has no entry", PmTestKey::down, KC_CTRL, 10, 5, 10, 5},
      {"Ctrl+Page Up has no entry", PmTestKey::pageUp, KC_CTRL, 10, 5, 10, 5},
      {"Ctrl+Page Down has no entry", PmTestKey::pageDown, KC_CTRL, 0, 0, 0, 0},
      {"Insert scrolls nothing", PmTestKey::insert, 0, 10, 5, 10, 5},
      {"Delete scrolls nothing", PmTestKey::del, 0, 10, 5, 10, 5},
  };
  for (const Case& c : cases) {
    From(c.fromCol, c.fromRow);
    // Each key is pressed and released, and Left still goes only from 10 to 9: the release must
    // not scroll again. A false PollKeys then means that no key was left for a reader.
    ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, c.key, 0, c.modifiers, false));
    ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, c.key, 0, c.modifiers, true));
    EXPECT_FALSE(PollKeys()) << c.name;
    EXPECT_EQ(console.view.viewCol, c.col) << c.name;
    EXPECT_EQ(console.view.viewRow, c.row) << c.name;
  }
  ExpectScreenShowsBuffer();
}

TEST_F(ConsoleScrollInput, EndKeysStopWhereTheCursorAllows) {
  console.screen.cursorRow = 15;  // the view may not go below showing this row last
  From(0, 0);
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::end, 0, KC_CTRL, false));
  ASSERT_TRUE(PmTestInjectKey(console.win.clientWindow, PmTestKey::pageDown, 0, 0, false));
  PollKeys();
  // Row 15 is the last of 10 visible rows when the view starts at 15 - 10 + 1 = 6. Ctrl+End stops
  // there instead of at maxViewRow, 14, and Page Down, which would lead to 16, does not get past
  // it.
  EXPECT_EQ(console.view.viewRow, 6);
  EXPECT_EQ(console.view.viewCol, 0);
}

}  // namespace
