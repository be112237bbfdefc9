#include "console/state.h"

#include <algorithm>
#include <cstring>

#include "console/window.h"

std::int32_t screenCols = 80;
std::int32_t screenRows = 24;
char* cellBuffer = nullptr;
std::int32_t topSlot = 0;
std::int32_t cursorCol = 0;
std::int32_t cursorRow = 0;

std::int32_t viewCol = 0;
std::int32_t viewRow = 0;
std::int32_t clientCols = 0;
std::int32_t clientRows = 0;
std::int32_t maxViewCol = 0;
std::int32_t maxViewRow = 0;
std::int32_t clientHeight = 0;
std::int32_t charWidth = 0;
std::int32_t charHeight = 0;
std::int32_t charDescent = 0;
std::int32_t maxFrameWidth = 0;
std::int32_t maxFrameHeight = 0;

bool followOutput = true;
bool ctrlZEndsInput = false;
bool breakAllowed = true;

char typeAhead[kTypeAheadSize];
std::int32_t typeAheadCount = 0;

bool consoleReady = false;
bool hasFocus = false;
bool awaitingKey = false;
bool inPaint = false;

LONG textColor = CLR_DARKBLUE;
LONG backColor = CLR_PALEGRAY;
FATTRS fontAttrs = {56, 0, 1, "System VIO", 0, 0, 10, 6, 0, 0};
LONG fontId = 1;
ULONG frameFlags = kDefaultFrameFlags;
ULONG frameShowFlags = SWP_SIZE | SWP_MOVE | SWP_SHOW;
LONG frameX = kUnsetPlacement, frameY = kUnsetPlacement, frameWidth = kUnsetPlacement, frameHeight = kUnsetPlacement;
std::string titleText;
const char* const windowClassName = "QelWindow";

HAB anchorBlock = 0;
HMQ messageQueue = 0;
HWND frameWindow = nullptr;
HWND clientWindow = nullptr;
HWND vScrollBar = nullptr;
HWND hScrollBar = nullptr;
HPS presSpace = nullptr;
RECTL updateRect = {0, 0, 0, 0};
PFNWP prevFrameProc = nullptr;
LONG desktopWidth = 0;
LONG desktopHeight = 0;

char* CellAddress(std::int32_t col, std::int32_t row) {
  std::int32_t p = row + topSlot;
  if (p >= screenRows) p -= screenRows;
  return cellBuffer + p * screenCols + col;
}

void DrawRowSpan(std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  BeginDrawing();
  POINTL start{(left - viewCol) * charWidth, clientHeight - (cursorRow - viewRow + 1) * charHeight + charDescent};
  GpiCharStringAt(presSpace, &start, right - left, CellAddress(left, cursorRow));
  EndDrawing();
}

void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight) {
  DrawRowSpan(pendingLeft, pendingRight);
  pendingLeft = 0;
  pendingRight = 0;
  cursorCol = 0;
  ++cursorRow;
  if (cursorRow < screenRows) return;
  // The buffer is full: the oldest row becomes the new last row, blanked,
  // and the window contents move up by one row.
  cursorRow = screenRows - 1;
  if (++topSlot == screenRows) topSlot = 0;
  std::memset(CellAddress(0, cursorRow), ' ', static_cast<std::size_t>(screenCols));
  WinScrollWindow(clientWindow, 0, charHeight, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
  WinUpdateWindow(clientWindow);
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
