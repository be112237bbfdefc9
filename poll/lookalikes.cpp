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
    if (watching >= kMaxWatches || DosWatchDirectoryAt(dir->handle, &watch) != NO_ERROR) return false;
    dir->upperCaseNames.clear();
    if (DosListDirectoryAt(dir->handle, [dir](const char* name) { NoteName(dir, name); }) != NO_ERROR) {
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

KnownDirectory* Remember(ZoneDirectories& zones, const std::string& path, HDIR handle, const std::string& refusal) {
  // Known directories are few; their addresses need not stay put, as each
  // poll looks its own up anew.
  KnownDirectory known{path, handle, refusal, 0, 0, 0, -1, {}};
  FILESTATUS3 status;
  if (handle >= 0 && DosQueryFileInfo(handle, &status) == NO_ERROR) {
    known.device = status.device;
    known.inode = status.inode;
  }
  zones.dirs.push_back(std::move(known));
  return &zones.dirs.back();
}

void Forget(ZoneDirectories& zones, const std::string& path) {
  std::erase_if(zones.dirs, [&](const KnownDirectory& k) {
    if (k.path != path) return false;
    DosCloseWatch(k.watch);
    DosCloseDir(k.handle);
    return true;
  });
}

bool MayExist(ZoneDirectories& zones, KnownDirectory* dir, const std::string& upper) {
  bool may = true;
  if (dir != nullptr && dir->handle >= 0 && UpdateNames(zones, dir)) {
    const auto slash = upper.find_last_of('/');
    may = dir->upperCaseNames.count(upper.substr(slash == std::string::npos ? 0 : slash + 1)) != 0;
  }
  if (may) ++zones.lookUpsDue;
  return may;
}

ZoneDirectories::~ZoneDirectories() {
  for (const KnownDirectory& k : dirs) {
    DosCloseWatch(k.watch);
    DosCloseDir(k.handle);
  }
}
