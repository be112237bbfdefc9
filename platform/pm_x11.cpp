// The X11 backend, through plain Xlib: one top-level X window per frame
// (the client fills it, the window manager draws the decorations), drawing
// done by the server (text as 1-bit images, fills, copies for scrolling),
// collected and shown a moment later; X events turned into PM messages, the
// bell, the core-font fallback and the modal message box. A lost connection
// turns into WM_QUIT and the layer goes on headless.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pm_internal.h"
#include "resources/icon.h"

namespace {

// Keeps one X connection and turns window records into X windows, drawing calls into server
// requests and X events into calls on the common part. Drawing is queued per client and reaches
// the server later through X11ShowDrawing, so code that reads or copies window pixels has to send
// the queue first. Xlib's error callbacks merely raise a flag; CheckConnection, called after
// requests, acts on it, after which the entry points find no display and do nothing. X11Open must
// succeed before the rest has an effect, and X11Close returns the shared state to its start so
// that it can be opened again. The message box runs its own modal loop on the same event path, and
// the table at the end hands these functions to the common part.
Display* display = nullptr;
Display* lostDisplay = nullptr;  // a connection that died, freed at the layer's reset
// Raised inside Xlib's callbacks, where no further Xlib call may be made; the consequences are
// left to CheckConnection.
bool connectionLost = false;
// Keeps HandleConnectionLost from being called twice for the same lost connection.
bool lossReported = false;
int screen = 0;
Visual* visual = nullptr;
int depth = 0;
// Shared by the window drawing and PutPixels. Its function and plane mask must be back at GXcopy
// and AllPlanes after each use, because fills, text and copies rely on them without setting them.
GC gc = nullptr;

// Filled by X11Open. Atom values belong to one server, so they are interned again for each new
// connection.
Atom atomProtocols, atomDeleteWindow, atomNetWmName, atomUtf8, atomNetWmIcon, atomNetWmState,
    atomNetWmStateAbove, atomMotifHints, atomWindowType, atomWindowTypeDialog, atomNetWmPid;

// The message box being shown, if any.
struct MessageBoxState {
  // Nonzero while a box is up: ProcessEvent uses it to route events here, and X11MessageBox uses
  // it to refuse a second box.
  Window window = 0;
  // Ends the modal loop; set by the box's own events or by a WM_QUIT that arrives while the box is
  // up.
  bool done = false;
  LONG width = 0, height = 0;
  // The OK button in box coordinates, with exclusive ends; drawn once and later used for the mouse
  // hit test.
  PmBox button{};
  // The whole box, drawn in advance as 0x00RRGGBB, so that an exposure needs just another DrawBox.
  std::vector<std::uint32_t> pixels;
  // Limits the focus request to the first MapNotify, so that mapping the box again does not pull
  // the focus back.
  bool focusTaken = false;
  bool systemModal = false;
};
// Just one box exists at a time, so its state is a single record that is reset to {} when the box
// goes.
MessageBoxState box;

// Protocol errors (a window gone a moment early, say) are not fatal here:
// the request simply had no effect.
int OnXError(Display*, XErrorEvent*) { return 0; }

int OnIoError(Display*) {
  // Runs in the middle of an Xlib call, so it leaves display alone; the interrupted caller notices
  // the flag at its next CheckConnection.
  connectionLost = true;
  return 0;
}

// libX11 would end the process after an I/O error; returning here keeps it
// alive, and the connection is not used again.
void OnIoErrorExit(Display*, void*) { connectionLost = true; }

// Tests the connection without reporting a loss. Use CheckConnection where a loss should also
// become WM_QUIT.
bool X11Active() { return display != nullptr && !connectionLost; }

// Reports a lost connection once: WM_QUIT, and the layer runs headless.
bool CheckConnection() {
  if (display == nullptr) return false;
  if (!connectionLost) return true;
  if (!lossReported) {
    // The flag and the null display are set before the call out, so that a nested CheckConnection
    // finds nothing more to report.
    lossReported = true;
    lostDisplay = display;  // no more requests on it; only its memory is freed later
    display = nullptr;
    HandleConnectionLost();
  }
  return false;
}

// Converts 0x00RRGGBB pixels to the visual's pixel values.
struct ChannelShift {
  // For the mask 0xF800 the shift is 11 and bits is 5; a zero mask gives 0 for both.
  unsigned long mask;
  int shift, bits;
};
ChannelShift ShiftOf(unsigned long mask) {
  ChannelShift c{mask, 0, 0};
  // Without this return the search for the lowest set bit would never find one and would shift
  // past the width of the type.
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  while (((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
  return c;
}
// An 8-bit channel value scaled to bits (rounded), and back: exact both ways
// for 8 or more bits, the nearest representable value below 8.
unsigned long ScaleUp(unsigned v, int bits) {
  // With 5 bits top is 31, so 128 becomes (128 * 31 + 127) / 255 = 16. RgbOf turns that 16 back
  // into 132, the nearest value it can give.
  const unsigned long top = (1ul << bits) - 1;
  return (v * top + 127) / 255;
}
// Looks up the masks on each call, so it works for whatever channel order and width the visual
// has. It needs visual to be set, that is, an open display.
unsigned long PixelOf(std::uint32_t rgb) {
  auto put = [](ChannelShift c, unsigned v) { return (ScaleUp(v, c.bits) << c.shift) & c.mask; };
  return put(ShiftOf(visual->red_mask), rgb >> 16 & 0xFF) | put(ShiftOf(visual->green_mask), rgb >> 8 & 0xFF) |
         put(ShiftOf(visual->blue_mask), rgb & 0xFF);
}
std::uint32_t RgbOf(unsigned long pixel) {
  auto get = [](ChannelShift c, unsigned long p) -> std::uint32_t {
    // A channel without bits would make top 0 and the division below fail.
    if (c.bits == 0) return 0;
    const unsigned long v = (p & c.mask) >> c.shift, top = (1ul << c.bits) - 1;
    return static_cast<std::uint32_t>((v * 255 + top / 2) / top);
  };
  return get(ShiftOf(visual->red_mask), pixel) << 16 | get(ShiftOf(visual->green_mask), pixel) << 8 |
         get(ShiftOf(visual->blue_mask), pixel);
}

// Puts width x height pixels (rows of stride) at (x, y) of window.
void PutPixels(Window window, LONG x, LONG y, LONG width, LONG height, const std::uint32_t* pixels, LONG stride) {
  // Also keeps buffer from being empty, as its first element is addressed below. stride counts
  // pixels, not bytes, and may exceed width.
  if (width <= 0 || height <= 0) return;
  // Four bytes for each pixel are enough for ZPixmap formats of up to 32 bits, and match the bytes
  // per line given to XCreateImage.
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * height);
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(buffer.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, static_cast<int>(width * 4));
  if (image == nullptr) return;
  // When the image's layout equals 0x00RRGGBB in little-endian order, whole rows can be copied;
  // otherwise XPutPixel places each converted pixel in the server's format.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && visual->red_mask == 0xFF0000 &&
                      visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
  for (LONG row = 0; row < height; ++row) {
    const std::uint32_t* src = pixels + static_cast<std::size_t>(row) * stride;
    if (direct) {
      std::memcpy(&buffer[static_cast<std::size_t>(row) * width], src, sizeof(std::uint32_t) * width);
    } else {
      for (LONG col = 0; col < width; ++col) XPutPixel(image, col, row, PixelOf(src[col]));
    }
  }
  XPutImage(display, window, gc, image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // XDestroyImage frees the image's data along with the image, which must not happen to memory
  // owned by the vector.
  image->data = nullptr;  // the buffer is ours
  XDestroyImage(image);
}

// Returns null for an id that belongs to no live frame. Events can still be queued for a window
// after X11DestroyFrame has cleared its id, and this is how they are dropped.
PmWindow* FrameOf(Window window) {
  for (PmWindow* f : layer.liveFrames)
    if (f->xWindow == window) return f;
  return nullptr;
}

// Latin-1 codes are the first 256 Unicode code points, so two bytes are always enough: 0xE9
// becomes 0xC3 0xA9.
std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Sets the title twice: WM_NAME for window managers that know only the old property, and
// _NET_WM_NAME in UTF-8 for the newer ones.
void SetTitle(Window window, const std::string& title) {
  XStoreName(display, window, title.c_str());  // STRING is Latin-1, as the program's bytes
  std::string utf8 = Utf8FromLatin1(title);
  XChangeProperty(display, window, atomNetWmName, atomUtf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
}

void SetClassAndProtocols(Window window) {
  XClassHint hint;
  char name[] = "trevox";
  hint.res_name = name;
  hint.res_class = name;
  XSetClassHint(display, window, &hint);
  // With this protocol set, the window manager's close button sends a ClientMessage instead of
  // cutting the connection.
  XSetWMProtocols(display, window, &atomDeleteWindow, 1);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the pid must
  // not be passed as an int.
  long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, atomNetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

// Sets the program icon as _NET_WM_ICON and as the WM_HINTS icon pixmap
// (older window managers read only that); returns the pixmap to free later.
Pixmap SetIcon(Window window, XWMHints* hints) {
  // _NET_WM_ICON: width, height, then ARGB pixels, each a long (format 32).
  std::vector<long> data;
  // The same pixels without alpha, for the pixmap; transparent ones become black there.
  std::vector<std::uint32_t> rgb;
  data.push_back(kIconWidth);
  data.push_back(kIconHeight);
  for (int y = 0; y < kIconHeight; ++y)
    for (int x = 0; x < kIconWidth; ++x) {
      // A key that the palette does not list stays 0, which is fully transparent. If a key is
      // listed twice, the later entry wins.
      unsigned int argb = 0;
      for (const IconColor& c : kIconPalette)
        if (c.key == kIconPixels[y][x]) argb = c.argb;
      data.push_back(static_cast<long>(argb));
      rgb.push_back(argb & 0xFFFFFF);
    }
  XChangeProperty(display, window, atomNetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  Pixmap pixmap = XCreatePixmap(display, window, kIconWidth, kIconHeight, static_cast<unsigned>(depth));
  PutPixels(pixmap, 0, 0, kIconWidth, kIconHeight, rgb.data(), kIconWidth);
  // This changes just the caller's structure; the caller still has to send it with XSetWMHints.
  if (hints != nullptr) {
    hints->flags |= IconPixmapHint;
    hints->icon_pixmap = pixmap;
  }
  return pixmap;
}

// Rebuilds the complete hint set from the frame, because XSetWMNormalHints replaces the property
// as a whole. The frame's X window must exist.
void SetSizeHints(PmWindow* frame) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = PPosition | USPosition | PMinSize;
  hints->x = frame->x;
  hints->y = 0;
  hints->min_width = 1;
  hints->min_height = 1;
  // A maximum is announced only when both limits are positive, so zero in either one means no
  // limit.
  if (frame->maxTrackX > 0 && frame->maxTrackY > 0) {
    hints->flags |= PMaxSize;
    hints->max_width = frame->maxTrackX;
    hints->max_height = frame->maxTrackY;
  }
  XSetWMNormalHints(display, frame->xWindow, hints);
  XFree(hints);
}

// The X y of a frame's top edge from its PM position (origin lower left).
int TopOf(const PmWindow* frame) {
  // On a screen 768 high, a frame with y = 100 and cy = 400 has its top at 268. ConfigureNotify
  // reverses this: 768 - 268 - 400 = 100. Since cy takes part, the height must be up to date
  // before a move.
  return DisplayHeight(display, screen) - static_cast<int>(frame->y + frame->cy);
}

// Mod1 is taken as Alt, which is the usual X keyboard mapping; Caps Lock, Num Lock and the other
// modifiers are ignored.
USHORT ModifiersOf(unsigned int state) {
  USHORT m = 0;
  if ((state & ShiftMask) != 0) m |= KC_SHIFT;
  if ((state & ControlMask) != 0) m |= KC_CTRL;
  if ((state & Mod1Mask) != 0) m |= KC_ALT;
  return m;
}

// Tries the named keys first, then Latin-1 characters, then keypad digits, and drops the rest,
// such as a modifier pressed alone.
void TranslateKeyEvent(PmWindow* client, XKeyEvent* event, bool release) {
  char text[8];
  KeySym keysym = NoSymbol;
  // Called for the keysym it picks, which takes Shift and Num Lock into account; the characters
  // written to text are not used.
  XLookupString(event, text, sizeof text, &keysym, nullptr);
  struct KeyMap {
    KeySym keysym;
    PmKeyName name;
  };
  // Keypad keys arrive as XK_KP_Home and the like with Num Lock off, and as digits with it on.
  // Shift+Tab commonly arrives as XK_ISO_Left_Tab, so it is mapped to tab, with Shift still in the
  // modifiers.
  static constexpr KeyMap keys[] = {
      {XK_Left, PmKeyName::left},         {XK_KP_Left, PmKeyName::left},
      {XK_Right, PmKeyName::right},       {XK_KP_Right, PmKeyName::right},
      {XK_Up, PmKeyName::up},             {XK_KP_Up, PmKeyName::up},
      {XK_Down, PmKeyName::down},         {XK_KP_Down, PmKeyName::down},
      {XK_Home, PmKeyName::home},         {XK_KP_Home, PmKeyName::home},
      {XK_End, PmKeyName::end},           {XK_KP_End, PmKeyName::end},
      {XK_Page_Up, PmKeyName::pageUp},    {XK_KP_Page_Up, PmKeyName::pageUp},
      {XK_Page_Down, PmKeyName::pageDown}, {XK_KP_Page_Down, PmKeyName::pageDown},
      {XK_Pause, PmKeyName::pause},       {XK_Break, PmKeyName::breakKey},
      {XK_Return, PmKeyName::enter},      {XK_KP_Enter, PmKeyName::keypadEnter},
      {XK_Escape, PmKeyName::escape},     {XK_BackSpace, PmKeyName::backspace},
      {XK_Tab, PmKeyName::tab},           {XK_ISO_Left_Tab, PmKeyName::tab},
      {XK_Insert, PmKeyName::insert},     {XK_KP_Insert, PmKeyName::insert},
      {XK_Delete, PmKeyName::del},        {XK_KP_Delete, PmKeyName::del},
      {XK_space, PmKeyName::space},
  };
  USHORT modifiers = ModifiersOf(event->state);
  // The table goes before the character range below, as XK_space lies in both and has to be
  // reported by name.
  for (const KeyMap& k : keys)
    if (k.keysym == keysym) {
      HandleKey(client, 0, k.name, modifiers, release);
      return;
    }
  // Latin-1 keysyms are the Latin-1 codes; with Ctrl held the letter itself
  // is reported (as PM does), not the control character.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    HandleKey(client, static_cast<unsigned char>(keysym), PmKeyName::none, modifiers, release);
    return;
  }
  // The keypad digit keysyms are consecutive, so XK_KP_7 gives '0' + 7, the character '7'.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    HandleKey(client, static_cast<unsigned char>('0' + (keysym - XK_KP_0)), PmKeyName::none, modifiers, release);
  }
}

void DrawBox();
void ProcessBoxEvent(XEvent* event);

void ProcessEvent(XEvent* event) {
  // The box belongs to no frame, so it has to be recognised before FrameOf, which would drop its
  // events.
  if (box.window != 0 && event->xany.window == box.window) {
    ProcessBoxEvent(event);
    return;
  }
  PmWindow* frame = FrameOf(event->xany.window);
  if (frame == nullptr) return;
  PmWindow* client = frame->client;
  switch (event->type) {
    case Expose:
    case GraphicsExpose: {
      if (client == nullptr) break;
      // GraphicsExpose comes from XCopyArea when part of the source was covered and could not be
      // copied. It carries the same rectangle in another event structure.
      const bool expose = event->type == Expose;
      int x = expose ? event->xexpose.x : event->xgraphicsexpose.x;
      int y = expose ? event->xexpose.y : event->xgraphicsexpose.y;
      int w = expose ? event->xexpose.width : event->xgraphicsexpose.width;
      int h = expose ? event->xexpose.height : event->xgraphicsexpose.height;
      // The server keeps no pixels of ours: the program repaints.
      HandleExpose(client, BoxFromRect(client, RectFromBox(client, {x, y, x + w, y + h})));
      break;
    }
    case ConfigureNotify: {
      // Both are filled by HandleFrameConfigure with the size the frame really takes; if it
      // differs from the reported one, the X window is resized to match.
      LONG takenCx, takenCy;
      const LONG sy = DisplayHeight(display, screen);
      const XConfigureEvent& c = event->xconfigure;
      // Real (not synthetic) events from a reparenting window manager carry
      // coordinates relative to its frame; only the size is taken from them.
      bool moved = c.send_event != 0;
      HandleFrameConfigure(frame, c.x, sy - c.y - c.height, c.width, c.height, moved, &takenCx, &takenCy);
      // The frame is tested again after the call, so that no request goes out for a window that
      // has been destroyed in the meantime.
      if (frame->alive && frame->xWindow != 0 && (takenCx != c.width || takenCy != c.height))
        XResizeWindow(display, frame->xWindow, static_cast<unsigned>(takenCx), static_cast<unsigned>(takenCy));
      break;
    }
    case FocusIn:
    case FocusOut:
      // NotifyPointer reports focus that merely follows the mouse pointer, and NotifyInferior a
      // move between a window and its children; neither changes which client has the keyboard.
      if (client != nullptr && event->xfocus.detail != NotifyPointer && event->xfocus.detail != NotifyInferior)
        HandleFocus(client, event->type == FocusIn);
      break;
    case KeyPress:
    case KeyRelease:
      if (client != nullptr) TranslateKeyEvent(client, &event->xkey, event->type == KeyRelease);
      break;
    case ClientMessage:
      // message_type must be compared too, since data.l[0] means something else in other client
      // messages.
      if (event->xclient.message_type == atomProtocols &&
          static_cast<Atom>(event->xclient.data.l[0]) == atomDeleteWindow)
        HandleCloseRequest(frame);
      break;
    case DestroyNotify:
      // Our own destruction clears xWindow first; this is someone else's.
      HandleConnectionLost();
      break;
    default:
      break;
  }
}

// --- the message box ---

void FillSurface(std::vector<std::uint32_t>& px, LONG stride, const PmBox& b, std::uint32_t rgb) {
  // Does not clip: the box must lie within the pixels, with exclusive ends at x1 and y1.
  for (LONG y = b.y0; y < b.y1; ++y)
    for (LONG x = b.x0; x < b.x1; ++x) px[static_cast<std::size_t>(y) * stride + x] = rgb;
}

// Paints just the set bits of each glyph, so what lies behind the text remains. Pixels outside the
// image are skipped.
void TextAt(std::vector<std::uint32_t>& px, LONG stride, LONG x, LONG y, const std::string& text, std::uint32_t fg) {
  const PmFont& font = QueryFont();
  for (std::size_t i = 0; i < text.size(); ++i)
    for (LONG row = 0; row < font.cellHeight; ++row)
      for (LONG col = 0; col < font.cellWidth; ++col)
        if ((font.glyphs[static_cast<unsigned char>(text[i])][row] & (0x80u >> col)) != 0) {
          LONG px0 = x + static_cast<LONG>(i) * font.cellWidth + col, py0 = y + row;
          // The test against stride matters by itself: a pixel beyond the right edge would
          // otherwise land at the start of the next row.
          if (px0 >= 0 && px0 < stride && py0 >= 0 && static_cast<std::size_t>(py0) * stride < px.size())
            px[static_cast<std::size_t>(py0) * stride + px0] = fg;
        }
}

// Draws the icon of a style into a 32 x 32 square at (x, y): a yellow
// triangle with "!" for a warning, a blue disc with "i" for information.
void DrawBoxIcon(std::vector<std::uint32_t>& px, LONG stride, LONG x, LONG y, ULONG style) {
  // A style without icon bits draws nothing. Otherwise the whole 32 x 32 square must lie within
  // the pixels, as nothing is clipped here.
  ULONG icon = style & MB_ICONMASK;
  if (icon == 0) return;
  for (LONG row = 0; row < 32; ++row)
    for (LONG col = 0; col < 32; ++col) {
      std::uint32_t* p = &px[static_cast<std::size_t>(y + row) * stride + x + col];
      if (icon == MB_ICONEXCLAMATION || icon == MB_ICONHAND) {
        // In row 10 half is 6, so columns 11 to 21 are painted: 11 and 21 in black as the outline,
        // those between in yellow. Row 31 is black throughout and closes the triangle.
        LONG half = row / 2 + 1;  // a triangle widening downwards from the apex
        if (std::abs(col - 16) < half) *p = row == 31 || std::abs(col - 16) >= half - 1 ? 0x000000 : 0xFFFF00;
      } else {
        LONG dx = col - 16, dy = row - 16;
        // The disc has radius 15 (225 is 15 squared), and its outline starts at radius 14 (196).
        if (dx * dx + dy * dy <= 225) *p = dx * dx + dy * dy >= 196 ? 0x000000 : 0x0000FF;
      }
    }
  if (icon == MB_ICONEXCLAMATION || icon == MB_ICONHAND)
    TextAt(px, stride, x + 12, y + 13, "!", 0x000000);
  else
    TextAt(px, stride, x + 12, y + 8, icon == MB_ICONQUESTION ? "?" : "i", 0xFFFFFF);
}

// Takes CR, LF and CR LF each as one line end. The result has at least one line: empty text gives
// one empty line, and a final line end adds an empty last line. text must not be null.
std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') {
      lines.emplace_back();
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
      if (p[1] == '\n') ++p;
    } else if (*p == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += *p;
    }
  }
  return lines;
}

void DrawBox() {
  // Puts the whole box again, whichever part was exposed.
  if (box.window != 0) PutPixels(box.window, 0, 0, box.width, box.height, box.pixels.data(), box.width);
}

void ProcessBoxEvent(XEvent* event) {
  switch (event->type) {
    case Expose:
      DrawBox();
      break;
    case MapNotify:
      // Waits for MapNotify because the server rejects XSetInputFocus for a window that is not yet
      // viewable.
      if (box.systemModal && !box.focusTaken) {
        XSetInputFocus(display, box.window, RevertToParent, CurrentTime);
        box.focusTaken = true;
      }
      break;
    case KeyPress: {
      // Index 0 asks for the unshifted keysym, so a held Shift makes no difference.
      KeySym keysym = XLookupKeysym(&event->xkey, 0);
      if (keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_space || keysym == XK_Escape) box.done = true;
      break;
    }
    case ButtonRelease: {
      const XButtonEvent& b = event->xbutton;
      // Just the place of the release counts; where the button was pressed is not checked. The
      // right and lower edges are exclusive, as in the drawing.
      if (b.button == Button1 && b.x >= box.button.x0 && b.x < box.button.x1 && b.y >= box.button.y0 &&
          b.y < box.button.y1)
        box.done = true;
      break;
    }
    // Closing the box through the window manager ends it like OK.
    case ClientMessage:
      if (event->xclient.message_type == atomProtocols &&
          static_cast<Atom>(event->xclient.data.l[0]) == atomDeleteWindow)
        box.done = true;
      break;
    default:
      break;
  }
}

}  // namespace

