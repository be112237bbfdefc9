// Where the X11 backend's frames go on the screen: the work area the window
// manager leaves (_NET_WORKAREA) on the monitor a window is on (Xinerama,
// which RandR servers offer too), positions and sizes kept inside it, a new
// window centred on the monitor that holds the pointer and moved off one of
// the program's other windows that sits exactly where it would open, and
// windows brought back onto a screen that changed its size. Called by
// pm_x11.cpp and pm_x11_box.cpp.
#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11/pm_x11_internal.h"

namespace {

// How far a new window moves off another one of the program's windows at
// its place when no window manager tells the height of its title bar.
constexpr int kDefaultTitleBar = 24;

// A property of the root or a window as up to count longs; the number read.
int ReadLongs(Window window, Atom property, Atom type, long* out, int count) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x11.display, window, property, 0, count, False, type, &actual, &format, &items, &after,
                         &data) != Success)
    return 0;
  int n = 0;
  if (data != nullptr && format == 32 && actual == type) {
    n = static_cast<int>(std::min<unsigned long>(items, static_cast<unsigned long>(count)));
    std::memcpy(out, data, static_cast<std::size_t>(n) * sizeof(long));
  }
  if (data != nullptr) XFree(data);
  return n;
}

// The windows other programs (and other runs of this one) show: the window
// manager's client list, or the root's children without one.
std::vector<Window> TopLevelWindows() {
  std::vector<Window> windows;
  const Window root = RootWindow(x11.display, x11.screen);
  long list[1024];
  const Atom clientList = XInternAtom(x11.display, "_NET_CLIENT_LIST", False);
  int n = ReadLongs(root, clientList, XA_WINDOW, list, 1024);
  if (n > 0) {
    for (int i = 0; i < n; ++i) windows.push_back(static_cast<Window>(list[i]));
    return windows;
  }
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x11.display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
    windows.assign(children, children + count);
    XFree(children);
  }
  return windows;
}

bool IsProgramWindow(Window window) {
  XClassHint hint{};
  if (XGetClassHint(x11.display, window, &hint) == 0) return false;
  const bool ours = hint.res_name != nullptr && std::strcmp(hint.res_name, "trevox") == 0;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return ours;
}

// The height of the title bar the window manager gives window; a default
// without one.
int TitleBarOf(Window window) {
  const int top = FrameExtentsOf(window, false).top;
  return top > 0 ? top : kDefaultTitleBar;
}

// Whether another shown window of the program asked for the place (x, y);
// its title bar's height in *titleBar.
bool PlaceTaken(Window self, int x, int y, int* titleBar) {
  for (Window w : TopLevelWindows()) {
    if (w == self || !IsProgramWindow(w)) continue;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x11.display, w, &attributes) == 0 || attributes.map_state == IsUnmapped) continue;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x11.display, w, &hints, &supplied) == 0 || (hints.flags & (USPosition | PPosition)) == 0)
      continue;
    if (hints.x == x && hints.y == y) {
      *titleBar = TitleBarOf(w);
      return true;
    }
  }
  return false;
}

// How far from the place asked for a window manager may put a frame (its
// own rounding of borders) before the window counts as moved by the user.
constexpr int kPlacedSlack = 4;

// How long a new window waits at most for the window manager to tell the
// frame it will get.
constexpr int kExtentsWaitMs = 200;

// Whether a running window manager says that it tells a window's frame
// before it maps it (_NET_REQUEST_FRAME_EXTENTS among what it supports).
bool ManagerTellsExtents() {
  const Window root = RootWindow(x11.display, x11.screen);
  // A manager that ended leaves its properties on the root: the check
  // window must still be there and name itself.
  long check = 0, self = 0;
  if (ReadLongs(root, x11.atomSupportingWmCheck, XA_WINDOW, &check, 1) != 1 || check == 0 ||
      ReadLongs(static_cast<Window>(check), x11.atomSupportingWmCheck, XA_WINDOW, &self, 1) != 1 || self != check)
    return false;
  std::vector<long> supported(1024);
  const int n = ReadLongs(root, x11.atomNetSupported, XA_ATOM, supported.data(), 1024);
  const auto end = supported.begin() + n;
  return std::find(supported.begin(), end, static_cast<long>(x11.atomRequestFrameExtents)) != end;
}

