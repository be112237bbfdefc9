// The boundary between the program and its display module trevox-x11.so:
// the host table (what the module calls back in the program), the module's
// one entry point and the build id both sides are made with. Included by
// the program's module loader (pm_backends.cpp), the module's own side
// (pm_x11_module.cpp) and the tests of the boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/os/dos.h"
#include "platform/pm/pm_internal.h"

// The layout of PmHost after its first two fields; raised whenever any of
// them changes.
constexpr std::uint32_t kPmHostVersion = 1;

// What the program lends the module. version and buildId stay the first two
// fields, of these types, in every build: whatever module is found beside
// the program can read them and refuse a host it was not built with, before
// it touches anything else. The rest is the window layer's services that the
// backend calls, and the layer's data it reads, each through a function.
struct PmHost {
  std::uint32_t version;  // kPmHostVersion of the program
  const char* buildId;    // the program's build id, TREVOX_BUILD_ID

  // Messages and waits (pm_queue.cpp).
  BOOL (*winPostMsg)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  BOOL (*winPeekMsg)(HAB hab, QMSG* msg, HWND hwndFilter, ULONG first, ULONG last, ULONG options);
  MRESULT (*winDispatchMsg)(HAB hab, const QMSG* msg);
  void (*waitForInput)(int timeoutMs);
  void (*waitPainting)(std::int64_t deadlineMs);
  std::int64_t (*nowMs)();

  // Input from the window system (pm_input.cpp).
  void (*handleExpose)(PmWindow* client, const PmBox& box);
  void (*handleFrameConfigure)(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                               LONG* takenCy);
  void (*handleFocus)(PmWindow* client, bool gained);
  void (*handleKey)(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release);
  void (*handleWheel)(PmWindow* client, int rows);
  bool (*handleCloseRequest)(PmWindow* frame);
  void (*handleConnectionLost)();

  // Painting, the font and the beep (pm_paint.cpp, pm_font.cpp, dos).
  PmBox (*boxFromRect)(const PmWindow* client, const RECTL& rect);
  RECTL (*rectFromBox)(const PmWindow* client, const PmBox& box);
  void (*invalidateClient)(PmWindow* client, const RECTL& rect);
  void (*drawGlyphs)(std::uint32_t* pixels, LONG stride, LONG height, LONG left, LONG top, LONG count,
                     const char* text, const PmBox& clip, std::uint32_t fg, std::uint32_t bg, bool opaque);
  const PmFont& (*queryFont)();
  int (*scaleForDpi)(double dpi);
  void (*setBeepSink)(BeepSink sink);

  // The layer's state (pm_windows.cpp).
  std::span<PmWindow* const> (*liveFrames)();
};
// The two fields every build reads stay where every build has them.
static_assert(offsetof(PmHost, version) == 0 && offsetof(PmHost, buildId) == alignof(const char*));

// The one symbol the module exports, by this name and of this type in every
// build. Sets *moduleBuildId to the module's own build id, always; when host
// is of the module's version and build, opens the display with it and
// returns the backend. Null for a host of another build, or when no display
// can be had.
using PmModuleEntry = const PmBackend* (*)(const PmHost* host, const char** moduleBuildId);
inline constexpr char kPmModuleEntryName[] = "TrevoxOpenDisplayModule";

// The table the program hands its module (pm_backends.cpp).
const PmHost& ProgramHost();
