// The language runtime's services: the command line, the chain of termination
// hooks, the end of the run (normal, halted or by a run-time error) and the
// runtime's own report of an unhandled run-time error (runtime.cpp); the
// process's signals (signals.cpp) and the watchdog of quit requests
// (watchdog.cpp). Called by poll/ and console/ (the run), by the window layer
// (signals).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Run-time error codes.
constexpr std::int32_t kErrorDiskRead = 100;        // sizing or reading an opened file failed
constexpr std::int32_t kErrorDiskWrite = 101;       // a write to an opened file or the console failed
constexpr std::int32_t kErrorHeapOverflow = 203;    // memory exhausted
constexpr std::int32_t kErrorConsoleQuit = 2000;    // the console ended the program

// Error addresses: numbers that identify the place that raised the error.
constexpr std::uint32_t kAddrLoadFileSize = 0x1301;
constexpr std::uint32_t kAddrLoadFileRead = 0x1302;
constexpr std::uint32_t kAddrLogWrite = 0x1701;
constexpr std::uint32_t kAddrConsoleWrite = 0x2201;
constexpr std::uint32_t kAddrConsoleQuit = 0x2301;
constexpr std::uint32_t kAddrHeap = 0x0203;

// A termination hook: a plain function, or a function and what it works on
// (so that a hook needs no global to find its run).
struct ExitHook {
  void (*plain)() = nullptr;
  void (*withContext)(void* context) = nullptr;
  void* context = nullptr;
  ExitHook() = default;
  ExitHook(std::nullptr_t) {}                 // no hook
  ExitHook(void (*hook)()) : plain(hook) {}  // a plain hook
  ExitHook(void (*hook)(void*), void* hookContext) : withContext(hook), context(hookContext) {}
  bool operator==(std::nullptr_t) const { return plain == nullptr && withContext == nullptr; }
  // Runs the hook.
  void operator()() const {
    if (plain != nullptr) {
      plain();
    } else if (withContext != nullptr) {
      withContext(context);
    }
  }
};

// The current termination hook. Installing one means remembering this value
// and replacing it; a hook that runs puts the remembered one back, so the
// chain runs newest first.
extern ExitHook exitHook;

// The end status of the ending run, and the address of the run-time error
// that ends it (0 when it is no run-time error). Atomic: the watchdog's
// thread reads them while the run may be ending.
extern std::atomic<std::int32_t> exitCode;
extern std::atomic<std::uint32_t> errorAddr;

// Opens /dev/null on closed standard handles first. Takes the process's arguments: the words after the program name, split
// again at characters 1 to 32 and cut at 255 characters each; installs the
// runtime's own two hooks (close of the standard streams, error report) and
// the handler that turns memory exhaustion into run-time error 203; a write
// to a pipe nobody reads fails instead of ending the process.
void StartRuntime(int argc, char** argv);

// The arguments taken by StartRuntime.
const std::vector<std::string>& ProgramArguments();

// An argument as the program holds it: its text, and whether it lost
// characters to the 255-character limit (then it is not what the user
// wrote).
struct ProgramArgument {
  std::string text;
  bool cut = false;
};

// ProgramArguments with whether each was cut.
std::vector<ProgramArgument> ProgramArgumentValues();

// Splits an argument text into words at runs of characters 1 to 32; the text
// ends at the first NUL; each word is cut at 255 characters, and cut, when
// given, tells for each word whether that happened.
std::vector<std::string> SplitArguments(const std::string& text, std::vector<bool>* cut = nullptr);

// text with every byte that could drive a terminal or a mail reader written
// as \xNN: control bytes (below 0x20, DEL, the C1 controls) and bytes that
// are no well-formed UTF-8. Other text, UTF-8 included, stays. What standard
// error shows of names and words from files or arguments goes through it.
std::string EscapeForTerminal(const std::string& text);

// Ends the run with status: runs the hooks, then ends the process with the
// status the run ends with (see ProcessStatus).
[[noreturn]] void Halt(std::int32_t status);

// Ends the run as a run-time error with code at address (not 0); what names
// what failed and the system's reason, for the line that the runtime's own
// report writes on standard error ("trevox: " + what, escaped). Raised again while the
// hooks run, it goes on with the hooks that have not run yet.
[[noreturn]] void RunError(std::int32_t code, std::uint32_t address, const std::string& what = {});

// True once the run is ending (its hooks are running).
bool RunIsEnding();

// The process exit status for an end status: the status itself when it fits
// 0 to 255, else 255.
int ProcessStatus(std::int32_t status);

// The standard streams' close, run by the runtime's first hook: something the
// console registers so that collected output is passed on before the end.
using StreamCloser = void (*)();
void SetStreamCloser(StreamCloser closer);

// Called once as the process ends normally or by a run-time error, after the
// exit hooks and just before the process exits: the window layer takes its
// windows off the display there, as the system would at a process's end.
using ProcessEndHook = void (*)();
void SetProcessEndHook(ProcessEndHook hook);

// --- signals.cpp ---
// The system's requests to the process: SIGTERM and SIGHUP ask it to quit,
// SIGINT is the terminal's break key. From CatchSignals on they are routed
// into a pipe instead of ending the process; ReleaseSignals restores the
// actions they had. CatchSignals is false when that cannot be set up whole;
// the signals then keep their actions.
bool CatchSignals();
void ReleaseSignals();
// The pipe's read end while signals are caught, else -1: readable when a
// signal came.
int SignalFd();
// "ended by SIGTERM" or "ended by SIGHUP" once such a quit request came,
// else empty: what the report of run-time error 2000 names.
std::string QuitReason();

// Hands every signal that came since the last call, in their order, to take
// (quit true for SIGTERM and SIGHUP, false for SIGINT).
void TakeSignals(void (*take)(bool quit));

// "Runtime error N at Addr M": a run-time error as the log and standard
// error name it.
std::string RunTimeErrorText(std::int32_t code, std::uint32_t address);

// --- watchdog.cpp ---
// A quit request (SIGTERM or SIGHUP) that the run has not answered by its end
// within deadlineMs, because its output blocks (a pipe nobody reads, an X
// server that stopped answering), ends the process from a watchdog thread:
// last runs there, alone (it must touch nothing the blocked run may hold),
// the runtime's report of run-time error 2000 goes to standard error when it
// takes it at once, and the process ends with status 255. Set once; false,
// with the system's reason, when the watchdog cannot be started.
// last gets context.
using LastWords = void (*)(void* context);
bool SetQuitDeadline(int deadlineMs, LastWords last, void* context, std::string* reason);
