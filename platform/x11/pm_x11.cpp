// The X11 backend, through plain Xlib: the connection, one top-level X
// window per frame (the client fills it, the window manager draws the
// decorations), and the backend table. A lost connection turns into
// WM_QUIT, and the backend does nothing from then on. Window properties are
// in pm_x11_properties.cpp, events in pm_x11_events.cpp (keys in
// pm_x11_keys.cpp), drawing in pm_x11_paint.cpp, the message box and the
// bell in pm_x11_box.cpp; the layer reaches all of them through X11Backend().
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/os/dos.h"
#include "platform/x11/pm_x11_internal.h"

X11Connection x11;

namespace {

// Protocol errors (a window gone a moment early, say) are not fatal here:
// the request simply had no effect.
int OnXError(Display*, XErrorEvent*) { return 0; }

int OnIoError(Display*) {
  x11.connectionLost = true;
  return 0;
}

// libX11 would end the process after an I/O error; returning here keeps it
// alive, and the connection is not used again.
void OnIoErrorExit(Display*, void*) { x11.connectionLost = true; }

// How long a withdrawal waits at most for the window manager, each step.
constexpr int kWithdrawWaitMs = 500;

Bool IsAwaited(Display*, XEvent* event, XPointer argument) {
  const auto* awaited = reinterpret_cast<const AwaitedEvent*>(argument);
  if (event->xany.window != awaited->window || event->type != awaited->type) return False;
  return event->type != PropertyNotify || event->xproperty.atom == awaited->atom ? True : False;
}

}  // namespace

bool AwaitEvent(AwaitedEvent awaited, int ms, XEvent* taken) {
  const std::int64_t end = NowMs() + ms;
  for (;;) {
    XEvent event;
    if (XCheckIfEvent(x11.display, &event, IsAwaited, reinterpret_cast<XPointer>(&awaited))) {
      if (taken != nullptr) *taken = event;
      return true;
    }
    const std::int64_t left = end - NowMs();
    if (left <= 0 || !CheckConnection()) return false;
    pollfd connection{ConnectionNumber(x11.display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::min<std::int64_t>(left, 50)));
  }
}

namespace {

bool HasProperty(Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(x11.display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                     &data);
  if (data != nullptr) XFree(data);
  return type != None;
}

}  // namespace

void WithdrawAndDestroy(Window window) {
  if (!X11Active()) return;
  const Atom wmState = XInternAtom(x11.display, "WM_STATE", False);
  XWindowAttributes attributes{};
  XSync(x11.display, False);
  if (XGetWindowAttributes(x11.display, window, &attributes) != 0 && attributes.map_state == IsUnmapped &&
      attributes.override_redirect == False && !HasProperty(window, wmState)) {
    // Mapped by us, but a window manager may still be taking it over: let it
    // finish first (without one, the window is mapped at once and this
    // returns).
    AwaitEvent({window, MapNotify, None}, kWithdrawWaitMs);
  }
  const bool managed = HasProperty(window, wmState);
  XWithdrawWindow(x11.display, window, x11.screen);
  XFlush(x11.display);
  if (managed) {
    AwaitEvent({window, PropertyNotify, wmState}, kWithdrawWaitMs);
  } else {
    AwaitEvent({window, UnmapNotify, None}, kWithdrawWaitMs);
  }
  if (!CheckConnection()) return;
  XDestroyWindow(x11.display, window);
  XFlush(x11.display);
}

bool X11Active() { return x11.display != nullptr && !x11.connectionLost; }

// Reports a lost connection once: WM_QUIT, and the layer runs headless.
bool CheckConnection() {
  if (x11.display == nullptr) return false;
  if (!x11.connectionLost) return true;
  if (!x11.lossReported) {
    x11.lossReported = true;
    x11.lostDisplay = x11.display;  // no more requests on it; only its memory is freed later
    x11.display = nullptr;
    HandleConnectionLost();
  }
  return false;
}

