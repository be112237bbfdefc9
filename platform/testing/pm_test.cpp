// The window layer's test interface (see pm_test.h), with the records of the
// bells and message boxes the layer was asked for. Linked by tests, tools and
// benchmarks only.
#include "platform/testing/pm_test.h"

#include "platform/pm/pm_internal.h"
#include "platform/testing/pm_png.h"

namespace {

int alarmCount = 0;
PmTestMessageBox lastBox;

void WatchAlarm() { ++alarmCount; }

// The strings are copied into the record, but the owner is kept as a bare pointer: compare it,
// don't follow it, once that window may be gone.
void WatchMessageBox(PmWindow* owner, const char* text, const char* title, ULONG style) {
  lastBox.count += 1;
  lastBox.title = title;
  lastBox.text = text;
  lastBox.style = style;
  lastBox.owner = owner;
}

// Watching starts with the program: a test that uses this interface links
// this file, and its records count from the start.
const bool watching = [] {
  watchers.alarm = WatchAlarm;
  watchers.messageBox = WatchMessageBox;
  return true;
}();

// Clears the numbers only; the watchers stay installed and go on recording.
void ResetRecords() {
  alarmCount = 0;
  lastBox = {};
}

// The top byte is dropped: 0x00FF8000 gives 255, 128, 0.
PmRgb RgbOf(std::uint32_t p) {
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

}  // namespace

void PmTestForceHeadless(bool headless) { layer.forceHeadless = headless; }

// The records are cleared last, so that whatever the watchers note while the layer is reset goes
// too.
void PmTestReset() {
  ResetLayer();
  ResetRecords();
}

// Only a null target falls back to the focus; a target that is no live client fails instead of
// sending the key elsewhere.
bool PmTestInjectKey(HWND target, PmTestKey key, unsigned char ch, USHORT modifiers, bool release) {
  PmWindow* client = target != nullptr ? LiveClient(target) : FocusClient();
  if (client == nullptr) return false;
  HandleKey(client, ch, key, modifiers, release);
  return true;
}

bool PmTestInjectFocus(HWND client, bool gained) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr) return false;
  HandleFocus(c, gained);
  return true;
}

// The size goes in with the frame's present position, so only a resize is reported. placeFrame
// then passes the resulting size to the backend, without a move.
bool PmTestInjectResize(HWND frame, LONG cx, LONG cy) {
  PmWindow* f = LiveWindow(frame);
  if (f == nullptr || f->kind != PmWindow::Kind::frame) return false;
  LONG takenCx, takenCy;
  HandleFrameConfigure(f, f->x, f->y, cx, cy, false, &takenCx, &takenCy);
  layer.backend->placeFrame(f, false, true);
  return true;
}

bool PmTestInjectClose(HWND window) {
  PmWindow* w = LiveWindow(window);
  if (w == nullptr) return false;
  return HandleCloseRequest(w->frame);
}

// PM counts y from the bottom while the surface stores its top row first: in a surface 400 high, y
// 0 reads row 399.
bool PmTestReadSurfacePixel(HWND client, LONG x, LONG y, PmRgb* rgb) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || rgb == nullptr || x < 0 || y < 0 || x >= c->surface.width || y >= c->surface.height ||
      !HasPixels(c))
    return false;
  *rgb = RgbOf(c->surface.pixels[static_cast<std::size_t>(c->surface.height - 1 - y) * c->surface.width + x]);
  return true;
}

bool PmTestReadPixel(HWND client, LONG x, LONG y, PmRgb* rgb) {
  PmWindow* c = LiveClient(client);
  // Without a display, or with the frame hidden, there is nothing on screen to read, so the
  // surface answers, with its own checks.
  if (c == nullptr || !PmHasDisplay() || !c->frame->visible) return PmTestReadSurfacePixel(client, x, y, rgb);
  if (rgb == nullptr || x < 0 || y < 0 || x >= c->surface.width || y >= c->surface.height) return false;
  layer.backend->flush();
  std::uint32_t p;
  LONG row = c->surface.height - 1 - y;
  // The area is in top-down rows with right and bottom exclusive, so it spans exactly the one
  // pixel that p has room for.
  if (!layer.backend->readArea(c, {x, row, x + 1, row + 1}, &p)) return false;
  *rgb = RgbOf(p);
  return true;
}

void PmTestSyncDisplay() {
  layer.backend->flush();
  layer.backend->sync();
}

bool PmTestSaveScreenshot(HWND client, const char* path) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || path == nullptr || c->surface.width == 0 || c->surface.height == 0) return false;
  // This copy is the picture when nothing is on screen. Otherwise it is sized to the full client
  // and overwritten by what the display shows.
  std::vector<std::uint32_t> pixels(c->surface.pixels);
  if (PmHasDisplay() && c->frame->visible) {
    pixels.resize(static_cast<std::size_t>(c->surface.width) * c->surface.height);
    layer.backend->flush();
    if (!layer.backend->readArea(c, {0, 0, c->surface.width, c->surface.height}, pixels.data())) return false;
  }
  // Still empty when the surface holds no pixels and no display could supply them.
  if (pixels.empty()) return false;
  return WritePng(path, c->surface.width, c->surface.height, pixels.data());
}

int PmTestAlarmCount() { return alarmCount; }

// Without a caret the defaults are returned, so test window for null before using the rest.
PmTestCaret PmTestQueryCaret() {
  PmTestCaret c;
  if (layer.caret.window == nullptr) return c;
  c.window = layer.caret.window;
  c.x = layer.caret.x;
  c.y = layer.caret.y;
  c.cx = layer.caret.cx;
  c.cy = layer.caret.cy;
  c.flashing = layer.caret.flash;
  c.shown = layer.caret.shown;
  c.drawn = layer.caret.drawn;
  return c;
}

// A due time of zero makes the toggle overdue, so the tick need not wait for the clock.
void PmTestFlashCaret() {
  layer.caret.nextToggleMs = 0;
  TickCaret();
}

// rect may be null to ask only whether anything is invalid; it is left unchanged when the answer
// is false.
bool PmTestQueryInvalidRect(HWND client, RECTL* rect) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || !c->invalid) return false;
  if (rect != nullptr) *rect = c->invalidRect;
  return true;
}

bool PmTestIsCloseEnabled(HWND frame) {
  PmWindow* f = LiveWindow(frame);
  return f != nullptr && f->frame->closeEnabled;
}

// Zero stands both for a window that is not live and for a frame with no X window.
unsigned long PmTestXWindow(HWND window) {
  PmWindow* w = LiveWindow(window);
  return w != nullptr ? w->frame->xWindow : 0;
}

std::string PmTestFontSource() { return QueryFont().source; }

const PmTestMessageBox& PmTestLastMessageBox() { return lastBox; }

void PmTestUseFontFile(const char* path) { UseFontFile(path); }
