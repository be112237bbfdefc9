// The text cursor: at most one, a bar inverted into its client's pixels
// while shown, flashing on the clock of the message pump. Called by the
// program through pm.h, and by painting and the pump to keep it in step.
#include <algorithm>

#include "platform/pm/pm_internal.h"

namespace {

constexpr std::uint32_t kAllColourBits = 0x00FFFFFF;  // of a 0x00RRGGBB pixel

// Inverts the caret's pixels in its window's surface.
void InvertCaret() {
  PmWindow* client = layer.caret.window;
  // The box comes back in surface rows, clipped to the client, so the loops below stay inside the
  // pixels.
  PmBox box = BoxFromRect(client, {layer.caret.x, layer.caret.y, layer.caret.x + layer.caret.cx, layer.caret.y + layer.caret.cy});
  if (HasPixels(client)) {
    for (LONG y = box.y0; y < box.y1; ++y) {
      std::uint32_t* row = &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width];
      // Exclusive-or undoes itself: 0x00FFFFFF becomes 0 and a second pass brings it back, so no
      // copy of the covered pixels is kept.
      for (LONG x = box.x0; x < box.x1; ++x) row[x] ^= kAllColourBits;
    }
  }
  if (client->frame->visible) layer.backend->invertBox(client, box);
  layer.caret.drawn = !layer.caret.drawn;
}

bool CaretWanted() {
  // An open presentation space counts as unwanted, so that drawing does not mix with inverted
  // pixels.
  return layer.caret.window != nullptr && layer.caret.shown && layer.caret.phaseOn && layer.caret.window->spaceCount == 0 &&
         layer.caret.window->frame->visible;
}

}  // namespace

void SyncCaret() {
  if (layer.caret.window == nullptr) return;
  if (CaretWanted() != layer.caret.drawn) InvertCaret();
}

// Leaves shown and phaseOn alone, so a later SyncCaret can put the bar back.
void HideCaretFor(PmWindow* client) {
  if (layer.caret.window == client && layer.caret.drawn) InvertCaret();
}

void TickCaret() {
  if (layer.caret.window == nullptr || !layer.caret.flash || !layer.caret.shown) return;
  std::int64_t now = NowMs();
  if (now < layer.caret.nextToggleMs) return;
  layer.caret.phaseOn = !layer.caret.phaseOn;
  // Counted from now, not from the missed time: a late pump toggles once instead of catching up.
  layer.caret.nextToggleMs = now + kCaretPhaseMs;
  SyncCaret();
  layer.backend->flush();
}

void UndrawCaret() {
  if (layer.caret.window != nullptr && layer.caret.drawn) InvertCaret();
}

int CaretWaitMs(int limitMs) {
  const PmCaret& caret = layer.caret;
  if (caret.window == nullptr || !caret.flash || !caret.shown) return limitMs;
  // An overdue toggle gives 0. With 100 ms left, a limit of 40 returns 40 and a limit of -1
  // returns 100.
  const int toggle = static_cast<int>(std::clamp<std::int64_t>(caret.nextToggleMs - NowMs(), 0, kCaretPhaseMs));
  return limitMs < 0 ? toggle : std::min(limitMs, toggle);
}

// --- text cursor ---

BOOL WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG options, const RECTL*) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return 0;
  // Must come before the state is replaced, since the old position and size are needed to invert
  // the old bar back.
  UndrawCaret();
  // Recreating the caret on the same client keeps it shown; on another client it starts hidden
  // until WinShowCursor.
  bool wasShown = layer.caret.window == client && layer.caret.shown;
  layer.caret = {};
  layer.caret.window = client;
  layer.caret.x = x;
  layer.caret.y = y;
  layer.caret.cx = cx > 0 ? cx : 1;
  layer.caret.cy = cy > 0 ? cy : 1;
  layer.caret.flash = (options & CURSOR_FLASH) != 0;
  layer.caret.shown = wasShown;
  layer.caret.phaseOn = true;
  layer.caret.nextToggleMs = NowMs() + kCaretPhaseMs;
  SyncCaret();
  return 1;
}

BOOL WinShowCursor(HWND hwnd, BOOL show) {
  // Without the null test, no caret and a dead window would compare equal.
  if (layer.caret.window == nullptr || layer.caret.window != LiveClient(hwnd)) return 0;
  layer.caret.shown = show != 0;
  // Restarts the phase, so a caret just shown stays on for a full 250 ms.
  layer.caret.phaseOn = true;
  layer.caret.nextToggleMs = NowMs() + kCaretPhaseMs;
  SyncCaret();
  return 1;
}

BOOL WinDestroyCursor(HWND hwnd) {
  if (layer.caret.window == nullptr || layer.caret.window != LiveClient(hwnd)) return 0;
  if (layer.caret.drawn) InvertCaret();
  layer.caret = {};
  return 1;
}
