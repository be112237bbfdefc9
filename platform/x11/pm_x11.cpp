// The X11 backend, through plain Xlib: the connection, one top-level X
// window per frame (the client fills it, the window manager draws the
// decorations), and X events turned into the layer's input. A lost
// connection turns into WM_QUIT, and the backend does nothing from then on.
// Drawing is in pm_x11_paint.cpp, the message box and the bell in
// pm_x11_box.cpp; the layer reaches all of them through X11Backend().
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/dos.h"
#include "platform/x11/pm_x11_internal.h"
#include "resources/icon.h"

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

PmWindow* FrameOf(Window window) {
  for (PmWindow* f : LiveFrames())
    if (f->xWindow == window) return f;
  return nullptr;
}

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

// How long a withdrawal waits at most for the window manager, each step.
constexpr int kWithdrawWaitMs = 500;

struct AwaitedEvent {
  Window window;
  int type;
  Atom atom;  // PropertyNotify: the property
};

Bool IsAwaited(Display*, XEvent* event, XPointer argument) {
  const auto* awaited = reinterpret_cast<const AwaitedEvent*>(argument);
  if (event->xany.window != awaited->window || event->type != awaited->type) return False;
  return event->type != PropertyNotify || event->xproperty.atom == awaited->atom ? True : False;
}

// Waits up to ms for the event awaited and takes it (alone) from the queue;
// the other events stay queued. False when it did not come.
bool AwaitEvent(AwaitedEvent awaited, int ms) {
  const std::int64_t end = NowMs() + ms;
  for (;;) {
    XEvent event;
    if (XCheckIfEvent(x11.display, &event, IsAwaited, reinterpret_cast<XPointer>(&awaited))) return true;
    const std::int64_t left = end - NowMs();
    if (left <= 0 || !CheckConnection()) return false;
    pollfd connection{ConnectionNumber(x11.display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::min<std::int64_t>(left, 50)));
  }
}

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

void SetTitle(Window window, const std::string& title) {
  // The title names the window and its icon alike; STRING is Latin-1, as the
  // program's bytes.
  XStoreName(x11.display, window, title.c_str());
  XSetIconName(x11.display, window, title.c_str());
  std::string utf8 = Utf8FromLatin1(title);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(x11.display, window, XInternAtom(x11.display, name, False), x11.atomUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  }
}

namespace {

// The command line that started the process, for WM_COMMAND.
std::vector<std::string> CommandLine() {
  std::vector<std::string> words;
  std::FILE* file = std::fopen("/proc/self/cmdline", "rbe");
  if (file == nullptr) return words;
  std::string word;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return words;
}

}  // namespace

void SetClassAndProtocols(Window window) {
  XClassHint hint;
  char name[] = "trevox", className[] = "Trevox";
  hint.res_name = name;
  hint.res_class = className;
  XSetClassHint(x11.display, window, &hint);
  XSetWMProtocols(x11.display, window, &x11.atomDeleteWindow, 1);
  // _NET_WM_PID counts only together with the machine it names.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char* hosts[] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(hosts, 1, &machine) != 0) {
      XSetWMClientMachine(x11.display, window, &machine);
      XFree(machine.value);
    }
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(x11.display, window, x11.atomNetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  std::vector<std::string> words = CommandLine();
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  if (!argv.empty()) XSetCommand(x11.display, window, argv.data(), static_cast<int>(argv.size()));
}

namespace {

// The icon's ARGB pixel at (x, y) of its 32 x 32 picture.
unsigned int IconPixel(int x, int y) {
  for (const IconColor& c : kIconPalette)
    if (c.key == kIconPixels[y][x]) return c.argb;
  return 0;
}

}  // namespace

