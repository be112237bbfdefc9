#include "poll/config.h"

#include <cctype>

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

using Values = std::vector<std::string>;

std::optional<ConfigurationError> SetAddress(Configuration& config, const Values& values) {
  const std::string& value = values[0];
  // Held to the rule of the addresses that are polled: a typo must not turn
  // into another zone. An unusable address is no address (zone 0).
  config.ownAddress = IsUsableAddress(value) ? ParseAddress(value) : NodeAddress{};
  return std::nullopt;
}
std::optional<ConfigurationError> SetOutbound(Configuration& config, const Values& values) {
  config.outboundDir = values[0];
  return std::nullopt;
}
std::optional<ConfigurationError> SetLogFile(Configuration& config, const Values& values) {
  config.logFileName = values[0];
  return std::nullopt;
}
std::optional<ConfigurationError> SetPollMode(Configuration& config, const Values& values) {
  const std::string& value = values[0];
  // Any other letter names flow files that no mailer reads: the node would
  // never be called although the poll is reported as placed.
  if (value.empty() || !IsFlavour(value[0])) return CfgError("Illegal POLLMODE \"" + value + "\"\r");
  config.flowExtension = value.substr(0, 1) + "lo";
  return std::nullopt;
}

// The zone of a DOMAIN line: a number from 1 to 65535, as written.
std::uint16_t DomainZone(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const long zone = std::stol(text);
  return zone <= 65535 ? static_cast<std::uint16_t>(zone) : 0;
}

// Where a DOMAIN line came from, as a box names it: nothing for TREVOX.CFG.
std::string FromText(const std::string& from) { return from.empty() ? "" : "in " + from + "\r"; }

// <name> <outbound> <zone>, or <name> ALIAS-FOR <name>: the values of a
// DOMAIN line, or of a domain line in binkd's configuration file from. An
// error quotes the value only when quote allows.
std::optional<ConfigurationError> ParseDomainLine(const Values& values, const std::string& from, DomainLine& line,
                                                  bool quote = true) {
  const auto quoted = [quote](const std::string& value) { return quote ? " \"" + value + "\"" : std::string(); };
  const std::string& name = values[0];
  if (values[2].empty()) return CfgError("Missing \"DOMAIN  <Name> <d:\\path> <Zone>\"\r" + FromText(from));
  if (name.size() > kMaxDomain || name.find('@') != std::string::npos) {
    return CfgError("Illegal DOMAIN name" + quoted(name) + "\r" + FromText(from));
  }
  line.name = name;
  line.from = from;
  if (UpperCase(values[1]) == "ALIAS-FOR") {
    line.aliasFor = values[2];
  } else {
    line.outboundDir = values[1];
    line.zone = DomainZone(values[2]);
    if (line.zone == 0) return CfgError("Illegal DOMAIN zone" + quoted(values[2]) + "\r" + FromText(from));
  }
  return std::nullopt;
}

std::optional<ConfigurationError> AddDomain(Configuration& config, const Values& values) {
  DomainLine line;
  if (auto error = ParseDomainLine(values, "", line)) return error;
  config.domains.push_back(line);
  return std::nullopt;
}

std::optional<ConfigurationError> SetBinkdConfig(Configuration& config, const Values& values) {
  config.binkdConfig = values[0];
  return std::nullopt;
}

// The value of a backslash escape in binkd's configuration, starting at
// line[i] (behind the backslash); i is left behind it. C's escapes for
// control characters, \x and hexadecimal digits, and decimal digits taken
// as octal ones (as binkd takes them, 8 and 9 included) give a byte; any
// other character stands for itself.
unsigned char BinkdEscape(const std::string& line, std::size_t& i) {
  const char c = line[i++];
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: break;
  }
  unsigned value = 0;
  if (c == 'x' || c == 'X') {
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
      const char d = line[i++];
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                                                              : (d | 0x20) - 'a' + 10);
      value &= 0xFFF;
    }
    return static_cast<unsigned char>(value);
  }
  if (c >= '0' && c <= '9') {
    value = static_cast<unsigned>(c - '0');
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') value = (value * 8 + static_cast<unsigned>(line[i++] - '0')) & 0xFFF;
    return static_cast<unsigned char>(value);
  }
  return static_cast<unsigned char>(c);
}

// The words of a line of binkd's configuration, as binkd takes them:
// separated by blanks, tabs and CRs; a "#" at the start of a word begins a
// comment; double quotes anywhere in a word keep blanks and "#" in it and
// are dropped; a backslash escapes the next character (BinkdEscape), and an
// escape that gives a NUL ends the word's value there.
Values BinkdWords(const std::string& line) {
  Values words;
  std::size_t i = 0;
  const auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    bool ended = false;  // a NUL ended the value: the rest of the word is dropped
    while (i < line.size() && (quoted || !isSeparator(line[i]))) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      char value = c;
      ++i;
      if (c == '\\') {
        if (i == line.size()) {
          value = '\n';  // the line's own end, escaped
        } else {
          value = static_cast<char>(BinkdEscape(line, i));
        }
        if (value == '\0') ended = true;
      }
      if (!ended) word += value;
    }
    words.push_back(word);
  }
  return words;
}

