// The message queue and its pump: the queue, posting and sending, taking
// messages (input from the backend and the system's signals first, paints
// last), dispatching, and waiting for input. Called by the program through
// pm.h and by the modal message box of a backend.
#include <poll.h>

#include <chrono>

#include "platform/pm/pm_internal.h"
#include "platform/os/runtime.h"

namespace {

bool MatchesRange(ULONG msg, ULONG first, ULONG last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

bool MatchesWindow(HWND msgWindow, HWND filter) {
  if (filter == nullptr) return true;
  if (msgWindow == filter) return true;
  PmWindow* f = LiveWindow(filter);
  return f != nullptr && f->kind == PmWindow::Kind::frame && msgWindow == f->client;
}

// Sends what the layer asked of the backend so far.
void FlushAll() { layer.backend->flush(); }

void PumpInput() {
  for (PmWindow* f : std::vector<PmWindow*>(layer.liveFrames))
    if (f->alive && f->trackQueryDue) {
      f->trackQueryDue = false;
      QueryTrackLimits(f);
    }
  HandleSignals();
  layer.backend->processEvents();
  TickCaret();
}

PmWindow* NextPaintWindow(HWND filter) {
  for (auto& w : layer.windows)
    if (w->alive && w->kind == PmWindow::Kind::client && w->invalid && w->frame->visible &&
        MatchesWindow(w.get(), filter))
      return w.get();
  return nullptr;
}

bool FindMessage(QMSG* msg, HWND filter, ULONG first, ULONG last, bool remove) {
  for (auto it = layer.queue.begin(); it != layer.queue.end(); ++it) {
    if (MatchesWindow(it->hwnd, filter) && MatchesRange(it->msg, first, last)) {
      if (msg != nullptr) *msg = *it;
      if (remove) layer.queue.erase(it);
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

}  // namespace

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  if (hab == 0 || !layer.initialized) return 0;
  // Without the signals the queue still works; the system's requests then
  // take their usual course.
  CatchSignals();
  return 1;
}

// --- messages ---

BOOL WinPeekMsg(HAB, QMSG* msg, HWND hwndFilter, ULONG first, ULONG last, ULONG options) {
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
  int paints = w->paintCount;
  MRESULT result = w->proc(w, msg->msg, msg->mp1, msg->mp2);
  // A paint handler that did not begin painting would get WM_PAINT forever.
  if (msg->msg == WM_PAINT && w->alive && w->paintCount == paints) w->invalid = false;
  FlushAll();
  return result;
}

void WaitForInput(int timeoutMs) {
  timeoutMs = CaretWaitMs(timeoutMs);
  layer.backend->showDrawing(true);  // everything is on the screen while the program waits
  // Showing may have found the display gone (its WM_QUIT), or read events
  // that the descriptor no longer shows: neither must wait.
  if (!layer.queue.empty() || layer.backend->inputQueued()) return;
  pollfd fds[2];
  int count = 0;
  if (SignalFd() >= 0) fds[count++] = {SignalFd(), POLLIN, 0};
  if (layer.backend->connectionFd() >= 0) fds[count++] = {layer.backend->connectionFd(), POLLIN, 0};
  // An interruption or a failure only ends this wait early: the caller
  // looks for messages and waits again.
  poll(fds, static_cast<nfds_t>(count), timeoutMs);
}

void WaitPainting(std::int64_t deadlineMs) {
  for (;;) {
    FlushAll();
    PumpInput();
    QMSG msg;
    while (FindMessage(&msg, nullptr, WM_PAINT, WM_PAINT, true)) WinDispatchMsg(1, &msg);
    const std::int64_t left = deadlineMs - NowMs();
    if (left <= 0) break;
    WaitForInput(static_cast<int>(left));  // shows the drawing first
  }
  layer.backend->showDrawing(true);
  FlushAll();
}

BOOL WinWaitMsg(HAB, ULONG first, ULONG last) {
  for (;;) {
    FlushAll();
    PumpInput();
    if (FindMessage(nullptr, nullptr, first, last, false)) return 1;
    FlushAll();
    // Nothing could ever arrive: no signals, no display, no caret to flash.
    if (SignalFd() < 0 && layer.backend->connectionFd() < 0 && layer.caret.window == nullptr) return 0;
    WaitForInput(-1);
  }
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (hwnd != nullptr && LiveWindow(hwnd) == nullptr) return 0;
  layer.queue.push_back({hwnd, msg, mp1, mp2});
  return 1;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PmWindow* w = LiveWindow(hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  return w->proc(w, msg, mp1, mp2);
}
