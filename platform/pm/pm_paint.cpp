// Painting and Gpi: invalid regions, presentation spaces, paint and update,
// scrolling, fills and text, into the clients' own pixels (kept headless on
// request) and through the backend onto the display. Called by the program
// through pm.h; the region helpers by the rest of the layer.
#include <algorithm>
#include <cstring>

#include "platform/pm/pm_internal.h"

namespace {

// Right and top edges are exclusive, so a rectangle with equal edges is empty, and so are the
// crossed edges IntersectRect gives for disjoint input.
bool EmptyRect(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// Disjoint input is not turned into a zero rectangle: x 0..10 with x 20..30 gives left 20 and
// right 10. Test the result with EmptyRect or pass it through BoxFromRect.
RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  return {std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
}

// The bounding rectangle, so it also covers any gap between the two. An empty argument is not
// ignored: {0, 0, 0, 0} would stretch the result to the origin.
RECTL UnionRect(const RECTL& a, const RECTL& b) {
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

// Null both for a handle no longer in the list and for an open space whose client has died. The
// handle is only compared, so a stale one is never dereferenced.
PmWindow* LiveSpaceWindow(HPS ps) {
  for (auto& s : layer.spaces)
    if (s.get() == ps) return LiveClient(s->window);
  return nullptr;
}

// Unlike LiveSpaceWindow, this finds a space whose client has died, which lets CloseSpace still
// remove it.
PmSpace* LiveSpace(HPS ps) {
  for (auto& s : layer.spaces)
    if (s.get() == ps) return s.get();
  return nullptr;
}

// The layer owns the space and the handle is its address. Each space is allocated separately, so
// opening others leaves earlier handles valid. Every open space counts in spaceCount until
// CloseSpace.
HPS OpenSpace(PmWindow* client, bool paint, const RECTL& clip) {
  layer.spaces.push_back(std::make_unique<PmSpace>());
  PmSpace* ps = layer.spaces.back().get();
  ps->window = client;
  ps->paint = paint;
  ps->clip = clip;
  HideCaretFor(client);
  ++client->spaceCount;
  return ps;
}

BOOL CloseSpace(HPS hps, bool paint) {
  PmSpace* ps = LiveSpace(hps);
  // A space closes only through the call that matches its opening: WinReleasePS on a space from
  // WinBeginPaint returns 0 and leaves it open.
  if (ps == nullptr || ps->paint != paint) return 0;
  // Looked up before the erase, which frees ps.
  PmWindow* client = LiveClient(ps->window);
  std::erase_if(layer.spaces, [ps](const std::unique_ptr<PmSpace>& s) { return s.get() == ps; });
  if (client != nullptr) {
    --client->spaceCount;
    SyncCaret();
  }
  return 1;
}

// The box must already be clamped to the surface, as BoxFromRect leaves it, since the rows are
// indexed unchecked. Kept pixels are filled even while the frame is hidden; the backend draws only
// for a visible one.
void FillBox(PmWindow* client, const PmBox& box, std::uint32_t rgb) {
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
  if (HasPixels(client)) {
    for (LONG y = box.y0; y < box.y1; ++y) {
      std::uint32_t* row = &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width];
      std::fill(row + box.x0, row + box.x1, rgb);
    }
  }
  if (client->frame->visible) layer.backend->fillBox(client, box, rgb);
}

}  // namespace

RECTL ClientRect(const PmWindow* client) { return {0, 0, client->surface.width, client->surface.height}; }

// Whether clients keep their pixels in memory: only headless on request
// (tests look at them). On a display the X server holds the pixels and the
// layer draws there directly; headless without a request nobody can look,
// and drawing costs nothing.
bool SurfaceWanted() { return layer.forceHeadless && !layer.backend->hasDisplay(); }

// Also false for a client of zero width or height, even where SurfaceWanted holds.
bool HasPixels(const PmWindow* client) { return !client->surface.pixels.empty(); }

// Results are 0xRRGGBB; index 2, for example, gives 0xFF0000, red. The range test keeps negative
// and large indexes out of the table.
std::uint32_t ColorToRgb(LONG color) {
  static constexpr std::uint32_t table[16] = {
      0xFFFFFF,  // CLR_BACKGROUND
      0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
      0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC};
  if (color >= 0 && color < 16) return table[color];
  if (color == CLR_WHITE) return 0xFFFFFF;
  return 0x000000;  // CLR_BLACK and the default and unknown indexes
}

// Turns PM coordinates, which rise from the bottom, into surface rows, which run down from the
// top. In a client 100 high, yBottom 10 and yTop 30 become rows 70 up to 90. The result lies
// inside the surface.
PmBox BoxFromRect(const PmWindow* client, const RECTL& rect) {
  const LONG w = client->surface.width, h = client->surface.height;
  PmBox box{std::clamp<LONG>(rect.xLeft, 0, w), std::clamp<LONG>(h - rect.yTop, 0, h),
            std::clamp<LONG>(rect.xRight, 0, w), std::clamp<LONG>(h - rect.yBottom, 0, h)};
  // Crossed edges, as from an empty intersection, become an empty box instead of a negative size.
  if (box.x1 < box.x0) box.x1 = box.x0;
  if (box.y1 < box.y0) box.y1 = box.y0;
  return box;
}

// The reverse of BoxFromRect, without its clamping: at height 100, rows 70 to 90 give yBottom 10
// and yTop 30.
RECTL RectFromBox(const PmWindow* client, const PmBox& box) {
  const LONG h = client->surface.height;
  return {box.x0, h - box.y1, box.x1, h - box.y0};
}

// Only records the area; painting follows when the queue finds the client invalid or
// WinUpdateWindow is called. One bounding rectangle is kept, so two distant corners make
// everything between them invalid too.
void InvalidateClient(PmWindow* client, const RECTL& rect) {
  RECTL r = IntersectRect(rect, ClientRect(client));
  if (EmptyRect(r)) return;
  // invalidRect keeps its old value after a paint, so it may be joined only while invalid is set.
  client->invalidRect = client->invalid ? UnionRect(client->invalidRect, r) : r;
  client->invalid = true;
}

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* updateRect) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return nullptr;
  // With nothing invalid the clip is empty, and fills and text in this space draw nothing.
  RECTL update = client->invalid ? client->invalidRect : RECTL{0, 0, 0, 0};
  // Cleared before the handler draws, so an area invalidated during the painting stays for the
  // next WM_PAINT.
  client->invalid = false;
  // WinDispatchMsg and WinUpdateWindow compare this count to learn whether a handler began
  // painting.
  ++client->paintCount;
  if (updateRect != nullptr) *updateRect = update;
  return OpenSpace(client, true, update);
}