// The X y of a frame's top edge from its PM position (origin lower left).
int TopOf(const PmWindow* frame) {
  return static_cast<int>(x11.screenHeight - (frame->y + frame->cy));
}

void X11Close() {
  SetBeepSink(nullptr);
  x11.drawing = {};
  ForgetMessageBox();
  ForgetSelection();
  if (x11.display != nullptr && !x11.connectionLost) {
    if (x11.gc != nullptr) XFreeGC(x11.display, x11.gc);
    XCloseDisplay(x11.display);
  } else if (Display* dead = x11.lostDisplay != nullptr ? x11.lostDisplay : x11.display; dead != nullptr) {
    // Xlib sends nothing on a connection marked dead; closing frees its memory.
    if (x11.gc != nullptr) XFreeGC(dead, x11.gc);
    XCloseDisplay(dead);
  }
  x11.display = nullptr;
  x11.lostDisplay = nullptr;
  x11.gc = nullptr;
  x11.connectionLost = false;
  x11.lossReported = false;
}

bool X11Open() {
  if (x11.display != nullptr) return true;
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIoError);
  x11.display = XOpenDisplay(nullptr);
  if (x11.display == nullptr) return false;
  XSetIOErrorExitHandler(x11.display, OnIoErrorExit, nullptr);
  x11.connectionLost = false;
  x11.lossReported = false;
  x11.screen = DefaultScreen(x11.display);
  x11.visual = DefaultVisual(x11.display, x11.screen);
  x11.depth = DefaultDepth(x11.display, x11.screen);
  x11.screenWidth = DisplayWidth(x11.display, x11.screen);
  x11.screenHeight = DisplayHeight(x11.display, x11.screen);
  XSelectInput(x11.display, RootWindow(x11.display, x11.screen), StructureNotifyMask);
  x11.gc = XCreateGC(x11.display, RootWindow(x11.display, x11.screen), 0, nullptr);
  if (x11.gc == nullptr) {
    // Nothing could be drawn: the layer runs headless instead.
    XCloseDisplay(x11.display);
    x11.display = nullptr;
    return false;
  }
  XSetGraphicsExposures(x11.display, x11.gc, True);
  struct NamedAtom {
    Atom* atom;
    const char* name;
  };
  const NamedAtom atoms[] = {
      {&x11.atomProtocols, "WM_PROTOCOLS"},
      {&x11.atomDeleteWindow, "WM_DELETE_WINDOW"},
      {&x11.atomNetWmName, "_NET_WM_NAME"},
      {&x11.atomUtf8, "UTF8_STRING"},
      {&x11.atomNetWmIcon, "_NET_WM_ICON"},
      {&x11.atomNetWmState, "_NET_WM_STATE"},
      {&x11.atomNetWmStateAbove, "_NET_WM_STATE_ABOVE"},
      {&x11.atomNetWmStateModal, "_NET_WM_STATE_MODAL"},
      {&x11.atomMotifHints, "_MOTIF_WM_HINTS"},
      {&x11.atomWindowType, "_NET_WM_WINDOW_TYPE"},
      {&x11.atomWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&x11.atomNetWmPid, "_NET_WM_PID"},
      {&x11.atomFrameExtents, "_NET_FRAME_EXTENTS"},
      {&x11.atomClipboard, "CLIPBOARD"},
      {&x11.atomTargets, "TARGETS"},
      {&x11.atomNetWmUserTime, "_NET_WM_USER_TIME"},
      {&x11.atomRequestFrameExtents, "_NET_REQUEST_FRAME_EXTENTS"},
      {&x11.atomSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
      {&x11.atomNetSupported, "_NET_SUPPORTED"},
      {&x11.atomMaximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
      {&x11.atomMaximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
  };
  // One round trip for all of them.
  constexpr int kAtomCount = static_cast<int>(std::size(atoms));
  char* names[kAtomCount];
  Atom values[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) names[i] = const_cast<char*>(atoms[i].name);
  if (XInternAtoms(x11.display, names, kAtomCount, False, values) == 0) {
    for (int i = 0; i < kAtomCount; ++i) values[i] = XInternAtom(x11.display, names[i], False);
  }
  for (int i = 0; i < kAtomCount; ++i) *atoms[i].atom = values[i];
  InstallBeep();
  if (CheckConnection()) return true;
  X11Close();  // lost at once: the layer runs headless, nothing is left open
  return false;
}

void X11ScreenSize(LONG* cx, LONG* cy) {
  if (!X11Active()) return;
  *cx = x11.screenWidth;
  *cy = x11.screenHeight;
}

void X11CreateFrame(PmWindow* frame) {
  if (!X11Active()) return;
  XSetWindowAttributes attrs{};
  // The console's ground from the start: no black shows before its first
  // paint (the surface is put on every exposure).
  attrs.background_pixel = PixelOf(kFrameGround);
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask =
      ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask |
      ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
  frame->xWindow = XCreateWindow(x11.display, RootWindow(x11.display, x11.screen), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &attrs);
  SetTitle(frame->xWindow, frame->title);
  SetClassAndProtocols(frame->xWindow);
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint | StateHint | WindowGroupHint;
    hints->input = True;
    hints->initial_state = NormalState;
    hints->window_group = frame->xWindow;  // its boxes join its group
    if ((frame->frameFlags & FCF_ICON) != 0) frame->xIconPixmap = SetIcon(frame->xWindow, hints);
    XSetWMHints(x11.display, frame->xWindow, hints);
    XFree(hints);
  }
  // A run starts beside what the user is doing (from a launcher, a script,
  // cron): its window does not take the keyboard from the window the user
  // types in. A box that needs an answer takes it itself.
  long userTime = 0;
  XChangeProperty(x11.display, frame->xWindow, x11.atomNetWmUserTime, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&userTime), 1);
  SetSizeHints(frame);
  CheckConnection();
}