void X11Close();

bool X11Open() {
  // Opening twice is harmless: the existing connection is kept.
  if (display != nullptr) return true;
  // Both handlers are global to Xlib and are set before connecting, so that they already cover the
  // requests made while opening.
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIoError);
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // This handler belongs to one display, so it can be set only once the display exists.
  XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
  connectionLost = false;
  lossReported = false;
  screen = DefaultScreen(display);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  // A graphics context works for drawables of the same screen and depth as the one it was made
  // for: the frames' windows and the icon pixmap, but not the 1-bit pixmap in X11LoadCoreFont.
  gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
  // Makes XCopyArea report areas it could not copy; ProcessEvent has them repainted.
  XSetGraphicsExposures(display, gc, True);
  struct NamedAtom {
    Atom* atom;
    const char* name;
  };
  const NamedAtom atoms[] = {
      {&atomProtocols, "WM_PROTOCOLS"},
      {&atomDeleteWindow, "WM_DELETE_WINDOW"},
      {&atomNetWmName, "_NET_WM_NAME"},
      {&atomUtf8, "UTF8_STRING"},
      {&atomNetWmIcon, "_NET_WM_ICON"},
      {&atomNetWmState, "_NET_WM_STATE"},
      {&atomNetWmStateAbove, "_NET_WM_STATE_ABOVE"},
      {&atomMotifHints, "_MOTIF_WM_HINTS"},
      {&atomWindowType, "_NET_WM_WINDOW_TYPE"},
      {&atomWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&atomNetWmPid, "_NET_WM_PID"},
  };
  // False creates atoms the server does not know yet, so that the properties can be set even when
  // no window manager has used them.
  for (const NamedAtom& a : atoms) *a.atom = XInternAtom(display, a.name, False);
  // Plays a tone by changing the server-wide bell settings, ringing, and putting the old settings
  // back. The server handles requests in order, so the restore cannot overtake the bell. The
  // result tells whether the connection lived through it.
  SetBeepSink([](std::uint32_t frequency, std::uint32_t duration) {
    if (!CheckConnection()) return false;
    XKeyboardState saved;
    XGetKeyboardControl(display, &saved);
    XKeyboardControl bell;
    bell.bell_pitch = static_cast<int>(frequency);
    bell.bell_duration = static_cast<int>(duration);
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &bell);
    XBell(display, 0);
    XKeyboardControl restore;
    restore.bell_pitch = static_cast<int>(saved.bell_pitch);
    restore.bell_duration = static_cast<int>(saved.bell_duration);
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &restore);
    XFlush(display);
    // duration is in milliseconds: 1500 gives 1 second and 500000000 nanoseconds. The call lasts
    // as long as the tone.
    timespec pause{static_cast<time_t>(duration / 1000), static_cast<long>(duration % 1000) * 1000000L};
    // On a signal nanosleep stores the time left in pause, so the loop sleeps just the remainder.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return CheckConnection();
  });
  if (CheckConnection()) return true;
  X11Close();  // lost at once: the layer runs headless, nothing is left open
  return false;
}


