// The screen buffer: the circular row mapping, drawing spans of the cursor
// row, line breaks that scroll a full buffer, and moving the view.
#include <string>
#include <vector>

#include "tests/console_fixture.h"

namespace {

using ConsoleBuffer = ConsoleTest;

// The physical row is (topSlot + row) modulo the 24 rows of the buffer. With topSlot 5, row 18 is
// slot 23, row 19 wraps to slot 0, and row 23 is 28 - 24 = slot 4. The column is added without
// wrapping, so column 80 can serve as the end of a span.
TEST_F(ConsoleBuffer, CellAddressMapsLogicalRowsOntoTheCircle) {
  OpenWindow();
  struct Case {
    std::int32_t top, col, row, physicalRow, physicalCol;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},   {0, 79, 23, 23, 79}, {5, 0, 0, 5, 0},  {5, 0, 18, 23, 0},
      {5, 0, 19, 0, 0},  {5, 3, 23, 4, 3},    {23, 0, 0, 23, 0}, {23, 0, 1, 0, 0},
      {5, 80, 0, 5, 80},  // the end of a row: one past its last cell
  };
  for (const Case& c : cases) {
    console.screen.topSlot = c.top;
    EXPECT_EQ(CellAddress(c.col, c.row), console.screen.cellBuffer + c.physicalRow * 80 + c.physicalCol)
        << "topSlot " << c.top << ", cell " << c.col << "," << c.row;
  }
}

// The buffer is a model: it is written without any window, and tells what
// changed and where it stopped.
TEST_F(ConsoleBuffer, WritingWithoutAWindowReportsTheSpanAndWhereItStopped) {
  // The span runs from left up to but not including right: "abc" from column 2 changes 2 to 5.
  // Backspace blanks the cell it moves onto, so two of them and a z from column 3 leave "xz x" and
  // the span 1 to 3. taken counts the bytes used, including the CR or BEL that stopped the
  // writing; in the last row the w is not taken, so the caller has to pass it again after the line
  // break.
  struct Case {
    const char* name;
    std::int32_t startCol;
    std::string bytes;
    std::int32_t taken, left, right, endCol;
    bool lineEnded, bell;
    std::string row;  // the cursor row's text afterwards, trailing blanks cut
  };
  const Case cases[] = {
      {"printable bytes", 2, "abc", 3, 2, 5, 5, false, false, "xxabc"},
      {"stops after CR", 0, "ab\rcd", 3, 0, 2, 2, true, false, "abxx"},
      {"stops after BEL", 1, "a\ab", 2, 1, 2, 2, false, true, "xaxx"},
      {"backspace widens to the left", 3, "\b\bz", 3, 1, 3, 2, false, false, "xz x"},
      {"backspace stops at column 0", 0, "\b\bq", 3, 0, 1, 1, false, false, "qxxx"},
      {"other control bytes are ignored", 0, "\x01\x1Bk", 3, 0, 1, 1, false, false, "kxxx"},
      {"filling the last column ends the line", 78, "uvw", 2, 78, 80, 80, true, false,
       "xxxx" + std::string(74, ' ') + "uv"},
  };
  for (const Case& c : cases) {
    AllocateScreen();
    // The four x marks tell a cell that was blanked from one that was never touched.
    std::fill_n(CellAddress(0, 5), 4, 'x');
    console.screen.cursorRow = 5;
    console.screen.cursorCol = c.startCol;
    ScreenChange change;
    const std::int32_t taken = ScreenWrite(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), &change);
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(change.left, c.left) << c.name;
    EXPECT_EQ(change.right, c.right) << c.name;
    EXPECT_EQ(change.lineEnded, c.lineEnded) << c.name;
    EXPECT_EQ(change.bell, c.bell) << c.name;
    EXPECT_EQ(console.screen.cursorCol, c.endCol) << c.name;
    EXPECT_EQ(console.screen.cursorRow, 5) << c.name << ": the line end is left to ScreenNewLine";
    EXPECT_EQ(RowText(5), c.row) << c.name;
    ReleaseScreen();
  }
}

