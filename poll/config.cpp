#include "poll/config.h"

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

std::optional<ConfigurationError> SetAddress(Configuration& config, const std::string& value) {
  // Held to the rule of the addresses that are polled: a typo must not turn
  // into another zone. An unusable address is no address (zone 0).
  config.ownAddress = IsUsableAddress(value) ? ParseAddress(value) : NodeAddress{};
  return std::nullopt;
}
std::optional<ConfigurationError> SetOutbound(Configuration& config, const std::string& value) {
  config.outboundDir = value;
  return std::nullopt;
}
std::optional<ConfigurationError> SetLogFile(Configuration& config, const std::string& value) {
  config.logFileName = value;
  return std::nullopt;
}
std::optional<ConfigurationError> SetPollMode(Configuration& config, const std::string& value) {
  // Any other letter names flow files that no mailer reads: the node would
  // never be called although the poll is reported as placed.
  if (value.empty() || !IsFlavour(value[0])) return CfgError("Illegal POLLMODE \"" + value + "\"\r");
  config.flowExtension = value.substr(0, 1) + "lo";
  return std::nullopt;
}

// The keywords, in the order they are compared; a null handler marks a
// keyword without value.
struct Keyword {
  const char* name;
  std::optional<ConfigurationError> (*apply)(Configuration& config, const std::string& value);
};
constexpr Keyword kKeywords[] = {
    {"ADDRESS", SetAddress},
    {"OUTBOUND", SetOutbound},
    {"LOGFILE", SetLogFile},
    {"POLLMODE", SetPollMode},
    {"WAITFORKEY", nullptr},
};

}  // namespace

ConfigurationRead ApplyConfiguration(const LoadedFile& file) {
  ConfigurationRead read;
  Configuration& config = read.values;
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
    if (match == nullptr) {
      read.error = ConfigurationError{"Trevox - Error", LimitText("Illegal keyword \"" + keyword + "\"\r")};
      break;
    }
    if (match->apply == nullptr) {
      config.waitForKey = true;
      continue;
    }
    bool valueCut = false;
    const std::string value = NextWholeWord(line, lineCut, valueCut);
    // What is left of a value cut at the line's 255 characters would name
    // another directory, file or node.
    if (valueCut) {
      read.error = CfgError(std::string("Value too long: \"") + match->name + "\"\r");
    } else if (value.find('\0') != std::string::npos) {
      // The system reads a name up to its first NUL: what is left of it
      // would name another directory or file.
      read.error = CfgError(std::string("NUL in value: \"") + match->name + "\"\r");
    } else {
      read.error = match->apply(config, value);
    }
    if (read.error) break;
  }
  return read;
}

std::optional<ConfigurationError> ValidateConfiguration(const Configuration& config) {
  if (config.outboundDir.empty()) return ConfigurationError{"Trevox - CFG-Error", "Missing \"OUTBOUND  <d:\\path>\"\r"};
  if (config.ownAddress.zone == 0) return ConfigurationError{"Trevox - CFG-Error", "Missing \"ADDRESS  <Zone:Net/Node>\"\r"};
  return std::nullopt;
}

void TrimOutbound(Configuration& config) {
  if (!config.outboundDir.empty() && config.outboundDir.back() == '/') config.outboundDir.pop_back();
}
