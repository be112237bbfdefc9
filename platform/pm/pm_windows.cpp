// The window tree: start-up and classes, frames with their client and
// system menu, sizes and positions, subclassing, queries, destruction, and
// the feedback calls (alarm, message box). Called by the program through
// pm.h; the backend hears of every change through its operations.
#include <algorithm>
#include <cstring>

#include "platform/pm/pm_internal.h"
#include "platform/os/runtime.h"

PmLayer layer;
PmWatchers watchers;

namespace {

constexpr LONG kHeadlessScreenWidth = 1024, kHeadlessScreenHeight = 768;

// Resizes a client's surface, keeping the pixels at the top left, and
// invalidates it whole (the layer does not keep pixels across a resize).
void ResizeSurface(PmWindow* client, LONG cx, LONG cy) {
  cx = std::max<LONG>(cx, 0);
  cy = std::max<LONG>(cy, 0);
  if (cx == client->surface.width && cy == client->surface.height) return;
  if (layer.caret.window == client) UndrawCaret();
  PmSurface next;
  next.width = cx;
  next.height = cy;
  if (SurfaceWanted()) next.pixels.assign(static_cast<std::size_t>(cx) * cy, ColorToRgb(CLR_BACKGROUND));
  for (LONG y = 0; HasPixels(client) && !next.pixels.empty() && y < std::min(cy, client->surface.height); ++y)
    std::memcpy(&next.pixels[static_cast<std::size_t>(y) * cx],
                &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width],
                sizeof(std::uint32_t) * std::min(cx, client->surface.width));
  client->surface = std::move(next);
  client->cx = cx;
  client->cy = cy;
  client->invalid = false;
  if (cx > 0 && cy > 0) InvalidateClient(client, ClientRect(client));
  SyncCaret();
}

MRESULT SysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == MM_SETITEMATTR) {
    PmWindow* menu = LiveWindow(hwnd);
    USHORT item = SHORT1FROMMP(mp1);
    USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
    if (menu != nullptr && item == SC_CLOSE && (mask & MIA_DISABLED) != 0) {
      bool enabled = (value & MIA_DISABLED) == 0;
      if (menu->frame->closeEnabled != enabled) {
        menu->frame->closeEnabled = enabled;
        layer.backend->setCloseEnabled(menu->frame);
      }
      return 1;
    }
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

PmWindow* NewWindow(PmWindow::Kind kind) {
  layer.windows.push_back(std::make_unique<PmWindow>());
  PmWindow* w = layer.windows.back().get();
  w->kind = kind;
  return w;
}

MRESULT DefaultFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_QUERYTRACKINFO: {
      auto* track = reinterpret_cast<TRACKINFO*>(mp2);
      if (track == nullptr) return 0;
      LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
      LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
      *track = {};
      track->cxGrid = track->cyGrid = track->cxKeyboard = track->cyKeyboard = 1;
      track->rclBoundary = {0, 0, cx, cy};
      track->ptlMinTrackSize = {1, 1};
      track->ptlMaxTrackSize = {cx, cy};
      return 1;
    }
    case WM_ADJUSTWINDOWPOS:
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

PmWindow* LiveWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == HWND_DESKTOP) return nullptr;
  for (auto& w : layer.windows)
    if (w.get() == hwnd) return w->alive ? w.get() : nullptr;
  return nullptr;
}

PmWindow* LiveClient(HWND hwnd) {
  PmWindow* w = LiveWindow(hwnd);
  return w != nullptr && w->kind == PmWindow::Kind::client ? w : nullptr;
}

std::span<PmWindow* const> LiveFrames() { return layer.liveFrames; }

// Applies a frame size (after its WM_ADJUSTWINDOWPOS) and tells the client.
void ApplyFrameSize(PmWindow* frame, LONG cx, LONG cy) {
  if (cx == frame->cx && cy == frame->cy) return;
  LONG oldCx = frame->cx, oldCy = frame->cy;
  frame->cx = cx;
  frame->cy = cy;
  if (PmWindow* client = frame->client) {
    ResizeSurface(client, cx, cy);
    WinSendMsg(client, WM_SIZE, MPFROM2SHORT(static_cast<USHORT>(oldCx), static_cast<USHORT>(oldCy)),
               MPFROM2SHORT(static_cast<USHORT>(cx), static_cast<USHORT>(cy)));
  }
}

// Asks the frame procedure for the largest size it allows, so that the X
// window's size hints can carry it.
void QueryTrackLimits(PmWindow* frame) {
  TRACKINFO track{};
  WinSendMsg(frame, WM_QUERYTRACKINFO, 0, reinterpret_cast<MPARAM>(&track));
  if (track.ptlMaxTrackSize.x != frame->maxTrackX || track.ptlMaxTrackSize.y != frame->maxTrackY) {
    frame->maxTrackX = track.ptlMaxTrackSize.x;
    frame->maxTrackY = track.ptlMaxTrackSize.y;
    layer.backend->setMaxSize(frame);
  }
}

