// The part of the window layer both backends share: classes, frames and
// clients, the message queue with its signal pipe, invalid regions and
// painting (into the clients' pixel surfaces when tests keep them, on the
// display through the X11 backend), the text cursor and the graphics calls.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/pm_internal.h"
#include "platform/pm_test.h"

namespace {

// Windows copy proc when they are created, so registering a name again changes later windows and
// leaves existing ones as they are.
struct WindowClass {
  std::string name;
  PFNWP proc = nullptr;
};

constexpr std::int64_t kCaretPhaseMs = 250;  // two flashes a second
constexpr LONG kHeadlessScreenWidth = 1024, kHeadlessScreenHeight = 768;

bool forceHeadless = false;
bool initialized = false;
std::vector<WindowClass> classes;
// Destroyed windows stay here with alive false: a stale handle is compared with memory that still
// exists, and no new window can take its address.
std::vector<std::unique_ptr<PmWindow>> windows;  // every window ever made, until reset
// Not owning, in order of creation; WinDestroyWindow takes a frame out.
std::vector<PmWindow*> liveFrames;
// Posted messages. Repainting is not queued by the layer: FindMessage makes WM_PAINT up from the
// clients' invalid flags.
std::deque<QMSG> queue;
std::vector<std::unique_ptr<PmSpace>> spaces;
// One caret serves all windows; a null window means there is none.
PmCaret caret;
PmWindow* focusClient = nullptr;
int alarmCount = 0;

int signalPipe[2] = {-1, -1};
// Set by the handler before it writes to the pipe, so that taking messages
// reads the pipe only when a signal came.
volatile sig_atomic_t signalArrived = 0;
struct sigaction oldTerm, oldHup, oldInt;
bool signalsInstalled = false;

void OnSignal(int sig) {
  int saved = errno;
  char c = sig == SIGINT ? 'I' : 'Q';
  signalArrived = 1;
  if (signalPipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
  }
  errno = saved;
}

// The handler, DrainSignals and WaitForInput take -1 as "no pipe", so the numbers must not stay
// behind after the close.
void ClosePipe() {
  for (int& fd : signalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Non-blocking, so that the handler never waits and draining stops when the
// pipe is empty; not inherited by programs the process starts.
bool PreparePipeEnd(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Routes SIGTERM, SIGHUP and SIGINT into the message queue. When that cannot
// be set up whole, the signals keep the actions they had (a blocking pipe
// could stall the handler or the pump).
void InstallSignals() {
  if (signalsInstalled) return;
  if (pipe(signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  if (!PreparePipeEnd(signalPipe[0]) || !PreparePipeEnd(signalPipe[1])) {
    ClosePipe();
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGTERM, &sa, &oldTerm) != 0) {
    ClosePipe();
    return;
  }
  // From here on a failure also has to put back the actions replaced so far, before the error
  // return leaves signalsInstalled false.
  if (sigaction(SIGHUP, &sa, &oldHup) != 0) {
    sigaction(SIGTERM, &oldTerm, nullptr);
    ClosePipe();
    return;
  }
  if (sigaction(SIGINT, &sa, &oldInt) != 0) {
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    ClosePipe();
    return;
  }
  signalsInstalled = true;
}

// The old actions come back before the pipe is closed, so that OnSignal is no longer the handler
// when its descriptor goes away.
void RemoveSignals() {
  if (!signalsInstalled) return;
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  ClosePipe();
  signalsInstalled = false;
}

// Turns a handle into a window, or null for a destroyed, unknown or desktop handle. The handle is
// only compared, not followed, until it is found in the list, so callers may pass any value.
PmWindow* LiveWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == HWND_DESKTOP) return nullptr;
  for (auto& w : windows)
    if (w.get() == hwnd) return w->alive ? w.get() : nullptr;
  return nullptr;
}

PmWindow* LiveClient(HWND hwnd) {
  PmWindow* w = LiveWindow(hwnd);
  return w != nullptr && w->kind == PmWindow::Kind::client ? w : nullptr;
}

// Null also when the client was destroyed while the space was open; LiveSpace still finds such a
// space, which lets CloseSpace remove it.
PmWindow* LiveSpaceWindow(HPS ps) {
  for (auto& s : spaces)
    if (s.get() == ps) return LiveClient(s->window);
  return nullptr;
}

PmSpace* LiveSpace(HPS ps) {
  for (auto& s : spaces)
    if (s.get() == ps) return s.get();
  return nullptr;
}

// The pair 0, 0 stands for no filter; otherwise both ends are included, so WM_PAINT, WM_PAINT
// selects just paint messages.
bool MatchesRange(ULONG msg, ULONG first, ULONG last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

// A null filter takes everything, including messages without a window. A frame as filter also
// takes the messages of its client, but not those of its system menu.
bool MatchesWindow(HWND msgWindow, HWND filter) {
  if (filter == nullptr) return true;
  if (msgWindow == filter) return true;
  PmWindow* f = LiveWindow(filter);
  return f != nullptr && f->kind == PmWindow::Kind::frame && msgWindow == f->client;
}

// The right and top edges lie outside a rectangle, so equal edges mean empty. Inverted edges count
// as empty too, which is what IntersectRect gives for rectangles that do not meet.
bool EmptyRect(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// Gives the bounding rectangle, which can cover ground in neither: {0, 0, 8, 16} and {80, 160, 88,
// 176} give {0, 0, 88, 176}. Neither argument should be empty, since an empty one still stretches
// the result.
RECTL UnionRect(const RECTL& a, const RECTL& b) {
  return {std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
          std::max(a.yTop, b.yTop)};
}

RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  return {std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
}

// In window coordinates, with the origin at the bottom left; surface rows count from the top, and
// BoxFromRect converts.
RECTL ClientRect(const PmWindow* client) { return {0, 0, client->surface.width, client->surface.height}; }

// Whether clients keep their pixels in memory: only headless on request
// (tests look at them). On a display the X server holds the pixels and the
// layer draws there directly; headless without a request nobody can look,
// and drawing costs nothing.
bool SurfaceWanted() { return forceHeadless && !X11Active(); }

bool HasPixels(const PmWindow* client) { return !client->surface.pixels.empty(); }

// Whether drawing on client goes to the X server.
bool OnDisplay(const PmWindow* client) { return X11Active() && client->frame->visible; }

// Sends what the layer asked of the server so far.
void FlushAll() {
  if (X11Active()) X11Flush();
}

// Inverts the caret's pixels in its window's surface.
void InvertCaret() {
  // Needs a caret window. Inverting twice restores the pixels, so the same call draws and removes
  // the caret. This holds only while nothing under it changes and caret.drawn tells the truth,
  // which is why drawing and scrolling take the caret off first.
  PmWindow* client = caret.window;
  PmBox box = BoxFromRect(client, {caret.x, caret.y, caret.x + caret.cx, caret.y + caret.cy});
  if (HasPixels(client)) {
    for (LONG y = box.y0; y < box.y1; ++y) {
      std::uint32_t* row = &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width];
      for (LONG x = box.x0; x < box.x1; ++x) row[x] ^= 0x00FFFFFF;
    }
  }
  if (OnDisplay(client)) X11InvertBox(client, box);
  caret.drawn = !caret.drawn;
}

// An open presentation space keeps the caret off, as drawing through it would otherwise mix with
// inverted pixels.
bool CaretWanted() {
  return caret.window != nullptr && caret.shown && caret.phaseOn && caret.window->spaceCount == 0 &&
         caret.window->frame->visible;
}

// Brings the caret's pixels in line with its state.
void SyncCaret() {
  if (caret.window == nullptr) return;
  // Inverts only on a difference, so it can be called after any change of state, however often.
  if (CaretWanted() != caret.drawn) InvertCaret();
}

// Takes the caret off a client while it is drawn upon.
void HideCaretFor(PmWindow* client) {
  if (caret.window == client && caret.drawn) InvertCaret();
}

// The next deadline counts from now and not from the missed one, so a late call toggles once
// instead of catching up: due at 1000 and called at 1900, the next toggle is at 2150.
void TickCaret() {
  if (caret.window == nullptr || !caret.flash || !caret.shown) return;
  std::int64_t now = NowMs();
  if (now < caret.nextToggleMs) return;
  caret.phaseOn = !caret.phaseOn;
  caret.nextToggleMs = now + kCaretPhaseMs;
  SyncCaret();
  if (X11Active()) X11Flush();
}

void QueryTrackLimits(PmWindow* frame);

void DrainSignals() {
  if (signalPipe[0] < 0 || signalArrived == 0) return;
  // Cleared before the pipe is read. A signal that comes during the read sets it again and is
  // picked up next time; clearing it afterwards could leave that byte unread.
  signalArrived = 0;
  char buf[64];
  ssize_t n;
  while ((n = read(signalPipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'Q') {
        WinPostMsg(nullptr, WM_QUIT, 0, 0);
      } else {
        // An interrupt becomes a Ctrl+C key press for the client with the focus, or else for the
        // first visible frame's client. With neither, it is dropped.
        PmWindow* target = FocusClient();
        if (target == nullptr)
          for (PmWindow* f : liveFrames)
            if (f->client != nullptr && f->visible) {
              target = f->client;
              break;
            }
        if (target != nullptr) HandleKey(target, 'c', PmKeyName::none, KC_CTRL, false);
      }
    }
  }
}

void PumpInput() {
  // Works on a copy, because the frame procedure that is asked here may create or destroy frames.
  // Reading alive of a destroyed one is valid, since windows keeps its memory.
  for (PmWindow* f : std::vector<PmWindow*>(liveFrames))
    if (f->alive && f->trackQueryDue) {
      // Cleared before the query, so that a procedure replaced during the query makes another one
      // due.
      f->trackQueryDue = false;
      QueryTrackLimits(f);
    }
  DrainSignals();
  if (X11Active()) X11ProcessEvents();
  TickCaret();
}

// Takes clients in order of creation. The clients of hidden frames are passed over but keep their
// invalid region.
PmWindow* NextPaintWindow(HWND filter) {
  for (auto& w : windows)
    if (w->alive && w->kind == PmWindow::Kind::client && w->invalid && w->frame->visible &&
        MatchesWindow(w.get(), filter))
      return w.get();
  return nullptr;
}

// Posted messages go first, in the order of posting; WM_PAINT is made up when none of them
// matches. Because it is not in the queue, remove does nothing for it: the same WM_PAINT is found
// again until WinBeginPaint, WinDispatchMsg or WinUpdateWindow clears the client's invalid flag.
bool FindMessage(QMSG* msg, HWND filter, ULONG first, ULONG last, bool remove) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (MatchesWindow(it->hwnd, filter) && MatchesRange(it->msg, first, last)) {
      if (msg != nullptr) *msg = *it;
      if (remove) queue.erase(it);
      return true;
    }
  }
  if (MatchesRange(WM_PAINT, first, last)) {
    if (PmWindow* w = NextPaintWindow(filter)) {
      if (msg != nullptr) *msg = {w, WM_PAINT, 0, 0};
      return true;
    }
  }
  return false;
}

// Resizes a client's surface, keeping the pixels at the top left, and
// invalidates it whole (the layer does not keep pixels across a resize).
void ResizeSurface(PmWindow* client, LONG cx, LONG cy) {
  cx = std::max<LONG>(cx, 0);
  cy = std::max<LONG>(cy, 0);
  if (cx == client->surface.width && cy == client->surface.height) return;
  // The caret comes off the old surface before the copy; otherwise its inverted pixels would be
  // carried along as if they were content.
  if (caret.window == client && caret.drawn) InvertCaret();
  PmSurface next;
  next.width = cx;
  next.height = cy;
  // Without a wanted surface the pixels stay empty, while width and height still carry the
  // client's size for all coordinate work.
  if (SurfaceWanted()) next.pixels.assign(static_cast<std::size_t>(cx) * cy, ColorToRgb(CLR_BACKGROUND));
  // Row by row, because the row length changes: from 640 x 400 to 800 x 300, 300 rows of 640
  // pixels are kept and the rest stays background.
  for (LONG y = 0; HasPixels(client) && !next.pixels.empty() && y < std::min(cy, client->surface.height); ++y)
    std::memcpy(&next.pixels[static_cast<std::size_t>(y) * cx],
                &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width],
                sizeof(std::uint32_t) * std::min(cx, client->surface.width));
  client->surface = std::move(next);
  client->cx = cx;
  client->cy = cy;
  // The old invalid rectangle belongs to the old height, so it is dropped rather than joined. A
  // client with no area is left with nothing to paint.
  client->invalid = false;
  if (cx > 0 && cy > 0) InvalidateClient(client, ClientRect(client));
  SyncCaret();
}

// Applies a frame size (after its WM_ADJUSTWINDOWPOS) and tells the client.
void ApplyFrameSize(PmWindow* frame, LONG cx, LONG cy) {
  // An unchanged size ends here, so the client gets no WM_SIZE for it and is not repainted.
  if (cx == frame->cx && cy == frame->cy) return;
  LONG oldCx = frame->cx, oldCy = frame->cy;
  frame->cx = cx;
  frame->cy = cy;
  if (PmWindow* client = frame->client) {
    // The client is as large as its frame, which has no borders here. The surface takes the new
    // size before WM_SIZE is sent, so that the handler already measures and invalidates the new
    // area. The message carries the old size first, then the new one.
    ResizeSurface(client, cx, cy);
    WinSendMsg(client, WM_SIZE, MPFROM2SHORT(static_cast<USHORT>(oldCx), static_cast<USHORT>(oldCy)),
               MPFROM2SHORT(static_cast<USHORT>(cx), static_cast<USHORT>(cy)));
  }
}

// Asks the frame procedure for the largest size it allows, so that the X
// window's size hints can carry it.
void QueryTrackLimits(PmWindow* frame) {
  // Starts out zeroed, so a frame procedure that does not fill it in gives a limit of 0 and not
  // stray values. The server is told only of a change, as this runs after every configure and
  // position call.
  TRACKINFO track{};
  WinSendMsg(frame, WM_QUERYTRACKINFO, 0, reinterpret_cast<MPARAM>(&track));
  if (track.ptlMaxTrackSize.x != frame->maxTrackX || track.ptlMaxTrackSize.y != frame->maxTrackY) {
    frame->maxTrackX = track.ptlMaxTrackSize.x;
    frame->maxTrackY = track.ptlMaxTrackSize.y;
    if (X11Active()) X11SetMaxSize(frame);
  }
}


// Handles one request: switching the Close item on or off. The low half of mp2 says which
// attributes to change and the high half gives their values, so mask MIA_DISABLED with value
// MIA_DISABLED turns closing off and with value 0 turns it on. HandleCloseRequest reads the result
// from the frame.
MRESULT SysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == MM_SETITEMATTR) {
    PmWindow* menu = LiveWindow(hwnd);
    USHORT item = SHORT1FROMMP(mp1);
    USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
    if (menu != nullptr && item == SC_CLOSE && (mask & MIA_DISABLED) != 0) {
      bool enabled = (value & MIA_DISABLED) == 0;
      if (menu->frame->closeEnabled != enabled) {
        menu->frame->closeEnabled = enabled;
        if (X11Active()) X11SetCloseEnabled(menu->frame);
      }
      return 1;
    }
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The pointer stays valid when the list grows, since the list moves its owning pointers and not
// the windows.
PmWindow* NewWindow(PmWindow::Kind kind) {
  windows.push_back(std::make_unique<PmWindow>());
  PmWindow* w = windows.back().get();
  w->kind = kind;
  return w;
}

}  // namespace