// A manager that tells no frame (twm) still puts the window into a frame
// window of its own, the root's child that holds it: the extents are read
// from the two windows' places. Left as they are while the window has no
// such frame.
void ExtentsFromFrameWindow(Window window, long* extents) {
  const Window root = RootWindow(x11.display, x11.screen);
  Window top = window;
  for (int depth = 0; depth < 8; ++depth) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x11.display, top, &rootReturn, &parent, &children, &count) == 0) return;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  if (top == window) return;
  XWindowAttributes inner{}, outer{};
  if (XGetWindowAttributes(x11.display, window, &inner) == 0 || XGetWindowAttributes(x11.display, top, &outer) == 0)
    return;
  int x = 0, y = 0;
  RootPositionOf(window, &x, &y);
  const int outerWidth = outer.width + 2 * outer.border_width, outerHeight = outer.height + 2 * outer.border_width;
  const long left = x - outer.x, above = y - outer.y;
  const long right = outerWidth - inner.width - left, bottom = outerHeight - inner.height - above;
  if (left < 0 || above < 0 || right < 0 || bottom < 0) return;
  extents[0] = left;
  extents[1] = right;
  extents[2] = above;
  extents[3] = bottom;
}

// The monitors (X coordinates): Xinerama's screens, or the whole screen.
std::vector<PmBox> Monitors() {
  std::vector<PmBox> monitors;
  int count = 0;
  if (XineramaIsActive(x11.display)) {
    if (XineramaScreenInfo* screens = XineramaQueryScreens(x11.display, &count); screens != nullptr) {
      for (int i = 0; i < count; ++i) {
        const XineramaScreenInfo& s = screens[i];
        if (s.width > 0 && s.height > 0) monitors.push_back({s.x_org, s.y_org, s.x_org + s.width, s.y_org + s.height});
      }
      XFree(screens);
    }
  }
  if (monitors.empty()) monitors.push_back({0, 0, x11.screenWidth, x11.screenHeight});
  return monitors;
}

}  // namespace

PmBox MonitorWorkArea(int x, int y) {
  const PmBox whole = X11WorkArea();
  if (!X11Active()) return whole;
  // The monitor that holds the point, else the nearest one.
  PmBox monitor{};
  long best = -1;
  for (const PmBox& m : Monitors()) {
    const long dx = x < m.x0 ? m.x0 - x : (x >= m.x1 ? x - m.x1 + 1 : 0);
    const long dy = y < m.y0 ? m.y0 - y : (y >= m.y1 ? y - m.y1 + 1 : 0);
    if (best < 0 || dx + dy < best) {
      best = dx + dy;
      monitor = m;
    }
  }
  // The work area is the whole desktop's: the monitor's part of it.
  const PmBox area{std::max(monitor.x0, whole.x0), std::max(monitor.y0, whole.y0), std::min(monitor.x1, whole.x1),
                   std::min(monitor.y1, whole.y1)};
  if (area.x1 - area.x0 < 1 || area.y1 - area.y0 < 1) return monitor;
  return area;
}

bool CentreOnPointerMonitor(int* x, int* y, int width, int height, const FrameExtents& frame) {
  if (!X11Active()) return false;
  const int centredX = static_cast<int>((x11.screenWidth - width) / 2);
  const int centredY = static_cast<int>((x11.screenHeight - height) / 2);
  if (std::abs(*x - centredX) > 1 || std::abs(*y - centredY) > 1) return false;  // a place of its own
  Window root = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(x11.display, RootWindow(x11.display, x11.screen), &root, &child, &px, &py, &wx, &wy, &mask) ==
      False)
    return false;
  const PmBox area = MonitorWorkArea(px, py);
  const int outerWidth = width + frame.left + frame.right, outerHeight = height + frame.top + frame.bottom;
  *x = static_cast<int>(area.x0 + (area.x1 - area.x0 - outerWidth) / 2);
  *y = static_cast<int>(area.y0 + (area.y1 - area.y0 - outerHeight) / 2);
  return true;
}