TEST_F(ConsoleBuffer, NewLineScrollsTheBufferOnlyPastTheLastRow) {
  AllocateScreen();
  // Breaks on rows 0 to 22 only move the cursor down; the next one, on row 23, has no row left and
  // must turn the circle instead.
  for (std::int32_t r = 0; r < 23; ++r) {
    console.screen.cursorCol = 7;
    EXPECT_FALSE(ScreenNewLine()) << "row " << r;
    EXPECT_EQ(console.screen.cursorRow, r + 1);
    EXPECT_EQ(console.screen.cursorCol, 0);
  }
  // Slot 0 is the row about to be reused as the last one. Filling it proves that it is blanked;
  // otherwise its old text would reappear at the bottom.
  std::fill_n(CellAddress(0, 0), 80, 'o');  // the oldest row
  std::fill_n(CellAddress(0, 23), 80, 'n');
  EXPECT_TRUE(ScreenNewLine());
  EXPECT_EQ(console.screen.cursorRow, 23);
  EXPECT_EQ(console.screen.topSlot, 1);
  EXPECT_EQ(RowText(22), std::string(80, 'n'));
  EXPECT_EQ(RowText(23), "") << "the oldest row came back blank as the last one";
  EXPECT_FALSE(console.win.consoleReady) << "no window was needed";
  ReleaseScreen();
}

TEST_F(ConsoleBuffer, LineBreakOnTheLastRowScrollsTheBufferAndTheWindowByOneRow) {
  OpenWindow();
  ASSERT_EQ(console.view.clientRows, 25) << "the first window is one row taller than the buffer";
  SpyOnClient();

  std::string lines;
  // 23 line breaks bring the cursor from row 0 to row 23, the last one, without scrolling.
  for (int r = 0; r < 23; ++r) lines += "line " + std::to_string(r) + "\r";
  Write(lines);
  EXPECT_EQ(console.screen.cursorRow, 23);
  EXPECT_EQ(console.screen.topSlot, 0);
  EXPECT_TRUE(SpiedOf(console.win.clientWindow, WM_PAINT).empty()) << "line breaks above the last row scroll nothing";

  Write("line 23");
  spied.clear();
  Write("\r");
  EXPECT_EQ(console.screen.topSlot, 1);
  EXPECT_EQ(console.screen.cursorRow, 23);
  EXPECT_EQ(console.screen.cursorCol, 0);
  EXPECT_EQ(RowText(0), "line 1");
  EXPECT_EQ(RowText(22), "line 23");
  EXPECT_EQ(RowText(23), "") << "the new last row is blank";
  const std::vector<SpiedMessage> paints = SpiedOf(console.win.clientWindow, WM_PAINT);
  ASSERT_EQ(paints.size(), 1u) << "repainted at once";
  // In Presentation Manager y grows upwards from the lower edge, so 0 to 16 is the bottom row of
  // 16 pixels across 80 columns of 8. A larger rectangle would mean that rows were redrawn instead
  // of moved.
  EXPECT_TRUE(SameRect(paints[0].update, RECTL{0, 0, 640, 16}))
      << "only the strip uncovered by moving the contents up: " << Describe(paints[0].update);
  EXPECT_EQ(console.view.viewRow, 0) << "with 25 visible rows the view never moves";
  ExpectScreenShowsBuffer("after one scroll");

  // With the scroll above these make 24, so topSlot returns to 0 and each slot has been reused
  // once. This catches mistakes that show only when the circle closes.
  for (int n = 2; n <= 24; ++n) {
    Write("more " + std::to_string(n) + "\r");
    EXPECT_EQ(console.screen.topSlot, n % 24);
  }
  EXPECT_EQ(console.screen.topSlot, 0) << "24 scrolls go round the circle";
  EXPECT_EQ(RowText(0), "more 2");
  EXPECT_EQ(RowText(22), "more 24");
  EXPECT_EQ(console.view.viewRow, 0);
  ExpectScreenShowsBuffer("after 24 scrolls");
}

