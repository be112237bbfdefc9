#include "poll/config.h"

NodeAddress ownAddress;
std::string outboundDir;
std::string logFileName;
std::string flowExtension = "clo";
bool waitForKey = false;

namespace {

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

ConfigurationError CfgError(const std::string& text) { return {"Trevox - CFG-Error", LimitText(text)}; }

std::optional<ConfigurationError> SetAddress(const std::string& value) {
  // Held to the rule of the addresses that are polled: a typo must not turn
  // into another zone. An unusable address is no address (zone 0).
  ownAddress = IsUsableAddress(value) ? ParseAddress(value) : NodeAddress{};
  return std::nullopt;
}
std::optional<ConfigurationError> SetOutbound(const std::string& value) {
  outboundDir = value;
  return std::nullopt;
}
std::optional<ConfigurationError> SetLogFile(const std::string& value) {
  logFileName = value;
  return std::nullopt;
}
std::optional<ConfigurationError> SetPollMode(const std::string& value) {
  // Any other letter names flow files that no mailer reads: the node would
  // never be called although the poll is reported as placed.
  if (value.empty() || !IsFlavour(value[0])) return CfgError("Illegal POLLMODE \"" + value + "\"\r");
  flowExtension = value.substr(0, 1) + "lo";
  return std::nullopt;
}

// The keywords, in the order they are compared; a null handler marks a
// keyword without value.
struct Keyword {
  const char* name;
  std::optional<ConfigurationError> (*apply)(const std::string& value);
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

std::optional<ConfigurationError> ApplyConfiguration(const LoadedFile& file) {
  const std::int32_t total = file.size;
  std::int32_t remaining = total;
  while (remaining > 0) {
    bool lineCut = false;
    std::string line = NextLine(file.bytes.data() + (total - remaining), remaining, &lineCut);
    std::string keyword = UpperCase(NextWord(line, 1));
    if (keyword.empty() || keyword[0] == ';' || keyword[0] == '\x1A') continue;
    const Keyword* match = nullptr;
    for (const Keyword& k : kKeywords) {
      if (keyword == k.name) {
        match = &k;
        break;
      }
    }
    if (match == nullptr) return ConfigurationError{"Trevox - Error", LimitText("Illegal keyword \"" + keyword + "\"\r")};
    if (match->apply == nullptr) {
      waitForKey = true;
      continue;
    }
    bool valueCut = false;
    const std::string value = NextWholeWord(line, lineCut, valueCut);
    // What is left of a value cut at the line's 255 characters would name
    // another directory, file or node.
    if (valueCut) return CfgError(std::string("Value too long: \"") + match->name + "\"\r");
    // The system reads a name up to its first NUL: what is left of it would
    // name another directory or file.
    if (value.find('\0') != std::string::npos) return CfgError(std::string("NUL in value: \"") + match->name + "\"\r");
    if (auto error = match->apply(value)) return error;
  }
  return std::nullopt;
}

std::optional<ConfigurationError> ValidateConfiguration() {
  if (outboundDir.empty()) return ConfigurationError{"Trevox - CFG-Error", "Missing \"OUTBOUND  <d:\\path>\"\r"};
  if (ownAddress.zone == 0) return ConfigurationError{"Trevox - CFG-Error", "Missing \"ADDRESS  <Zone:Net/Node>\"\r"};
  return std::nullopt;
}