// The end of the chain for subclassed frames. It offers the whole screen as the largest size,
// which a subclass can narrow after calling it, and leaves a proposed position as it is.
static MRESULT DefaultFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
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

// --- shared with the backends ---

std::int64_t NowMs() {
  using namespace std::chrono;
  // A steady clock, so a change of the system time does not disturb the caret. Only differences
  // between two readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint32_t ColorToRgb(LONG color) {
  static constexpr std::uint32_t table[16] = {
      0xFFFFFF,  // CLR_BACKGROUND
      0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
      0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC};
  // The result is laid out as 0xRRGGBB: index 4 gives 0x00FF00.
  if (color >= 0 && color < 16) return table[color];
  if (color == CLR_WHITE) return 0xFFFFFF;
  return 0x000000;  // CLR_BLACK and the default and unknown indexes
}

bool IsLiveWindow(HWND hwnd) { return LiveWindow(hwnd) != nullptr; }

const std::vector<PmWindow*>& LiveFrames() { return liveFrames; }

// Flips the vertical axis and clips to the surface. In a client 400 high, the bottom 16 units,
// yBottom 0 to yTop 16, become rows 384 to 399 (y0 = 384, y1 = 400). Code that writes pixels
// relies on the clipping to stay inside the buffer; a rectangle with inverted edges collapses to
// an empty box.
PmBox BoxFromRect(const PmWindow* client, const RECTL& rect) {
  const LONG w = client->surface.width, h = client->surface.height;
  PmBox box{std::clamp<LONG>(rect.xLeft, 0, w), std::clamp<LONG>(h - rect.yTop, 0, h),
            std::clamp<LONG>(rect.xRight, 0, w), std::clamp<LONG>(h - rect.yBottom, 0, h)};
  if (box.x1 < box.x0) box.x1 = box.x0;
  if (box.y1 < box.y0) box.y1 = box.y0;
  return box;
}

