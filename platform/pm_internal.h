// What the window layer's files share among themselves: the window and
// presentation-space records, the pixel surfaces, the font, the colour table,
// and the calls between the common part (windows, messages, regions, drawing)
// and the X11 backend. Only platform/ includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pm.h"
#include "platform/pm_test.h"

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
};

struct PmSpace {
  PmWindow* window = nullptr;
  bool paint = false;
  LONG color = CLR_NEUTRAL;
  LONG backColor = CLR_BACKGROUND;
  LONG backMix = 1;
  LONG charSet = LCID_DEFAULT;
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

// The bitmap font: 256 glyphs of cellWidth x cellHeight, one byte per row
// (the leftmost pixel in bit 7), code page 437 order.
struct PmFont {
  LONG cellWidth = 8, cellHeight = 16, descender = 4;
  std::uint8_t glyphs[256][16] = {};
  std::string source;  // where the glyphs came from, for diagnostics
};

// Backend-neutral key names, shared by the X11 key mapping and the test input.
using PmKeyName = PmTestKey;

// --- pm_font.cpp ---
// The layer's font, loaded on first use: the PSF console font, or the X core
// font through the X11 backend, or a built-in fallback of framed cells.
const PmFont& QueryFont();
// Loads the glyphs from a gzip or plain PSF1/PSF2 file; false if unusable.
bool LoadPsfFont(const char* path, PmFont* font);
// Forgets the loaded font (tests).
void ResetFont();

// --- pm_common.cpp, used by the backends ---
std::uint32_t ColorToRgb(LONG color);
std::int64_t NowMs();
bool IsLiveWindow(HWND hwnd);
const std::vector<PmWindow*>& LiveFrames();
// Converts a PM rectangle of a client to surface coordinates, clipped.
PmBox BoxFromRect(const PmWindow* client, const RECTL& rect);
RECTL RectFromBox(const PmWindow* client, const PmBox& box);
// Adds a rectangle (PM coordinates) to a client's invalid region.
void InvalidateClient(PmWindow* client, const RECTL& rect);
// Input arriving from the display or the tests.
void HandleExpose(PmWindow* client, const PmBox& box);
// A size (and position, desktop PM coordinates) the window system reports
// for a frame; returns the size the frame takes after its clamp.
void HandleFrameConfigure(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                          LONG* takenCy);
void HandleFocus(PmWindow* client, bool gained);
// Queues WM_CHAR for a key: ch is the Latin-1 character (0 for none).
void HandleKey(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release);
// Translates a key to WM_CHAR parameters.
void TranslateKey(unsigned char ch, PmKeyName name, USHORT modifiers, bool release, MPARAM* mp1, MPARAM* mp2);
// A close request for a frame: WM_CLOSE to its client if Close is enabled.
bool HandleCloseRequest(PmWindow* frame);
// The display went away: WM_QUIT, and headless from now on.
void HandleConnectionLost();
PmWindow* FocusClient();

// Sleeps until the display or a signal has input, or timeoutMs has passed
// (-1: no limit).
void WaitForInput(int timeoutMs);

// --- pm_x11.cpp ---
bool X11Open();
bool X11Active();
void X11Close();
void X11ScreenSize(LONG* cx, LONG* cy);
void X11CreateFrame(PmWindow* frame);
void X11DestroyFrame(PmWindow* frame);
// Applies the frame's position, size and visibility to its X window.
void X11PlaceFrame(PmWindow* frame, bool move, bool size);
void X11ShowFrame(PmWindow* frame);
void X11SetCloseEnabled(PmWindow* frame);
void X11SetMaxSize(PmWindow* frame);
// Draws on the display (surface coordinates): a filled box; inverted pixels
// (the caret); count glyphs of text whose cells start at (left, top), opaque,
// clipped to clip.
void X11FillBox(PmWindow* client, const PmBox& box, std::uint32_t rgb);
void X11InvertBox(PmWindow* client, const PmBox& box);
void X11DrawText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
                 std::uint32_t fg, std::uint32_t bg);
// Shows the drawing collected for the display: when force, or when the last
// showing is a moment ago.
void X11ShowDrawing(bool force);
// Drops what was collected for a client that goes away.
void X11ForgetDrawing(PmWindow* client);
// Moves pixels on the display (surface coordinates).
void X11CopyBox(PmWindow* client, const PmBox& from, LONG dx, LONG dy);
// Turns pending X events into messages and window calls.
void X11ProcessEvents();
int X11ConnectionFd();
void X11Flush();
// Waits until the server has handled every request sent.
void X11Sync();
void X11Bell();
ULONG X11MessageBox(PmWindow* owner, const char* text, const char* title, ULONG style);
// Reads the pixels of box (surface coordinates) from the X window itself
// into out, row after row.
bool X11ReadArea(PmWindow* client, const PmBox& box, std::uint32_t* out);
// Renders the glyphs of an X core font ("8x16", then "fixed"); false without.
bool X11LoadCoreFont(PmFont* font);
unsigned long X11WindowOf(PmWindow* window);

// --- pm_headless.cpp ---
// Remembers what a message box was given (both backends), for the tests.
void RecordMessageBox(PmWindow* owner, const char* text, const char* title, ULONG style);
void ResetHeadless();

// --- pm_png.cpp ---
// Writes width x height 0x00RRGGBB pixels (top row first) as an RGB PNG.
bool WritePng(const char* path, LONG width, LONG height, const std::uint32_t* pixels);