namespace {
void ForgetAllDrawing();
}  // namespace

void X11ForgetDrawing(PmWindow* client);

void X11Close() {
  // Removed first, because the sink uses display.
  SetBeepSink(nullptr);
  ForgetAllDrawing();
  if (display != nullptr && !connectionLost) {
    // The graphics context goes before its display, since XFreeGC needs the connection's
    // structures.
    if (gc != nullptr) XFreeGC(display, gc);
    XCloseDisplay(display);
  } else if (Display* dead = lostDisplay != nullptr ? lostDisplay : display; dead != nullptr) {
    // Xlib sends nothing on a connection marked dead; closing frees its memory.
    if (gc != nullptr) XFreeGC(dead, gc);
    XCloseDisplay(dead);
  }
  display = nullptr;
  lostDisplay = nullptr;
  gc = nullptr;
  connectionLost = false;
  lossReported = false;
  box = {};
}

void X11ScreenSize(LONG* cx, LONG* cy) {
  // Leaves the results untouched without a display, so callers should fill in defaults first, as
  // X11MessageBox does.
  if (!X11Active()) return;
  *cx = DisplayWidth(display, screen);
  *cy = DisplayHeight(display, screen);
}

// Creates the window unmapped and 1 x 1, as X allows no empty window. X11PlaceFrame and
// X11ShowFrame later give it its place and show it.
void X11CreateFrame(PmWindow* frame) {
  if (!X11Active()) return;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;  // the surface is put on every exposure
  // Keeps the existing pixels at the top left when the window is resized, instead of discarding
  // them.
  attrs.bit_gravity = NorthWestGravity;
  // StructureNotifyMask brings the ConfigureNotify and DestroyNotify events that ProcessEvent
  // handles.
  attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  frame->xWindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask, &attrs);
  SetTitle(frame->xWindow, frame->title);
  SetClassAndProtocols(frame->xWindow);
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    // Must come before XSetWMHints, as SetIcon adds the pixmap to hints. The frame keeps the
    // pixmap until X11DestroyFrame frees it.
    if ((frame->frameFlags & FCF_ICON) != 0) frame->xIconPixmap = SetIcon(frame->xWindow, hints);
    XSetWMHints(display, frame->xWindow, hints);
    XFree(hints);
  }
  SetSizeHints(frame);
  CheckConnection();
}