// The reverse of BoxFromRect but without clipping, which InvalidateClient does for HandleExpose.
RECTL RectFromBox(const PmWindow* client, const PmBox& box) {
  const LONG h = client->surface.height;
  return {box.x0, h - box.y1, box.x1, h - box.y0};
}

void InvalidateClient(PmWindow* client, const RECTL& rect) {
  RECTL r = IntersectRect(rect, ClientRect(client));
  if (EmptyRect(r)) return;
  // A client keeps one rectangle, which grows to the bounds of all that was invalidated. Its old
  // value counts only while invalid is set. What lies outside the client was cut off above and
  // marks nothing.
  client->invalidRect = client->invalid ? UnionRect(client->invalidRect, r) : r;
  client->invalid = true;
}

void HandleExpose(PmWindow* client, const PmBox& box) {
  InvalidateClient(client, RectFromBox(client, box));
}

void HandleFrameConfigure(PmWindow* frame, LONG x, LONG y, LONG cx, LONG cy, bool moved, LONG* takenCx,
                          LONG* takenCy) {
  SWP swp{};
  swp.fl = SWP_SIZE | (moved ? SWP_MOVE : 0);
  swp.cx = cx;
  swp.cy = cy;
  swp.x = x;
  swp.y = y;
  swp.hwnd = frame;
  // The frame procedure may change the proposed size and place in swp, and what it leaves there is
  // applied below. It is not asked when only the position changed.
  if (cx != frame->cx || cy != frame->cy) WinSendMsg(frame, WM_ADJUSTWINDOWPOS, reinterpret_cast<MPARAM>(&swp), 0);
  if (moved) {
    frame->x = swp.x;
    frame->y = swp.y;
  }
  // Not below 1 x 1, whatever the frame procedure answered. The size really taken goes back
  // through takenCx and takenCy and can differ from cx and cy.
  ApplyFrameSize(frame, std::max<LONG>(swp.cx, 1), std::max<LONG>(swp.cy, 1));
  QueryTrackLimits(frame);
  *takenCx = frame->cx;
  *takenCy = frame->cy;
}

