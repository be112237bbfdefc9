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
  console.view.clientHeight = height;
  console.view.clientCols = width / console.view.charWidth;
  console.view.clientRows = height / console.view.charHeight;
  console.view.maxViewCol = std::max(0, console.screen.screenCols - console.view.clientCols);
  console.view.maxViewRow = std::max(0, console.screen.screenRows - console.view.clientRows);
  console.view.viewCol = std::min(console.view.maxViewCol, console.view.viewCol);
  console.view.viewRow = std::min(console.view.maxViewRow, console.view.viewRow);
  UpdateScrollBars();
  FollowCursor();
}

void UpdateScrollBars() {
  SWP swp{};
  WinQueryWindowPos(console.win.clientWindow, &swp);
  auto range = [](std::int32_t max) { return MPFROM2SHORT(0, static_cast<USHORT>(std::max(max, 1))); };
  WinSendMsg(console.win.hScrollBar, SBM_SETSCROLLBAR, console.view.viewCol, range(console.view.maxViewCol));
  WinSendMsg(console.win.vScrollBar, SBM_SETSCROLLBAR, console.view.viewRow, range(console.view.maxViewRow));
  WinSendMsg(console.win.hScrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(static_cast<USHORT>(swp.cx),
                          static_cast<USHORT>(console.screen.screenCols * console.view.charWidth)),
             0);
  WinSendMsg(console.win.vScrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(static_cast<USHORT>(swp.cy),
                          static_cast<USHORT>(console.screen.screenRows * console.view.charHeight)),
             0);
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
  std::int32_t col = console.view.viewCol;
  std::int32_t row = console.view.viewRow;
  if (bar == kHorizontalBar) {
    col = NewScrollPosition(action, sliderPos, console.view.viewCol, console.view.clientCols / 2,
                            console.view.maxViewCol);
  } else if (bar == kVerticalBar) {
    row = NewScrollPosition(action, sliderPos, console.view.viewRow, console.view.clientRows, console.view.maxViewRow);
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
  if (!console.win.consoleReady) return;
  col = std::max(0, std::min(col, console.view.maxViewCol));
  row = std::max(0, std::min(row, std::max(0, console.screen.cursorRow - console.view.clientRows + 1)));
  if (col == console.view.viewCol && row == console.view.viewRow) return;
  if (col != console.view.viewCol) WinSendMsg(console.win.hScrollBar, SBM_SETPOS, col, 0);
  if (row != console.view.viewRow) WinSendMsg(console.win.vScrollBar, SBM_SETPOS, row, 0);
  WinScrollWindow(console.win.clientWindow, (console.view.viewCol - col) * console.view.charWidth,
                  (row - console.view.viewRow) * console.view.charHeight, nullptr, nullptr, 0, nullptr,
                  SW_INVALIDATERGN);
  console.view.viewCol = col;
  console.view.viewRow = row;
  WinUpdateWindow(console.win.clientWindow);
}

void FollowCursor() {
  std::int32_t col = std::max(console.screen.cursorCol - console.view.clientCols + 1,
                              std::min(console.view.viewCol, console.screen.cursorCol));
  std::int32_t row = std::max(console.screen.cursorRow - console.view.clientRows + 1,
                              std::min(console.view.viewRow, console.screen.cursorRow));
  ScrollViewTo(col, row);
}