void X11DestroyFrame(PmWindow* frame) {
  if (frame->xWindow == 0) return;
  // The queue holds plain client pointers, so the client's entry must go before the client does.
  if (frame->client != nullptr) X11ForgetDrawing(frame->client);
  Window w = frame->xWindow;
  // Cleared before the window is destroyed, so that FrameOf no longer finds the frame when our own
  // DestroyNotify arrives; ProcessEvent would take it for a lost connection.
  frame->xWindow = 0;
  if (!X11Active()) return;
  XDestroyWindow(display, w);
  if (frame->xIconPixmap != 0) XFreePixmap(display, frame->xIconPixmap);
  frame->xIconPixmap = 0;
  XFlush(display);
  CheckConnection();
}

void X11PlaceFrame(PmWindow* frame, bool move, bool size) {
  if (!X11Active() || frame->xWindow == 0) return;
  // The hints go first, so that the window manager knows the current limits when it judges the new
  // size.
  SetSizeHints(frame);
  if (move && size)
    XMoveResizeWindow(display, frame->xWindow, frame->x, TopOf(frame), static_cast<unsigned>(frame->cx),
                      static_cast<unsigned>(frame->cy));
  else if (move)
    XMoveWindow(display, frame->xWindow, frame->x, TopOf(frame));
  else if (size)
    XResizeWindow(display, frame->xWindow, static_cast<unsigned>(frame->cx), static_cast<unsigned>(frame->cy));
  CheckConnection();
}

