#include "console/scrolling.h"

#include <algorithm>

#include "console/state.h"
#include "console/window.h"

const ScrollKeyEntry scrollKeyTable[12] = {
    {VK_LEFT, 0, 0, 1}, {VK_RIGHT, 0, 0, 2}, {VK_LEFT, 1, 0, 3}, {VK_RIGHT, 1, 0, 4},
    {VK_HOME, 0, 0, 8}, {VK_END, 0, 0, 9},   {VK_UP, 0, 1, 1},   {VK_DOWN, 0, 1, 2},
    {VK_PAGEUP, 0, 1, 3}, {VK_PAGEDOWN, 0, 1, 4}, {VK_HOME, 1, 1, 8}, {VK_END, 1, 1, 9},
};

void ResizeClient(std::int32_t width, std::int32_t height) {
  if (hasFocus && awaitingKey) RemoveTextCursor();
  clientHeight = height;
  clientCols = width / charWidth;
  clientRows = height / charHeight;
  maxViewCol = std::max(0, screenCols - clientCols);
  maxViewRow = std::max(0, screenRows - clientRows);
  viewCol = std::min(maxViewCol, viewCol);
  viewRow = std::min(maxViewRow, viewRow);
  UpdateScrollBars();
  FollowCursor();
  if (hasFocus && awaitingKey) ShowTextCursor();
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
    case 1: return pos - 1;
    case 2: return pos + 1;
    case 3: return pos - page;
    case 4: return pos + page;
    case 6: return sliderPos;
    case 8: return 0;
    case 9: return range;
    default: return pos;
  }
}

void ScrollCommand(std::int32_t bar, std::int32_t action, std::int32_t sliderPos) {
  std::int32_t col = viewCol;
  std::int32_t row = viewRow;
  if (bar == 0) {
    col = NewScrollPosition(action, sliderPos, viewCol, clientCols / 2, maxViewCol);
  } else if (bar == 1) {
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
