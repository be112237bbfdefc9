// The one console's shared state: screen buffer, cursor, view, metrics,
// switches, type-ahead, lifecycle flags, appearance settings and window
// handles; and the screen buffer operations every console module uses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pm.h"

// Screen buffer and cursor.
extern std::int32_t screenCols;  // 80
extern std::int32_t screenRows;  // 24
extern char* cellBuffer;         // screenCols x screenRows cells while consoleReady
extern std::int32_t topSlot;     // physical row holding logical row 0
extern std::int32_t cursorCol;
extern std::int32_t cursorRow;

// View and metrics.
extern std::int32_t viewCol;
extern std::int32_t viewRow;
extern std::int32_t clientCols;
extern std::int32_t clientRows;
extern std::int32_t maxViewCol;
extern std::int32_t maxViewRow;
extern std::int32_t clientHeight;
extern std::int32_t charWidth;
extern std::int32_t charHeight;
extern std::int32_t charDescent;
extern std::int32_t maxFrameWidth;
extern std::int32_t maxFrameHeight;

// Behaviour switches.
extern bool followOutput;
extern bool ctrlZEndsInput;
extern bool breakAllowed;

// Keyboard.
constexpr std::int32_t kTypeAheadSize = 64;
extern char typeAhead[kTypeAheadSize];
extern std::int32_t typeAheadCount;

// Lifecycle flags.
extern bool consoleReady;
extern bool hasFocus;
extern bool awaitingKey;
extern bool inPaint;

// Appearance and creation settings.
// The frame a console gets unless flags are added: title bar, system menu,
// sizing border, minimise and maximise buttons, placed by the shell, listed in
// the task list; no scroll bars.
constexpr ULONG kDefaultFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                                     FCF_SHELLPOSITION | FCF_TASKLIST | FCF_NOBYTEALIGN;
// frameX, frameY, frameWidth and frameHeight before anything set them.
constexpr LONG kUnsetPlacement = 0x8000;
extern LONG textColor;
extern LONG backColor;
extern FATTRS fontAttrs;
extern LONG fontId;
extern ULONG frameFlags;
extern ULONG frameShowFlags;
extern LONG frameX, frameY, frameWidth, frameHeight;
extern std::string titleText;  // at most 79 characters
extern const char* const windowClassName;

// Window system handles and remembered values.
extern HAB anchorBlock;
extern HMQ messageQueue;
extern HWND frameWindow;
extern HWND clientWindow;
extern HWND vScrollBar;
extern HWND hScrollBar;
extern HPS presSpace;
extern RECTL updateRect;
extern PFNWP prevFrameProc;
extern LONG desktopWidth;
extern LONG desktopHeight;

// The address of the cell (col, row) of the circular buffer; a row's cells are
// contiguous. Requires 0 <= row < screenRows, 0 <= col <= screenCols.
char* CellAddress(std::int32_t col, std::int32_t row);

// Draws columns left .. right-1 of the cursor row from the buffer.
void DrawRowSpan(std::int32_t left, std::int32_t right);

// Ends the cursor row: draws the pending span (and resets it), moves the cursor
// to the start of the next row, scrolling the buffer and the window when the
// last row is passed.
void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight);

// Moves the view origin to (col, row) within its limits, scrolling the window
// contents and repainting the uncovered area.
void ScrollViewTo(std::int32_t col, std::int32_t row);

// Moves the view as little as needed to show the cursor cell.
void FollowCursor();
