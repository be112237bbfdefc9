// The watchdog of quit requests: a thread that sleeps until a quit request
// comes, then ends the process itself when the run has not ended by its
// deadline (its output blocks).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/dos.h"
#include "platform/os/runtime.h"
#include "platform/os/runtime_internal.h"

namespace {

// The watchdog of quit requests: the handler wakes it through its pipe.
struct QuitWatch {
  int pipe[2] = {-1, -1};
  int deadlineMs = 0;
  LastWords last = nullptr;
  void* context = nullptr;
};
QuitWatch watch;

// The watchdog thread: asleep until a quit request comes, then it gives the
// run its deadline to end by itself.
void* WatchQuit(void*) {
  char c = 0;
  ssize_t n;
  do {
    n = read(watch.pipe[0], &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return nullptr;
  DosSleep(static_cast<std::uint32_t>(watch.deadlineMs));
  // Still here: the run is stuck in its output.
  if (watch.last != nullptr) watch.last(watch.context);
  if (ClaimErrorReport()) {
    // Only when standard error takes it at once: it may be the output that
    // blocks.
    const std::string line = ErrorReportLine(kErrorConsoleQuit, kAddrConsoleQuit, QuitReason());
    pollfd out{kStandardError, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
      std::uint32_t written = 0;
      DosWriteAll(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
    }
  }
  DosExit(static_cast<std::uint32_t>(ProcessStatus(kErrorConsoleQuit)));
}

// Enough for the last words, and little to reserve where address space is
// tight (ulimit -v).
constexpr std::size_t kWatchdogStack = 256 * 1024;

}  // namespace

void WakeQuitWatch() {
  const char c = 'Q';
  if (watch.pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(watch.pipe[1], &c, 1);
  }
}

bool SetQuitDeadline(int deadlineMs, LastWords last, void* context, std::string* reason) {
  if (watch.pipe[0] >= 0) return true;
  if (pipe(watch.pipe) != 0) {
    *reason = std::strerror(errno);
    watch.pipe[0] = watch.pipe[1] = -1;
    return false;
  }
  // The handler must never wait on a full pipe; the watchdog waits on its end.
  const int flags = fcntl(watch.pipe[1], F_GETFL);
  if (flags < 0 || fcntl(watch.pipe[1], F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(watch.pipe[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(watch.pipe[1], F_SETFD, FD_CLOEXEC) != 0) {
    *reason = std::strerror(errno);
    close(watch.pipe[0]);
    close(watch.pipe[1]);
    watch.pipe[0] = watch.pipe[1] = -1;
    return false;
  }
  watch.deadlineMs = deadlineMs;
  watch.last = last;
  watch.context = context;
  // The signals stay with the run's own thread: the watchdog blocks them.
  sigset_t quitSignals, previous;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGTERM);
  sigaddset(&quitSignals, SIGHUP);
  sigaddset(&quitSignals, SIGINT);
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attributes, kWatchdogStack);
    if (rc == 0) rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (rc == 0) {
      pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
      pthread_t thread;
      rc = pthread_create(&thread, &attributes, WatchQuit, nullptr);
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    pthread_attr_destroy(&attributes);
  }
  if (rc != 0) {
    *reason = std::strerror(rc);
    close(watch.pipe[0]);
    close(watch.pipe[1]);
    watch.pipe[0] = watch.pipe[1] = -1;
    return false;
  }
  return true;
}

