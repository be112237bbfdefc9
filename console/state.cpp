/*
 * Keeps the console's shared state and the text behind the window, in rows that form a ring, so
 * that scrolling advances topSlot instead of copying cells. ScreenWrite fills the cursor row and
 * stops early at a line end or bell, returning how much it consumed; the rest needs another call,
 * after ScreenNewLine if the line ended. AllocateScreen must run before text is written.
 */
#include "console/state.h"

#include <cstring>

Console console;

char* CellAddress(std::int32_t col, std::int32_t row) {
  std::int32_t p = row + console.screen.topSlot;
  // One subtraction is enough while row and topSlot are both below screenRows: of 25 rows, topSlot
  // 20 and row 10 give slot 5.
  if (p >= console.screen.screenRows) p -= console.screen.screenRows;
  return console.screen.cellBuffer + p * console.screen.screenCols + col;
}

void AllocateScreen() {
  const auto cells = static_cast<std::size_t>(console.screen.screenCols * console.screen.screenRows);
  console.screen.cellBuffer = new char[cells];
  std::memset(console.screen.cellBuffer, ' ', cells);
}

void ReleaseScreen() {
  delete[] console.screen.cellBuffer;
  console.screen.cellBuffer = nullptr;
  console.screen.cursorCol = 0;
  console.screen.cursorRow = 0;
}

std::int32_t ScreenWrite(const char* buffer, std::int32_t count, ScreenChange* change) {
  *change = ScreenChange{console.screen.cursorCol, console.screen.cursorCol, false, false};
  char* row = CellAddress(0, console.screen.cursorRow);
  std::int32_t i = 0;
  while (i < count) {
    const auto ch = static_cast<unsigned char>(buffer[i++]);
    if (ch >= kFirstPrintable) {
      row[console.screen.cursorCol] = static_cast<char>(ch);
      ++console.screen.cursorCol;
      if (console.screen.cursorCol > change->right) change->right = console.screen.cursorCol;
      if (console.screen.cursorCol == console.screen.screenCols) {
        // The cursor now stands one past the row, so ScreenNewLine must run before more text is
        // written.
        change->lineEnded = true;
        break;
      }
    } else if (ch == kCarriageReturn) {
      change->lineEnded = true;
      break;
    } else if (ch == kBackspace) {
      if (console.screen.cursorCol > 0) {
        --console.screen.cursorCol;
        row[console.screen.cursorCol] = ' ';
        if (console.screen.cursorCol < change->left) change->left = console.screen.cursorCol;
      }
    } else if (ch == kBell) {
      change->bell = true;
      break;
    }
  }
  return i;
}

bool ScreenNewLine() {
  console.screen.cursorCol = 0;
  ++console.screen.cursorRow;
  if (console.screen.cursorRow < console.screen.screenRows) return false;
  console.screen.cursorRow = console.screen.screenRows - 1;
  if (++console.screen.topSlot == console.screen.screenRows) console.screen.topSlot = 0;
  // With topSlot advanced, the former top row's slot is now the bottom row and still holds its old
  // text.
  std::memset(CellAddress(0, console.screen.cursorRow), ' ', static_cast<std::size_t>(console.screen.screenCols));
  return true;
}

void QueueKey(char ch) {
  // A key that arrives when the buffer is full is dropped.
  if (console.screen.typeAheadCount < kTypeAheadSize) console.screen.typeAhead[console.screen.typeAheadCount++] = ch;
}
