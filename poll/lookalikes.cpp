#include "poll/lookalikes.h"

#include <algorithm>

namespace {

bool HasUpperCaseLetter(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'A' && *name <= 'Z') return true;
  return false;
}

void NoteName(KnownDirectory* dir, const char* name) {
  if (HasUpperCaseLetter(name)) dir->upperCaseNames.insert(name);
}

// Brings the directory's names up to date: starts watching it once enough
// polls went there, takes what appeared since. False while it is not watched.
bool UpdateNames(ZoneDirectories& zones, KnownDirectory* dir) {
  if (dir->watch < 0) {
    if (++dir->polls <= kPollsBeforeWatch) return false;
    dir->polls = 0;
    // Watched first, then read: a name that appears meanwhile is seen twice
    // rather than never.
    const auto watching =
        std::count_if(zones.dirs.begin(), zones.dirs.end(), [](const KnownDirectory& k) { return k.watch >= 0; });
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

}  // namespace

KnownDirectory* FindKnown(ZoneDirectories& zones, const std::string& path) {
  for (KnownDirectory& k : zones.dirs)
    if (k.path == path) return &k;
  return nullptr;
}

KnownDirectory* Remember(ZoneDirectories& zones, const std::string& path) {
  zones.dirs.push_back(KnownDirectory{path, 0, -1, {}});
  return &zones.dirs.back();
}

void Forget(ZoneDirectories& zones, const std::string& path) {
  std::erase_if(zones.dirs, [&](const KnownDirectory& k) {
    if (k.path != path) return false;
    DosCloseWatch(k.watch);
    return true;
  });
}

bool MayExist(ZoneDirectories& zones, KnownDirectory* dir, const std::string& upper) {
  bool may = true;
  if (dir != nullptr && UpdateNames(zones, dir)) {
    const auto slash = upper.find_last_of('/');
    may = dir->upperCaseNames.count(upper.substr(slash == std::string::npos ? 0 : slash + 1)) != 0;
  }
  if (may) ++zones.lookUpsDue;
  return may;
}

ZoneDirectories::~ZoneDirectories() {
  for (const KnownDirectory& k : dirs) DosCloseWatch(k.watch);
}