void X11ShowFrame(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  if (frame->visible)
    XMapRaised(display, frame->xWindow);
  else
    XUnmapWindow(display, frame->xWindow);
  XFlush(display);
  CheckConnection();
}

void X11SetCloseEnabled(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  if (frame->closeEnabled) {
    // Without the property the window manager falls back to its default functions, Close included.
    XDeleteProperty(display, frame->xWindow, atomMotifHints);
  } else {
    // Motif hints: all functions but Close (with MWM_FUNC_ALL set, the other
    // function bits name exceptions).
    constexpr long kMwmHintsFunctions = 1, kMwmFuncAll = 1, kMwmFuncClose = 32;
    // The five fields are flags, functions, decorations, input mode and status. Only the functions
    // are marked valid, so the decorations stay as they are.
    long hints[5] = {kMwmHintsFunctions, kMwmFuncAll | kMwmFuncClose, 0, 0, 0};
    XChangeProperty(display, frame->xWindow, atomMotifHints, atomMotifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
  }
  CheckConnection();
}

// Announces the limits to the window manager but does not resize the window.
void X11SetMaxSize(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  SetSizeHints(frame);
  CheckConnection();
}

namespace {

// Drawing is collected and shown at most every kShowPeriodMs, and whenever
// somebody may look (before input waits, pixel reads and message boxes).
// A whole-client vertical scroll only moves what was collected, so a burst
// of output costs the server one copy per period instead of one per line.
constexpr std::int64_t kShowPeriodMs = 20;

// One collected drawing step, in surface coordinates. It owns a copy of its text, as the caller's
// buffer may be gone when the step is shown.
struct DrawOp {
  enum class Kind { fill, invert, text } kind = Kind::fill;
  PmBox box{};             // fill, invert: the pixels; text: the clip
  LONG left = 0, top = 0;  // text: where its cells start
  std::uint32_t fg = 0, bg = 0;
  std::string text;
};

// The steps in ops are placed as they should look after shift has been applied, so the copy has to
// come before them.
struct PendingDraw {
  PmWindow* client = nullptr;
  LONG shift = 0;  // rows the shown pixels still have to move (down is positive)
  std::vector<DrawOp> ops;
};

// At most one entry per client. A new entry can move the others in memory, so a reference from
// PendingFor must not be kept across another PendingFor call.
std::vector<PendingDraw> pending;
std::int64_t lastShownMs = 0;

void ForgetAllDrawing() { pending.clear(); }

// Adds an empty entry when the client has none.
PendingDraw& PendingFor(PmWindow* client) {
  for (PendingDraw& p : pending)
    if (p.client == client) return p;
  pending.push_back({client, 0, {}});
  return pending.back();
}

void FillNow(PmWindow* client, const PmBox& b, std::uint32_t rgb) {
  XSetForeground(display, gc, PixelOf(rgb));
  XFillRectangle(display, client->frame->xWindow, gc, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                 static_cast<unsigned>(b.y1 - b.y0));
}

void InvertNow(PmWindow* client, const PmBox& b) {
  XSetFunction(display, gc, GXinvert);
  // Limits the inversion to the colour bits, so 0x808080 becomes 0x7F7F7F and bits outside the
  // channels stay. Inverting the same box twice restores it.
  XSetPlaneMask(display, gc, PixelOf(0xFFFFFF));
  XFillRectangle(display, client->frame->xWindow, gc, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                 static_cast<unsigned>(b.y1 - b.y0));
  // Put back for the other users of the shared gc, which expect plain copying.
  XSetFunction(display, gc, GXcopy);
  XSetPlaneMask(display, gc, AllPlanes);
}

// One 1-bit image per text call, put with the text colour for set bits and
// the background colour for clear ones.
void TextNow(PmWindow* client, const DrawOp& op) {
  const PmBox& clip = op.box;
  const auto count = static_cast<LONG>(op.text.size());
  // The glyphs are read from the font when the text is shown, not when it is collected.
  const PmFont& font = QueryFont();
  const LONG cw = font.cellWidth, ch = font.cellHeight;
  const LONG width = count * cw;
  // Rows are padded to whole bytes: three cells of 8 pixels take 3 bytes.
  const LONG stride = (width + 7) / 8;
  std::vector<char> bits(static_cast<std::size_t>(stride * ch), 0);
  for (LONG i = 0; i < count; ++i) {
    const std::uint8_t* glyph = font.glyphs[static_cast<unsigned char>(op.text[static_cast<std::size_t>(i)])];
    for (LONG row = 0; row < ch; ++row) {
      char* line = &bits[static_cast<std::size_t>(row * stride)];
      // With cells 8 pixels wide, a glyph row is exactly one byte of the image, so no bits need
      // shifting.
      if (cw == 8) {
        line[i] = static_cast<char>(glyph[row]);
        continue;
      }
      for (LONG bit = 0; bit < cw; ++bit) {
        if ((glyph[row] & (0x80u >> bit)) == 0) continue;
        const LONG x = i * cw + bit;
        line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  XImage* image = XCreateImage(display, visual, 1, XYBitmap, 0, bits.data(), static_cast<unsigned>(width),
                               static_cast<unsigned>(ch), 8, static_cast<int>(stride));
  if (image == nullptr) return;
  // The glyphs have their leftmost pixel in bit 7. Xlib converts from this order if the server
  // wants another.
  image->byte_order = MSBFirst;
  image->bitmap_bit_order = MSBFirst;
  XSetForeground(display, gc, PixelOf(op.fg));
  XSetBackground(display, gc, PixelOf(op.bg));
  // The clip is also the source offset: with op.top at -6 and clip.y0 at 0, the put starts at row
  // 6 of the image and leaves out the rows scrolled away.
  XPutImage(display, client->frame->xWindow, gc, image, clip.x0 - op.left, clip.y0 - op.top, clip.x0, clip.y0,
            static_cast<unsigned>(clip.x1 - clip.x0), static_cast<unsigned>(clip.y1 - clip.y0));
  image->data = nullptr;  // the bits are ours
  XDestroyImage(image);
}

// Copies pixels on the server now.
void CopyNow(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  // Source and target are the same window; XCopyArea handles overlapping areas correctly.
  Window w = client->frame->xWindow;
  XCopyArea(display, w, w, gc, from.x0, from.y0, static_cast<unsigned>(from.x1 - from.x0),
            static_cast<unsigned>(from.y1 - from.y0), from.x0 + dx, from.y0 + dy);
}

// Shows what was collected for one client: the outstanding scroll as one
// copy, then the drawing in its order.
void ShowPending(PendingDraw& p) {
  PmWindow* client = p.client;
  if (X11Active() && client->alive && client->frame->xWindow != 0) {
    const LONG w = client->surface.width, h = client->surface.height;
    // Once the shift reaches the full height, no shown row is left to keep, so the copy is
    // skipped.
    if (p.shift != 0 && std::abs(p.shift) < h) {
      // With h = 400 and shift -32, up is 32 and down is 0: rows 32 to 399 are copied to 0 to 367.
      const LONG up = std::max<LONG>(0, -p.shift), down = std::max<LONG>(0, p.shift);
      CopyNow(client, {0, up, w, h - down}, 0, p.shift);
    }
    for (const DrawOp& op : p.ops) {
      switch (op.kind) {
        case DrawOp::Kind::fill: FillNow(client, op.box, op.fg); break;
        case DrawOp::Kind::invert: InvertNow(client, op.box); break;
        case DrawOp::Kind::text: TextNow(client, op); break;
      }
    }
  }
  // Reset even when nothing could be drawn. X11CopyBox goes on using the entry, so it must not be
  // shown twice.
  p.shift = 0;
  p.ops.clear();
}

void Record(PmWindow* client, DrawOp op) {
  if (!X11Active() || client->frame->xWindow == 0) return;
  // Empty boxes are dropped here, since a negative width would turn into a huge unsigned one in
  // the X request.
  if (op.box.x1 <= op.box.x0 || op.box.y1 <= op.box.y0) return;
  PendingFor(client).ops.push_back(std::move(op));
}


}  // namespace

void X11ShowDrawing(bool force) {
  if (pending.empty()) return;
  const std::int64_t now = NowMs();
  // With the last showing at 1000 ms, a call at 1015 leaves everything queued and one at 1020
  // shows it. The drawing then waits for a later call, so callers that need it now pass force.
  if (!force && now - lastShownMs < kShowPeriodMs) return;
  lastShownMs = now;
  for (PendingDraw& p : pending) ShowPending(p);
  pending.clear();
  if (X11Active()) XFlush(display);
}

// Drops the steps without drawing them; a client without an entry is fine.
void X11ForgetDrawing(PmWindow* client) {
  std::erase_if(pending, [client](const PendingDraw& p) { return p.client == client; });
}

void X11FillBox(PmWindow* client, const PmBox& b, std::uint32_t rgb) {
  DrawOp op;
  op.kind = DrawOp::Kind::fill;
  op.box = b;
  op.fg = rgb;
  Record(client, std::move(op));
}

void X11InvertBox(PmWindow* client, const PmBox& b) {
  DrawOp op;
  op.kind = DrawOp::Kind::invert;
  op.box = b;
  Record(client, std::move(op));
}

void X11DrawText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
                 std::uint32_t fg, std::uint32_t bg) {
  // Keeps a zero or negative count from reaching TextNow, which needs an image with some width.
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
}

void X11CopyBox(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  if (!X11Active() || client->frame->xWindow == 0) return;
  const LONG w = client->surface.width, h = client->surface.height;
  // True when the copy keeps just what stays visible in a scroll: with h = 400 and dy = -16 the
  // source is rows 16 to 399, with dy = 16 it is rows 0 to 383.
  const bool wholeVertical = dx == 0 && from.x0 == 0 && from.x1 == w && from.y0 == std::max<LONG>(0, -dy) &&
                             from.y1 == h - std::max<LONG>(0, dy);
  PendingDraw& p = PendingFor(client);
  if (!wholeVertical) {
    // Other copies read the window's pixels, so the collected drawing has to be there first. Its
    // entry then stays in pending, empty.
    ShowPending(p);
    CopyNow(client, from, dx, dy);
    return;
  }
  // The collected drawing moves with the pixels; what leaves the client goes.
  p.shift += dy;
  // A text at rows 10 to 25 scrolled by -16 gets the box -6 to 10, later cut to 0 to 10. op.top
  // stays at -6, which tells TextNow how many glyph rows to leave out.
  for (DrawOp& op : p.ops) {
    op.box.y0 += dy;
    op.box.y1 += dy;
    op.top += dy;
  }
  // Removed before the clamping below, which would turn a box wholly outside into an inverted one.
  std::erase_if(p.ops, [h](const DrawOp& op) { return op.box.y1 <= 0 || op.box.y0 >= h; });
  for (DrawOp& op : p.ops) {
    op.box.y0 = std::max<LONG>(op.box.y0, 0);
    op.box.y1 = std::min(op.box.y1, h);
  }
}

void X11ProcessEvents() {
  if (!CheckConnection()) return;
  X11ShowDrawing(false);
  // XPending reads from the connection and may be what discovers the loss, so the check follows it
  // and guards XNextEvent.
  while (XPending(display) > 0 && CheckConnection()) {
    XEvent event;
    XNextEvent(display, &event);
    ProcessEvent(&event);
    // Handling an event can end the connection and make display null, so the loop must not go back
    // to XPending unchecked.
    if (!CheckConnection()) return;
  }
  CheckConnection();
}

// Gives -1 when there is no connection to wait on.
int X11ConnectionFd() { return X11Active() ? ConnectionNumber(display) : -1; }

void X11Flush() {
  if (!X11Active()) return;
  // Sends the requests already made to Xlib; collected drawing stays queued, unlike in X11Sync.
  XFlush(display);
  CheckConnection();
}

void X11Sync() {
  if (!X11Active()) return;
  X11ShowDrawing(true);
  XSync(display, False);
  CheckConnection();
}

void X11Bell() {
  if (!X11Active()) return;
  XBell(display, 0);
  XFlush(display);
  CheckConnection();
}

bool X11ReadArea(PmWindow* client, const PmBox& b, std::uint32_t* out) {
  if (!X11Active() || client->frame->xWindow == 0) return false;
  // Sends the collected drawing, so that the pixels read back include it.
  X11ShowDrawing(true);
  XSync(display, False);
  if (!CheckConnection()) return false;
  XImage* image = XGetImage(display, client->frame->xWindow, b.x0, b.y0, static_cast<unsigned>(b.x1 - b.x0),
                            static_cast<unsigned>(b.y1 - b.y0), AllPlanes, ZPixmap);
  // The server refuses to read a window that is unmapped or partly off the screen; OnXError
  // swallows the error, and it shows up here as null.
  if (image == nullptr) return false;
  for (LONG y = 0; y < b.y1 - b.y0; ++y)
    for (LONG x = 0; x < b.x1 - b.x0; ++x)
      out[static_cast<std::size_t>(y) * (b.x1 - b.x0) + x] = RgbOf(XGetPixel(image, x, y));
  XDestroyImage(image);
  return true;
}

bool X11LoadCoreFont(PmFont* font) {
  if (!X11Active()) return false;
  // The first name the server knows is used, and the second is not tried after that.
  for (const char* name : {"8x16", "fixed"}) {
    XFontStruct* info = XLoadQueryFont(display, name);
    if (info == nullptr) continue;
    Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), 8, 16, 1);
    // A separate context, because gc has the screen's depth and the pixmap has one bit per pixel.
    GC pgc = XCreateGC(display, pixmap, 0, nullptr);
    XSetFont(display, pgc, info->fid);
    for (int c = 0; c < 256; ++c) {
      // XDrawString paints just the glyph's set bits, so the previous character has to be wiped
      // first. Parts of a glyph beyond the 8 x 16 pixmap are cut off.
      XSetForeground(display, pgc, 0);
      XFillRectangle(display, pixmap, pgc, 0, 0, 8, 16);
      XSetForeground(display, pgc, 1);
      char ch = static_cast<char>(c);
      // Baseline 4 pixels above the bottom, as the cell's descender.
      XDrawString(display, pixmap, pgc, 0, 12, &ch, 1);
      XImage* image = XGetImage(display, pixmap, 0, 0, 8, 16, 1, XYPixmap);
      if (image == nullptr) continue;
      for (int row = 0; row < 16; ++row) {
        std::uint8_t bits = 0;
        for (int col = 0; col < 8; ++col)
          if (XGetPixel(image, col, row) != 0) bits |= static_cast<std::uint8_t>(0x80u >> col);
        font->glyphs[c][row] = bits;
      }
      XDestroyImage(image);
    }
    XFreeGC(display, pgc);
    XFreePixmap(display, pixmap);
    XFreeFont(display, info);
    font->cellWidth = 8;
    font->cellHeight = 16;
    font->descender = 4;
    font->source = std::string("x11:") + name;
    return CheckConnection();
  }
  return false;
}


ULONG X11MessageBox(PmWindow* owner, const char* text, const char* title, ULONG style) {
  // Without a display, or while another box is up, nothing is shown and the answer is OK at once.
  // text and title must not be null.
  if (!X11Active() || box.window != 0) return MBID_OK;  // one box at a time
  X11ShowDrawing(true);
  const PmFont& font = QueryFont();
  std::vector<std::string> lines = SplitLines(text);
  std::size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  const bool hasIcon = (style & MB_ICONMASK) != 0;
  // The icon takes 32 pixels and another margin of 16 before the text.
  const LONG margin = 16, iconSpace = hasIcon ? 48 : 0;
  const LONG textWidth = static_cast<LONG>(longest) * font.cellWidth;
  const LONG buttonWidth = 80, buttonHeight = 28;
  box = {};
  box.systemModal = (style & MB_SYSTEMMODAL) != 0;
  // One line "Hello" in 8 x 16 cells without an icon needs 32 + 40 = 72 pixels, the button with
  // its margins 112, so the minimum of 200 applies. The height is 16 + 16 + 16 + 28 + 16 = 92.
  box.width = std::max<LONG>(margin * 2 + iconSpace + textWidth, buttonWidth + 2 * margin);
  box.width = std::max<LONG>(box.width, 200);
  const LONG textHeight = std::max<LONG>(static_cast<LONG>(lines.size()) * font.cellHeight, hasIcon ? 32 : 0);
  box.height = margin + textHeight + margin + buttonHeight + margin;
  box.pixels.assign(static_cast<std::size_t>(box.width) * box.height, 0x808080);  // a one-pixel frame
  FillSurface(box.pixels, box.width, {1, 1, box.width - 1, box.height - 1}, 0xCCCCCC);
  DrawBoxIcon(box.pixels, box.width, margin, margin, style);
  for (std::size_t i = 0; i < lines.size(); ++i)
    TextAt(box.pixels, box.width, margin + iconSpace, margin + static_cast<LONG>(i) * font.cellHeight, lines[i],
           0x000000);
  // In a box of 200 x 92 the button covers x 60 to 140 and y 48 to 76.
  box.button = {(box.width - buttonWidth) / 2, box.height - margin - buttonHeight, (box.width + buttonWidth) / 2,
                box.height - margin};
  // Three nested fills give the button a black outline, a white line inside it and a grey face.
  FillSurface(box.pixels, box.width, box.button, 0x000000);
  FillSurface(box.pixels, box.width,
              {box.button.x0 + 1, box.button.y0 + 1, box.button.x1 - 1, box.button.y1 - 1}, 0xFFFFFF);
  FillSurface(box.pixels, box.width,
              {box.button.x0 + 2, box.button.y0 + 2, box.button.x1 - 2, box.button.y1 - 2}, 0xE0E0E0);
  // "OK" is two cells wide, so starting one cell left of the middle centres it.
  TextAt(box.pixels, box.width, (box.button.x0 + box.button.x1) / 2 - font.cellWidth,
         (box.button.y0 + box.button.y1) / 2 - font.cellHeight / 2, "OK", 0x000000);

  // Centred over the owner's frame, or on the screen without one.
  LONG sx = 1024, sy = 768;
  X11ScreenSize(&sx, &sy);
  int x = static_cast<int>((sx - box.width) / 2), y = static_cast<int>((sy - box.height) / 2);
  PmWindow* ownerFrame = owner != nullptr ? owner->frame : nullptr;
  if (ownerFrame != nullptr && ownerFrame->xWindow != 0) {
    // A frame at x = 100 with cx = 640 puts a box 200 wide at 100 + 220 = 320.
    x = static_cast<int>(ownerFrame->x + (ownerFrame->cx - box.width) / 2);
    y = TopOf(ownerFrame) + static_cast<int>((ownerFrame->cy - box.height) / 2);
  }
  XSetWindowAttributes attrs{};
  attrs.background_pixel = PixelOf(0xCCCCCC);
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  // From here on ProcessEvent sends this window's events to the box; its pixels are already
  // complete for the first Expose.
  box.window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(box.width),
                             static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attrs);
  SetTitle(box.window, title);
  SetClassAndProtocols(box.window);
  // Ties the box to its owner, so that the window manager keeps it above that window.
  if (ownerFrame != nullptr && ownerFrame->xWindow != 0) XSetTransientForHint(display, box.window, ownerFrame->xWindow);
  XChangeProperty(display, box.window, atomWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atomWindowTypeDialog), 1);
  // The state is set as a property before mapping, when window managers read it; for a mapped
  // window they expect a client message instead.
  if (box.systemModal)
    XChangeProperty(display, box.window, atomNetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atomNetWmStateAbove), 1);
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PPosition | USPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    // Equal minimum and maximum sizes keep the box from being resized, as its picture has a fixed
    // size.
    hints->min_width = hints->max_width = static_cast<int>(box.width);
    hints->min_height = hints->max_height = static_cast<int>(box.height);
    XSetWMNormalHints(display, box.window, hints);
    XFree(hints);
  }
  XMapRaised(display, box.window);
  XFlush(display);

  // The modal loop: the program's windows keep getting their messages.
  bool quit = false;
  // A lost connection also ends the loop, as no event could set done any more.
  while (!box.done && X11Active()) {
    QMSG msg;
    while (!box.done && WinPeekMsg(1, &msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.msg == WM_QUIT) {
        quit = true;  // the system asks to quit: the box gives way, the quit stays queued
        box.done = true;
        break;
      }
      WinDispatchMsg(1, &msg);
    }
    // The wait ends after 250 ms at the latest, so the loop's conditions are tested again even
    // without input.
    if (!box.done) WaitForInput(250);
  }
  // The connection may have died during the loop, and the window with it.
  if (X11Active()) {
    XDestroyWindow(display, box.window);
    XFlush(display);
  }
  // Frees the pixels and clears the window id, which lets the next box be shown.
  box = {};
  // The loop removed WM_QUIT from the queue, so it is posted again for the program's own message
  // loop.
  if (quit) WinPostMsg(nullptr, WM_QUIT, 0, 0);
  return MBID_OK;
}

namespace {

bool X11HasDisplay() { return X11Active(); }

// Designated initialisers must follow the order in which PmBackend declares its members.
constexpr PmBackend kX11 = {
    .hasDisplay = X11HasDisplay,
    .close = X11Close,
    .screenSize = X11ScreenSize,
    .createFrame = X11CreateFrame,
    .destroyFrame = X11DestroyFrame,
    .placeFrame = X11PlaceFrame,
    .showFrame = X11ShowFrame,
    .setCloseEnabled = X11SetCloseEnabled,
    .setMaxSize = X11SetMaxSize,
    .fillBox = X11FillBox,
    .invertBox = X11InvertBox,
    .drawText = X11DrawText,
    .copyBox = X11CopyBox,
    .showDrawing = X11ShowDrawing,
    .processEvents = X11ProcessEvents,
    .connectionFd = X11ConnectionFd,
    .flush = X11Flush,
    .sync = X11Sync,
    .bell = X11Bell,
    .messageBox = X11MessageBox,
    .readArea = X11ReadArea,
    .loadCoreFont = X11LoadCoreFont,
};

}  // namespace

// The table is constant and lives as long as the program, so the reference stays valid after
// X11Close.
const PmBackend& X11Backend() { return kX11; }
