// The X11 backend's drawing: colours for visuals of any channel size,
// fills, the caret's inversion, text as 1-bit images and copies for
// scrolling, collected through the deferred drawing and shown a moment
// later; pixels read back. Called through the
// backend table and by pm_x11.cpp and pm_x11_box.cpp.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/pm_x11_internal.h"

namespace {

// A channel of the visual: its mask, where it starts and how many bits it has.
struct ChannelShift {
  unsigned long mask;
  int shift, bits;
};
ChannelShift ShiftOf(unsigned long mask) {
  ChannelShift c{mask, 0, 0};
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  while (((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
  return c;
}

// An 8-bit channel value scaled to bits (rounded): exact both ways for 8 or
// more bits, the nearest representable value below 8.
unsigned long ScaleUp(unsigned v, int bits) {
  const unsigned long top = (1ul << bits) - 1;
  return (v * top + 127) / 255;
}

void FillNow(PmWindow* client, const PmBox& b, std::uint32_t rgb) {
  XSetForeground(x11.display, x11.gc, PixelOf(rgb));
  XFillRectangle(x11.display, client->frame->xWindow, x11.gc, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                 static_cast<unsigned>(b.y1 - b.y0));
}

void InvertNow(PmWindow* client, const PmBox& b) {
  XSetFunction(x11.display, x11.gc, GXinvert);
  XSetPlaneMask(x11.display, x11.gc, PixelOf(0xFFFFFF));
  XFillRectangle(x11.display, client->frame->xWindow, x11.gc, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                 static_cast<unsigned>(b.y1 - b.y0));
  XSetFunction(x11.display, x11.gc, GXcopy);
  XSetPlaneMask(x11.display, x11.gc, AllPlanes);
}

// One 1-bit image per text call, put with the text colour for set bits and
// the background colour for clear ones.
void TextNow(PmWindow* client, const DrawOp& op) {
  const PmBox& clip = op.box;
  const auto count = static_cast<LONG>(op.text.size());
  const PmFont& font = QueryFont();
  const LONG cw = font.cellWidth, ch = font.cellHeight;
  const LONG width = count * cw;
  // One spare byte column that is never put: Xlib hands a whole 1-bit image
  // put at its origin to the cursor library (loading it and reading the
  // resource files) in case it is a cursor; a part of an image is not.
  const LONG stride = (width + 7) / 8 + 1;
  std::vector<char> bits(static_cast<std::size_t>(stride * ch), 0);
  for (LONG i = 0; i < count; ++i) {
    const std::uint8_t* glyph = font.glyphs[static_cast<unsigned char>(op.text[static_cast<std::size_t>(i)])];
    for (LONG row = 0; row < ch; ++row) {
      char* line = &bits[static_cast<std::size_t>(row * stride)];
      if (cw == 8) {
        line[i] = static_cast<char>(glyph[row]);
        continue;
      }
      for (LONG bit = 0; bit < cw; ++bit) {
        if ((glyph[row / font.scale] & (0x80u >> (bit / font.scale))) == 0) continue;
        const LONG x = i * cw + bit;
        line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  XImage* image = XCreateImage(x11.display, x11.visual, 1, XYBitmap, 0, bits.data(), static_cast<unsigned>(stride * 8),
                               static_cast<unsigned>(ch), 8, static_cast<int>(stride));
  if (image == nullptr) return;
  image->byte_order = MSBFirst;
  image->bitmap_bit_order = MSBFirst;
  XSetForeground(x11.display, x11.gc, PixelOf(op.fg));
  XSetBackground(x11.display, x11.gc, PixelOf(op.bg));
  XPutImage(x11.display, client->frame->xWindow, x11.gc, image, clip.x0 - op.left, clip.y0 - op.top, clip.x0, clip.y0,
            static_cast<unsigned>(clip.x1 - clip.x0), static_cast<unsigned>(clip.y1 - clip.y0));
  image->data = nullptr;  // the bits are ours
  XDestroyImage(image);
}

// Copies pixels on the server now.
void CopyNow(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  Window w = client->frame->xWindow;
  XCopyArea(x11.display, w, w, x11.gc, from.x0, from.y0, static_cast<unsigned>(from.x1 - from.x0),
            static_cast<unsigned>(from.y1 - from.y0), from.x0 + dx, from.y0 + dy);
}

// Shows one collected operation on the server.
void DrawNow(PmWindow* client, const DrawOp& op) {
  switch (op.kind) {
    case DrawOp::Kind::fill: FillNow(client, op.box, op.fg); break;
    case DrawOp::Kind::invert: InvertNow(client, op.box); break;
    case DrawOp::Kind::text: TextNow(client, op); break;
  }
}

// Whether drawing for client can reach its X window.
bool Reachable(const PmWindow* client) { return X11Active() && client->alive && client->frame->xWindow != 0; }

void CopyIfDrawable(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  if (Reachable(client)) CopyNow(client, from, dx, dy);
}

void DrawIfDrawable(PmWindow* client, const DrawOp& op) {
  if (Reachable(client)) DrawNow(client, op);
}

constexpr DrawSink kServer = {CopyIfDrawable, DrawIfDrawable};

void Record(PmWindow* client, DrawOp op) {
  if (!X11Active() || client->frame->xWindow == 0) return;
  DeferDraw(&x11.drawing, client, std::move(op));
}

}  // namespace

unsigned long PixelOf(std::uint32_t rgb) {
  auto put = [](ChannelShift c, unsigned v) { return (ScaleUp(v, c.bits) << c.shift) & c.mask; };
  return put(ShiftOf(x11.visual->red_mask), rgb >> 16 & 0xFF) | put(ShiftOf(x11.visual->green_mask), rgb >> 8 & 0xFF) |
         put(ShiftOf(x11.visual->blue_mask), rgb & 0xFF);
}

std::uint32_t RgbOf(unsigned long pixel) {
  auto get = [](ChannelShift c, unsigned long p) -> std::uint32_t {
    if (c.bits == 0) return 0;
    const unsigned long v = (p & c.mask) >> c.shift, top = (1ul << c.bits) - 1;
    return static_cast<std::uint32_t>((v * 255 + top / 2) / top);
  };
  return get(ShiftOf(x11.visual->red_mask), pixel) << 16 | get(ShiftOf(x11.visual->green_mask), pixel) << 8 |
         get(ShiftOf(x11.visual->blue_mask), pixel);
}

// Puts width x height pixels (rows of stride) at (x, y) of window.
void PutPixels(Drawable target, LONG x, LONG y, LONG width, LONG height, const std::uint32_t* pixels, LONG stride) {
  if (width <= 0 || height <= 0) return;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * height);
  XImage* image = XCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(buffer.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, static_cast<int>(width * 4));
  if (image == nullptr) return;
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && x11.visual->red_mask == 0xFF0000 &&
                      x11.visual->green_mask == 0x00FF00 && x11.visual->blue_mask == 0x0000FF;
  for (LONG row = 0; row < height; ++row) {
    const std::uint32_t* src = pixels + static_cast<std::size_t>(row) * stride;
    if (direct) {
      std::memcpy(&buffer[static_cast<std::size_t>(row) * width], src, sizeof(std::uint32_t) * width);
    } else {
      for (LONG col = 0; col < width; ++col) XPutPixel(image, col, row, PixelOf(src[col]));
    }
  }
  XPutImage(x11.display, target, x11.gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;  // the buffer is ours
  XDestroyImage(image);
}

void X11ShowDrawing(bool force) {
  // A forced showing comes before a wait, a box or the end: what the user
  // did meanwhile must be read then.
  if (force) x11.readDue = true;
  if ((ShowDeferred(&x11.drawing, kServer, NowMs(), force) || force) && X11Active()) {
    XFlush(x11.display);
    CheckConnection();  // a display found gone becomes WM_QUIT now
  }
}

void X11FillBox(PmWindow* client, const PmBox& b, std::uint32_t rgb) {
  DrawOp op;
  op.kind = DrawOp::Kind::fill;
  op.box = b;
  op.fg = rgb;
  Record(client, std::move(op));
  NoteFill(client, b, X11InvertBox);
}

void X11InvertBox(PmWindow* client, const PmBox& b) {
  DrawOp op;
  op.kind = DrawOp::Kind::invert;
  op.box = b;
  Record(client, std::move(op));
}

void X11DrawText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
                 std::uint32_t fg, std::uint32_t bg) {
  if (count <= 0) return;
  DrawOp op;
  op.kind = DrawOp::Kind::text;
  op.box = clip;
  op.left = left;
  op.top = top;
  op.fg = fg;
  op.bg = bg;
  op.text.assign(text, static_cast<std::size_t>(count));
  Record(client, std::move(op));
  NoteText(client, left, top, count, text, clip, X11InvertBox);
}

void X11CopyBox(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  if (!X11Active() || client->frame->xWindow == 0) return;
  NoteCopy(client, from, dx, dy);
  DeferCopy(&x11.drawing, kServer, client, from, dx, dy);
}

bool X11ReadArea(PmWindow* client, const PmBox& b, std::uint32_t* out) {
  if (!X11Active() || client->frame->xWindow == 0) return false;
  X11ShowDrawing(true);
  XSync(x11.display, False);
  if (!CheckConnection()) return false;
  XImage* image = XGetImage(x11.display, client->frame->xWindow, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                            static_cast<unsigned>(b.y1 - b.y0), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  for (LONG y = 0; y < b.y1 - b.y0; ++y)
    for (LONG x = 0; x < b.x1 - b.x0; ++x)
      out[static_cast<std::size_t>(y) * (b.x1 - b.x0) + x] = RgbOf(XGetPixel(image, x, y));
  XDestroyImage(image);
  return true;
}

