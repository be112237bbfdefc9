// What the window layer's files share among themselves: the window, space,
// caret and font records, the layer's state in one struct, the table of a
// backend's operations, and the calls between the files. Only platform/ (and
// its test support) includes this header.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/pm/pm_keys.h"

// A client window's size, and its pixels when the layer keeps them (headless
// for tests): 0x00RRGGBB, rows from the top down (X order).
struct PmSurface {
  LONG width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// A rectangle in surface coordinates: x right, y down, exclusive ends.
struct PmBox {
  LONG x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PmWindow {
  enum class Kind { frame, client, sysMenu } kind = Kind::client;
  bool alive = true;
  PFNWP proc = nullptr;
  PmWindow* frame = nullptr;    // client, sysMenu: the frame; frame: itself
  PmWindow* client = nullptr;   // frame: its client
  PmWindow* sysMenu = nullptr;  // frame: its system menu, null without FCF_SYSMENU
  ULONG frameFlags = 0;
  std::string title;
  LONG x = 0, y = 0, cx = 0, cy = 0;  // frame: desktop position and size; client: size
  bool visible = false;
  bool closeEnabled = true;            // frame: the system menu's Close item
  LONG maxTrackX = 0, maxTrackY = 0;   // frame: the largest size the frame allows
  bool trackQueryDue = false;          // frame: ask its procedure for the limits again
  // Client windows only.
  PmSurface surface;
  bool invalid = false;
  RECTL invalidRect{};  // PM coordinates, bounding box of the invalid region
  int paintCount = 0;   // WinBeginPaint calls, to tell whether WM_PAINT was handled
  int spaceCount = 0;   // presentation spaces open on the window
  unsigned long xWindow = 0;  // frame: the X window (0 headless)
  unsigned long xIconPixmap = 0;  // frame: the icon for WM_HINTS
  bool xFramed = false;           // frame: fitted to the screen, frame included, once it was first viewable
  bool xMapped = false;           // frame: mapped since it was last shown; sizes reported before do not count
  int xAskedX = 0, xAskedY = 0;   // frame: where its frame's top left was asked for before it was shown
  bool xCentreWhenFramed = false; // frame: centred before its frame was known, centred with it once it is
  bool xMaximised = false;        // frame: the window manager's state says maximised
};

struct PmSpace {
  PmWindow* window = nullptr;
  bool paint = false;
  LONG color = CLR_NEUTRAL;
  LONG backColor = CLR_BACKGROUND;
  LONG backMix = 1;
  RECTL clip{};  // PM coordinates: the update rectangle while painting, else the client
};

// The text cursor; at most one exists, as in PM.
struct PmCaret {
  PmWindow* window = nullptr;
  LONG x = 0, y = 0, cx = 0, cy = 0;  // PM coordinates of the bar
  bool flash = false;
  bool shown = false;     // WinShowCursor(TRUE) and not hidden again
  bool phaseOn = true;    // the flashing phase: on or off
  bool drawn = false;     // currently inverted into the surface
  std::int64_t nextToggleMs = 0;
};

// The bitmap font: 256 glyphs of 8 x 16, one byte per row (the leftmost
// pixel in bit 7), code page 437 order, drawn at an integer scale: each
// glyph pixel is scale x scale pixels, the cells cellWidth x cellHeight.
struct PmFont {
  LONG cellWidth = 8, cellHeight = 16, descender = 4;
  LONG scale = 1;
  std::uint8_t glyphs[256][16] = {};
  std::string source;  // where the glyphs came from, for diagnostics
};

// What a backend does for the layer. Chosen once, at WinInitialize: X11
// when a display can be opened, headless otherwise. Coordinates are surface
// coordinates (x right, y down). Every operation is safe to call at any time:
// a backend that has nothing to do (headless, or a display connection that
// was lost) does nothing.
struct PmBackend {
  // True while windows are shown on a display.
  bool (*hasDisplay)();
  // Ends the backend's connection and forgets its state.
  void (*close)();
  // The screen size; leaves cx and cy alone without a display.
  void (*screenSize)(LONG* cx, LONG* cy);
  // Frames: creation, destruction, and their position, size, visibility,
  // Close item and largest size carried over to the window system.
  void (*createFrame)(PmWindow* frame);
  void (*destroyFrame)(PmWindow* frame);
  void (*placeFrame)(PmWindow* frame, bool move, bool size);
  void (*showFrame)(PmWindow* frame);
  void (*setCloseEnabled)(PmWindow* frame);
  void (*setMaxSize)(PmWindow* frame);
  // Drawing on a shown client: a filled box; inverted pixels (the caret);
  // count glyphs of text whose cells start at (left, top), opaque, clipped
  // to clip; pixels moved by (dx, dy).
  void (*fillBox)(PmWindow* client, const PmBox& box, std::uint32_t rgb);
  void (*invertBox)(PmWindow* client, const PmBox& box);
  void (*drawText)(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
                   std::uint32_t fg, std::uint32_t bg);
  void (*copyBox)(PmWindow* client, const PmBox& from, LONG dx, LONG dy);
  // Shows what was drawn: when force, or when the last showing is a moment ago.
  void (*showDrawing)(bool force);
  // Turns pending input into messages and window calls.
  void (*processEvents)();
  // The descriptor that becomes readable when input arrives (-1: none).
  int (*connectionFd)();
  // True when input was read from the descriptor already and waits to be
  // processed: a wait on the descriptor would not see it.
  bool (*inputQueued)();
  // Sends what was asked so far; waits until the server has handled it.
  void (*flush)();
  void (*sync)();
  void (*bell)();
  // A modal message box; returns when it is dismissed.
  ULONG (*messageBox)(PmWindow* owner, const char* text, const char* title, ULONG style);
  // Reads the pixels of box from the display into out, row after row;
  // false without a display.
  bool (*readArea)(PmWindow* client, const PmBox& box, std::uint32_t* out);
  // The scale text is drawn at for the display's density (1 without one).
  int (*displayScale)();
};

const PmBackend& HeadlessBackend();  // pm_headless.cpp
const PmBackend& X11Backend();       // pm_x11.cpp: the module trevox-x11.so, or linked
// Opens the display named by DISPLAY; false when none can be had.
bool X11Open();

// How WinInitialize gets a display backend: null when there is no display.
// The program loads the X11 module through its entry point (pm_backends.cpp,
// pm_module.h); tests and tools that link the backend set an opener of their
// own that calls it directly.
using DisplayBackendOpener = const PmBackend* (*)();
extern DisplayBackendOpener displayBackendOpener;

struct PmWindowClass {
  std::string name;
  PFNWP proc = nullptr;
};

// The layer's state, shared by its files; PmLayer{} is the state before the
// first WinInitialize.
struct PmLayer {
  const PmBackend* backend = &HeadlessBackend();
  bool forceHeadless = false;  // WinInitialize keeps to the headless backend
  bool initialized = false;
  std::vector<PmWindowClass> classes;
  std::vector<std::unique_ptr<PmWindow>> windows;  // every window ever made, until reset
  std::vector<PmWindow*> liveFrames;
  std::deque<QMSG> queue;
  std::vector<std::unique_ptr<PmSpace>> spaces;
  PmCaret caret;
  PmWindow* focusClient = nullptr;
};
extern PmLayer layer;

// Test support may watch the feedback calls; null pointers watch nothing.
struct PmWatchers {
  void (*alarm)() = nullptr;
  void (*messageBox)(PmWindow* owner, const char* text, const char* title, ULONG style) = nullptr;
};
extern PmWatchers watchers;

// --- pm_font.cpp ---
// The layer's font, loaded on first use: the PSF console font, or the same
// PC font built into the program.
const PmFont& QueryFont();
// The font's cells and baseline. The glyphs are loaded only where they are
// drawn (a display, or pixels kept for tests): a run in the terminal never
// reads the font file.
const PmFont& QueryFontMetrics();
// Loads the glyphs from a gzip or plain PSF1/PSF2 file; false if unusable.
bool LoadPsfFont(const char* path, PmFont* font);
// Makes QueryFont load again, from path only (null: the usual places).
void UseFontFile(const char* path);
// Forgets the loaded font and the file chosen.
void ResetFont();
// The scale for a density in dots per inch: 1 below 144, else the nearest
// whole multiple of 96 (at least 2), at most kMaxScale.
constexpr int kMaxScale = 3;
int ScaleForDpi(double dpi);

// --- pm_windows.cpp: window tree and frames ---
PmWindow* LiveWindow(HWND hwnd);
PmWindow* LiveClient(HWND hwnd);
// The frames alive now, oldest first; valid until a frame is made or destroyed.
std::span<PmWindow* const> LiveFrames();
// Applies a frame size (after its WM_ADJUSTWINDOWPOS) and tells the client.
void ApplyFrameSize(PmWindow* frame, LONG cx, LONG cy);
// Asks the frame procedure for the largest size it allows, for the backend.
void QueryTrackLimits(PmWindow* frame);
// Moves (SWP_MOVE in fl) and sizes (SWP_SIZE, at least 1 x 1) a frame to x, y, cx, cy, first through its
// WM_ADJUSTWINDOWPOS when adjust is set, then asks for its track limits; false when the frame died on the way.
bool MoveFrame(PmWindow* frame, ULONG fl, LONG x, LONG y, LONG cx, LONG cy, bool adjust);
// Ends every window, the backend's connection and all layer state.
void ResetLayer();

// --- pm_queue.cpp: message queue and pump ---
// Sleeps until the display or a signal has input, or timeoutMs has passed
// (-1: no limit).
void WaitForInput(int timeoutMs);
std::int64_t NowMs();
// Waits until deadlineMs (the NowMs clock) with the windows kept on the
// screen: what was drawn is shown first, exposed areas are repainted at once;
// other input stays queued for the program.
void WaitPainting(std::int64_t deadlineMs);

// --- pm_paint.cpp: painting and Gpi ---
std::uint32_t ColorToRgb(LONG color);
RECTL ClientRect(const PmWindow* client);
// Converts a PM rectangle of a client to surface coordinates, clipped.
PmBox BoxFromRect(const PmWindow* client, const RECTL& rect);
RECTL RectFromBox(const PmWindow* client, const PmBox& box);
// Adds a rectangle (PM coordinates) to a client's invalid region.
void InvalidateClient(PmWindow* client, const RECTL& rect);
// Whether clients keep their pixels in memory (headless on request).
bool SurfaceWanted();
bool HasPixels(const PmWindow* client);
// Draws count glyphs of text with their cells' top left at (left, top) into
// pixels (stride pixels a row, height rows), clipped to clip; opaque paints
// the cells' background too.
void DrawGlyphs(std::uint32_t* pixels, LONG stride, LONG height, LONG left, LONG top, LONG count, const char* text,
                const PmBox& clip, std::uint32_t fg, std::uint32_t bg, bool opaque);

// --- pm_caret.cpp: the text cursor ---
// Brings the caret's pixels in line with its state.
void SyncCaret();
// Takes the caret off a client while it is drawn upon.
void HideCaretFor(PmWindow* client);
// Inverts the drawn caret back off, as before its window changes size.
void UndrawCaret();
// Flashes the caret when its phase is over.
void TickCaret();
// Milliseconds until the caret's next flash, at most limitMs (-1: no limit).
int CaretWaitMs(int limitMs);
constexpr std::int64_t kCaretPhaseMs = 250;  // two flashes a second

// --- pm_input.cpp: input from the backends and the tests ---
void HandleExpose(PmWindow* client, const PmBox& box);
// A size (and position, desktop PM coordinates) the window system reports
// for a frame; returns the size the frame takes after its clamp.
void HandleFrameConfigure(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                          LONG* takenCy);
void HandleFocus(PmWindow* client, bool gained);
// Queues WM_CHAR for a key: ch is the Latin-1 character (0 for none).
void HandleKey(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release);
// The mouse wheel turned over a client: rows to scroll (negative: back).
void HandleWheel(PmWindow* client, int rows);
constexpr int kWheelRows = 3;  // rows a wheel step scrolls
// A close request for a frame: WM_CLOSE to its client if Close is enabled.
bool HandleCloseRequest(PmWindow* frame);
// The display went away: WM_QUIT; the backend does nothing from now on.
void HandleConnectionLost();
// Quit and break requests from the system, as the runtime caught them.
void HandleSignals();
PmWindow* FocusClient();
