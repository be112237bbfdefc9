// The X11 backend's deferred drawing (see pm_x11_deferred.h).
#include "platform/x11/pm_x11_deferred.h"

#include <algorithm>
#include <cstdlib>

namespace {

PendingDraw& PendingFor(DeferredDrawing* drawing, PmWindow* client) {
  for (PendingDraw& p : drawing->pending)
    if (p.client == client) return p;
  drawing->pending.push_back({client, 0, {}});
  return drawing->pending.back();
}

// Shows what was collected for one client and empties it.
void ShowPending(PendingDraw& p, const DrawSink& sink) {
  // The copy runs before the ops because DeferCopy has already moved their boxes to where they
  // belong after the shift. With h = 400 and shift = -32, rows 32 to 400 go up to row 0; a shift
  // of h or more leaves no row to copy.
  PmWindow* client = p.client;
  const LONG w = client->surface.width, h = client->surface.height;
  if (p.shift != 0 && std::abs(p.shift) < h) {
    const LONG up = std::max<LONG>(0, -p.shift), down = std::max<LONG>(0, p.shift);
    sink.copy(client, {0, up, w, h - down}, 0, p.shift);
  }
  for (const DrawOp& op : p.ops) sink.draw(client, op);
  p.shift = 0;
  p.ops.clear();
}

}  // namespace

void DeferDraw(DeferredDrawing* drawing, PmWindow* client, DrawOp op) {
  if (op.box.x1 <= op.box.x0 || op.box.y1 <= op.box.y0) return;
  PendingFor(drawing, client).ops.push_back(std::move(op));
}

void DeferCopy(DeferredDrawing* drawing, const DrawSink& sink, PmWindow* client, const PmBox& from, LONG dx,
               LONG dy) {
  const LONG w = client->surface.width, h = client->surface.height;
  // True when all rows that stay inside the surface move straight up or down: for h = 400 and dy =
  // -16, rows 16 to 400 at full width.
  const bool wholeVertical = dx == 0 && from.x0 == 0 && from.x1 == w && from.y0 == std::max<LONG>(0, -dy) &&
                             from.y1 == h - std::max<LONG>(0, dy);
  PendingDraw& p = PendingFor(drawing, client);
  if (!wholeVertical) {
    // Any other copy may read pixels that are still pending, so those are drawn first.
    ShowPending(p, sink);
    sink.copy(client, from, dx, dy);
    return;
  }
  // Successive scrolls add up to one copy: -16 twice gives -32.
  p.shift += dy;
  for (DrawOp& op : p.ops) {
    op.box.y0 += dy;
    op.box.y1 += dy;
    op.top += dy;
  }
  // Ops scrolled wholly out are dropped before clipping, so no box left here is empty; top stays
  // unclipped.
  std::erase_if(p.ops, [h](const DrawOp& op) { return op.box.y1 <= 0 || op.box.y0 >= h; });
  for (DrawOp& op : p.ops) {
    op.box.y0 = std::max<LONG>(op.box.y0, 0);
    op.box.y1 = std::min(op.box.y1, h);
  }
}

bool ShowDeferred(DeferredDrawing* drawing, const DrawSink& sink, std::int64_t nowMs, bool force) {
  if (drawing->pending.empty()) return false;
  if (!force && nowMs - drawing->lastShownMs < kShowPeriodMs) return false;
  drawing->lastShownMs = nowMs;
  for (PendingDraw& p : drawing->pending) ShowPending(p, sink);
  drawing->pending.clear();
  return true;
}

PmBox ExposedBox(const DeferredDrawing& drawing, const PmWindow* client, const PmBox& box) {
  LONG shift = 0;
  for (const PendingDraw& p : drawing.pending)
    if (p.client == client) shift = p.shift;
  const LONG h = client->surface.height;
  // The screen still lacks the pending shift, so the box is moved to where its content will land:
  // rows 100 to 120 become 68 to 88 at shift -32.
  PmBox moved{box.x0, std::clamp<LONG>(box.y0 + shift, 0, h), box.x1, std::clamp<LONG>(box.y1 + shift, 0, h)};
  if (moved.y1 <= moved.y0 || moved.x1 <= moved.x0) return {};
  return moved;
}

void ForgetDeferred(DeferredDrawing* drawing, const PmWindow* client) {
  // Dropped without drawing, since ShowPending would dereference the client.
  std::erase_if(drawing->pending, [client](const PendingDraw& p) { return p.client == client; });
}