// Sets the program icon as _NET_WM_ICON, at 32, 16, 48 and 64 pixels (the
// picture sampled at each size, so that no window manager scales it
// itself), and as the WM_HINTS icon pixmap (older window managers read only
// that); returns the pixmap to free later.
Pixmap SetIcon(Window window, XWMHints* hints) {
  // _NET_WM_ICON: per size width, height, then ARGB pixels, each a long
  // (format 32).
  std::vector<long> data;
  std::vector<std::uint32_t> rgb;
  for (const int size : {kIconWidth, 16, 48, 64}) {
    data.push_back(size);
    data.push_back(size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const unsigned int argb = IconPixel(x * kIconWidth / size, y * kIconHeight / size);
        data.push_back(static_cast<long>(argb));
        if (size == kIconWidth) rgb.push_back(argb & 0xFFFFFF);
      }
  }
  XChangeProperty(x11.display, window, x11.atomNetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  Pixmap pixmap = XCreatePixmap(x11.display, window, kIconWidth, kIconHeight, static_cast<unsigned>(x11.depth));
  PutPixels(pixmap, 0, 0, kIconWidth, kIconHeight, rgb.data(), kIconWidth);
  if (hints == nullptr) {
    XFreePixmap(x11.display, pixmap);
    return 0;
  }
  hints->flags |= IconPixmapHint;
  hints->icon_pixmap = pixmap;
  return pixmap;
}


namespace {

void SetSizeHints(PmWindow* frame) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = PPosition | PMinSize | PResizeInc | PBaseSize;
  hints->x = frame->x;
  hints->y = TopOf(frame);
  hints->min_width = 1;
  hints->min_height = 1;
  // A size the user drags changes by whole cells, so that the console shows
  // whole rows; what does not fill cells (a scroll bar, borders) is the base.
  const PmFont& font = QueryFont();
  hints->width_inc = static_cast<int>(font.cellWidth);
  hints->height_inc = static_cast<int>(font.cellHeight);
  hints->base_width = static_cast<int>(frame->cx % font.cellWidth);
  hints->base_height = static_cast<int>(frame->cy % font.cellHeight);
  if (frame->maxTrackX > 0 && frame->maxTrackY > 0) {
    // The limit never excludes the size the frame has: a window manager
    // would otherwise cut a first size that is larger than the limit (the
    // limit applies to what the user makes of the window).
    hints->flags |= PMaxSize;
    hints->max_width = std::max(frame->maxTrackX, frame->cx);
    hints->max_height = std::max(frame->maxTrackY, frame->cy);
  }
  XSetWMNormalHints(x11.display, frame->xWindow, hints);
  XFree(hints);
}

USHORT ModifiersOf(unsigned int state) {
  USHORT m = 0;
  if ((state & ShiftMask) != 0) m |= KC_SHIFT;
  if ((state & ControlMask) != 0) m |= KC_CTRL;
  if ((state & Mod1Mask) != 0) m |= KC_ALT;
  return m;
}

void TranslateKeyEvent(PmWindow* client, XKeyEvent* event, bool release) {
  char text[8];
  KeySym keysym = NoSymbol;
  XLookupString(event, text, sizeof text, &keysym, nullptr);
  struct KeyMap {
    KeySym keysym;
    PmKeyName name;
  };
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
  // The copy keys take the selection when there is one; otherwise they are
  // keys as any other.
  if (!release && IsCopyKey(keysym, event->state) && CopySelection(client->frame->xWindow, event->time)) return;
  USHORT modifiers = ModifiersOf(event->state);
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
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    HandleKey(client, static_cast<unsigned char>('0' + (keysym - XK_KP_0)), PmKeyName::none, modifiers, release);
  }
}