void HandleFocus(PmWindow* client, bool gained) {
  if (gained) {
    if (focusClient == client) return;
    if (focusClient != nullptr) {
      PmWindow* old = focusClient;
      // Cleared before the old client is told, so that FocusClient names nobody while its handler
      // runs. The old client hears of the loss before the new one hears of the gain.
      focusClient = nullptr;
      WinSendMsg(old, WM_SETFOCUS, reinterpret_cast<MPARAM>(client), MPFROM2SHORT(0, 0));
    }
    focusClient = client;
    WinSendMsg(client, WM_SETFOCUS, 0, MPFROM2SHORT(1, 0));
  } else {
    // A late report of loss from a client that another has already replaced must not take the
    // focus from the new one.
    if (focusClient != client) return;
    focusClient = nullptr;
    WinSendMsg(client, WM_SETFOCUS, 0, MPFROM2SHORT(0, 0));
  }
}

void TranslateKey(unsigned char ch, PmKeyName name, USHORT modifiers, bool release, MPARAM* mp1, MPARAM* mp2) {
  struct NamedKey {
    PmKeyName name;
    USHORT vk;
    unsigned char ch;
  };
  static constexpr NamedKey named[] = {
      {PmKeyName::left, VK_LEFT, 0},         {PmKeyName::right, VK_RIGHT, 0},
      {PmKeyName::up, VK_UP, 0},             {PmKeyName::down, VK_DOWN, 0},
      {PmKeyName::home, VK_HOME, 0},         {PmKeyName::end, VK_END, 0},
      {PmKeyName::pageUp, VK_PAGEUP, 0},     {PmKeyName::pageDown, VK_PAGEDOWN, 0},
      {PmKeyName::pause, VK_BREAK, 0},       {PmKeyName::breakKey, VK_BREAK, 0},
      {PmKeyName::enter, VK_NEWLINE, 13},    {PmKeyName::keypadEnter, VK_ENTER, 13},
      {PmKeyName::escape, VK_ESC, 27},       {PmKeyName::backspace, VK_BACKSPACE, 8},
      {PmKeyName::tab, VK_TAB, 9},           {PmKeyName::insert, VK_INSERT, 0},
      {PmKeyName::del, VK_DELETE, 0},        {PmKeyName::space, VK_SPACE, ' '},
  };
  USHORT flags = modifiers & (KC_SHIFT | KC_CTRL | KC_ALT);
  USHORT vk = 0;
  // A named key brings its own character and replaces the one passed in: Enter gives 13 with both
  // KC_VIRTUALKEY and KC_CHAR, Left gives 0 and so no KC_CHAR. A plain letter matches no entry and
  // keeps its character with key code 0.
  for (const NamedKey& k : named)
    if (k.name == name) {
      vk = k.vk;
      ch = k.ch;
      flags |= KC_VIRTUALKEY;
    }
  // A space that arrives as a character gets the same form as the named space key, so programs can
  // test for VK_SPACE in both cases.
  if (name == PmKeyName::none && ch == ' ') {
    vk = VK_SPACE;
    flags |= KC_VIRTUALKEY;
  }
  if (ch != 0) flags |= KC_CHAR;
  if (release) flags |= KC_KEYUP;
  *mp1 = static_cast<MPARAM>(static_cast<ULONG>(flags) | (1u << 16));  // repeat count 1
  *mp2 = MPFROM2SHORT(ch, vk);
}

// Posted and not sent, so keys wait behind earlier messages and the client handles them when it
// dispatches.
void HandleKey(PmWindow* client, unsigned char ch, PmKeyName name, USHORT modifiers, bool release) {
  MPARAM mp1, mp2;
  TranslateKey(ch, name, modifiers, release, &mp1, &mp2);
  WinPostMsg(client, WM_CHAR, mp1, mp2);
}

// Only asks: the client gets WM_CLOSE and may ignore it, while WinDefWindowProc answers with
// WM_QUIT. False means that closing is disabled or that there is no client.
bool HandleCloseRequest(PmWindow* frame) {
  if (!frame->closeEnabled || frame->client == nullptr) return false;
  return WinPostMsg(frame->client, WM_CLOSE, 0, 0) != 0;
}

// Without a window, so it does not depend on which windows still live; an unfiltered WinPeekMsg
// takes it.
void HandleConnectionLost() { WinPostMsg(nullptr, WM_QUIT, 0, 0); }

PmWindow* FocusClient() { return focusClient != nullptr && focusClient->alive ? focusClient : nullptr; }

// --- start-up ---

HAB WinInitialize(ULONG) {
  if (!initialized) {
    // Set whether or not a display could be opened, so the attempt is made once. Afterwards
    // X11Active decides between display and headless at each call.
    initialized = true;
    if (!forceHeadless) X11Open();
  }
  return 1;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  if (hab == 0 || !initialized) return 0;
  // The process has one queue, so further calls change nothing. Signals that could not be routed
  // do not make the call fail.
  InstallSignals();
  return 1;
}

// Class styles change nothing here: every client is repainted whole after a
// resize, as CS_SIZEREDRAW asks.
BOOL WinRegisterClass(HAB, const char* className, PFNWP windowProc, ULONG, ULONG) {
  if (className == nullptr || windowProc == nullptr) return 0;
  for (WindowClass& c : classes)
    if (c.name == className) {
      c.proc = windowProc;
      return 1;
    }
  classes.push_back({className, windowProc});
  return 1;
}

bool PmHasDisplay() { return X11Active(); }

// --- windows ---

