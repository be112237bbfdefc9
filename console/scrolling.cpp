/*
 * Moves the window's view over a larger character screen and keeps the scroll bars in step with
 * it. A key is looked up in the table and becomes a scroll command, NewScrollPosition turns the
 * command into an unlimited target, and ScrollViewTo limits it, shifts the pixels and stores the
 * new origin. Resizing and cursor following also end in ScrollViewTo, so its limits hold for them
 * too. The character size must be set before a resize, which divides by it.
 */
#include "console/scrolling.h"

#include <algorithm>

#include "console/state.h"

const ScrollKeyEntry scrollKeyTable[12] = {
    {VK_LEFT, 0, kHorizontalBar, SB_LINELEFT},
    {VK_RIGHT, 0, kHorizontalBar, SB_LINERIGHT},
    {VK_LEFT, 1, kHorizontalBar, SB_PAGELEFT},
    {VK_RIGHT, 1, kHorizontalBar, SB_PAGERIGHT},
    {VK_HOME, 0, kHorizontalBar, kScrollToStart},
    {VK_END, 0, kHorizontalBar, kScrollToEnd},
    {VK_UP, 0, kVerticalBar, SB_LINEUP},
    {VK_DOWN, 0, kVerticalBar, SB_LINEDOWN},
    {VK_PAGEUP, 0, kVerticalBar, SB_PAGEUP},
    {VK_PAGEDOWN, 0, kVerticalBar, SB_PAGEDOWN},
    {VK_HOME, 1, kVerticalBar, kScrollToStart},
    {VK_END, 1, kVerticalBar, kScrollToEnd},
};

void ResizeClient(std::int32_t width, std::int32_t height) {
  ConsoleView& view = console.view;
  view.clientHeight = height;
  view.clientCols = width / view.charWidth;
  view.clientRows = height / view.charHeight;
  // With 80 screen columns and 60 visible ones the origin can reach column 20; a client area wider
  // than the screen gives 0, not a negative limit.
  view.maxViewCol = std::max(0, console.screen.screenCols - view.clientCols);
  view.maxViewRow = std::max(0, console.screen.screenRows - view.clientRows);
  view.viewCol = std::min(view.maxViewCol, view.viewCol);
  view.viewRow = std::min(view.maxViewRow, view.viewRow);
  UpdateScrollBars();
  FollowCursor();
}

void UpdateScrollBars() {
  ConsoleView& view = console.view;
  ConsoleWin& win = console.win;
  SWP swp{};
  WinQueryWindowPos(win.clientWindow, &swp);
  auto range = [](std::int32_t max) { return MPFROM2SHORT(0, static_cast<USHORT>(std::max(max, 1))); };
  WinSendMsg(win.hScrollBar, SBM_SETSCROLLBAR, view.viewCol, range(view.maxViewCol));
  WinSendMsg(win.vScrollBar, SBM_SETSCROLLBAR, view.viewRow, range(view.maxViewRow));
  WinSendMsg(win.hScrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(static_cast<USHORT>(swp.cx), static_cast<USHORT>(console.screen.screenCols * view.charWidth)),
             0);
  WinSendMsg(
      win.vScrollBar, SBM_SETTHUMBSIZE,
      MPFROM2SHORT(static_cast<USHORT>(swp.cy), static_cast<USHORT>(console.screen.screenRows * view.charHeight)), 0);
}

std::int32_t NewScrollPosition(std::int32_t action, std::int32_t sliderPos, std::int32_t pos, std::int32_t page,
                               std::int32_t range) {
  switch (action) {
    case SB_LINEUP: return pos - 1;
    case SB_LINEDOWN: return pos + 1;
    case SB_PAGEUP: return pos - page;
    case SB_PAGEDOWN: return pos + page;
    case SB_SLIDERPOSITION: return sliderPos;
    case kScrollToStart: return 0;
    case kScrollToEnd: return range;
    default: return pos;
  }
}

void ScrollCommand(std::int32_t bar, std::int32_t action, std::int32_t sliderPos) {
  ConsoleView& view = console.view;
  std::int32_t col = view.viewCol;
  std::int32_t row = view.viewRow;
  if (bar == kHorizontalBar) {
    // A horizontal page is half the visible width, so part of the old text stays in view; a
    // vertical page is all the visible rows.
    col = NewScrollPosition(action, sliderPos, view.viewCol, view.clientCols / 2, view.maxViewCol);
  } else if (bar == kVerticalBar) {
    row = NewScrollPosition(action, sliderPos, view.viewRow, view.clientRows, view.maxViewRow);
  }
  ScrollViewTo(col, row);
}

void ScrollKey(USHORT virtualKey, bool ctrl) {
  for (const ScrollKeyEntry& entry : scrollKeyTable) {
    if (entry.virtualKey == virtualKey && entry.ctrl == (ctrl ? 1 : 0)) {
      ScrollCommand(entry.bar, entry.action, 0);
      return;
    }
  }
}

void ScrollViewTo(std::int32_t col, std::int32_t row) {
  ConsoleView& view = console.view;
  ConsoleWin& win = console.win;
  if (!win.consoleReady) return;
  col = std::max(0, std::min(col, view.maxViewCol));
  // The cursor, not the end of the buffer, limits how far down the view goes: with the cursor in
  // row 30 and 24 visible rows it stops at row 7, the cursor row at the bottom.
  row = std::max(0, std::min(row, std::max(0, console.screen.cursorRow - view.clientRows + 1)));
  if (col == view.viewCol && row == view.viewRow) return;
  if (col != view.viewCol) WinSendMsg(win.hScrollBar, SBM_SETPOS, col, 0);
  if (row != view.viewRow) WinSendMsg(win.vScrollBar, SBM_SETPOS, row, 0);
  // Window y grows upwards, so going from row 3 to row 5 with 16-pixel cells gives +32 and moves
  // the contents up.
  WinScrollWindow(win.clientWindow, (view.viewCol - col) * view.charWidth, (row - view.viewRow) * view.charHeight,
                  nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
  // The origin is stored before WinUpdateWindow, because that call paints before it returns.
  view.viewCol = col;
  view.viewRow = row;
  WinUpdateWindow(win.clientWindow);
}

void FollowCursor() {
  ConsoleScreen& screen = console.screen;
  ConsoleView& view = console.view;
  // The min pulls the view back to a cursor left of it, the max pushes it right: 40 visible
  // columns from 0 and the cursor at 50 give 11.
  std::int32_t col = std::max(screen.cursorCol - view.clientCols + 1, std::min(view.viewCol, screen.cursorCol));
  std::int32_t row = std::max(screen.cursorRow - view.clientRows + 1, std::min(view.viewRow, screen.cursorRow));
  ScrollViewTo(col, row);
}