BOOL WinEndPaint(HPS ps) { return CloseSpace(ps, true); }

// Clips to the whole client and leaves the invalid region and paintCount alone, so a pending
// WM_PAINT still comes.
HPS WinGetPS(HWND hwnd) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return nullptr;
  return OpenSpace(client, false, ClientRect(client));
}

BOOL WinReleasePS(HPS ps) { return CloseSpace(ps, false); }

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL) {
  PmWindow* w = LiveWindow(hwnd);
  // A frame stands for its client, which is null once the client has been destroyed; the next test
  // catches that.
  if (w != nullptr && w->kind == PmWindow::Kind::frame) w = w->client;
  if (w == nullptr || w->kind != PmWindow::Kind::client) return 0;
  InvalidateClient(w, rect != nullptr ? *rect : ClientRect(w));
  return 1;
}

// Moves the pixels of the scroll area that land inside the clip, then works out the strip left
// uncovered. With a client 100 high and dy 10, dest is y 10..100, src y 0..90 and the strip y
// 0..10.
LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL* scroll, const RECTL* clip, HRGN, RECTL* updateRect,
                     ULONG options) {
  PmWindow* client = LiveClient(hwnd);
  if (updateRect != nullptr) *updateRect = {0, 0, 0, 0};
  if (client == nullptr) return 0;
  RECTL area = ClientRect(client);
  if (scroll != nullptr) area = IntersectRect(area, *scroll);
  RECTL limit = clip != nullptr ? IntersectRect(area, *clip) : area;
  if (EmptyRect(limit)) return 1;
  // Source pixels that stay inside the limit after the move.
  RECTL dest = IntersectRect({area.xLeft + dx, area.yBottom + dy, area.xRight + dx, area.yTop + dy}, limit);
  RECTL src = {dest.xLeft - dx, dest.yBottom - dy, dest.xRight - dx, dest.yTop - dy};
  HideCaretFor(client);
  if (!EmptyRect(dest)) {
    // src lies within the client, because dest was cut from the moved area, so the clamping here
    // changes nothing and source and target rows both stay inside the surface.
    PmBox s = BoxFromRect(client, src);
    LONG w = s.x1 - s.x0, h = s.y1 - s.y0;
    const LONG stride = client->surface.width;
    std::uint32_t* px = client->surface.pixels.data();
    // Surface rows run downwards, so a PM move up (dy > 0) is a move to lower rows.
    LONG sy = -dy;
    if (!HasPixels(client)) {
      // Nothing kept here: only the display moves its pixels.
    } else if (sy <= 0) {
      // Moving to lower row numbers copies the top row first, so each source row is read before it
      // is overwritten. With sy 0 the overlap is within a row, which memmove handles.
      for (LONG y = 0; y < h; ++y)
        std::memmove(px + static_cast<std::size_t>(s.y0 + y + sy) * stride + s.x0 + dx,
                     px + static_cast<std::size_t>(s.y0 + y) * stride + s.x0, sizeof(std::uint32_t) * w);
    } else {
      // Moving to higher row numbers needs the reverse order: with sy 2, row 5 lands on row 7,
      // which must have been copied already.
      for (LONG y = h - 1; y >= 0; --y)
        std::memmove(px + static_cast<std::size_t>(s.y0 + y + sy) * stride + s.x0 + dx,
                     px + static_cast<std::size_t>(s.y0 + y) * stride + s.x0, sizeof(std::uint32_t) * w);
    }
    if (client->frame->visible) layer.backend->copyBox(client, s, dx, sy);
  }
  // The uncovered strip: the limit less the destination. Nothing left in
  // place, or a diagonal move (two strips), gives the whole limit.
  RECTL strip = limit;
  if (!EmptyRect(dest) && (dx == 0 || dy == 0)) {
    // If the clip is filled from pixels outside it, the strip comes out empty: area y 0..100, clip
    // y 20..50 and dy 10 make dest the whole clip, and yTop becomes 20, equal to yBottom.
    if (dy > 0)
      strip.yTop = dest.yBottom;
    else if (dy < 0)
      strip.yBottom = dest.yTop;
    else if (dx > 0)
      strip.xRight = dest.xLeft;
    else if (dx < 0)
      strip.xLeft = dest.xRight;
    else
      strip = {0, 0, 0, 0};
  }
  // The invalid region moves with the pixels.
  if (client->invalid) {
    RECTL moved = client->invalidRect;
    if (!EmptyRect(IntersectRect(moved, limit))) {
      moved = {moved.xLeft + dx, moved.yBottom + dy, moved.xRight + dx, moved.yTop + dy};
      client->invalid = false;
      // invalidRect still holds the place before the scroll, so old and new places are both
      // covered: y 0..10 with dy 20 becomes y 0..30.
      InvalidateClient(client, UnionRect(IntersectRect(moved, ClientRect(client)), client->invalidRect));
    }
  }
  // Without SW_INVALIDATERGN the strip is only reported through updateRect, and repainting it is
  // left to the caller.
  if ((options & SW_INVALIDATERGN) != 0 && !EmptyRect(strip)) InvalidateClient(client, strip);
  if (updateRect != nullptr && !EmptyRect(strip)) *updateRect = strip;
  SyncCaret();
  return EmptyRect(strip) ? 1 : 2;  // NULLREGION, SIMPLEREGION
}

