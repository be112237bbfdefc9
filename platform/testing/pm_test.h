// The window layer's test interface: backend choice, reset, injected input,
// pixel readback and screenshots, and what the layer recorded of bells,
// message boxes and the text cursor. Used by tests, tools and benchmarks
// only; the program itself never calls it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pm/pm.h"
#include "platform/pm/pm_keys.h"

// Makes the next WinInitialize use the headless backend even when a display
// could be opened (true), or try the display again (false).
void PmTestForceHeadless(bool headless);

// Ends all layer state: windows, classes, the queue, the caret, records, the
// font, the display connection and the signal handlers (restored). The next
// WinInitialize starts afresh.
void PmTestReset();

// Keys that have no character of their own, for PmTestInjectKey.
using PmTestKey = PmKeyName;

// Queues WM_CHAR for a key press (or release) as the keyboard would give it:
// a Latin-1 character ch with key none, or a named key; modifiers are
// KC_SHIFT, KC_CTRL and KC_ALT. target null means the client with the focus.
// False when there is no such window.
bool PmTestInjectKey(HWND target, PmTestKey key, unsigned char ch, USHORT modifiers, bool release);

// Gives a client the focus (WM_SETFOCUS gained, sent at once) or takes it away.
bool PmTestInjectFocus(HWND client, bool gained);

// The window system resizes a frame to cx x cy: the frame procedure gets
// WM_ADJUSTWINDOWPOS, the clamped size is taken and the client gets WM_SIZE,
// all before the call returns.
bool PmTestInjectResize(HWND frame, LONG cx, LONG cy);

// The user asks to close a frame (or the frame of a client): true when
// WM_CLOSE was queued for the client, false while Close is disabled.
bool PmTestInjectClose(HWND window);

struct PmRgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const PmRgb&) const = default;
};

// A client pixel at (x, y) in PM coordinates as the user sees it: read from
// the X window on a display (pending drawing is shown first), from the
// surface headless. False outside the client or for a bad window.
bool PmTestReadPixel(HWND client, LONG x, LONG y, PmRgb* rgb);

// The same pixel from the layer's own surface of the client.
bool PmTestReadSurfacePixel(HWND client, LONG x, LONG y, PmRgb* rgb);

// Waits until the X server has handled everything the layer sent, so that
// another X connection sees its effects (nothing to do headless).
void PmTestSyncDisplay();

// Saves the client's pixels (as PmTestReadPixel sees them) as a PNG file.
bool PmTestSaveScreenshot(HWND client, const char* path);

// What the last WinMessageBox was given, and how many there were.
struct PmTestMessageBox {
  int count = 0;
  std::string title, text;
  ULONG style = 0;
  HWND owner = nullptr;
};
const PmTestMessageBox& PmTestLastMessageBox();

// WinAlarm calls made since the last reset (both backends).
int PmTestAlarmCount();

struct PmTestCaret {
  HWND window = nullptr;  // null when no cursor exists
  LONG x = 0, y = 0, cx = 0, cy = 0;
  bool flashing = false;
  bool shown = false;  // shown with WinShowCursor
  bool drawn = false;  // currently inverted on the client's pixels
};
PmTestCaret PmTestQueryCaret();

// Advances the caret's flashing by one phase, as if the flash period had
// passed (tests check the toggling without waiting for the clock).
void PmTestFlashCaret();

// The bounding box of a client's invalid region; false when it is valid.
bool PmTestQueryInvalidRect(HWND client, RECTL* rect);

// Whether the frame's system menu allows Close.
bool PmTestIsCloseEnabled(HWND frame);

// The X window of a frame or client (0 headless), for tests that talk to
// the X server themselves.
unsigned long PmTestXWindow(HWND window);

// Makes the layer look for its PSF font at path only (null: the usual
// places), from the next drawing on; a missing or unusable file leaves the
// PC font built into the program.
void PmTestUseFontFile(const char* path);

// Where the font's glyphs came from ("psf:<path>", or "builtin": the PC font built into the program).
std::string PmTestFontSource();