TEST_F(ConsoleBuffer, DrawRowSpanDrawsOnlyTheGivenColumnsOfTheCursorRow) {
  OpenWindow();
  console.screen.cursorRow = 2;
  // Writing straight into the buffer bypasses drawing, so the window stays blank until DrawRowSpan
  // is called.
  for (std::int32_t c = 0; c < 10; ++c) *CellAddress(c, 2) = 'X';
  *CellAddress(0, 3) = 'Y';

  // Cleared so that the test can see whether a call fetched a presentation space. A span whose end
  // equals its start, or lies before it as in 9 to 4, must return before doing so.
  console.win.presSpace = nullptr;
  DrawRowSpan(7, 7);
  DrawRowSpan(9, 4);
  EXPECT_EQ(console.win.presSpace, nullptr) << "an empty span takes no presentation space";
  // The lower edge of row 2 is three character heights below the top, as y counts from the bottom.
  const LONG rowBottom = console.view.clientHeight - 3 * console.view.charHeight;
  for (std::int32_t c = 0; c < 10; ++c) EXPECT_EQ(LookAt(c * console.view.charWidth, rowBottom), ' ') << "column " << c;

  DrawRowSpan(3, 6);
  EXPECT_NE(console.win.presSpace, nullptr);
  std::string shown;
  for (std::int32_t c = 0; c < 10; ++c) shown += LookAt(c * console.view.charWidth, rowBottom);
  // Columns 3, 4 and 5 are drawn; the end column 6 is not.
  EXPECT_EQ(shown, "   ###    ");
  // The row below holds a Y in the buffer at this column, so a blank on the screen shows that it
  // was left alone.
  EXPECT_EQ(LookAt(0, rowBottom - console.view.charHeight), ' ') << "other rows are not drawn";
}

// A 40 x 10 cell view over a full buffer, with the view at the top left.
class ConsoleView : public ConsoleTest {
 protected:
  // 320 x 160 pixels make 40 x 10 cells, so the view can move by 80 - 40 = 40 columns and 24 - 10
  // = 14 rows. The assertions stop a test whose geometry differs before its numbers mislead. The
  // recorded messages are cleared last, so that each test sees only what it causes itself.
  void SetUp() override {
    ConsoleTest::SetUp();
    OpenWindow();
    AttachScrollBarSpies();
    ResizeFrame(320, 160);
    ASSERT_EQ(console.view.clientCols, 40);
    ASSERT_EQ(console.view.clientRows, 10);
    ASSERT_EQ(console.view.maxViewCol, 40);
    ASSERT_EQ(console.view.maxViewRow, 14);
    FillRows();
    ScrollViewTo(0, 0);
    ASSERT_EQ(console.view.viewRow, 0);
    SpyOnClient();
    spied.clear();
  }
};

TEST_F(ConsoleView, ScrollViewToClampsToTheColumnsAndToTheCursorRow) {
  struct Case {
    std::int32_t cursorRow, col, row;
    std::int32_t expectCol, expectRow;
  };
  // The column is held between 0 and 40. The row may go no further than puts the cursor row at the
  // bottom of the 10 visible ones: cursor row 20 allows 20 - 9 = 11, and cursor row 8 would give
  // -1, so 0.
  const Case cases[] = {
      {23, -3, -1, 0, 0},    {23, 100, 0, 40, 0},  {23, 0, 100, 0, 14}, {23, 12, 7, 12, 7},
      {8, 0, 5, 0, 0},       {20, 0, 15, 0, 11},   {20, 0, 11, 0, 11},  {9, 39, 1, 39, 0},
      {10, 41, 1, 40, 1},
  };
  for (const Case& c : cases) {
    ScrollViewTo(0, 0);
    console.screen.cursorRow = c.cursorRow;
    ScrollViewTo(c.col, c.row);
    EXPECT_EQ(console.view.viewCol, c.expectCol) << "cursor row " << c.cursorRow << ", to " << c.col << "," << c.row;
    EXPECT_EQ(console.view.viewRow, c.expectRow) << "cursor row " << c.cursorRow << ", to " << c.col << "," << c.row;
    ExpectScreenShowsBuffer("to " + std::to_string(c.col) + "," + std::to_string(c.row));
  }
}

