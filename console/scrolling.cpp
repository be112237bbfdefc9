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
  clientHeight = height;
  clientCols = width / charWidth;
  clientRows = height / charHeight;
  maxViewCol = std::max(0, screenCols - clientCols);
  maxViewRow = std::max(0, screenRows - clientRows);
  viewCol = std::min(maxViewCol, viewCol);
  viewRow = std::min(maxViewRow, viewRow);
  UpdateScrollBars();
  FollowCursor();
}

void UpdateScrollBars() {
  SWP swp{};
  WinQueryWindowPos(clientWindow, &swp);
  auto range = [](std::int32_t max) { return MPFROM2SHORT(0, static_cast<USHORT>(std::max(max, 1))); };
  WinSendMsg(hScrollBar, SBM_SETSCROLLBAR, viewCol, range(maxViewCol));
  WinSendMsg(vScrollBar, SBM_SETSCROLLBAR, viewRow, range(maxViewRow));
  WinSendMsg(hScrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(static_cast<USHORT>(swp.cx), static_cast<USHORT>(screenCols * charWidth)), 0);
  WinSendMsg(vScrollBar, SBM_SETTHUMBSIZE,
             MPFROM2SHORT(static_cast<USHORT>(swp.cy), static_cast<USHORT>(screenRows * charHeight)), 0);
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
  std::int32_t col = viewCol;
  std::int32_t row = viewRow;
  if (bar == kHorizontalBar) {
    col = NewScrollPosition(action, sliderPos, viewCol, clientCols / 2, maxViewCol);
  } else if (bar == kVerticalBar) {
    row = NewScrollPosition(action, sliderPos, viewRow, clientRows, maxViewRow);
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
  if (!consoleReady) return;
  col = std::max(0, std::min(col, maxViewCol));
  row = std::max(0, std::min(row, std::max(0, cursorRow - clientRows + 1)));
  if (col == viewCol && row == viewRow) return;
  if (col != viewCol) WinSendMsg(hScrollBar, SBM_SETPOS, col, 0);
  if (row != viewRow) WinSendMsg(vScrollBar, SBM_SETPOS, row, 0);
  WinScrollWindow(clientWindow, (viewCol - col) * charWidth, (row - viewRow) * charHeight, nullptr, nullptr, 0, nullptr,
                  SW_INVALIDATERGN);
  viewCol = col;
  viewRow = row;
  WinUpdateWindow(clientWindow);
}

void FollowCursor() {
  std::int32_t col = std::max(cursorCol - clientCols + 1, std::min(viewCol, cursorCol));
  std::int32_t row = std::max(cursorRow - clientRows + 1, std::min(viewRow, cursorRow));
  ScrollViewTo(col, row);
}
