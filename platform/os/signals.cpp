// The system's requests to the process: SIGTERM, SIGHUP and SIGINT caught
// into a pipe that the window layer waits on, and the quit request that
// came first, for the report of run-time error 2000. A quit request also
// wakes the watchdog (watchdog.cpp).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/os/runtime.h"
#include "platform/os/runtime_internal.h"

namespace {

// Set by the handler before it writes to the pipe, so that taking signals
// reads the pipe only when one came. Kept apart from the struct below: a
// signal handler may store only to a volatile sig_atomic_t.
volatile sig_atomic_t signalArrived = 0;
// The first quit request's signal (SIGTERM or SIGHUP), 0 before one came;
// read by the watchdog's thread (a lock-free atomic is safe in a handler).
std::atomic<int> quitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The caught signals: their pipe and the actions they had before.
struct CaughtSignals {
  int pipe[2] = {-1, -1};
  struct sigaction oldTerm {}, oldHup {}, oldInt {};
  bool caught = false;
};
CaughtSignals signals;

void OnSignal(int sig) {
  const int saved = errno;
  const char c = sig == SIGINT ? 'I' : 'Q';
  signalArrived = 1;
  int none = 0;
  if (c == 'Q') quitSignal.compare_exchange_strong(none, sig);
  // A full pipe already holds requests enough: this one may go.
  if (signals.pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(signals.pipe[1], &c, 1);
  }
  if (c == 'Q') WakeQuitWatch();
  errno = saved;
}

void ClosePipe() {
  for (int& fd : signals.pipe) {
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

}  // namespace

bool CatchSignals() {
  if (signals.caught) return true;
  if (pipe(signals.pipe) != 0) {
    signals.pipe[0] = signals.pipe[1] = -1;
    return false;
  }
  if (!PreparePipeEnd(signals.pipe[0]) || !PreparePipeEnd(signals.pipe[1])) {
    ClosePipe();
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct Caught {
    int sig;
    struct sigaction* old;
  };
  const Caught caught[] = {{SIGTERM, &signals.oldTerm}, {SIGHUP, &signals.oldHup}, {SIGINT, &signals.oldInt}};
  for (std::size_t i = 0; i < std::size(caught); ++i) {
    if (sigaction(caught[i].sig, &sa, caught[i].old) != 0) {
      while (i-- > 0) sigaction(caught[i].sig, caught[i].old, nullptr);
      ClosePipe();
      return false;
    }
  }
  signals.caught = true;
  return true;
}

void ReleaseSignals() {
  if (!signals.caught) return;
  sigaction(SIGTERM, &signals.oldTerm, nullptr);
  sigaction(SIGHUP, &signals.oldHup, nullptr);
  sigaction(SIGINT, &signals.oldInt, nullptr);
  ClosePipe();
  signalArrived = 0;
  signals.caught = false;
}

int SignalFd() { return signals.pipe[0]; }

std::string QuitReason() {
  switch (quitSignal.load()) {
    case SIGTERM: return "ended by SIGTERM";
    case SIGHUP: return "ended by SIGHUP";
    default: return {};
  }
}

void TakeSignals(void (*take)(bool quit)) {
  if (signals.pipe[0] < 0 || signalArrived == 0) return;
  signalArrived = 0;
  char buf[64];
  ssize_t n;
  while ((n = read(signals.pipe[0], buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; ++i) take(buf[i] == 'Q');
}