HWND WinCreateStdWindow(HWND, ULONG frameStyle, ULONG* createFlags, const char* clientClass, const char* title,
                        ULONG, HMODULE, ULONG, HWND* client) {
  if (client != nullptr) *client = nullptr;
  const WindowClass* cls = nullptr;
  if (clientClass != nullptr)
    for (const WindowClass& c : classes)
      if (c.name == clientClass) cls = &c;
  // An unknown class fails before any window exists, so there is nothing to undo.
  if (cls == nullptr) return nullptr;
  ULONG flags = createFlags != nullptr ? *createFlags : 0;

  PmWindow* frame = NewWindow(PmWindow::Kind::frame);
  // A frame is its own frame, which lets code use w->frame for a window of any kind.
  frame->frame = frame;
  frame->proc = DefaultFrameProc;
  frame->frameFlags = flags;
  frame->title = title != nullptr ? title : "";
  LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  frame->maxTrackX = sx;
  frame->maxTrackY = sy;
  liveFrames.push_back(frame);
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
  // The display hears of the frame once its client and menu are linked to it. The caller's client
  // handle is filled in next, so it is already set while WM_CREATE runs.
  if (X11Active()) X11CreateFrame(frame);
  if (client != nullptr) *client = c;
  WinSendMsg(c, WM_CREATE, 0, 0);
  // The WM_CREATE handler may have destroyed the frame, hence the tests of alive here and below.
  // SWP_SHOW alone carries no size or position, so no WM_ADJUSTWINDOWPOS is sent.
  if ((frameStyle & WS_VISIBLE) != 0 && frame->alive) WinSetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_SHOW);
  return frame->alive ? frame : nullptr;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  PmWindow* frame = LiveWindow(hwnd);
  if (frame == nullptr || frame->kind != PmWindow::Kind::frame) return 0;
  SWP swp{};
  swp.fl = fl;
  swp.cx = cx;
  swp.cy = cy;
  swp.x = x;
  swp.y = y;
  swp.hwnd = frame;
  // The frame procedure can rewrite the proposal, so the values are taken from swp afterwards and
  // not from the arguments. It can also destroy the frame, as can the WM_SIZE handler; that is why
  // alive is tested twice below.
  if ((fl & (SWP_SIZE | SWP_MOVE)) != 0) WinSendMsg(frame, WM_ADJUSTWINDOWPOS, reinterpret_cast<MPARAM>(&swp), 0);
  if (!frame->alive) return 0;
  bool moved = (fl & SWP_MOVE) != 0, sized = (fl & SWP_SIZE) != 0;
  if (moved) {
    frame->x = swp.x;
    frame->y = swp.y;
  }
  if (sized) ApplyFrameSize(frame, std::max<LONG>(swp.cx, 1), std::max<LONG>(swp.cy, 1));
  if (!frame->alive) return 0;
  QueryTrackLimits(frame);
  // Placed before it is shown, so that it appears where it belongs.
  if (X11Active() && (moved || sized)) X11PlaceFrame(frame, moved, sized);
  bool show = (fl & SWP_SHOW) != 0, hide = (fl & SWP_HIDE) != 0;
  // Acts only on a change of visibility; with both flags given, showing wins. Nothing was drawn
  // for the client on the display while it was hidden, so it is invalidated whole. SyncCaret comes
  // after visible is set, because CaretWanted depends on it.
  if ((show && !frame->visible) || (hide && frame->visible)) {
    frame->visible = show;
    if (frame->client != nullptr) {
      if (show) InvalidateClient(frame->client, ClientRect(frame->client));
      SyncCaret();
    }
    if (X11Active()) X11ShowFrame(frame);
  }
  return 1;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP windowProc) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || windowProc == nullptr) return nullptr;
  // The caller needs the previous procedure to pass on what the new one does not handle.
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
      if (X11Active()) X11ScreenSize(&cx, &cy);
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
    // Opening and closing a paint space draws nothing but clears the invalid region; without that
    // FindMessage would report WM_PAINT again and again.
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
  // Destroying a frame or its system menu takes down the whole group. A client goes alone and
  // leaves its frame without one.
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
    // The handler of an earlier window in the list may have destroyed this one already.
    if (!d->alive) continue;
    // Sent while the window is still alive, since WinSendMsg does not reach a dead one and the
    // handler may need its handle. The queue is emptied of its messages after alive is cleared:
    // that also catches what the handler posted, and WinPostMsg accepts no more.
    WinSendMsg(d, WM_DESTROY, 0, 0);
    if (caret.window == d) caret = {};
    if (focusClient == d) focusClient = nullptr;
    d->alive = false;
    std::erase_if(queue, [d](const QMSG& m) { return m.hwnd == d; });
  }
  if (frame != nullptr) {
    if (X11Active()) X11DestroyFrame(frame);
    std::erase(liveFrames, frame);
  } else if (w->frame != nullptr) {
    w->frame->client = nullptr;
  }
  return 1;
}

// --- messages ---

BOOL WinPeekMsg(HAB, QMSG* msg, HWND hwndFilter, ULONG first, ULONG last, ULONG options) {
  // Requests made since the last call go out before input is read, so that the server can already
  // act on them.
  FlushAll();
  PumpInput();
  bool found = FindMessage(msg, hwndFilter, first, last, (options & PM_REMOVE) != 0);
  FlushAll();  // what the input made the layer do reaches the server now
  if (!found && msg != nullptr) *msg = {};
  return found ? 1 : 0;
}

MRESULT WinDispatchMsg(HAB, const QMSG* msg) {
  if (msg == nullptr) return 0;
  PmWindow* w = LiveWindow(msg->hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  // Compared after the call to learn whether the procedure began painting. The window's memory
  // outlasts its destruction, so w can still be read then.
  int paints = w->paintCount;
  MRESULT result = w->proc(w, msg->msg, msg->mp1, msg->mp2);
  // A paint handler that did not begin painting would get WM_PAINT forever.
  if (msg->msg == WM_PAINT && w->alive && w->paintCount == paints) w->invalid = false;
  FlushAll();
  return result;
}

void WaitForInput(int timeoutMs) {
  // The wait must end in time for the next caret toggle. With 120 ms left, a timeout of -1 or 500
  // becomes 120, while 50 stays 50.
  if (caret.window != nullptr && caret.flash && caret.shown) {
    int toggle = static_cast<int>(std::clamp<std::int64_t>(caret.nextToggleMs - NowMs(), 0, kCaretPhaseMs));
    timeoutMs = timeoutMs < 0 ? toggle : std::min(timeoutMs, toggle);
  }
  X11ShowDrawing(true);  // everything is on the screen while the program waits
  pollfd fds[2];
  int count = 0;
  if (signalPipe[0] >= 0) fds[count++] = {signalPipe[0], POLLIN, 0};
  if (X11Active()) fds[count++] = {X11ConnectionFd(), POLLIN, 0};
  // The result is not needed, because callers look at every source again through PumpInput. With
  // no descriptors this is a plain sleep.
  poll(fds, count, timeoutMs);
}

BOOL WinWaitMsg(HAB, ULONG first, ULONG last) {
  for (;;) {
    FlushAll();
    PumpInput();
    // Looks without removing, so the following WinPeekMsg gets the message. A wake-up for a caret
    // toggle or for a message outside the range leads round the loop again.
    if (FindMessage(nullptr, nullptr, first, last, false)) return 1;
    FlushAll();
    if (signalPipe[0] < 0 && !X11Active() && caret.window == nullptr) return 0;  // nothing could ever arrive
    WaitForInput(-1);
  }
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // A null window is allowed, as WM_QUIT uses it; a handle that is not alive is refused, so the
  // queue takes no message for a dead window.
  if (hwnd != nullptr && LiveWindow(hwnd) == nullptr) return 0;
  queue.push_back({hwnd, msg, mp1, mp2});
  return 1;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  // Calls the procedure directly, ahead of all queued messages. It can re-enter the layer and
  // destroy windows, so callers that go on using a window test alive afterwards.
  return w->proc(w, msg, mp1, mp2);
}

// --- painting ---

namespace {

HPS OpenSpace(PmWindow* client, bool paint, const RECTL& clip) {
  spaces.push_back(std::make_unique<PmSpace>());
  PmSpace* ps = spaces.back().get();
  ps->window = client;
  ps->paint = paint;
  ps->clip = clip;
  // The caret stays off while spaceCount is above zero. Spaces of one client may overlap in time,
  // and the caret returns when the last of them is closed.
  HideCaretFor(client);
  ++client->spaceCount;
  return ps;
}

BOOL CloseSpace(HPS hps, bool paint) {
  PmSpace* ps = LiveSpace(hps);
  // A space is closed by the call that belongs to its kind: WinReleasePS refuses one from
  // WinBeginPaint, and the reverse.
  if (ps == nullptr || ps->paint != paint) return 0;
  // Found before the space is freed below, as ps is gone after that. It is null when the client
  // was destroyed meanwhile; the space is still removed.
  PmWindow* client = LiveClient(ps->window);
  std::erase_if(spaces, [ps](const std::unique_ptr<PmSpace>& s) { return s.get() == ps; });
  if (client != nullptr) {
    --client->spaceCount;
    SyncCaret();
  }
  return 1;
}

void FillBox(PmWindow* client, const PmBox& box, std::uint32_t rgb) {
  // The box has to be clipped to the surface already, as BoxFromRect does it; here only empty
  // boxes are sorted out.
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
  if (HasPixels(client)) {
    for (LONG y = box.y0; y < box.y1; ++y) {
      std::uint32_t* row = &client->surface.pixels[static_cast<std::size_t>(y) * client->surface.width];
      std::fill(row + box.x0, row + box.x1, rgb);
    }
  }
  if (OnDisplay(client)) X11FillBox(client, box, rgb);
}

}  // namespace

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* updateRect) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return nullptr;
  // With nothing invalid the clip is empty, and drawing through the space has no effect. The flag
  // is cleared at the start, so what is invalidated during the painting leads to another WM_PAINT.
  RECTL update = client->invalid ? client->invalidRect : RECTL{0, 0, 0, 0};
  client->invalid = false;
  // Tells WinDispatchMsg and WinUpdateWindow that the paint request was taken up.
  ++client->paintCount;
  if (updateRect != nullptr) *updateRect = update;
  return OpenSpace(client, true, update);
}

