#include "poll/outbound.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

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

// A run mostly places new polls or mostly finds them there (the same list
// run again): the open tries first what the last flow file was, which saves
// the other attempt.
struct FlowFileOpens {
  bool lastExisted = false;
};
FlowFileOpens opens;

// A flow file is a regular file under its own name: a link placed there
// could send the poll, and the mailer's later writes, into another file; a
// FIFO or device is no flow file a mailer can use.
APIRET OpenFlowFile(const std::string& name, HFILE& handle, std::uint32_t& action) {
  constexpr std::uint32_t kMode = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE |
                                  OPEN_FLAGS_NOFOLLOW | OPEN_FLAGS_REGULAR;
  if (opens.lastExisted) {
    const APIRET rc =
        DosOpen(name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
    if (rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  const APIRET rc =
      DosOpen(name, &handle, &action, 0, FILE_ARCHIVED, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, kMode);
  opens.lastExisted = rc == NO_ERROR && action == FILE_EXISTED;
  return rc;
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

namespace {

// What became of a directory that had to exist.
enum class Made { kFailed, kFound, kCreated };

// The walk of CreatePath, every level from the top down.
Made WalkPath(const std::string& path, std::string::size_type separator) {
  for (;;) {
    auto next = path.find(kSeparator, separator + 1);
    const bool last = next == std::string::npos;
    std::string level = last ? path : path.substr(0, next);
    APIRET rc = DosCreateDir(level);
    if (rc == NO_ERROR) {
      WriteLog('#', "Create path " + level);
    } else if (rc != ERROR_ACCESS_DENIED) {
      WriteLog('!', "Can't not create path " + path, QuerySystemErrorText());
      DosBeep(kBeepFrequency, kBeepDuration);
      return Made::kFailed;
    }
    if (last) return rc == NO_ERROR ? Made::kCreated : Made::kFound;
    separator = next;
  }
}

Made MakePath(const std::string& path) {
  auto separator = path.find(kSeparator);
  if (separator == std::string::npos) return Made::kFailed;
  // Mostly the deepest level alone is missing, or none: try it first. Where
  // that finds no parent, walk from the top, which logs the same lines as
  // the walk would have. A path with empty levels (a trailing or doubled
  // separator) is always walked: its levels are not the plain parents.
  if (path.back() != kSeparator && path.find("//") == std::string::npos) {
    const APIRET rc = DosCreateDir(path);
    if (rc == ERROR_ACCESS_DENIED) return Made::kFound;
    if (rc == NO_ERROR) {
      WriteLog('#', "Create path " + path);
      return Made::kCreated;
    }
  }
  return WalkPath(path, separator);
}

bool HasUpperCaseLetter(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'A' && *name <= 'Z') return true;
  return false;
}

// A zone directory that exists: no walk for it again in this run. Whether a
// flow file has a look-alike in upper case is looked up for each poll, until
// the run has placed many polls there: then the directory's names with
// upper-case letters are read once and kept up to date by a watch, and only
// names found among them are looked up.
constexpr int kPollsBeforeWatch = 32;
// Each watch holds one of the user's few inotify instances for the run: the
// zone directories beyond these are looked up name by name.
constexpr int kMaxWatches = 8;

struct KnownDirectory {
  std::string path;
  int polls = 0;          // placed while not watched
  HWATCH watch = -1;      // -1: not watched, every look-alike is looked up
  std::unordered_set<std::string> upperCaseNames;
};

struct KnownDirectories {
  std::vector<KnownDirectory> dirs;
};
KnownDirectories known;

KnownDirectory* FindKnown(const std::string& dir) {
  for (KnownDirectory& k : known.dirs)
    if (k.path == dir) return &k;
  return nullptr;
}

void Forget(const std::string& dir) {
  std::erase_if(known.dirs, [&](const KnownDirectory& k) {
    if (k.path != dir) return false;
    DosCloseWatch(k.watch);
    return true;
  });
}

// Makes the zone directory when it is missing and remembers it; null when it
// could not be made.
KnownDirectory* MakeKnown(const std::string& dir) {
  if (MakePath(dir) == Made::kFailed) return nullptr;
  known.dirs.push_back(KnownDirectory{dir, 0, -1, {}});
  return &known.dirs.back();
}

void NoteName(KnownDirectory* dir, const char* name) {
  if (HasUpperCaseLetter(name)) dir->upperCaseNames.insert(name);
}

// Brings the directory's names up to date: starts watching it once enough
// polls went there, takes what appeared since. False while it is not watched.
bool UpdateNames(KnownDirectory* dir) {
  if (dir->watch < 0) {
    if (++dir->polls <= kPollsBeforeWatch) return false;
    dir->polls = 0;
    // Watched first, then read: a name that appears meanwhile is seen twice
    // rather than never.
    const auto watching = std::count_if(known.dirs.begin(), known.dirs.end(), [](const KnownDirectory& k) { return k.watch >= 0; });
    HWATCH watch = -1;
    if (watching >= kMaxWatches || DosWatchDirectory(dir->path, &watch) != NO_ERROR) return false;
    dir->upperCaseNames.clear();
    if (DosListDirectory(dir->path, [dir](const char* name) { NoteName(dir, name); }) != NO_ERROR) {
      DosCloseWatch(watch);
      return false;
    }
    dir->watch = watch;
  }
  if (DosTakeDirectoryNames(dir->watch, [dir](const char* name) { NoteName(dir, name); }) != NO_ERROR) {
    dir->watch = -1;  // names were lost, or the directory went: looked up again
    return false;
  }
  return true;
}

// Whether a flow file may stand in the directory under the name upper.
bool MayExist(KnownDirectory* dir, const std::string& upper) {
  if (dir == nullptr || !UpdateNames(dir)) return true;
  const auto slash = upper.find_last_of(kSeparator);
  return dir->upperCaseNames.count(upper.substr(slash == std::string::npos ? 0 : slash + 1)) != 0;
}

}  // namespace

bool CreatePath(const std::string& path) { return MakePath(path) != Made::kFailed; }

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
    WriteLog('!', "Can't create " + LimitText(name), "File name too long");
    DosBeep(kBeepFrequency, kBeepDuration);
    return true;
  }
  KnownDirectory* zone = FindKnown(dir);
  const bool wasKnown = zone != nullptr;
  if (!wasKnown) zone = MakeKnown(dir);
  // Mailers accept flow files in either case: a poll placed as 12345678.CLO
  // is the same poll, and a second file must not be placed beside it. The
  // name as configured wins when both exist.
  const std::string upper = UpperCaseVariant(name);
  if (upper != name && MayExist(zone, upper) && Exists(upper) && !Exists(name)) name = upper;
  HFILE handle = -1;
  std::uint32_t action = 0;
  APIRET rc = OpenFlowFile(name, handle, action);
  if ((rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) && wasKnown) {
    // The directory went away during the run (a clean-up): walk once more.
    Forget(dir);
    MakeKnown(dir);
    rc = OpenFlowFile(name, handle, action);
  }
  if (rc == NO_ERROR) {
    DosClose(handle);
    WriteLog(':', "Flowfile " + name + " created");
  } else {
    WriteLog('!', "Can't create " + name, QuerySystemErrorText());
    DosBeep(kBeepFrequency, kBeepDuration);
  }
  return true;
}

bool QueryPlaceOwner(const std::string& path, FileOwner& owner) {
  // Without separators at its end: "link/" would be looked up behind the link.
  auto dropSeparators = [](std::string& level) {
    while (level.size() > 1 && level.back() == kSeparator) level.pop_back();
  };
  std::string level = path.empty() ? "." : path;
  dropSeparators(level);
  for (;;) {
    if (DosQueryOwner(level, &owner, false) == NO_ERROR) {
      // A link counts as its maker's, who can point it anywhere; only one
      // that root made counts as what it points to.
      if (!owner.link || owner.user != 0) return true;
      if (DosQueryOwner(level, &owner, true) == NO_ERROR) return true;
    }
    if (level == "/" || level == ".") return false;
    const auto slash = level.find_last_of(kSeparator);
    if (slash == std::string::npos) {
      level = ".";
    } else {
      level.erase(slash == 0 ? 1 : slash);
      dropSeparators(level);
    }
  }
}
