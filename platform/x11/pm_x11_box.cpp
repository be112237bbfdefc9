// The X11 backend's modal message box (its own X window, drawn with the
// layer's glyphs, dismissed by Enter, Space, Escape, a click on OK or the
// window manager's close) and the bell. Called through the backend table.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/dos.h"
#include "platform/x11/pm_x11_box_layout.h"
#include "platform/x11/pm_x11_internal.h"

namespace {

// How long the box's loop sleeps at most before it looks again.
constexpr int kBoxWaitMs = 250;

// The message box being shown, if any.
struct MessageBoxState {
  Window window = 0;
  bool done = false;
  LONG width = 0, height = 0;
  PmBox button{};
  std::vector<std::uint32_t> pixels;
  bool focusTaken = false;
  bool systemModal = false;
  bool mapped = false;
  bool pressed = false;  // the first button went down on OK and is held
  bool centreWhenFramed = false;  // placed before its frame was known
  bool fitted = false;            // fitted to the work area once it was viewable
  const PmWindow* owner = nullptr;  // the frame it is centred over, if any
  int ownerMiddleX = 0, ownerMiddleY = 0;  // that frame's middle as the box was placed over it
  int x = 0, y = 0;                 // where its frame's top left was asked for
  LONG scale = 1;
};
MessageBoxState box;

void FillSurface(std::vector<std::uint32_t>& px, LONG stride, const PmBox& b, std::uint32_t rgb) {
  for (LONG y = b.y0; y < b.y1; ++y)
    for (LONG x = b.x0; x < b.x1; ++x) px[static_cast<std::size_t>(y) * stride + x] = rgb;
}

// Draws text in fg from (x, y) (the top left of its first cell), with the
// same glyph routine as the clients' text, leaving the background.
void TextAt(std::vector<std::uint32_t>& px, LONG stride, LONG x, LONG y, const std::string& text, std::uint32_t fg) {
  const auto height = static_cast<LONG>(px.size() / static_cast<std::size_t>(stride));
  DrawGlyphs(px.data(), stride, height, x, y, static_cast<LONG>(text.size()), text.data(), {0, 0, stride, height}, fg,
             0, false);
}

// Draws the icon of a style into a 32 x 32 square (times scale) at (x, y):
// a yellow triangle with "!" for a warning, a blue disc with "i" for
// information.
void DrawBoxIcon(std::vector<std::uint32_t>& px, LONG stride, LONG x, LONG y, ULONG style, LONG scale) {
  ULONG icon = style & MB_ICONMASK;
  if (icon == 0) return;
  for (LONG sRow = 0; sRow < 32 * scale; ++sRow)
    for (LONG sCol = 0; sCol < 32 * scale; ++sCol) {
      const LONG row = sRow / scale, col = sCol / scale;
      std::uint32_t* p = &px[static_cast<std::size_t>(y + sRow) * stride + x + sCol];
      if (icon == MB_ICONEXCLAMATION || icon == MB_ICONHAND) {
        LONG half = row / 2 + 1;  // a triangle widening downwards from the apex
        if (std::abs(col - 16) < half) *p = row == 31 || std::abs(col - 16) >= half - 1 ? 0x000000 : 0xFFFF00;
      } else {
        LONG dx = col - 16, dy = row - 16;
        if (dx * dx + dy * dy <= 225) *p = dx * dx + dy * dy >= 196 ? 0x000000 : 0x0000FF;
      }
    }
  if (icon == MB_ICONEXCLAMATION || icon == MB_ICONHAND)
    TextAt(px, stride, x + 12 * scale, y + 13 * scale, "!", 0x000000);
  else
    TextAt(px, stride, x + 12 * scale, y + 8 * scale, icon == MB_ICONQUESTION ? "?" : "i", 0xFFFFFF);
}

void DrawBox() {
  if (box.window != 0) PutPixels(box.window, 0, 0, box.width, box.height, box.pixels.data(), box.width);
}

bool InButton(int x, int y) {
  return x >= box.button.x0 && x < box.button.x1 && y >= box.button.y0 && y < box.button.y1;
}

// The OK button: marked as the default (a second dark frame around it, as
// Enter presses it), raised, or sunk while the first button holds it down.
void DrawButton() {
  const LONG s = box.scale;
  const PmBox& b = box.button;
  const PmFont& font = QueryFont();
  FillSurface(box.pixels, box.width, {b.x0 - 2 * s, b.y0 - 2 * s, b.x1 + 2 * s, b.y1 + 2 * s}, 0x000000);
  FillSurface(box.pixels, box.width, {b.x0 - s, b.y0 - s, b.x1 + s, b.y1 + s}, 0xCCCCCC);
  FillSurface(box.pixels, box.width, b, 0x000000);
  // The bevel: light above and left when raised, dark when sunk.
  FillSurface(box.pixels, box.width, {b.x0 + s, b.y0 + s, b.x1 - s, b.y1 - s}, box.pressed ? 0x808080 : 0xFFFFFF);
  FillSurface(box.pixels, box.width, {b.x0 + 2 * s, b.y0 + 2 * s, b.x1 - s, b.y1 - s},
              box.pressed ? 0xFFFFFF : 0x808080);
  FillSurface(box.pixels, box.width, {b.x0 + 2 * s, b.y0 + 2 * s, b.x1 - 2 * s, b.y1 - 2 * s},
              box.pressed ? 0xC8C8C8 : 0xE0E0E0);
  const LONG shift = box.pressed ? s : 0;  // the label moves with the face
  TextAt(box.pixels, box.width, (b.x0 + b.x1) / 2 - font.cellWidth + shift,
         (b.y0 + b.y1) / 2 - font.cellHeight / 2 + shift, "OK", 0x000000);
}

// The first time the box is viewable (at its map, its first exposure, or
// when the manager tells its frame), its frame is fitted to the work area;
// later it stays where the user drags it.
void FitBoxOnce() {
  if (box.fitted || !WindowIsViewable(box.window)) return;
  box.fitted = true;
  KeepBoxOnScreen();
}

// The box needs an answer: it takes the keyboard once it is viewable (also
// from a window of another program that has it), and tries again at its
// next exposure until then.
void TakeKeyboard() {
  if (box.focusTaken || !WindowIsViewable(box.window)) return;
  XSetInputFocus(x11.display, box.window, RevertToParent, CurrentTime);
  box.focusTaken = true;
}

}  // namespace

