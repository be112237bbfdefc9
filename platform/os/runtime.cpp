// The runtime's end of the run: the hook chain, halts and run-time errors.
#include "platform/os/runtime.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <csignal>
#include <iterator>
#include <new>

#include "platform/os/dos.h"

ExitHook exitHook = nullptr;
std::atomic<std::int32_t> exitCode{0};
std::atomic<std::uint32_t> errorAddr{0};

namespace {


std::vector<std::string> arguments;
std::string errorWhat;  // what failed, for the report of a run-time error
std::vector<bool> argumentCut;  // which arguments lost characters to the 255 limit
StreamCloser streamCloser = nullptr;
ExitHook beforeReportHook = nullptr;
ExitHook beforeCloseHook = nullptr;
// The run-time error's report is on standard error: by the runtime's hook, or
// by the watchdog when the run was stuck.
std::atomic<bool> errorReported{false};

std::string ErrorReportLine(std::int32_t code, std::uint32_t address, const std::string& what) {
  std::string line = "Runtime error " + std::to_string(code) + " at Addr " + std::to_string(address);
  if (!what.empty()) line = "trevox: " + EscapeForTerminal(what) + " (" + line + ")";
  return line + '\n';
}

// Oldest hook: passes on what the standard streams still hold.
void CloseStreamsHook() {
  exitHook = beforeCloseHook;
  if (streamCloser != nullptr) streamCloser();
}

// Reports a run-time error on standard error, on one line: what failed and
// why, when the place that raised it said so, then its code and address.
void ReportErrorHook() {
  exitHook = beforeReportHook;
  if (errorAddr == 0) return;
  if (streamCloser != nullptr) streamCloser();  // the output before it comes first
  if (errorReported.exchange(true)) return;
  const std::string line = ErrorReportLine(exitCode, errorAddr, errorWhat);
  std::uint32_t written = 0;
  DosWriteAll(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

std::atomic<bool> ending{false};
ProcessEndHook processEndHook = nullptr;

[[noreturn]] void EndRun() {
  ending = true;
  // Each hook is taken off before it runs, so a hook that raises another
  // run-time error only lets the hooks after it run.
  while (exitHook != nullptr) {
    ExitHook hook = exitHook;
    exitHook = nullptr;
    hook();
  }
  if (ProcessEndHook end = processEndHook; end != nullptr) {
    processEndHook = nullptr;
    end();
  }
  DosExit(static_cast<std::uint32_t>(ProcessStatus(exitCode)));
}

void OutOfMemory() { RunError(kErrorHeapOverflow, kAddrHeap, "out of memory"); }

}  // namespace

std::string EscapeForTerminal(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F) escape(lead);
      else out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A UTF-8 sequence is kept whole when it is well formed (shortest form,
    // no surrogate, at most U+10FFFF) and no C1 control; any other byte is
    // escaped on its own.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4) length = 0;
    std::uint32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (valid) {
      valid = !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
              !(code >= 0xD800 && code <= 0xDFFF) && !(code >= 0x80 && code <= 0x9F);
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else if (length == 2 && i + 1 < size && code >= 0x80 && code <= 0x9F && (bytes[i + 1] & 0xC0) == 0x80) {
      escape(bytes[i]);  // a C1 control: both of its bytes
      escape(bytes[i + 1]);
      i += 2;
    } else {
      escape(lead);
      ++i;
    }
  }
  return out;
}

std::vector<std::string> SplitArguments(const std::string& text, std::vector<bool>* cut) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool wordCut = false;
  auto endWord = [&] {
    if (!inWord) return;
    words.push_back(word);
    if (cut != nullptr) cut->push_back(wordCut);
    word.clear();
    inWord = false;
    wordCut = false;
  };
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code == 0) break;
    if (code <= 32) {
      endWord();
      continue;
    }
    inWord = true;
    if (word.size() < 255) {
      word += c;
    } else {
      wordCut = true;
    }
  }
  endWord();
  return words;
}

void StartRuntime(int argc, char** argv) {
  // Started with a standard handle closed (some schedulers do that), the
  // first file opened would become standard output and receive the console.
  DosOpenStandardHandles();
  std::string text;
  for (int i = 1; i < argc; ++i) {
    text += argv[i];
    text += ' ';
  }
  argumentCut.clear();
  arguments = SplitArguments(text, &argumentCut);
  beforeCloseHook = exitHook;
  exitHook = CloseStreamsHook;
  beforeReportHook = exitHook;
  exitHook = ReportErrorHook;
  std::set_new_handler(OutOfMemory);
  // A reader that went away (trevox ... | head) makes the console's write
  // fail, which ends the run as a run-time error that is logged, instead of
  // killing the process unannounced.
  std::signal(SIGPIPE, SIG_IGN);
}

const std::vector<std::string>& ProgramArguments() { return arguments; }

std::vector<ProgramArgument> ProgramArgumentValues() {
  std::vector<ProgramArgument> values;
  values.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) values.push_back({arguments[i], i < argumentCut.size() && argumentCut[i]});
  return values;
}

void SetStreamCloser(StreamCloser closer) { streamCloser = closer; }

void SetProcessEndHook(ProcessEndHook hook) { processEndHook = hook; }

bool RunIsEnding() { return ending; }

int ProcessStatus(std::int32_t status) { return (status >= 0 && status <= 255) ? status : 255; }

void Halt(std::int32_t status) {
  exitCode = status;
  errorAddr = 0;
  EndRun();
}

void RunError(std::int32_t code, std::uint32_t address, const std::string& what) {
  // The first error's description stands: a later one is a consequence.
  if (errorWhat.empty()) errorWhat = what;
  exitCode = code;
  errorAddr = address == 0 ? 1 : address;
  EndRun();
}

namespace {

// Set by the handler before it writes to the pipe, so that taking signals
// reads the pipe only when one came. Kept apart from the struct below: a
// signal handler may store only to a volatile sig_atomic_t.
volatile sig_atomic_t signalArrived = 0;
// The first quit request's signal (SIGTERM or SIGHUP), 0 before one came;
// read by the watchdog's thread (a lock-free atomic is safe in a handler).
std::atomic<int> quitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The watchdog of quit requests: the handler wakes it through its pipe.
struct QuitWatch {
  int pipe[2] = {-1, -1};
  int deadlineMs = 0;
  LastWords last = nullptr;
};
QuitWatch watch;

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
  if (c == 'Q' && watch.pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(watch.pipe[1], &c, 1);
  }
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

namespace {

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
  if (watch.last != nullptr) watch.last();
  if (!errorReported.exchange(true)) {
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

std::string QuitReason() {
  switch (quitSignal.load()) {
    case SIGTERM: return "ended by SIGTERM";
    case SIGHUP: return "ended by SIGHUP";
    default: return {};
  }
}

bool SetQuitDeadline(int deadlineMs, LastWords last, std::string* reason) {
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

void TakeSignals(void (*take)(bool quit)) {
  if (signals.pipe[0] < 0 || signalArrived == 0) return;
  signalArrived = 0;
  char buf[64];
  ssize_t n;
  while ((n = read(signals.pipe[0], buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; ++i) take(buf[i] == 'Q');
}
