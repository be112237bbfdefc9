// Helpers for tests: temporary folders with real files, and running the
// built program as a sysop would.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Asks condition again and again, sleeping step in between, until it holds
// (true) or timeout has passed (false; it is asked once more at the end).
// For what a test cannot be told about and must look at: a file another
// process writes, an X server's state, a child's exit. Inline, as the X
// server helpers that the benchmarks share use it too.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
  }
}

// A fresh folder under the system's temporary folder, removed by the destructor.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string workingDir;          // current directory of the process ("" keeps ours)
  std::string stdinText;           // what standard input gives
  bool closeStdin = false;         // start with standard input closed
  bool closeStdout = false;        // start with standard output closed
  bool brokenStdout = false;       // standard output a pipe whose reader is gone
  bool holdStdin = false;          // keep standard input open until FinishProgram
  std::vector<std::string> env;    // extra "NAME=value" entries
  bool keepDisplay = false;        // pass DISPLAY on (else it is removed)
  int timeoutSeconds = 60;
};

// Runs program with args, collecting standard output and error.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Copies the built trevox into dir (as a sysop installs it) and returns its path.
std::string InstallTrevox(const std::string& dir);

// The lines of text split at end ("\n", "\r\n"); a last line without end counts.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\n");

// The lines of a log file as symbol, blank and text (empty lines stay
// empty), after checking that every line has the time-stamped prefix and
// ends with LF alone.
std::vector<std::string> LogTexts(const std::string& logFile);

// Checks that log ends with the run-time error line for code, the end line
// and the empty line that closes a run.
void ExpectRunTimeErrorLogged(const std::vector<std::string>& log, int code);

// A program started without waiting for it (its output goes to pipes).
struct RunningProgram {
  int pid = -1;
  int inFd = -1;  // with holdStdin
  int outFd = -1;
  int errFd = -1;
  std::string outSoFar;  // what ReadOutputUntil has read
};
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {});
// Reads the program's standard output until it holds marker (true) or
// timeoutSeconds have passed or the output ended (false).
bool ReadOutputUntil(RunningProgram& running, const std::string& marker, int timeoutSeconds = 20);
// Waits for the program (killing it after the options' timeout) and collects its output.
RunResult FinishProgram(RunningProgram& running, int timeoutSeconds = 60);