BOOL WinEndPaint(HPS ps) { return CloseSpace(ps, true); }

HPS WinGetPS(HWND hwnd) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return nullptr;
  return OpenSpace(client, false, ClientRect(client));
}

BOOL WinReleasePS(HPS ps) { return CloseSpace(ps, false); }

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL) {
  PmWindow* w = LiveWindow(hwnd);
  if (w != nullptr && w->kind == PmWindow::Kind::frame) w = w->client;
  if (w == nullptr || w->kind != PmWindow::Kind::client) return 0;
  // Nothing is painted here; the client gets WM_PAINT when the queue has nothing that matches, or
  // at once through WinUpdateWindow.
  InvalidateClient(w, rect != nullptr ? *rect : ClientRect(w));
  return 1;
}

LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL* scroll, const RECTL* clip, HRGN, RECTL* updateRect,
                     ULONG options) {
  PmWindow* client = LiveClient(hwnd);
  if (updateRect != nullptr) *updateRect = {0, 0, 0, 0};
  if (client == nullptr) return 0;
  RECTL area = ClientRect(client);
  if (scroll != nullptr) area = IntersectRect(area, *scroll);
  // Pixels come from area but land only inside limit. The trace below scrolls a whole client of
  // 640 x 400 up by dy = 16.
  RECTL limit = clip != nullptr ? IntersectRect(area, *clip) : area;
  if (EmptyRect(limit)) return 1;
  // Source pixels that stay inside the limit after the move.
  RECTL dest = IntersectRect({area.xLeft + dx, area.yBottom + dy, area.xRight + dx, area.yTop + dy}, limit);
  // In the trace dest is {0, 16, 640, 400} and src is {0, 0, 640, 384}. Going back from the
  // clipped destination keeps src inside the client, so BoxFromRect cuts nothing off and both have
  // the same size.
  RECTL src = {dest.xLeft - dx, dest.yBottom - dy, dest.xRight - dx, dest.yTop - dy};
  // Otherwise an inverted caret would be copied along with the content.
  HideCaretFor(client);
  if (!EmptyRect(dest)) {
    PmBox s = BoxFromRect(client, src);
    LONG w = s.x1 - s.x0, h = s.y1 - s.y0;
    const LONG stride = client->surface.width;
    std::uint32_t* px = client->surface.pixels.data();
    // Surface rows run downwards, so a PM move up (dy > 0) is a move to lower rows.
    LONG sy = -dy;
    if (!HasPixels(client)) {
      // Nothing kept here: only the display moves its pixels.
    } else if (sy <= 0) {
      for (LONG y = 0; y < h; ++y)
        std::memmove(px + static_cast<std::size_t>(s.y0 + y + sy) * stride + s.x0 + dx,
                     px + static_cast<std::size_t>(s.y0 + y) * stride + s.x0, sizeof(std::uint32_t) * w);
    } else {
      for (LONG y = h - 1; y >= 0; --y)
        std::memmove(px + static_cast<std::size_t>(s.y0 + y + sy) * stride + s.x0 + dx,
                     px + static_cast<std::size_t>(s.y0 + y) * stride + s.x0, sizeof(std::uint32_t) * w);
    }
    if (OnDisplay(client)) X11CopyBox(client, s, dx, sy);
  }
  // The uncovered strip: the limit less the destination. Nothing left in
  // place, or a diagonal move (two strips), gives the whole limit.
  RECTL strip = limit;
  // In the trace the strip ends at dest.yBottom, giving {0, 0, 640, 16}. When a clip lies well
  // inside the area, the moved pixels can fill all of it and the strip comes out empty.
  if (!EmptyRect(dest) && (dx == 0 || dy == 0)) {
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
    // Pixels waiting for a repaint may have been copied to a new place, so the old and the new
    // position both stay invalid: {0, 0, 640, 16} moved up by 16 becomes {0, 0, 640, 32}.
    if (!EmptyRect(IntersectRect(moved, limit))) {
      moved = {moved.xLeft + dx, moved.yBottom + dy, moved.xRight + dx, moved.yTop + dy};
      client->invalid = false;
      InvalidateClient(client, UnionRect(IntersectRect(moved, ClientRect(client)), client->invalidRect));
    }
  }
  // Without SW_INVALIDATERGN the caller has to repaint the strip, which it learns from updateRect.
  if ((options & SW_INVALIDATERGN) != 0 && !EmptyRect(strip)) InvalidateClient(client, strip);
  if (updateRect != nullptr && !EmptyRect(strip)) *updateRect = strip;
  SyncCaret();
  return EmptyRect(strip) ? 1 : 2;  // NULLREGION, SIMPLEREGION
}