void X11DestroyFrame(PmWindow* frame) {
  if (frame->xWindow == 0) return;
  if (frame->client != nullptr) ForgetDeferred(&x11.drawing, frame->client);
  if (frame->client != nullptr) ForgetClientText(frame->client);
  Window w = frame->xWindow;
  frame->xWindow = 0;
  if (!X11Active()) return;
  WithdrawAndDestroy(w);
  if (!X11Active()) return;
  if (frame->xIconPixmap != 0) XFreePixmap(x11.display, frame->xIconPixmap);
  frame->xIconPixmap = 0;
  XFlush(x11.display);
  CheckConnection();
}

void X11PlaceFrame(PmWindow* frame, bool move, bool size) {
  if (!X11Active() || frame->xWindow == 0) return;
  if (move) {
    // The place asked for is that of the window manager's frame around the
    // window (its top left, as north-west gravity has the manager put it),
    // and the frame is kept inside the work area; a window about to open
    // exactly where another window of the program is moves off it. A shown
    // window's place is that of its contents.
    const FrameExtents extents = FrameExtentsOf(frame->xWindow, !frame->visible);
    int x = static_cast<int>(frame->x), y = TopOf(frame);
    if (frame->visible) {
      x -= extents.left;
      y -= extents.top;
    }
    const int horizontal = extents.left + extents.right, vertical = extents.top + extents.bottom;
    int width = static_cast<int>(frame->cx) + horizontal, height = static_cast<int>(frame->cy) + vertical;
    if (!frame->visible) {
      const bool centred =
          CentreOnPointerMonitor(&x, &y, static_cast<int>(frame->cx), static_cast<int>(frame->cy), extents);
      frame->xCentreWhenFramed = centred && horizontal + vertical == 0;
    }
    ClampToWorkArea(&x, &y, &width, &height);
    if (!frame->visible) {
      AvoidOwnWindows(frame->xWindow, &x, &y);
      ClampToWorkArea(&x, &y, &width, &height);
    }
    width -= horizontal;
    height -= vertical;
    if (!frame->visible) {
      frame->xAskedX = x;
      frame->xAskedY = y;
    }
    frame->x = x;
    frame->y = x11.screenHeight - y - frame->cy;
    SetSizeHints(frame);
    // A size cut to the work area comes back as the window's size.
    if (size || width != frame->cx || height != frame->cy)
      XMoveResizeWindow(x11.display, frame->xWindow, x, y, static_cast<unsigned>(std::max(width, 1)),
                        static_cast<unsigned>(std::max(height, 1)));
    else
      XMoveWindow(x11.display, frame->xWindow, x, y);
    CheckConnection();
    return;
  }
  SetSizeHints(frame);
  if (size)
    XResizeWindow(x11.display, frame->xWindow, static_cast<unsigned>(frame->cx), static_cast<unsigned>(frame->cy));
  CheckConnection();
}

