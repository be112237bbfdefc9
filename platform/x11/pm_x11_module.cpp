// The module trevox-x11.so's side of its boundary with the program: the one
// exported entry point, which takes the program's host table after checking
// that both are of one build, and the window layer's functions that the X11
// backend calls, defined here under their own names to call through that
// table. Compiled into the module only; where the backend is linked into a
// program, it calls the layer directly instead.
#include <cstring>
#include <type_traits>

#include "platform/pm/pm_module.h"

namespace {

// The program's table, set once the entry point accepted it.
const PmHost* host = nullptr;

bool IsOwnBuild(const PmHost* offered) {
  return offered != nullptr && offered->version == kPmHostVersion && offered->buildId != nullptr &&
         std::strcmp(offered->buildId, TREVOX_BUILD_ID) == 0;
}

}  // namespace

// The module's only exported symbol (everything else is hidden); its name
// is kPmModuleEntryName.
extern "C" __attribute__((visibility("default"))) const PmBackend* TrevoxOpenDisplayModule(
    const PmHost* offered, const char** moduleBuildId) {
  if (moduleBuildId != nullptr) *moduleBuildId = TREVOX_BUILD_ID;
  // Nothing but the first two fields is read from a table of another build.
  if (!IsOwnBuild(offered)) return nullptr;
  host = offered;
  return X11Open() ? &X11Backend() : nullptr;
}
static_assert(std::is_same_v<decltype(&TrevoxOpenDisplayModule), PmModuleEntry>);

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return host->winPostMsg(hwnd, msg, mp1, mp2); }

BOOL WinPeekMsg(HAB hab, QMSG* msg, HWND hwndFilter, ULONG first, ULONG last, ULONG options) {
  return host->winPeekMsg(hab, msg, hwndFilter, first, last, options);
}

MRESULT WinDispatchMsg(HAB hab, const QMSG* msg) { return host->winDispatchMsg(hab, msg); }

void WaitForInput(int timeoutMs) { host->waitForInput(timeoutMs); }

void WaitPainting(std::int64_t deadlineMs) { host->waitPainting(deadlineMs); }

std::int64_t NowMs() { return host->nowMs(); }

void HandleExpose(PmWindow* client, const PmBox& box) { host->handleExpose(client, box); }

void HandleFrameConfigure(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                          LONG* takenCy) {
  host->handleFrameConfigure(frame, x, y, cx, cy, moved, takenCx, takenCy);
}

void HandleFocus(PmWindow* client, bool gained) { host->handleFocus(client, gained); }

void HandleKey(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release) {
  host->handleKey(client, ch, name, modifiers, release);
}

void HandleWheel(PmWindow* client, int rows) { host->handleWheel(client, rows); }

bool HandleCloseRequest(PmWindow* frame) { return host->handleCloseRequest(frame); }

void HandleConnectionLost() { host->handleConnectionLost(); }

PmBox BoxFromRect(const PmWindow* client, const RECTL& rect) { return host->boxFromRect(client, rect); }

RECTL RectFromBox(const PmWindow* client, const PmBox& box) { return host->rectFromBox(client, box); }

void InvalidateClient(PmWindow* client, const RECTL& rect) { host->invalidateClient(client, rect); }

void DrawGlyphs(std::uint32_t* pixels, LONG stride, LONG height, LONG left, LONG top, LONG count, const char* text,
                const PmBox& clip, std::uint32_t fg, std::uint32_t bg, bool opaque) {
  host->drawGlyphs(pixels, stride, height, left, top, count, text, clip, fg, bg, opaque);
}

const PmFont& QueryFont() { return host->queryFont(); }

int ScaleForDpi(double dpi) { return host->scaleForDpi(dpi); }

void SetBeepSink(BeepSink sink) { host->setBeepSink(sink); }

std::span<PmWindow* const> LiveFrames() { return host->liveFrames(); }
