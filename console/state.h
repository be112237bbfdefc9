// The one console's shared state: screen buffer, cursor, view, metrics,
// switches, type-ahead, lifecycle flags, appearance settings and window
// handles; and the screen buffer as a model that knows no window: writing
// returns what changed, and the window and scrolling modules draw it.
// Called by every console module.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/dos.h"
#include "platform/pm/pm.h"
#include "platform/os/runtime.h"

// The bytes the text device and the screen buffer give a meaning of their own.
constexpr unsigned char kBell = 0x07, kBackspace = 0x08, kCarriageReturn = 0x0D, kCtrlZ = 0x1A;
constexpr unsigned char kFirstPrintable = 0x20;  // bytes from here on are stored as they are

constexpr std::int32_t kTypeAheadSize = 64;

// The frame a console gets unless flags are added: title bar, system menu,
// sizing border, minimise and maximise buttons, placed by the shell, listed in
// the task list; no scroll bars.
constexpr ULONG kDefaultFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                                     FCF_SHELLPOSITION | FCF_TASKLIST | FCF_NOBYTEALIGN;
// frameX, frameY, frameWidth and frameHeight before anything set them.
constexpr LONG kUnsetPlacement = 0x8000;
// Rows of the window's designed size: the buffer's 24 and a blank one below
// them. It is the window's first size and its largest.
constexpr std::int32_t kDesignedRows = 25;

inline const char* const windowClassName = "QelWindow";

// The screen buffer, its cursor and the type-ahead: the model.
struct ConsoleScreen {
  std::int32_t screenCols = 80;
  std::int32_t screenRows = 24;
  char* cellBuffer = nullptr;  // screenCols x screenRows cells while the window exists
  std::int32_t topSlot = 0;    // physical row holding logical row 0
  std::int32_t cursorCol = 0;
  std::int32_t cursorRow = 0;
  char typeAhead[kTypeAheadSize] = {};
  std::int32_t typeAheadCount = 0;
};

// Which part of the buffer the client shows, and the sizes it is measured in.
struct ConsoleView {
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
};

// What the program sets: behaviour switches, appearance, creation settings.
struct ConsoleSettings {
  bool followOutput = true;
  bool ctrlZEndsInput = false;
  bool breakAllowed = true;
  LONG textColor = CLR_DARKBLUE;
  LONG backColor = CLR_PALEGRAY;
  FATTRS fontAttrs = {56, 0, 1, "System VIO", 0, 0, 10, 6, 0, 0};
  LONG fontId = 1;
  ULONG frameFlags = kDefaultFrameFlags;
  ULONG frameShowFlags = SWP_SIZE | SWP_MOVE | SWP_SHOW;
  LONG frameX = kUnsetPlacement, frameY = kUnsetPlacement;
  LONG frameWidth = kUnsetPlacement, frameHeight = kUnsetPlacement;
  std::string titleText;  // at most 79 characters
};

// The window and the run: lifecycle flags, handles and remembered values.
struct ConsoleWin {
  bool consoleReady = false;  // the window exists and the buffer with it
  bool hasFocus = false;
  bool awaitingKey = false;
  bool inPaint = false;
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
  ExitHook savedExitHook = nullptr;
};

// What the console is, chosen once at start: the terminal (standard output
// gets the lines; no screen buffer, no window) or a window on a display
// (the screen buffer, painted into the window). A window form whose window
// cannot be made turns into the terminal form for the rest of the run.
enum class ConsoleForm { terminal, window };

// The terminal form of the console.
struct ConsoleTerm {
  bool outputBroken = false;    // a write to standard output failed (reported once)
  bool errorBroken = false;     // a write to standard error failed (reported once)
  // Where nobody watches standard output (a file, a pipe), its lines are
  // collected and written in blocks; to /dev/null they are not written.
  bool outputKnown = false;     // collect and discard below are decided
  bool collect = false;
  bool discard = false;
  std::string pending;          // collected standard output
};

struct Console {
  ConsoleForm form = ConsoleForm::terminal;
  ConsoleScreen screen;
  ConsoleView view;
  ConsoleSettings settings;
  ConsoleWin win;
  ConsoleTerm term;
};

// The one console; Console{} is its state when the program starts.
extern Console console;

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