bool ProcessBoxEvent(XEvent* event) {
  if (box.window == 0 || event->xany.window != box.window) return false;
  switch (event->type) {
    case Expose:
      DrawBox();
      FitBoxOnce();
      TakeKeyboard();
      break;
    case PropertyNotify:
      // A box centred before its frame was known is centred once it is.
      if (event->xproperty.atom == x11.atomFrameExtents) box.centreWhenFramed ? KeepBoxOnScreen() : FitBoxOnce();
      break;
    case MapNotify:
      box.mapped = true;
      FitBoxOnce();
      TakeKeyboard();
      break;
    case KeyPress: {
      KeySym keysym = XLookupKeysym(&event->xkey, 0);
      // The copy keys reach the console's selection while the box is up.
      if (IsCopyKey(keysym, event->xkey.state) && CopySelection(SelectionOwnerWindow(), event->xkey.time)) break;
      if (keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_space || keysym == XK_Escape) box.done = true;
      break;
    }
    case ButtonPress:
      if (event->xbutton.button == Button1 && InButton(event->xbutton.x, event->xbutton.y)) {
        box.pressed = true;
        DrawButton();
        DrawBox();
      }
      break;
    case ButtonRelease: {
      // OK when the button is let go over it, as it went down there.
      const XButtonEvent& b = event->xbutton;
      if (b.button != Button1 || !box.pressed) break;
      box.pressed = false;
      DrawButton();
      DrawBox();
      if (InButton(b.x, b.y)) box.done = true;
      break;
    }
    case ClientMessage:
      if (event->xclient.message_type == x11.atomProtocols &&
          static_cast<Atom>(event->xclient.data.l[0]) == x11.atomDeleteWindow)
        box.done = true;
      break;
    default:
      break;
  }
  return true;
}

