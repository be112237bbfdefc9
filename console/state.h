// The one console's shared state: screen buffer, cursor, view, metrics,
// switches, type-ahead, lifecycle flags, appearance settings and window
// handles; and the screen buffer as a model that knows no window: writing
// returns what changed, and the window and scrolling modules draw it.
// Called by every console module.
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

// The bytes the text device and the screen buffer give a meaning of their own.
constexpr unsigned char kBell = 0x07, kBackspace = 0x08, kCarriageReturn = 0x0D, kCtrlZ = 0x1A;
constexpr unsigned char kFirstPrintable = 0x20;  // bytes from here on are stored as they are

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

// Makes the screen buffer (all blanks) and releases it, cursor home.
void AllocateScreen();
void ReleaseScreen();

// What one ScreenWrite did to the buffer.
struct ScreenChange {
  std::int32_t left = 0, right = 0;  // columns of the cursor row that changed (none when left >= right)
  bool lineEnded = false;            // stopped at the end of the line (CR, or the last column filled)
  bool bell = false;                 // stopped after a BEL
};

// Interprets console output from buffer (at most count bytes) into the
// buffer at the cursor, up to and including the first byte that ends the
// line or rings the bell; returns how many bytes it took. Printable bytes
// are stored and move the cursor, BS erases the cell before the cursor
// (never past column 0), other control bytes are ignored. The line end itself
// is left to ScreenNewLine, so that the row can be drawn first.
std::int32_t ScreenWrite(const char* buffer, std::int32_t count, ScreenChange* change);

// Moves the cursor to the start of the next row. Past the last row the
// buffer scrolls: the oldest row becomes the new, blank, last row, and the
// result is true.
bool ScreenNewLine();

// Appends a typed character to the type-ahead buffer, or drops it when full.
void QueueKey(char ch);
