#include "poll/config.h"

#include "console/lifecycle.h"
#include "platform/runtime.h"

NodeAddress ownAddress;
std::string outboundDir;
std::string logFileName;
std::string flowExtension = "clo";
bool waitForKey = false;

namespace {

void SetAddress(const std::string& value) { ownAddress = ParseAddress(value); }
void SetOutbound(const std::string& value) { outboundDir = value; }
void SetLogFile(const std::string& value) { logFileName = value; }
void SetPollMode(const std::string& value) { flowExtension = value.substr(0, 1) + "lo"; }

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
    if (match == nullptr) {
      ShowMessageBox("Trevox - Error", LimitText("Illegal keyword \"" + keyword + "\"\r"), MB_OK | MB_ICONEXCLAMATION);
      Halt(250);
    }
    if (match->apply == nullptr) {
      waitForKey = true;
    } else {
      match->apply(NextWord(line, 1));
    }
  }
}