namespace {

// Where a box goes: over its owner's frame as it is now (the user may have
// moved or resized it), else to the monitor that holds the pointer; it is
// kept to that monitor's work area.
struct BoxPlace {
  bool overOwner = false;
  int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;  // X coordinates
  PmBox area{};  // the monitor's work area
};

BoxPlace PlaceFor(const PmWindow* ownerFrame) {
  BoxPlace place;
  place.overOwner = ownerFrame != nullptr && ownerFrame->xWindow != 0;
  FramedPlace owner;
  if (place.overOwner && FramePlaceOf(ownerFrame->xWindow, &owner)) {
    place.ownerX = owner.x;
    place.ownerY = owner.y;
    place.ownerWidth = owner.width;
    place.ownerHeight = owner.height;
  } else if (place.overOwner) {
    // Not shown yet: where the program put its frame, as large as the
    // window manager said the frame would be.
    const FrameExtents frame = FrameExtentsOf(ownerFrame->xWindow, false);
    place.ownerX = static_cast<int>(ownerFrame->x);
    place.ownerY = TopOf(ownerFrame);
    place.ownerWidth = static_cast<int>(ownerFrame->cx) + frame.left + frame.right;
    place.ownerHeight = static_cast<int>(ownerFrame->cy) + frame.top + frame.bottom;
  }
  if (place.overOwner) {
    place.area = MonitorWorkArea(place.ownerX + place.ownerWidth / 2, place.ownerY + place.ownerHeight / 2);
  } else {
    LONG sx = 0, sy = 0;
    X11ScreenSize(&sx, &sy);
    int px = static_cast<int>(sx / 2), py = static_cast<int>(sy / 2);
    CentreOnPointerMonitor(&px, &py, 0, 0, {});
    place.area = MonitorWorkArea(px, py);
  }
  return place;
}

// The top left of the box's frame (X coordinates): the box with the frame
// the window manager gives it, centred over its owner's frame or in the
// work area, then kept inside the work area.
void BoxPosition(const BoxPlace& place, const FrameExtents& frame, int* x, int* y) {
  int width = static_cast<int>(box.width) + frame.left + frame.right;
  int height = static_cast<int>(box.height) + frame.top + frame.bottom;
  *x = static_cast<int>(place.area.x0 + (place.area.x1 - place.area.x0 - width) / 2);
  *y = static_cast<int>(place.area.y0 + (place.area.y1 - place.area.y0 - height) / 2);
  if (place.overOwner) {
    *x = place.ownerX + (place.ownerWidth - width) / 2;
    *y = place.ownerY + (place.ownerHeight - height) / 2;
  }
  ClampToWorkArea(x, y, &width, &height);
}

// Draws the box as laid out into its pixels: frame, ground, icon, text and
// the OK button.
void PaintBox(const BoxLayout& layout, ULONG style) {
  const PmFont& font = QueryFont();
  box.pixels.assign(static_cast<std::size_t>(box.width) * box.height, 0x808080);  // a one-pixel frame
  FillSurface(box.pixels, box.width, {1, 1, box.width - 1, box.height - 1}, 0xCCCCCC);
  DrawBoxIcon(box.pixels, box.width, layout.icon.x0, layout.icon.y0, style, box.scale);
  for (std::size_t i = 0; i < layout.lines.size(); ++i)
    TextAt(box.pixels, box.width, layout.textLeft, layout.textTop + static_cast<LONG>(i) * font.cellHeight,
           layout.lines[i], 0x000000);
  DrawButton();
}

// Makes the box's X window, not yet placed: a dialog of a fixed size,
// transient for its owner's frame and in its group, modal for the window
// manager too.
Window CreateBoxWindow(const PmWindow* ownerFrame, const char* title) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = PixelOf(0xCCCCCC);
  attrs.event_mask =
      ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | PropertyChangeMask;
  const Window window =
      XCreateWindow(x11.display, RootWindow(x11.display, x11.screen), 0, 0, static_cast<unsigned>(box.width),
                    static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attrs);
  SetTitle(window, title);
  SetClassAndProtocols(window);
  SetIcon(window, nullptr);
  XWMHints* wmHints = XAllocWMHints();
  if (wmHints != nullptr) {
    wmHints->flags = InputHint | StateHint;
    wmHints->input = True;
    wmHints->initial_state = NormalState;
    if (ownerFrame != nullptr && ownerFrame->xWindow != 0) {
      // One group with its console, and its icon.
      wmHints->flags |= WindowGroupHint;
      wmHints->window_group = ownerFrame->xWindow;
      if (ownerFrame->xIconPixmap != 0) {
        wmHints->flags |= IconPixmapHint;
        wmHints->icon_pixmap = ownerFrame->xIconPixmap;
      }
    }
    XSetWMHints(x11.display, window, wmHints);
    XFree(wmHints);
  }
  if (ownerFrame != nullptr && ownerFrame->xWindow != 0) XSetTransientForHint(x11.display, window, ownerFrame->xWindow);
  XChangeProperty(x11.display, window, x11.atomWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&x11.atomWindowTypeDialog), 1);
  // Motif hints: a box is moved and closed, never minimised, maximised or
  // sized; its frame has a border, a title and a window menu.
  constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
  constexpr long kMwmFuncMove = 4, kMwmFuncClose = 32;
  constexpr long kMwmDecorBorder = 2, kMwmDecorTitle = 8, kMwmDecorMenu = 16;
  long motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove | kMwmFuncClose,
                   kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu, 0, 0};
  XChangeProperty(x11.display, window, x11.atomMotifHints, x11.atomMotifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  // Modal for the window manager too: it keeps the box above its owner and
  // the focus off the owner; a system modal box stays above all windows.
  Atom states[2] = {x11.atomNetWmStateModal, x11.atomNetWmStateAbove};
  XChangeProperty(x11.display, window, x11.atomNetWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), box.systemModal ? 2 : 1);
  return window;
}