// Bounds of binkd's files: whatever its includes say, a run reads no more
// than this, and never waits for one.
constexpr std::size_t kMaxIncludeDepth = 16;
constexpr std::uint32_t kMaxBinkdFileSize = 1024 * 1024;
constexpr int kMaxBinkdFiles = 64;

// The reading of binkd's files in one run.
struct BinkdReading {
  bool asRoot = false;            // only files that root alone can change are read
  std::vector<std::string> chain;  // the files being read, to find a loop
  int files = 0;                   // files read so far
  std::vector<DomainLine> found;
  BinkdNodes nodes;
};

// The domain lines of binkd's configuration file name, and of the files its
// include lines name (relative names in name's directory), added to
// reading.found. from names the include line that led to name when it may
// not be quoted ("an include in FILE line N"); else name itself is shown.
std::optional<ConfigurationError> ReadBinkdDomains(BinkdReading& reading, const std::string& name,
                                                   const std::string& shown) {
  for (const std::string& open : reading.chain) {
    if (open == name) return CfgError("BINKDCONFIG include loop:\r" + shown + "\r");
  }
  if (reading.chain.size() >= kMaxIncludeDepth) return CfgError("BINKDCONFIG includes too deep:\r" + shown + "\r");
  if (++reading.files > kMaxBinkdFiles) {
    return CfgError("BINKDCONFIG reads more than " + std::to_string(kMaxBinkdFiles) + " files:\r" + shown + "\r");
  }
  const LoadedFile file = LoadRegularFile(name, kMaxBinkdFileSize, reading.asRoot);
  if (file.size < 0) {
    // A file named by a line that may not be quoted: its path stays unsaid.
    const bool hidden = shown != name && !file.refusal.empty();
    return CfgError("Cannot read BINKDCONFIG " + shown + ": " + (hidden ? "not used as root" : file.error) + "\r");
  }
  // Text of a file that not everybody may read is not shown: the box and
  // the log reach others.
  const bool quote = !reading.asRoot || file.readableByAll;
  reading.chain.push_back(name);
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < file.bytes.size()) {
    std::size_t end = file.bytes.find('\n', start);
    if (end == std::string::npos) end = file.bytes.size();
    Values words = BinkdWords(file.bytes.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (words.empty()) continue;
    const std::string keyword = UpperCase(words[0]);
    if (keyword == "DEFNODE") {
      reading.nodes.defnode = true;
      continue;
    }
    if (keyword == "NODE") {
      // The address alone: hosts, password and flags stay unread.
      if (words.size() >= 2 && IsUsableAddress(words[1])) {
        reading.nodes.nodes.push_back(ParseAddress(words[1]));
        if (quote) reading.nodes.addTo = name;
      } else if (words.size() >= 2 && words[1].find(':') == std::string::npos && IsUsableAddress("0:" + words[1])) {
        reading.nodes.nodes.push_back(ParseAddress("0:" + words[1]));  // binkd's own zone
        if (quote) reading.nodes.addTo = name;
      }
      continue;
    }
    if (keyword != "DOMAIN" && keyword != "INCLUDE") continue;  // nothing else is read
    const std::string where = shown + " line " + std::to_string(lineNumber);
    for (const std::string& word : words) {
      if (word.size() > kMaxText || word.find('\0') != std::string::npos) {
        return CfgError("Illegal " + keyword + " line\rin " + shown + "\r");
      }
    }
    if (keyword == "INCLUDE") {
      if (words.size() < 2 || words[1].empty()) continue;
      std::string included = words[1];
      const std::size_t slash = name.find_last_of('/');
      if (included[0] != '/' && slash != std::string::npos) included = name.substr(0, slash + 1) + included;
      included = LimitText(included);
      if (auto error = ReadBinkdDomains(reading, included, quote ? included : "the include in " + where)) {
        return error;
      }
      continue;
    }
    words.erase(words.begin());
    words.resize(3);
    DomainLine line;
    if (auto error = ParseDomainLine(words, shown, line, quote)) return error;
    line.quotable = quote;
    reading.found.push_back(line);
  }
  reading.chain.pop_back();
  return std::nullopt;
}

