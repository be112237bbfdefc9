// The runtime's end of the run: the hook chain, halts and run-time errors;
// the escaping of text for standard error and the splitting of arguments.
// The signals are in signals.cpp, the watchdog of quit requests in
// watchdog.cpp.
#include "platform/os/runtime.h"

#include <atomic>
#include <csignal>
#include <new>

#include "platform/os/dos.h"
#include "platform/os/runtime_internal.h"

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
  if (!ClaimErrorReport()) return;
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

std::string RunTimeErrorText(std::int32_t code, std::uint32_t address) {
  return "Runtime error " + std::to_string(code) + " at Addr " + std::to_string(address);
}

std::string ErrorReportLine(std::int32_t code, std::uint32_t address, const std::string& what) {
  std::string line = RunTimeErrorText(code, address);
  if (!what.empty()) line = "trevox: " + EscapeForTerminal(what) + " (" + line + ")";
  return line + '\n';
}

bool ClaimErrorReport() { return !errorReported.exchange(true); }