// Names the box's one size and the place of its frame's top left, (x, y),
// as the user's (north-west gravity: the manager puts its frame there).
void SetBoxHints(Window window, int x, int y) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
    hints->x = x;
    hints->y = y;
    hints->win_gravity = NorthWestGravity;
    hints->min_width = hints->max_width = static_cast<int>(box.width);
    hints->min_height = hints->max_height = static_cast<int>(box.height);
    XSetWMNormalHints(x11.display, window, hints);
    XFree(hints);
  }
}

// The modal loop, until the box is dismissed or the connection is lost: the
// program's windows keep getting their messages. True when the system asked
// to quit meanwhile.
bool RunModalLoop() {
  bool quit = false;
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
    if (!box.done) WaitForInput(kBoxWaitMs);
  }
  return quit;
}

}  // namespace

ULONG X11MessageBox(PmWindow* owner, const char* text, const char* title, ULONG style) {
  if (!X11Active() || box.window != 0) return MBID_OK;  // one box at a time
  X11ShowDrawing(true);
  const PmFont& font = QueryFont();
  const PmWindow* ownerFrame = owner != nullptr ? owner->frame : nullptr;
  const BoxPlace place = PlaceFor(ownerFrame);
  const BoxLayout layout = LayOutMessageBox(text, {.cellWidth = font.cellWidth,
                                                   .cellHeight = font.cellHeight,
                                                   .scale = font.scale,
                                                   .areaWidth = place.area.x1 - place.area.x0,
                                                   .hasIcon = (style & MB_ICONMASK) != 0});
  box = {};
  box.systemModal = (style & MB_SYSTEMMODAL) != 0;
  box.width = layout.width;
  box.height = layout.height;
  box.button = layout.button;
  box.scale = font.scale;
  PaintBox(layout, style);
  box.window = CreateBoxWindow(ownerFrame, title);
  // The manager gives a window of one size its frame: it is told the size
  // before it is asked for the frame.
  SetBoxHints(box.window, 0, 0);
  int x = 0, y = 0;
  const FrameExtents frame = FrameExtentsOf(box.window, true);
  box.centreWhenFramed = frame.left + frame.right + frame.top + frame.bottom == 0;
  BoxPosition(place, frame, &x, &y);
  box.owner = place.overOwner ? ownerFrame : nullptr;
  box.ownerMiddleX = place.ownerX + place.ownerWidth / 2;
  box.ownerMiddleY = place.ownerY + place.ownerHeight / 2;
  box.x = x;
  box.y = y;
  SetBoxHints(box.window, x, y);
  XMoveWindow(x11.display, box.window, x, y);
  XMapRaised(x11.display, box.window);
  XFlush(x11.display);

  const bool quit = RunModalLoop();
  const Window window = box.window;
  box = {};
  WithdrawAndDestroy(window);
  if (quit) WinPostMsg(nullptr, WM_QUIT, 0, 0);
  return MBID_OK;
}