TEST_F(ConsoleView, ScrollViewToMovesPixelsAndTellsOnlyTheScrollBarsThatChange) {
  ScrollViewTo(5, 0);
  ASSERT_EQ(console.view.viewCol, 5);
  std::vector<SpiedMessage> h = SpiedOf(console.win.hScrollBar, SBM_SETPOS),
                            v = SpiedOf(console.win.vScrollBar, SBM_SETPOS);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].mp1, 5);
  EXPECT_TRUE(v.empty()) << "the row did not change";
  std::vector<SpiedMessage> paints = SpiedOf(console.win.clientWindow, WM_PAINT);
  ASSERT_EQ(paints.size(), 1u);
  // Five columns of 8 pixels are uncovered, 280 to 320. The scroll down by 3 further on uncovers 3
  // x 16 = 48 pixels at the bottom.
  EXPECT_TRUE(SameRect(paints[0].update, RECTL{280, 0, 320, 160}))
      << "only the uncovered columns at the right: " << Describe(paints[0].update);
  ExpectScreenShowsBuffer("right by 5");

  spied.clear();
  ScrollViewTo(5, 3);
  EXPECT_TRUE(SpiedOf(console.win.hScrollBar, SBM_SETPOS).empty());
  v = SpiedOf(console.win.vScrollBar, SBM_SETPOS);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].mp1, 3);
  paints = SpiedOf(console.win.clientWindow, WM_PAINT);
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_TRUE(SameRect(paints[0].update, RECTL{0, 0, 320, 48})) << Describe(paints[0].update);
  ExpectScreenShowsBuffer("down by 3");

  spied.clear();
  // The view is already there, so the first of the three requests sends nothing and two messages
  // remain.
  ScrollViewTo(5, 3);
  ScrollViewTo(-1, 3);
  ScrollViewTo(5, 3);
  EXPECT_EQ(SpiedOf(console.win.hScrollBar, SBM_SETPOS).size(), 2u) << "to 0 and back";
  spied.clear();
  ScrollViewTo(5, 3);
  EXPECT_TRUE(spied.empty()) << "a request for the current origin does nothing";
}

TEST_F(ConsoleView, FollowCursorMovesTheViewAsLittleAsNeeded) {
  struct Case {
    std::int32_t fromCol, fromRow, cursorCol, cursorRow;
    std::int32_t expectCol, expectRow;
  };
  // A 40 x 10 view at column 5, row 2 shows columns 5 to 44 and rows 2 to 11. Cursor column 45
  // from column 0 needs 45 - 39 = 6. Cursor row 12 seen from row 14 gives 12 - 9 = 3 and not 12,
  // because the limit of ScrollViewTo applies here too.
  const Case cases[] = {
      {0, 0, 0, 23, 0, 14},   // below: the cursor row becomes the last whole row
      {0, 14, 5, 12, 0, 3},   // above: up until the cursor row shows, the view never lies below it
      {0, 14, 5, 3, 0, 0},
      {0, 0, 45, 5, 6, 0},    // right: the last whole column
      {20, 0, 10, 5, 10, 0},  // left: the first column
      {5, 6, 10, 15, 5, 6},   // visible: nothing moves
      {5, 2, 44, 11, 5, 2},   // last visible cell
      {0, 0, 79, 23, 40, 14},
  };
  for (const Case& c : cases) {
    // ScrollViewTo limits the row by the cursor row, so the cursor must be on the last row first;
    // with the one left by the previous case, a starting row of 14 might not be reached.
    console.screen.cursorRow = 23;
    ScrollViewTo(c.fromCol, c.fromRow);
    ASSERT_EQ(console.view.viewCol, c.fromCol);
    ASSERT_EQ(console.view.viewRow, c.fromRow);
    console.screen.cursorCol = c.cursorCol;
    console.screen.cursorRow = c.cursorRow;
    FollowCursor();
    EXPECT_EQ(console.view.viewCol, c.expectCol) << "cursor " << c.cursorCol << "," << c.cursorRow;
    EXPECT_EQ(console.view.viewRow, c.expectRow) << "cursor " << c.cursorCol << "," << c.cursorRow;
  }
  ExpectScreenShowsBuffer();
}

// The cursor lies far outside a view at 3, 2, so either call would move it if a window existed.
// Without one, both must leave the origin alone and must not open a window.
TEST_F(ConsoleBuffer, ViewStaysWhileNoWindowExists) {
  console.view.viewCol = 3;
  console.view.viewRow = 2;
  console.screen.cursorCol = 70;
  console.screen.cursorRow = 23;
  FollowCursor();
  ScrollViewTo(0, 0);
  EXPECT_EQ(console.view.viewCol, 3);
  EXPECT_EQ(console.view.viewRow, 2);
  EXPECT_FALSE(console.win.consoleReady);
}

}  // namespace
