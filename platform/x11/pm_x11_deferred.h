// The X11 backend's deferred drawing: what is drawn on a client is collected
// and shown a moment later; a whole-client vertical scroll only moves what
// was collected, so a burst of output costs the server one copy per showing
// instead of one per line. No Xlib here: showing goes through a sink. Used
// by pm_x11_paint.cpp, tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pm/pm_internal.h"

// Drawing is shown at most every kShowPeriodMs, and whenever somebody may
// look (before input waits, pixel reads and message boxes).
constexpr std::int64_t kShowPeriodMs = 20;

struct DrawOp {
  enum class Kind { fill, invert, text } kind = Kind::fill;
  PmBox box{};             // fill, invert: the pixels; text: the clip
  LONG left = 0, top = 0;  // text: where its cells start
  std::uint32_t fg = 0, bg = 0;
  std::string text;
};

// What shows the drawing: moves pixels of a client, and draws one operation.
struct DrawSink {
  void (*copy)(PmWindow* client, const PmBox& from, LONG dx, LONG dy);
  void (*draw)(PmWindow* client, const DrawOp& op);
};

struct PendingDraw {
  PmWindow* client = nullptr;
  LONG shift = 0;  // rows the shown pixels still have to move (down is positive)
  std::vector<DrawOp> ops;
};

struct DeferredDrawing {
  std::vector<PendingDraw> pending;
  std::int64_t lastShownMs = 0;
};

// Collects op for client; an empty box draws nothing and is dropped.
void DeferDraw(DeferredDrawing* drawing, PmWindow* client, DrawOp op);

// Pixels of client (surface coordinates) move by (dx, dy). A whole-client
// vertical scroll is merged into what is collected: the collected drawing
// moves with it and what leaves the client goes. Any other copy shows what
// was collected for the client and then copies at once.
void DeferCopy(DeferredDrawing* drawing, const DrawSink& sink, PmWindow* client, const PmBox& from, LONG dx, LONG dy);

// Shows everything collected, each client's outstanding scroll as one copy
// and then its drawing in order: when force, or when the last showing is
// kShowPeriodMs before nowMs. True when it showed anything.
bool ShowDeferred(DeferredDrawing* drawing, const DrawSink& sink, std::int64_t nowMs, bool force);

// Where an area the server reports exposed (in the pixels it shows now) will
// be once the client's outstanding scroll is shown: there it must be
// repainted. Clipped to the client; empty when it leaves the client.
PmBox ExposedBox(const DeferredDrawing& drawing, const PmWindow* client, const PmBox& box);

// Drops what was collected for a client that goes away.
void ForgetDeferred(DeferredDrawing* drawing, const PmWindow* client);
