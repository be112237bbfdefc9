// The zone directories a run has found or made, and the flow files in them
// whose names have upper-case letters: a poll placed as 12345678.CLO is the
// same poll as 12345678.clo, and a second file must not be placed beside it.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/os/dos.h"

// A zone directory that exists: no walk for it again in the run. Whether a
// flow file has a look-alike in upper case is looked up for each poll until
// the run has placed many polls there; then the directory's names with
// upper-case letters are read once and kept up to date by a watch, and only
// names found among them are looked up.
struct KnownDirectory {
  std::string path;
  HDIR handle = -1;     // the directory, open for the run; -1: refused
  std::string refusal;  // why a run as root does not use it
  std::uint64_t device = 0;  // which directory handle is on
  std::uint64_t inode = 0;
  int polls = 0;      // placed while not watched
  HWATCH watch = -1;  // -1: not watched, every look-alike is looked up
  std::unordered_set<std::string> upperCaseNames;
};

// The zone directories of a run; their watches end with it.
struct ZoneDirectories {
  std::vector<KnownDirectory> dirs;
  int lookUpsDue = 0;  // answers of MayExist that asked for a look-up
  ZoneDirectories() = default;
  ZoneDirectories(const ZoneDirectories&) = delete;
  ZoneDirectories& operator=(const ZoneDirectories&) = delete;
  ~ZoneDirectories();
};

// Polls in a directory before its names are read and watched.
constexpr int kPollsBeforeWatch = 32;
// Each watch holds one of the user's few inotify instances for the run: the
// zone directories beyond these are looked up name by name.
constexpr int kMaxWatches = 8;

// The known directory at path, or null.
KnownDirectory* FindKnown(ZoneDirectories& zones, const std::string& path);

// Remembers path as an existing zone directory, open on handle (which it
// takes over), or as one refused, with the reason.
KnownDirectory* Remember(ZoneDirectories& zones, const std::string& path, HDIR handle, const std::string& refusal = {});

// Forgets path (it vanished during the run), closes it and ends its watch.
void Forget(ZoneDirectories& zones, const std::string& path);

// Whether a flow file may stand in dir under the name upper (a path whose
// last part has upper-case letters): true unless the watched names of dir
// tell it does not. Counts toward starting dir's watch; a null dir (one that
// could not be made) always may.
bool MayExist(ZoneDirectories& zones, KnownDirectory* dir, const std::string& upper);