void X11ShowFrame(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  if (frame->visible) {
    XMapRaised(x11.display, frame->xWindow);
  } else {
    XWithdrawWindow(x11.display, frame->xWindow, x11.screen);  // hidden, not minimised
    frame->xMapped = false;  // a manager frames it anew when it is shown again
  }
  XFlush(x11.display);
  CheckConnection();
}

void X11SetCloseEnabled(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  if (frame->closeEnabled) {
    XDeleteProperty(x11.display, frame->xWindow, x11.atomMotifHints);
  } else {
    // Motif hints: all functions but Close (with MWM_FUNC_ALL set, the other
    // function bits name exceptions).
    constexpr long kMwmHintsFunctions = 1, kMwmFuncAll = 1, kMwmFuncClose = 32;
    long hints[5] = {kMwmHintsFunctions, kMwmFuncAll | kMwmFuncClose, 0, 0, 0};
    XChangeProperty(x11.display, frame->xWindow, x11.atomMotifHints, x11.atomMotifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
  }
  CheckConnection();
}

void X11SetMaxSize(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0) return;
  SetSizeHints(frame);
  CheckConnection();
}

int X11ConnectionFd() { return X11Active() ? ConnectionNumber(x11.display) : -1; }

void X11Flush() {
  if (!X11Active()) return;
  // Xlib reads the connection on every flush as well: between waits, at
  // most once a drawing period.
  const std::int64_t now = NowMs();
  if (!x11.readDue && now - x11.lastFlushMs < kShowPeriodMs) return;
  x11.lastFlushMs = now;
  XFlush(x11.display);
  CheckConnection();
}

void X11Sync() {
  if (!X11Active()) return;
  X11ShowDrawing(true);
  XSync(x11.display, False);
  CheckConnection();
}

namespace {

bool X11HasDisplay() { return X11Active(); }

// The density from Xft.dpi in the server's resources, else from the
// screen's physical size.
int X11DisplayScale() {
  if (!X11Active()) return 1;
  double dpi = 0;
  if (const char* resources = XResourceManagerString(x11.display); resources != nullptr) {
    const std::string text = resources;
    const std::size_t at = text.find("Xft.dpi:");
    if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) dpi = std::atof(text.c_str() + at + 8);
  }
  const int mm = DisplayWidthMM(x11.display, x11.screen);
  if (dpi <= 0 && mm > 0) dpi = DisplayWidth(x11.display, x11.screen) * 25.4 / mm;
  return ScaleForDpi(dpi);
}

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
    .inputQueued = [] { return X11Active() && XEventsQueued(x11.display, QueuedAlready) > 0; },
    .flush = X11Flush,
    .sync = X11Sync,
    .bell = X11Bell,
    .messageBox = X11MessageBox,
    .readArea = X11ReadArea,
    .displayScale = X11DisplayScale,
};

}  // namespace

const PmBackend& X11Backend() { return kX11; }

