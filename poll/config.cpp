#include "poll/config.h"

#include "console/lifecycle.h"
#include "platform/runtime.h"

NodeAddress ownAddress;
std::string outboundDir;
std::string logFileName;
std::string flowExtension = "clo";
bool waitForKey = false;

namespace {

[[noreturn]] void FailConfiguration(const char* title, const std::string& text) {
  ShowMessageBox(title, LimitText(text), MB_OK | MB_ICONEXCLAMATION);
  Halt(250);
}

// The flavours a mailer reads from a flow file's first letter: immediate,
// crash, direct, normal (f) and hold, in either case.
bool IsFlavour(char c) {
  switch (c) {
    case 'i': case 'I': case 'c': case 'C': case 'd': case 'D': case 'f': case 'F': case 'h': case 'H':
      return true;
    default:
      return false;
  }
}

void SetAddress(const std::string& value) { ownAddress = ParseAddress(value); }
void SetOutbound(const std::string& value) { outboundDir = value; }
void SetLogFile(const std::string& value) { logFileName = value; }
void SetPollMode(const std::string& value) {
  // Any other letter names flow files that no mailer reads: the node would
  // never be called although the poll is reported as placed.
  if (value.empty() || !IsFlavour(value[0])) FailConfiguration("Trevox - CFG-Error", "Illegal POLLMODE \"" + value + "\"\r");
  flowExtension = value.substr(0, 1) + "lo";
}

// The keywords, in the order they are compared; a null handler marks a
// keyword without value.
struct Keyword {
  const char* name;
  void (*apply)(const std::string& value);
};
constexpr Keyword kKeywords[] = {
    {"ADDRESS", SetAddress},
    {"OUTBOUND", SetOutbound},
    {"LOGFILE", SetLogFile},
    {"POLLMODE", SetPollMode},
    {"WAITFORKEY", nullptr},
};

}  // namespace

void ResetConfiguration() {
  ownAddress = ParseAddress("0:0/0.0");
  outboundDir.clear();
  logFileName.clear();
  flowExtension = "clo";
  waitForKey = false;
}

void ReadConfiguration(const LoadedFile& file) {
  const std::int32_t total = file.size;
  std::int32_t remaining = total;
  while (remaining > 0) {
    std::string line = NextLine(file.bytes.data() + (total - remaining), remaining);
    std::string keyword = UpperCase(NextWord(line, 1));
    if (keyword.empty() || keyword[0] == ';' || keyword[0] == '\x1A') continue;
    const Keyword* match = nullptr;
    for (const Keyword& k : kKeywords) {
      if (keyword == k.name) {
        match = &k;
        break;
      }
    }
    if (match == nullptr) FailConfiguration("Trevox - Error", "Illegal keyword \"" + keyword + "\"\r");
    if (match->apply == nullptr) {
      waitForKey = true;
    } else {
      match->apply(NextWord(line, 1));
    }
  }
}
