// The runtime's end of the run: the hook chain, halts and run-time errors.
#include "platform/runtime.h"

#include <csignal>

#include <new>

#include "platform/dos.h"

ExitHook exitHook = nullptr;
std::int32_t exitCode = 0;
std::uint32_t errorAddr = 0;

namespace {

constexpr HFILE kStandardError = 2;

std::vector<std::string> arguments;
std::string errorWhat;  // what failed, for the report of a run-time error
std::vector<bool> argumentCut;  // which arguments lost characters to the 255 limit
StreamCloser streamCloser = nullptr;
ExitHook beforeReportHook = nullptr;
ExitHook beforeCloseHook = nullptr;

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
  std::string line = "Runtime error " + std::to_string(exitCode) + " at Addr " + std::to_string(errorAddr);
  if (!errorWhat.empty()) line = "trevox: " + errorWhat + " (" + line + ")";
  line += '\n';
  std::uint32_t written = 0;
  DosWrite(kStandardError, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

bool ending = false;

[[noreturn]] void EndRun() {
  ending = true;
  // Each hook is taken off before it runs, so a hook that raises another
  // run-time error only lets the hooks after it run.
  while (exitHook != nullptr) {
    ExitHook hook = exitHook;
    exitHook = nullptr;
    hook();
  }
  DosExit(static_cast<std::uint32_t>(ProcessStatus(exitCode)));
}

void OutOfMemory() { RunError(kErrorHeapOverflow, kAddrHeap, "out of memory"); }

}  // namespace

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

bool ArgumentWasCut(std::size_t index) { return index < argumentCut.size() && argumentCut[index]; }

void SetStreamCloser(StreamCloser closer) { streamCloser = closer; }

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
