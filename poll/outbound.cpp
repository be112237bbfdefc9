#include "poll/outbound.h"

#include "platform/dos.h"
#include "poll/address.h"
#include "poll/config.h"
#include "poll/log.h"
#include "poll/textfiles.h"

namespace {

constexpr char kSeparator = '/';
constexpr std::uint32_t kBeepFrequency = 440;
constexpr std::uint32_t kBeepDuration = 500;

int ZoneDigits(std::uint16_t zone) {
  if (zone > 0xFFF) return 4;
  return 3;
}

// Whom the files placed in the outbound must belong to when the program runs
// as root: the mailer, which removes a flow file once it called the node and
// puts its lock files beside it. Looked up once per outbound directory.
struct OutboundOwner {
  std::string outbound;  // the outbound directory it was looked up for
  bool known = false;
  FileOwner owner;
};
OutboundOwner mailer;

// The owner of the outbound directory or, while that does not exist yet, of
// the nearest existing level above it; false when none can be found.
bool QueryMailerOwner(FileOwner& owner) {
  if (mailer.outbound != outboundDir || !mailer.known) {
    mailer = OutboundOwner{outboundDir, false, FileOwner{}};
    std::string path = outboundDir;
    for (;;) {
      if (DosQueryOwner(path.empty() ? "." : path, &mailer.owner) == NO_ERROR) {
        mailer.known = true;
        break;
      }
      if (path.empty() || path == "/" || path == ".") break;
      const auto slash = path.find_last_of(kSeparator);
      path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  owner = mailer.owner;
  return mailer.known;
}

bool Exists(const std::string& name) {
  FILESTATUS3 status;
  return DosQueryPathInfo(name, &status) == NO_ERROR;
}

// The flow file's name in upper case (12345678.CLO), next to name.
std::string UpperCaseVariant(const std::string& name) {
  auto slash = name.find_last_of(kSeparator);
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, start) + UpperCase(name.substr(start));
}

}  // namespace

std::string HexField(std::uint16_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int k = digits - 1; k >= 0; --k) text += kDigits[(value >> (4 * k)) & 0xF];
  return text;
}

std::string ZoneDirectory(std::uint16_t zone) {
  if (zone == ownAddress.zone) return outboundDir;
  return outboundDir + "." + HexField(zone, ZoneDigits(zone));
}

void CreatePath(const std::string& path) {
  auto separator = path.find(kSeparator);
  if (separator == std::string::npos) return;
  // Looked up before the walk: the walk may create the outbound itself.
  FileOwner owner;
  const bool handOver = ProcessIsPrivileged() && QueryMailerOwner(owner);
  for (;;) {
    auto next = path.find(kSeparator, separator + 1);
    const bool last = next == std::string::npos;
    std::string level = last ? path : path.substr(0, next);
    APIRET rc = DosCreateDir(level);
    if (rc == NO_ERROR) {
      if (handOver) DosSetPathOwner(level, owner);
      WriteLog('#', "Create path " + level);
    } else if (rc != ERROR_ACCESS_DENIED) {
      WriteLog('!', "Can't not create path " + path);
      DosBeep(kBeepFrequency, kBeepDuration);
      return;
    }
    if (last) return;
    separator = next;
  }
}

bool CreatePoll(const std::string& text) {
  if (!IsUsableAddress(text)) return false;
  NodeAddress address = ParseAddress(text);
  if (address.zone == 0 || address.net == 0) return false;
  WriteLog(':', "Processing poll for " + FormatAddress(address));
  std::string dir = ZoneDirectory(address.zone);
  std::string name = dir + kSeparator + HexField(address.net, 4) + HexField(address.node, 4) + "." + flowExtension;
  if (name.size() > kMaxText) {
    // A name cut to the program's 255 characters would be another file: no
    // poll, and no directory level made from a cut name either.
    WriteLog('!', "Can't create " + LimitText(name));
    DosBeep(kBeepFrequency, kBeepDuration);
    return true;
  }
  CreatePath(dir);
  // Mailers accept flow files in either case: a poll placed as 12345678.CLO
  // is the same poll, and a second file must not be placed beside it. The
  // name as configured wins when both exist.
  const std::string upper = UpperCaseVariant(name);
  if (Exists(upper) && !Exists(name)) name = upper;
  HFILE handle = -1;
  std::uint32_t action = 0;
  APIRET rc = DosOpen(name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE);
  if (rc == NO_ERROR) {
    FileOwner owner;
    if (action == FILE_CREATED && ProcessIsPrivileged() && QueryMailerOwner(owner)) DosSetHandleOwner(handle, owner);
    DosClose(handle);
    WriteLog(':', "Flowfile " + name + " created");
  } else {
    WriteLog('!', "Can't create " + name);
    DosBeep(kBeepFrequency, kBeepDuration);
  }
  return true;
}