// The keywords, in the order they are compared, with the number of values
// each takes; a null handler marks a keyword without value.
struct Keyword {
  const char* name;
  std::optional<ConfigurationError> (*apply)(Configuration& config, const Values& values);
  int values;
};
constexpr Keyword kKeywords[] = {
    {"ADDRESS", SetAddress, 1},
    {"OUTBOUND", SetOutbound, 1},
    {"LOGFILE", SetLogFile, 1},
    {"POLLMODE", SetPollMode, 1},
    {"WAITFORKEY", nullptr, 0},
    {"DOMAIN", AddDomain, 3},
    {"BINKDCONFIG", SetBinkdConfig, 1},
};

// The network that the DOMAIN lines or the own address name name, or null.
const DomainLine* FindDomainLine(const Configuration& config, const std::string& name) {
  for (const DomainLine& line : config.domains) {
    if (SameDomain(line.name, name)) return &line;
  }
  return nullptr;
}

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
    Values values;
    for (int i = 0; i < match->values && !read.error; ++i) {
      bool valueCut = false;
      values.push_back(NextWholeWord(line, lineCut, valueCut));
      // What is left of a value cut at the line's 255 characters would name
      // another directory, file or node.
      if (valueCut) {
        read.error = CfgError(std::string("Value too long: \"") + match->name + "\"\r");
      } else if (values.back().find('\0') != std::string::npos) {
        // The system reads a name up to its first NUL: what is left of it
        // would name another directory or file.
        read.error = CfgError(std::string("NUL in value: \"") + match->name + "\"\r");
      }
    }
    if (!read.error) read.error = match->apply(config, values);
    if (read.error) break;
  }
  if (!read.error && !config.binkdConfig.empty()) {
    BinkdReading reading;
    reading.asRoot = ProcessIsPrivileged();
    read.error = ReadBinkdDomains(reading, config.binkdConfig, config.binkdConfig);
    config.binkdNodes = reading.nodes;
    config.binkdNodes.read = !read.error;
    if (config.binkdNodes.addTo.empty()) config.binkdNodes.addTo = config.binkdConfig;
    // What TREVOX.CFG says of a network wins over binkd's line for it.
    for (const DomainLine& line : reading.found) {
      if (read.error) break;
      bool named = !config.ownAddress.domain.empty() && SameDomain(line.name, config.ownAddress.domain);
      for (const DomainLine& own : config.domains) named = named || (own.from.empty() && SameDomain(own.name, line.name));
      if (!named) config.domains.push_back(line);
    }
  }
  return read;
}

std::optional<ConfigurationError> ValidateConfiguration(const Configuration& config) {
  if (config.outboundDir.empty()) return ConfigurationError{"Trevox - CFG-Error", "Missing \"OUTBOUND  <d:\\path>\"\r"};
  if (config.ownAddress.zone == 0) return ConfigurationError{"Trevox - CFG-Error", "Missing \"ADDRESS  <Zone:Net/Node>\"\r"};
  const std::string& own = config.ownAddress.domain;
  for (std::size_t i = 0; i < config.domains.size(); ++i) {
    const DomainLine& line = config.domains[i];
    if ((!own.empty() && SameDomain(line.name, own)) || FindDomainLine(config, line.name) != &line) {
      if (!line.quotable) return CfgError("DOMAIN given twice\r" + FromText(line.from));
      return CfgError("DOMAIN \"" + line.name + "\" given twice\r" + FromText(line.from));
    }
  }
  for (const DomainLine& line : config.domains) {
    if (line.aliasFor.empty()) continue;
    const DomainLine* target = FindDomainLine(config, line.aliasFor);
    const bool ownNetwork = !own.empty() && SameDomain(line.aliasFor, own);
    if (!ownNetwork && (target == nullptr || !target->aliasFor.empty())) {
      if (!line.quotable) return CfgError("Unknown domain in an ALIAS-FOR line\r" + FromText(line.from));
      return CfgError("Unknown domain in \"DOMAIN " + line.name + " ALIAS-FOR " + line.aliasFor + "\"\r" +
                      FromText(line.from));
    }
  }
  return std::nullopt;
}

void TrimOutbound(Configuration& config) {
  const auto trim = [](std::string& dir) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();  // "/" stays the root
  };
  trim(config.outboundDir);
  for (DomainLine& line : config.domains) trim(line.outboundDir);
}

bool BinkdWillCall(const BinkdNodes& binkd, const NodeAddress& address, const std::string& network) {
  if (!binkd.read || binkd.defnode) return true;
  for (const NodeAddress& node : binkd.nodes) {
    if ((node.zone != 0 && node.zone != address.zone) || node.net != address.net || node.node != address.node ||
        node.point != address.point) {
      continue;
    }
    // A line without a domain is for binkd's own network: it names the node
    // in whichever network the poll is for.
    if (node.domain.empty() || network.empty() || SameDomain(node.domain, network)) return true;
  }
  return false;
}