BOOL WinUpdateWindow(HWND hwnd) {
  PmWindow* w = LiveWindow(hwnd);
  if (w != nullptr && w->kind == PmWindow::Kind::frame) w = w->client;
  if (w == nullptr || w->kind != PmWindow::Kind::client) return 0;
  // A hidden client keeps its invalid region, and the call still returns 1.
  if (w->invalid && w->frame->visible) {
    int paints = w->paintCount;
    WinSendMsg(w, WM_PAINT, 0, 0);
    // A handler that never called WinBeginPaint would leave the client invalid and be sent
    // WM_PAINT again and again. It may also have destroyed the window, hence the alive test.
    if (w->alive && w->paintCount == paints) w->invalid = false;
  }
  return 1;
}

BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color) {
  PmSpace* ps = LiveSpace(hps);
  PmWindow* client = LiveSpaceWindow(hps);
  if (client == nullptr || rect == nullptr) return 0;
  // A live client implies a live space, so ps needs no test of its own. A paint space draws only
  // inside its update rectangle, and a fill wholly outside it still returns 1.
  FillBox(client, BoxFromRect(client, IntersectRect(*rect, ps->paint ? ps->clip : ClientRect(client))),
          ColorToRgb(color));
  return 1;
}

// --- graphics ---

LONG GpiCreateLogFont(HPS ps, const char*, LONG localId, const FATTRS* attrs) {
  if (LiveSpace(ps) == nullptr || attrs == nullptr || localId < 1 || localId > 254) return 0;
  return 2;  // FONT_MATCH: the one bitmap face serves every request
}

// The one bitmap face serves every character set: nothing to remember.
BOOL GpiSetCharSet(HPS hps, LONG) { return LiveSpace(hps) != nullptr ? 1 : 0; }