void ForgetMessageBox() { box = {}; }

void KeepBoxOnScreen() {
  if (box.window == 0 || !X11Active()) return;
  FramedPlace place;
  if (!FramePlaceOf(box.window, &place)) return;
  int x = place.x, y = place.y, width = place.width, height = place.height;
  if (box.centreWhenFramed && place.frame.left + place.frame.right + place.frame.top + place.frame.bottom > 0) {
    // Placed before the window manager told its frame: the frame's middle
    // goes where the box's was meant to be, once the frame is there.
    box.centreWhenFramed = false;
    x -= (place.frame.left + place.frame.right) / 2;
    y -= (place.frame.top + place.frame.bottom) / 2;
  }
  ClampToWorkArea(&x, &y, &width, &height);
  if (x != place.x || y != place.y) XMoveWindow(x11.display, box.window, x, y);
}

void MoveBoxWithOwner(const PmWindow* ownerFrame, int middleX, int middleY) {
  if (box.window == 0 || box.owner == nullptr || box.owner != ownerFrame || !X11Active()) return;
  const int dx = middleX - box.ownerMiddleX, dy = middleY - box.ownerMiddleY;
  box.ownerMiddleX = middleX;
  box.ownerMiddleY = middleY;
  if (dx == 0 && dy == 0) return;
  int x = 0, y = 0;
  if (FramedPlace place; FramePlaceOf(box.window, &place)) {
    x = place.x + dx;
    y = place.y + dy;
    ClampToWorkArea(&x, &y, &place.width, &place.height);
  } else {
    // Not shown yet: where it will be.
    x = box.x + dx;
    y = box.y + dy;
    SetBoxHints(box.window, x, y);
  }
  box.x = x;
  box.y = y;
  XMoveWindow(x11.display, box.window, x, y);
}

void KeepFocusOnBox() {
  if (box.window == 0 || !box.mapped || !X11Active()) return;
  // The box keeps the keyboard: Enter, Space and Escape must reach it.
  XRaiseWindow(x11.display, box.window);
  XSetInputFocus(x11.display, box.window, RevertToParent, CurrentTime);
}

void X11Bell() {
  if (!X11Active()) return;
  XBell(x11.display, 0);
  XFlush(x11.display);
  CheckConnection();
}

void InstallBeep() {
  SetBeepSink([](std::uint32_t frequency, std::uint32_t duration) {
    if (!CheckConnection()) return false;
    X11ShowDrawing(true);  // what was drawn is on the screen before the bell sounds
    XKeyboardState saved;
    XGetKeyboardControl(x11.display, &saved);
    XKeyboardControl bell;
    bell.bell_pitch = static_cast<int>(frequency);
    bell.bell_duration = static_cast<int>(duration);
    XChangeKeyboardControl(x11.display, KBBellPitch | KBBellDuration, &bell);
    XBell(x11.display, 0);
    XKeyboardControl restore;
    restore.bell_pitch = static_cast<int>(saved.bell_pitch);
    restore.bell_duration = static_cast<int>(saved.bell_duration);
    XChangeKeyboardControl(x11.display, KBBellPitch | KBBellDuration, &restore);
    XFlush(x11.display);
    // The beep lasts its duration; meanwhile the windows stay painted.
    WaitPainting(NowMs() + static_cast<std::int64_t>(duration));
    return CheckConnection();
  });
}