BOOL WinUpdateWindow(HWND hwnd) {
  PmWindow* w = LiveWindow(hwnd);
  if (w != nullptr && w->kind == PmWindow::Kind::frame) w = w->client;
  if (w == nullptr || w->kind != PmWindow::Kind::client) return 0;
  // Paints at once, ahead of posted messages. A hidden client keeps its region until it is shown.
  if (w->invalid && w->frame->visible) {
    int paints = w->paintCount;
    WinSendMsg(w, WM_PAINT, 0, 0);
    if (w->alive && w->paintCount == paints) w->invalid = false;
  }
  return 1;
}

BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color) {
  PmSpace* ps = LiveSpace(hps);
  PmWindow* client = LiveSpaceWindow(hps);
  if (client == nullptr || rect == nullptr) return 0;
  // A paint space is held to the region it was opened for. Other spaces use the client's present
  // size, so one kept open across a resize draws on the new area. ps is not null here, because
  // client was found through the same space.
  FillBox(client, BoxFromRect(client, IntersectRect(*rect, ps->paint ? ps->clip : ClientRect(client))),
          ColorToRgb(color));
  return 1;
}

// --- text cursor ---

BOOL WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG options, const RECTL*) {
  PmWindow* client = LiveClient(hwnd);
  if (client == nullptr) return 0;
  // The old caret must go first, as InvertCaret finds its pixels from the position about to be
  // overwritten.
  if (caret.window != nullptr && caret.drawn) InvertCaret();
  // Moving the caret within its window keeps it shown or hidden; in another window it starts
  // hidden until WinShowCursor.
  bool wasShown = caret.window == client && caret.shown;
  caret = {};
  caret.window = client;
  caret.x = x;
  caret.y = y;
  caret.cx = cx > 0 ? cx : 1;
  caret.cy = cy > 0 ? cy : 1;
  caret.flash = (options & CURSOR_FLASH) != 0;
  caret.shown = wasShown;
  // The flash starts over with the caret visible, so it does not vanish while it is moved again
  // and again.
  caret.phaseOn = true;
  caret.nextToggleMs = NowMs() + kCaretPhaseMs;
  SyncCaret();
  return 1;
}

BOOL WinShowCursor(HWND hwnd, BOOL show) {
  if (caret.window == nullptr || caret.window != LiveClient(hwnd)) return 0;
  // A plain switch and not a count: one call to show undoes any number of calls to hide.
  caret.shown = show != 0;
  caret.phaseOn = true;
  caret.nextToggleMs = NowMs() + kCaretPhaseMs;
  SyncCaret();
  return 1;
}

BOOL WinDestroyCursor(HWND hwnd) {
  if (caret.window == nullptr || caret.window != LiveClient(hwnd)) return 0;
  if (caret.drawn) InvertCaret();
  caret = {};
  return 1;
}

// --- graphics ---

LONG GpiCreateLogFont(HPS ps, const char*, LONG localId, const FATTRS* attrs) {
  if (LiveSpace(ps) == nullptr || attrs == nullptr || localId < 1 || localId > 254) return 0;
  QueryFont();
  return 2;  // FONT_MATCH: the one bitmap face serves every request
}

BOOL GpiSetCharSet(HPS hps, LONG localId) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  // Attributes belong to the space and end with it, so a program sets them again after each
  // WinBeginPaint or WinGetPS.
  ps->charSet = localId;
  return 1;
}

BOOL GpiSetBackMix(HPS hps, LONG mix) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  ps->backMix = mix;
  return 1;
}

BOOL GpiSetColor(HPS hps, LONG color) {
  PmSpace* ps = LiveSpace(hps);
  if (ps == nullptr) return 0;
  // Kept as an index and turned into a colour when text is drawn, so text drawn earlier does not
  // change.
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
  const PmFont& font = QueryFont();
  FONTMETRICS m{};
  // The structure was zeroed and one byte is left out of the copy, so the name ends with a zero.
  std::strncpy(m.szFacename, "System VIO", sizeof m.szFacename - 1);
  m.lAveCharWidth = font.cellWidth;
  m.lMaxAscender = font.cellHeight - font.descender;
  m.lMaxDescender = font.descender;
  m.lMaxBaselineExt = font.cellHeight;
  // Copies no more than the caller made room for; a shorter length gets the front part of the
  // structure.
  std::memcpy(metrics, &m, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof m));
  return 1;
}

LONG GpiCharStringAt(HPS hps, const POINTL* start, LONG count, const char* text) {
  PmSpace* ps = LiveSpace(hps);
  PmWindow* client = LiveSpaceWindow(hps);
  if (client == nullptr || start == nullptr || text == nullptr || count < 0) return 0;
  const PmFont& font = QueryFont();
  const LONG cw = font.cellWidth, ch = font.cellHeight;
  const std::uint32_t fg = ColorToRgb(ps->color), bg = ColorToRgb(ps->backColor);
  const bool opaque = ps->backMix == BM_OVERPAINT;
  // The start point lies on the baseline, and the cells reach below it by the descender. With a
  // descender of 4, cells 16 high and y = 100, they span 96 to 112.
  RECTL cells{start->x, start->y - font.descender, start->x + count * cw, start->y - font.descender + ch};
  PmBox clipBox = BoxFromRect(client, IntersectRect(cells, ps->paint ? ps->clip : ClientRect(client)));
  if (clipBox.x1 <= clipBox.x0 || clipBox.y1 <= clipBox.y0) return 1;
  // The top row of the cells in surface coordinates.
  const LONG top = client->surface.height - cells.yTop;
  const LONG stride = client->surface.width;
  if (OnDisplay(client)) X11DrawText(client, cells.xLeft, top, count, text, clipBox, fg, bg);
  // On a display the text is done at this point; the loop below serves kept surfaces.
  if (!HasPixels(client)) return 1;
  for (LONG y = clipBox.y0; y < clipBox.y1; ++y) {
    const LONG glyphRow = y - top;
    std::uint32_t* row = &client->surface.pixels[static_cast<std::size_t>(y) * stride];
    for (LONG x = clipBox.x0; x < clipBox.x1; ++x) {
      // The clip box lies within the cells, so i stays between 0 and count - 1. With cells 8 wide,
      // the pixel 19 from the left is bit 3 of character 2, tested with 0x80 >> 3 = 0x10; the
      // highest bit is the leftmost pixel.
      const LONG i = (x - cells.xLeft) / cw, bit = (x - cells.xLeft) % cw;
      const std::uint8_t bits = font.glyphs[static_cast<unsigned char>(text[i])][glyphRow];
      if ((bits & (0x80u >> bit)) != 0)
        row[x] = fg;
      else if (opaque)
        row[x] = bg;
    }
  }
  return 1;
}