bool MoveFrame(PmWindow* frame, ULONG fl, LONG x, LONG y, LONG cx, LONG cy, bool adjust) {
  SWP swp{};
  swp.fl = fl;
  swp.cx = cx;
  swp.cy = cy;
  swp.x = x;
  swp.y = y;
  swp.hwnd = frame;
  if (adjust) WinSendMsg(frame, WM_ADJUSTWINDOWPOS, reinterpret_cast<MPARAM>(&swp), 0);
  if (!frame->alive) return false;
  if ((fl & SWP_MOVE) != 0) {
    frame->x = swp.x;
    frame->y = swp.y;
  }
  if ((fl & SWP_SIZE) != 0) ApplyFrameSize(frame, std::max<LONG>(swp.cx, 1), std::max<LONG>(swp.cy, 1));
  if (!frame->alive) return false;
  QueryTrackLimits(frame);
  return true;
}

void ResetLayer() {
  for (PmWindow* f : std::vector<PmWindow*>(layer.liveFrames)) layer.backend->destroyFrame(f);
  layer.backend->close();
  ReleaseSignals();
  // The backend choice outlives a reset: it is made before the next start.
  const bool forceHeadless = layer.forceHeadless;
  layer = PmLayer{};
  layer.forceHeadless = forceHeadless;
  ResetFont();
}

// --- start-up ---

namespace {

// The process ends: its windows leave the display the way a window manager
// expects (the backend withdraws each before destroying it), not by the
// connection dying under them.
void EndWindowLayer() {
  for (PmWindow* f : std::vector<PmWindow*>(layer.liveFrames)) layer.backend->destroyFrame(f);
  layer.backend->close();
}

}  // namespace

HAB WinInitialize(ULONG) {
  if (!layer.initialized) {
    layer.initialized = true;
    const PmBackend* display = layer.forceHeadless ? nullptr : displayBackendOpener();
    layer.backend = display != nullptr ? display : &HeadlessBackend();
    if (display != nullptr) SetProcessEndHook(EndWindowLayer);
  }
  return 1;
}

// Class styles change nothing here: every client is repainted whole after a
// resize, as CS_SIZEREDRAW asks.
BOOL WinRegisterClass(HAB, const char* className, PFNWP windowProc, ULONG, ULONG) {
  if (className == nullptr || windowProc == nullptr) return 0;
  for (PmWindowClass& c : layer.classes)
    if (c.name == className) {
      c.proc = windowProc;
      return 1;
    }
  layer.classes.push_back({className, windowProc});
  return 1;
}

bool PmHasDisplay() { return layer.backend->hasDisplay(); }

// --- windows ---

HWND WinCreateStdWindow(HWND, ULONG frameStyle, ULONG* createFlags, const char* clientClass, const char* title,
                        ULONG, HMODULE, ULONG, HWND* client) {
  if (client != nullptr) *client = nullptr;
  const PmWindowClass* cls = nullptr;
  if (clientClass != nullptr)
    for (const PmWindowClass& c : layer.classes)
      if (c.name == clientClass) cls = &c;
  if (cls == nullptr) return nullptr;
  ULONG flags = createFlags != nullptr ? *createFlags : 0;

  PmWindow* frame = NewWindow(PmWindow::Kind::frame);
  frame->frame = frame;
  frame->proc = DefaultFrameProc;
  frame->frameFlags = flags;
  frame->title = title != nullptr ? title : "";
  LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  frame->maxTrackX = sx;
  frame->maxTrackY = sy;
  layer.liveFrames.push_back(frame);
  if ((flags & FCF_SYSMENU) != 0) {
    PmWindow* menu = NewWindow(PmWindow::Kind::sysMenu);
    menu->frame = frame;
    menu->proc = SysMenuProc;
    frame->sysMenu = menu;
  }
  PmWindow* c = NewWindow(PmWindow::Kind::client);
  c->frame = frame;
  c->proc = cls->proc;
  frame->client = c;
  layer.backend->createFrame(frame);
  if (client != nullptr) *client = c;
  WinSendMsg(c, WM_CREATE, 0, 0);
  if ((frameStyle & WS_VISIBLE) != 0 && frame->alive) WinSetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_SHOW);
  return frame->alive ? frame : nullptr;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  PmWindow* frame = LiveWindow(hwnd);
  if (frame == nullptr || frame->kind != PmWindow::Kind::frame) return 0;
  const bool moved = (fl & SWP_MOVE) != 0, sized = (fl & SWP_SIZE) != 0;
  if (!MoveFrame(frame, fl, x, y, cx, cy, moved || sized)) return 0;
  if (moved || sized) layer.backend->placeFrame(frame, moved, sized);
  bool show = (fl & SWP_SHOW) != 0, hide = (fl & SWP_HIDE) != 0;
  if ((show && !frame->visible) || (hide && frame->visible)) {
    frame->visible = show;
    if (frame->client != nullptr) {
      if (show) InvalidateClient(frame->client, ClientRect(frame->client));
      SyncCaret();
    }
    layer.backend->showFrame(frame);
  }
  return 1;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP windowProc) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || windowProc == nullptr) return nullptr;
  PFNWP previous = w->proc;
  w->proc = windowProc;
  // The new procedure is asked for its limits when messages are next taken:
  // the caller has not stored the previous procedure yet.
  if (w->kind == PmWindow::Kind::frame) w->trackQueryDue = true;
  return previous;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || cmd != QW_PARENT) return nullptr;
  return w->kind == PmWindow::Kind::frame ? HWND_DESKTOP : w->frame;
}

