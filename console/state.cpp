#include "console/state.h"

#include <cstring>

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

void AllocateScreen() {
  const auto cells = static_cast<std::size_t>(screenCols * screenRows);
  cellBuffer = new char[cells];
  std::memset(cellBuffer, ' ', cells);
}

void ReleaseScreen() {
  delete[] cellBuffer;
  cellBuffer = nullptr;
  cursorCol = 0;
  cursorRow = 0;
}

std::int32_t ScreenWrite(const char* buffer, std::int32_t count, ScreenChange* change) {
  *change = ScreenChange{cursorCol, cursorCol, false, false};
  char* row = CellAddress(0, cursorRow);
  std::int32_t i = 0;
  while (i < count) {
    const auto ch = static_cast<unsigned char>(buffer[i++]);
    if (ch >= kFirstPrintable) {
      row[cursorCol] = static_cast<char>(ch);
      ++cursorCol;
      if (cursorCol > change->right) change->right = cursorCol;
      if (cursorCol == screenCols) {
        change->lineEnded = true;
        break;
      }
    } else if (ch == kCarriageReturn) {
      change->lineEnded = true;
      break;
    } else if (ch == kBackspace) {
      if (cursorCol > 0) {
        --cursorCol;
        row[cursorCol] = ' ';
        if (cursorCol < change->left) change->left = cursorCol;
      }
    } else if (ch == kBell) {
      change->bell = true;
      break;
    }
  }
  return i;
}

bool ScreenNewLine() {
  cursorCol = 0;
  ++cursorRow;
  if (cursorRow < screenRows) return false;
  cursorRow = screenRows - 1;
  if (++topSlot == screenRows) topSlot = 0;
  std::memset(CellAddress(0, cursorRow), ' ', static_cast<std::size_t>(screenCols));
  return true;
}

void QueueKey(char ch) {
  if (typeAheadCount < kTypeAheadSize) typeAhead[typeAheadCount++] = ch;
}
