#include "poll/directories.h"

namespace {

constexpr char kSeparator = '/';
constexpr std::uint32_t kBeepFrequency = 440;
constexpr std::uint32_t kBeepDuration = 500;

// The walk of MakePath, every level from the top down.
Made WalkPath(Log& log, const std::string& path, std::string::size_type separator) {
  for (;;) {
    auto next = path.find(kSeparator, separator + 1);
    const bool last = next == std::string::npos;
    std::string level = last ? path : path.substr(0, next);
    APIRET rc = DosCreateDir(level);
    if (rc == NO_ERROR) {
      WriteLog(log, '#', "Create path " + level);
    } else if (rc != ERROR_ACCESS_DENIED) {
      WriteLog(log, '!', "Can't not create path " + path, QuerySystemErrorText());
      BeepFailure();
      return Made::kFailed;
    }
    if (last) return rc == NO_ERROR ? Made::kCreated : Made::kFound;
    separator = next;
  }
}

}  // namespace

void BeepFailure() { DosBeep(kBeepFrequency, kBeepDuration); }

Made MakePath(Log& log, const std::string& path) {
  auto separator = path.find(kSeparator);
  if (separator == std::string::npos) return Made::kFailed;
  // Where the deepest level finds no parent, the walk from the top logs the
  // same lines as it would have. A path with empty levels (a trailing or
  // doubled separator) is always walked: its levels are not the plain parents.
  if (path.back() != kSeparator && path.find("//") == std::string::npos) {
    const APIRET rc = DosCreateDir(path);
    if (rc == ERROR_ACCESS_DENIED) return Made::kFound;
    if (rc == NO_ERROR) {
      WriteLog(log, '#', "Create path " + path);
      return Made::kCreated;
    }
  }
  return WalkPath(log, path, separator);
}

bool CreatePath(Log& log, const std::string& path) { return MakePath(log, path) != Made::kFailed; }

bool QueryPlaceOwner(const std::string& path, FileOwner& owner) {
  // Without separators at its end: "link/" would be looked up behind the link.
  auto dropSeparators = [](std::string& level) {
    while (level.size() > 1 && level.back() == kSeparator) level.pop_back();
  };
  std::string level = path;
  dropSeparators(level);
  if (level.empty()) level.assign(1, '.');
  for (;;) {
    if (DosQueryOwner(level, &owner, false) == NO_ERROR) {
      // A link counts as its maker's, who can point it anywhere; only one
      // that root made counts as what it points to.
      if (!owner.link || owner.user != 0) return true;
      if (DosQueryOwner(level, &owner, true) == NO_ERROR) return true;
    }
    if (level == "/" || level == ".") return false;
    // The level above: up to the last separator ("/" for the root, "." for
    // a name without one).
    const auto slash = level.find_last_of(kSeparator);
    level.resize(slash == std::string::npos ? 0 : slash == 0 ? 1 : slash);
    dropSeparators(level);
    if (level.empty()) level.assign(1, '.');
  }
}