// --- feedback ---

BOOL WinAlarm(HWND, ULONG) {
  ++alarmCount;  // headless, counting is all the bell does
  if (X11Active()) X11Bell();
  return 1;
}

ULONG WinMessageBox(HWND, HWND owner, const char* text, const char* title, ULONG, ULONG style) {
  PmWindow* ownerWindow = LiveWindow(owner);
  if (text == nullptr) text = "";
  if (title == nullptr) title = "";
  // Recorded in both modes. Headless there is nobody to answer, so the call returns MBID_OK at
  // once, whatever buttons style asks for.
  RecordMessageBox(ownerWindow, text, title, style);
  if (X11Active()) return X11MessageBox(ownerWindow, text, title, style);
  return MBID_OK;
}

// --- test interface ---

void PmTestForceHeadless(bool headless) { forceHeadless = headless; }

void PmTestReset() {
  // Display frames are destroyed while their windows still exist, and the connection closes after
  // that. No WM_DESTROY is sent, and every handle from before is invalid afterwards, since the
  // windows themselves are freed.
  for (PmWindow* f : std::vector<PmWindow*>(liveFrames))
    if (X11Active()) X11DestroyFrame(f);
  X11Close();
  RemoveSignals();
  windows.clear();
  liveFrames.clear();
  classes.clear();
  queue.clear();
  spaces.clear();
  caret = {};
  focusClient = nullptr;
  alarmCount = 0;
  initialized = false;
  ResetHeadless();
  ResetFont();
}

bool PmTestInjectKey(HWND target, PmTestKey key, unsigned char ch, USHORT modifiers, bool release) {
  PmWindow* client = target != nullptr ? LiveClient(target) : FocusClient();
  if (client == nullptr) return false;
  // Takes the same way as a real key, so the message waits in the queue until the test dispatches
  // it.
  HandleKey(client, ch, key, modifiers, release);
  return true;
}

bool PmTestInjectFocus(HWND client, bool gained) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr) return false;
  HandleFocus(c, gained);
  return true;
}

bool PmTestInjectResize(HWND frame, LONG cx, LONG cy) {
  PmWindow* f = LiveWindow(frame);
  if (f == nullptr || f->kind != PmWindow::Kind::frame) return false;
  LONG takenCx, takenCy;
  // Plays the part of a size report from the window manager. The frame procedure may settle on
  // another size, so the display window is then brought to the size taken.
  HandleFrameConfigure(f, f->x, f->y, cx, cy, false, &takenCx, &takenCy);
  if (X11Active()) X11PlaceFrame(f, false, true);
  return true;
}

bool PmTestInjectClose(HWND window) {
  PmWindow* w = LiveWindow(window);
  if (w == nullptr) return false;
  // Any window of the group will do, since the request goes to its frame.
  return HandleCloseRequest(w->frame);
}

bool PmTestReadSurfacePixel(HWND client, LONG x, LONG y, PmRgb* rgb) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || rgb == nullptr || x < 0 || y < 0 || x >= c->surface.width || y >= c->surface.height ||
      !HasPixels(c))
    return false;
  // y counts from the bottom: in a client 400 high, y = 0 reads row 399.
  std::uint32_t p = c->surface.pixels[static_cast<std::size_t>(c->surface.height - 1 - y) * c->surface.width + x];
  *rgb = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
  return true;
}

bool PmTestReadPixel(HWND client, LONG x, LONG y, PmRgb* rgb) {
  PmWindow* c = LiveClient(client);
  // Headless or hidden, the kept surface is the source, and the call fails when there is none.
  if (c == nullptr || !X11Active() || !c->frame->visible) return PmTestReadSurfacePixel(client, x, y, rgb);
  if (rgb == nullptr || x < 0 || y < 0 || x >= c->surface.width || y >= c->surface.height) return false;
  // Drawing still waiting to be sent has to reach the server before its pixels are read back.
  FlushAll();
  std::uint32_t p;
  LONG row = c->surface.height - 1 - y;
  if (!X11ReadArea(c, {x, row, x + 1, row + 1}, &p)) return false;
  *rgb = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
  return true;
}

void PmTestSyncDisplay() {
  FlushAll();
  X11Sync();
}

bool PmTestSaveScreenshot(HWND client, const char* path) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || path == nullptr || c->surface.width == 0 || c->surface.height == 0) return false;
  std::vector<std::uint32_t> pixels(c->surface.pixels);
  if (OnDisplay(c)) {
    // On a display the kept surface is normally empty, so the buffer is made large enough for what
    // X11ReadArea writes.
    pixels.resize(static_cast<std::size_t>(c->surface.width) * c->surface.height);
    FlushAll();
    if (!X11ReadArea(c, {0, 0, c->surface.width, c->surface.height}, pixels.data())) return false;
  }
  // Headless without kept pixels there is no picture to save.
  if (pixels.empty()) return false;
  return WritePng(path, c->surface.width, c->surface.height, pixels.data());
}

int PmTestAlarmCount() { return alarmCount; }

PmTestCaret PmTestQueryCaret() {
  PmTestCaret c;
  if (caret.window == nullptr) return c;
  c.window = caret.window;
  c.x = caret.x;
  c.y = caret.y;
  c.cx = caret.cx;
  c.cy = caret.cy;
  c.flashing = caret.flash;
  c.shown = caret.shown;
  c.drawn = caret.drawn;
  return c;
}

void PmTestFlashCaret() {
  // A deadline of 0 has long passed, so a flashing, shown caret toggles now and the test need not
  // wait.
  caret.nextToggleMs = 0;
  TickCaret();
}

bool PmTestQueryInvalidRect(HWND client, RECTL* rect) {
  PmWindow* c = LiveClient(client);
  if (c == nullptr || !c->invalid) return false;
  if (rect != nullptr) *rect = c->invalidRect;
  return true;
}

bool PmTestIsCloseEnabled(HWND frame) {
  PmWindow* f = LiveWindow(frame);
  return f != nullptr && f->frame->closeEnabled;
}

unsigned long PmTestXWindow(HWND window) {
  PmWindow* w = LiveWindow(window);
  // Any window of a group gives the display window of its frame.
  return w != nullptr ? X11WindowOf(w->frame) : 0;
}

std::string PmTestFontSource() { return QueryFont().source; }