HWND WinWindowFromID(HWND parent, ULONG id) {
  PmWindow* w = LiveWindow(parent);
  if (w == nullptr || w->kind != PmWindow::Kind::frame) return nullptr;
  if (id == FID_SYSMENU) return w->sysMenu;
  if (id == FID_CLIENT) return w->client;
  return nullptr;  // no title bar, menu or scroll bar windows of their own
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* swp) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || swp == nullptr) return 0;
  *swp = {};
  swp->hwnd = w;
  if (w->kind == PmWindow::Kind::frame) {
    swp->x = w->x;
    swp->y = w->y;
    swp->cx = w->cx;
    swp->cy = w->cy;
    swp->fl = w->visible ? SWP_SHOW : SWP_HIDE;
  } else if (w->kind == PmWindow::Kind::client) {
    swp->cx = w->surface.width;
    swp->cy = w->surface.height;
    swp->fl = w->frame->visible ? SWP_SHOW : SWP_HIDE;
  }
  return 1;
}

LONG WinQuerySysValue(HWND, LONG index) {
  switch (index) {
    case SV_CXSCREEN:
    case SV_CYSCREEN: {
      LONG cx = kHeadlessScreenWidth, cy = kHeadlessScreenHeight;
      layer.backend->screenSize(&cx, &cy);
      return index == SV_CXSCREEN ? cx : cy;
    }
    default:
      // The window manager draws borders and title bars outside the client
      // (none headless), and frames have no scroll bars of their own.
      return 0;
  }
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  switch (msg) {
    case WM_PAINT: {
      HPS ps = WinBeginPaint(hwnd, nullptr, nullptr);
      WinEndPaint(ps);
      return 0;
    }
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    default:
      return 0;
  }
}

BOOL WinDestroyWindow(HWND hwnd) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr) return 0;
  PmWindow* frame = w->frame;
  if (w->kind == PmWindow::Kind::client) frame = nullptr;
  std::vector<PmWindow*> doomed;
  if (frame != nullptr) {
    if (frame->client != nullptr) doomed.push_back(frame->client);
    if (frame->sysMenu != nullptr) doomed.push_back(frame->sysMenu);
    doomed.push_back(frame);
  } else {
    doomed.push_back(w);
  }
  for (PmWindow* d : doomed) {
    if (!d->alive) continue;
    WinSendMsg(d, WM_DESTROY, 0, 0);
    if (layer.caret.window == d) layer.caret = {};
    if (layer.focusClient == d) layer.focusClient = nullptr;
    d->alive = false;
    std::erase_if(layer.queue, [d](const QMSG& m) { return m.hwnd == d; });
  }
  if (frame != nullptr) {
    layer.backend->destroyFrame(frame);
    std::erase(layer.liveFrames, frame);
  } else if (w->frame != nullptr) {
    w->frame->client = nullptr;
  }
  return 1;
}

// --- feedback ---

BOOL WinAlarm(HWND, ULONG) {
  if (watchers.alarm != nullptr) watchers.alarm();
  layer.backend->bell();
  return 1;
}

ULONG WinMessageBox(HWND, HWND owner, const char* text, const char* title, ULONG, ULONG style) {
  PmWindow* ownerWindow = LiveWindow(owner);
  if (text == nullptr) text = "";
  if (title == nullptr) title = "";
  if (watchers.messageBox != nullptr) watchers.messageBox(ownerWindow, text, title, style);
  // Without a display the box is answered with OK at once (the console
  // prints its boxes to standard error itself then).
  return layer.backend->messageBox(ownerWindow, text, title, style);
}