void ProcessEvent(XEvent* event) {
  if (event->xany.window == RootWindow(x11.display, x11.screen)) {
    if (event->type == ConfigureNotify) {
      // The screen changed its size (RandR): windows that stick out of it
      // come back.
      x11.screenWidth = event->xconfigure.width;
      x11.screenHeight = event->xconfigure.height;
      const auto frames = LiveFrames();
      for (PmWindow* f : std::vector<PmWindow*>(frames.begin(), frames.end())) KeepOnScreen(f);
      KeepBoxOnScreen();
    }
    return;
  }
  if (ProcessBoxEvent(event)) return;
  PmWindow* frame = FrameOf(event->xany.window);
  if (frame == nullptr) return;
  PmWindow* client = frame->client;
  switch (event->type) {
    case Expose:
    case GraphicsExpose: {
      if (client == nullptr) break;
      const bool expose = event->type == Expose;
      int x = expose ? event->xexpose.x : event->xgraphicsexpose.x;
      int y = expose ? event->xexpose.y : event->xgraphicsexpose.y;
      int w = expose ? event->xexpose.width : event->xgraphicsexpose.width;
      int h = expose ? event->xexpose.height : event->xgraphicsexpose.height;
      // The server keeps no pixels of ours: the program repaints, where the
      // exposed pixels will be once a scroll still collected is shown.
      const PmBox exposed = BoxFromRect(client, RectFromBox(client, {x, y, x + w, y + h}));
      HandleExpose(client, ExposedBox(x11.drawing, client, exposed));
      break;
    }
    case ConfigureNotify: {
      LONG takenCx, takenCy;
      const LONG sy = x11.screenHeight;
      const XConfigureEvent& c = event->xconfigure;
      // Real (not synthetic) events from a reparenting window manager carry
      // coordinates relative to its frame; only the size is taken from them.
      bool moved = c.send_event != 0;
      HandleFrameConfigure(frame, c.x, sy - c.y - c.height, c.width, c.height, moved, &takenCx, &takenCy);
      if (frame->alive && frame->xWindow != 0 && (takenCx != c.width || takenCy != c.height))
        XResizeWindow(x11.display, frame->xWindow, static_cast<unsigned>(takenCx), static_cast<unsigned>(takenCy));
      break;
    }
    case FocusIn:
    case FocusOut:
      if (client != nullptr && event->xfocus.detail != NotifyPointer && event->xfocus.detail != NotifyInferior)
        HandleFocus(client, event->type == FocusIn);
      break;
    case KeyPress:
    case KeyRelease:
      if (client != nullptr) TranslateKeyEvent(client, &event->xkey, event->type == KeyRelease);
      break;
    case ClientMessage:
      // Close is off during the run, but some window managers still offer
      // it: a click on it then rings the bell, as a refused action does.
      if (event->xclient.message_type == x11.atomProtocols &&
          static_cast<Atom>(event->xclient.data.l[0]) == x11.atomDeleteWindow && !HandleCloseRequest(frame))
        X11Bell();
      break;
    // A window shown again (restored, say) stays where the user and the
    // window manager put it: it is never moved for that.
    case ButtonPress:
      // A click on a window behind a message box gives the keyboard back to
      // the box (a window manager may have given it to the window).
      KeepFocusOnBox();
      if (client != nullptr && (event->xbutton.button == Button4 || event->xbutton.button == Button5))
        HandleWheel(client, event->xbutton.button == Button4 ? -kWheelRows : kWheelRows);
      if (client != nullptr) SelectionButton(client, event->xbutton, true);
      break;
    case ButtonRelease:
      if (client != nullptr) SelectionButton(client, event->xbutton, false);
      break;
    case MotionNotify:
      if (client != nullptr) SelectionMotion(client, event->xmotion);
      break;
    case SelectionRequest:
      SelectionRequested(event->xselectionrequest);
      break;
    case SelectionClear:
      SelectionCleared(event->xselectionclear);
      break;
    case PropertyNotify:
      // The window manager framed the window for the first time: the frame
      // must fit the screen too. Later changes of the frame move nothing.
      if (event->xproperty.atom == x11.atomFrameExtents && !frame->xFramed) {
        frame->xFramed = true;
        KeepOnScreen(frame);
      }
      if (event->xproperty.atom == x11.atomNetWmState) CentreIfMaximised(frame);
      break;
    case DestroyNotify:
      // Our own destruction clears xWindow first; this is someone else's.
      HandleConnectionLost();
      break;
    default:
      break;
  }
}

}  // namespace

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
    // The place asked for, inside the work area; a window about to open
    // exactly where another window of the program is moves off it.
    int x = static_cast<int>(frame->x), y = TopOf(frame);
    int width = static_cast<int>(frame->cx), height = static_cast<int>(frame->cy);
    if (!frame->visible) CentreOnPointerMonitor(&x, &y, width, height);
    ClampToWorkArea(&x, &y, &width, &height);
    if (!frame->visible) {
      AvoidOwnWindows(frame->xWindow, &x, &y);
      ClampToWorkArea(&x, &y, &width, &height);
    }
    frame->x = x;
    frame->y = x11.screenHeight - y - frame->cy;
    SetSizeHints(frame);
    // A size cut to the work area comes back as the window's size.
    if (size || width != frame->cx || height != frame->cy)
      XMoveResizeWindow(x11.display, frame->xWindow, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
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
  if (frame->visible)
    XMapRaised(x11.display, frame->xWindow);
  else
    XWithdrawWindow(x11.display, frame->xWindow, x11.screen);  // hidden, not minimised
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

void X11ProcessEvents() {
  if (!CheckConnection()) return;
  X11ShowDrawing(false);
  // Reading the connection costs system calls: between waits it is read at
  // most once a drawing period; events read already are handled every time.
  const std::int64_t now = NowMs();
  const bool read = x11.readDue || now - x11.lastReadMs >= kShowPeriodMs;
  if (read) {
    x11.lastReadMs = now;
    x11.readDue = false;
  }
  while ((read ? XPending(x11.display) : XEventsQueued(x11.display, QueuedAlready)) > 0 && CheckConnection()) {
    XEvent event;
    XNextEvent(x11.display, &event);
    ProcessEvent(&event);
    if (!CheckConnection()) return;
  }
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