// The mix and the two colours belong to the space and end with it. GpiCharStringAt reads them;
// WinFillRect takes its colour as an argument.
BOOL GpiSetBackMix(HPS hps, LONG mix) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  ps->backMix = mix;
  return 1;
}

BOOL GpiSetColor(HPS hps, LONG color) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  ps->color = color;
  return 1;
}

BOOL GpiSetBackColor(HPS hps, LONG color) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  ps->backColor = color;
  return 1;
}

BOOL GpiQueryFontMetrics(HPS ps, LONG length, FONTMETRICS* metrics) {
  if (LiveSpace(ps) == nullptr || metrics == nullptr || length <= 0) return 0;
  const PmFont& font = QueryFontMetrics();
  FONTMETRICS m{};
  // m starts zeroed and the last byte is left out of the copy, so the name is always terminated.
  std::strncpy(m.szFacename, "System VIO", sizeof m.szFacename - 1);
  m.lAveCharWidth = font.cellWidth;
  m.lMaxAscender = font.cellHeight - font.descender;
  m.lMaxDescender = font.descender;
  m.lMaxBaselineExt = font.cellHeight;
  // Copies no more than the caller's length, so a shorter structure gets just the leading fields.
  std::memcpy(metrics, &m, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof m));
  return 1;
}

LONG GpiCharStringAt(HPS hps, const POINTL* start, LONG count, const char* text) {
  PmSpace* ps = LiveSpace(hps);
  PmWindow* client = LiveSpaceWindow(hps);
  if (client == nullptr || start == nullptr || text == nullptr || count < 0) return 0;
  const PmFont& font = QueryFontMetrics();
  const LONG cw = font.cellWidth, ch = font.cellHeight;
  const std::uint32_t fg = ColorToRgb(ps->color), bg = ColorToRgb(ps->backColor);
  const bool opaque = ps->backMix == BM_OVERPAINT;
  // start is on the baseline, with the descender below it. For y 50, descender 4 and cell height
  // 16 the cells span y 46..62; at client height 100 their top row is 38.
  RECTL cells{start->x, start->y - font.descender, start->x + count * cw, start->y - font.descender + ch};
  PmBox clipBox = BoxFromRect(client, IntersectRect(cells, ps->paint ? ps->clip : ClientRect(client)));
  // Text that is clipped away entirely, or has count 0, is a success with nothing to draw.
  if (clipBox.x1 <= clipBox.x0 || clipBox.y1 <= clipBox.y0) return 1;
  // The top row of the cells in surface coordinates.
  const LONG top = client->surface.height - cells.yTop;
  if (client->frame->visible) layer.backend->drawText(client, cells.xLeft, top, count, text, clipBox, fg, bg);
  if (HasPixels(client))
    DrawGlyphs(client->surface.pixels.data(), client->surface.width, client->surface.height, cells.xLeft, top, count,
               text, clipBox, fg, bg, opaque);
  return 1;
}

// Works on any pixel buffer, since PmHost also lends it to the display module. Drawing is limited
// to the clip, the text's cells and the buffer, so left or top may be negative.
void DrawGlyphs(std::uint32_t* pixels, LONG stride, LONG height, LONG left, LONG top, LONG count, const char* text,
                const PmBox& clip, std::uint32_t fg, std::uint32_t bg, bool opaque) {
  const PmFont& font = QueryFont();
  const LONG cw = font.cellWidth, ch = font.cellHeight;
  const LONG x0 = std::max<LONG>({clip.x0, left, 0}), x1 = std::min<LONG>({clip.x1, left + count * cw, stride});
  const LONG y0 = std::max<LONG>({clip.y0, top, 0}), y1 = std::min<LONG>({clip.y1, top + ch, height});
  for (LONG y = y0; y < y1; ++y) {
    const LONG glyphRow = y - top;
    std::uint32_t* row = &pixels[static_cast<std::size_t>(y) * stride];
    for (LONG x = x0; x < x1; ++x) {
      // With cw 16, scale 2 and left 10, x 31 is 21 pixels in: character 1, pixel 5 of its cell,
      // glyph bit 2.
      const LONG i = (x - left) / cw, bit = (x - left) % cw / font.scale;
      // The cast keeps characters above 127 from becoming negative indexes where char is signed.
      const std::uint8_t bits = font.glyphs[static_cast<unsigned char>(text[i])][glyphRow / font.scale];
      // The highest bit is the leftmost pixel, so bit 2 tests 0x20.
      if ((bits & (0x80u >> bit)) != 0)
        row[x] = fg;
      else if (opaque)
        row[x] = bg;
    }
  }
}