FrameExtents FrameExtentsOf(Window window, bool ask) {
  FrameExtents frame;
  if (!X11Active() || window == 0) return frame;
  long extents[4] = {};
  if (ReadLongs(window, x11.atomFrameExtents, XA_CARDINAL, extents, 4) != 4 && ask && ManagerTellsExtents()) {
    // The window manager sets the property it would give the window; the
    // change is put back into the queue for the frame's own handling.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = x11.atomRequestFrameExtents;
    request.xclient.format = 32;
    XSendEvent(x11.display, RootWindow(x11.display, x11.screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(x11.display);
    XEvent changed{};
    if (AwaitEvent({window, PropertyNotify, x11.atomFrameExtents}, kExtentsWaitMs, &changed)) {
      XPutBackEvent(x11.display, &changed);
      ReadLongs(window, x11.atomFrameExtents, XA_CARDINAL, extents, 4);
    }
  }
  if (!ask && extents[0] + extents[1] + extents[2] + extents[3] == 0) ExtentsFromFrameWindow(window, extents);
  // A frame wider than a screen is no frame's: such values are not used.
  for (long& e : extents)
    if (e < 0 || e > 1000) e = 0;
  frame.left = static_cast<int>(extents[0]);
  frame.right = static_cast<int>(extents[1]);
  frame.top = static_cast<int>(extents[2]);
  frame.bottom = static_cast<int>(extents[3]);
  return frame;
}

void RootPositionOf(Window window, int* x, int* y) {
  Window child = 0;
  XTranslateCoordinates(x11.display, window, RootWindow(x11.display, x11.screen), 0, 0, x, y, &child);
}

bool WindowIsViewable(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x11.display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool FramePlaceOf(Window window, FramedPlace* place) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x11.display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  int x = 0, y = 0;
  RootPositionOf(window, &x, &y);
  place->frame = FrameExtentsOf(window, false);
  const FrameExtents& e = place->frame;
  place->x = x - e.left;
  place->y = y - e.top;
  place->width = attributes.width + e.left + e.right;
  place->height = attributes.height + e.top + e.bottom;
  return true;
}

PmBox X11WorkArea() {
  PmBox screen{0, 0, x11.screenWidth, x11.screenHeight};
  if (!X11Active()) return screen;
  const Window root = RootWindow(x11.display, x11.screen);
  long desktop = 0;
  ReadLongs(root, XInternAtom(x11.display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, &desktop, 1);
  long areas[4 * 32] = {};
  const int n = ReadLongs(root, XInternAtom(x11.display, "_NET_WORKAREA", False), XA_CARDINAL, areas, 4 * 32);
  if (desktop < 0 || desktop >= 32 || n < 4 * (desktop + 1)) desktop = 0;
  if (n < 4) return screen;
  const long* a = &areas[4 * desktop];
  PmBox area{std::max<LONG>(a[0], 0), std::max<LONG>(a[1], 0), std::min<LONG>(a[0] + a[2], screen.x1),
             std::min<LONG>(a[1] + a[3], screen.y1)};
  if (area.x1 - area.x0 < 1 || area.y1 - area.y0 < 1) return screen;  // a stale area from another screen size
  return area;
}

void ClampToWorkArea(int* x, int* y, int* width, int* height) {
  const PmBox area = MonitorWorkArea(*x + *width / 2, *y + *height / 2);
  *width = std::min<int>(*width, static_cast<int>(area.x1 - area.x0));
  *height = std::min<int>(*height, static_cast<int>(area.y1 - area.y0));
  *x = std::clamp<int>(*x, static_cast<int>(area.x0), static_cast<int>(area.x1) - *width);
  *y = std::clamp<int>(*y, static_cast<int>(area.y0), static_cast<int>(area.y1) - *height);
}

void AvoidOwnWindows(Window self, int* x, int* y) {
  int titleBar = 0;
  for (int tries = 0; tries < 16 && PlaceTaken(self, *x, *y, &titleBar); ++tries) {
    *x += titleBar;
    *y += titleBar;
  }
}

void RefuseMaximise(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0 || !frame->visible) return;
  long states[16] = {};
  const int n = ReadLongs(frame->xWindow, x11.atomNetWmState, XA_ATOM, states, 16);
  const Atom vertical = x11.atomMaximizedVert, horizontal = x11.atomMaximizedHorz;
  bool maxVertical = false, maxHorizontal = false;
  for (int i = 0; i < n; ++i) {
    maxVertical |= static_cast<Atom>(states[i]) == vertical;
    maxHorizontal |= static_cast<Atom>(states[i]) == horizontal;
  }
  // Only the change to maximised is answered: a manager that writes the
  // state again, still maximised, is not asked over and over.
  const bool maximised = maxVertical || maxHorizontal;
  const bool changed = maximised && !frame->xMaximised;
  frame->xMaximised = maximised;
  if (!changed) return;
  // The window is at most its designed size already: a maximise would only
  // move it into the work area's corner. It leaves the maximised state, and
  // the window manager puts it back where and as large as it was.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = frame->xWindow;
  e.xclient.message_type = x11.atomNetWmState;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 0;  // remove
  e.xclient.data.l[1] = static_cast<long>(vertical);
  e.xclient.data.l[2] = static_cast<long>(horizontal);
  e.xclient.data.l[3] = 1;  // asked for by the application
  XSendEvent(x11.display, RootWindow(x11.display, x11.screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool KeepOnScreen(PmWindow* frame) {
  if (!X11Active() || frame->xWindow == 0 || !frame->visible) return false;
  // The window manager's frame (left, right, top, bottom) counts: it is the
  // whole that must fit, and a move places its top left (north-west gravity).
  FramedPlace place;
  if (!FramePlaceOf(frame->xWindow, &place)) return false;
  const int left = place.frame.left, right = place.frame.right, top = place.frame.top, bottom = place.frame.bottom;
  const int outerX = place.x, outerY = place.y, outerWidth = place.width, outerHeight = place.height;
  int newX = outerX, newY = outerY, newWidth = outerWidth, newHeight = outerHeight;
  if (!frame->xFramed && (std::abs(outerX - frame->xAskedX) > kPlacedSlack ||
                          std::abs(outerY - frame->xAskedY) > kPlacedSlack)) {
    // Moved (by the user) before the program first saw it shown: it stays
    // where it was put.
    frame->xCentreWhenFramed = false;
    return true;
  }
  if (frame->xCentreWhenFramed && left + right + top + bottom > 0) {
    // Centred as if it had no frame, its frame put there by its top left:
    // the frame's middle goes where the window's was meant to be, once the
    // frame is there.
    frame->xCentreWhenFramed = false;
    newX -= (left + right) / 2;
    newY -= (top + bottom) / 2;
  }
  ClampToWorkArea(&newX, &newY, &newWidth, &newHeight);
  if (newX == outerX && newY == outerY && newWidth == outerWidth && newHeight == outerHeight) return true;
  XMoveResizeWindow(x11.display, frame->xWindow, newX, newY, static_cast<unsigned>(std::max(newWidth - left - right, 1)),
                    static_cast<unsigned>(std::max(newHeight - top - bottom, 1)));
  // A box placed over the window before its frame was known stays over it.
  if (!frame->xFramed) MoveBoxWithOwner(frame, newX + newWidth / 2, newY + newHeight / 2);
  return true;
}
