// The directories a run works in: walked level by level and held open, made
// when missing, checked when the run is root's, and whose they are.
#pragma once

#include <string>

#include "platform/os/dos.h"
#include "poll/log.h"

// What became of a directory that had to exist.
enum class Made { kFailed, kFound, kCreated };

// How a walk treats the levels it meets.
struct PathWalk {
  // A run as root: every level (and each link on the way) must be one that
  // root alone can change (CheckTrustedLevel); the first that is not is
  // refused, with the reason in refusal.
  bool asRoot = false;
  // With a log, the missing levels of the path as written are made, each
  // logged with '#'; a level that cannot be walked or made is logged with
  // '!' and a beep.
  Log* log = nullptr;
  std::string refusal;        // "/var/spool/ftn is writable by ftn"
  std::string failure;        // why the walk failed ("not used as root" when refused)
  bool lastInShared = false;  // WalkToFile: the file's directory is sticky and others may write it
  bool readableByAll = true;  // every level walked can be searched by every user
};

// Why root must not trust level, a directory, link or file: "" when only
// root can change it. Its owner must be root, and no group or other user
// may write it. A link counts by who made it (what it may lead to is the
// walk's to check). A sticky directory that others may write (/tmp) is
// trusted: others can neither rename nor remove root's names there, and
// the walk takes only root's names from it.
std::string CheckTrustedLevel(const LevelInfo& level);

// Opens the directory path, from "/" (or the current directory for a
// relative path) down, a level at a time, never through a link unless the
// walk's rules let it (as root: one that root made where only root can
// change it; otherwise any): what is opened is what was checked, whatever
// is renamed or linked there later. Missing levels are made as the walk's
// log asks. *dir is the open directory, to be closed with DosCloseDir.
// ERROR_ACCESS_DENIED with walk.refusal set when a level was refused.
Made OpenDirectoryPath(PathWalk& walk, const std::string& path, HDIR* dir);

// Walks to the file path under the same rules: *dir is its directory,
// opened, and *name its name there. A link at its end is followed as the
// rules let it (*name is then no link), except a link that the kernel keeps
// (/dev/stdin): *name is then that link, to be opened through
// (*followLast). Nothing is made.
APIRET WalkToFile(PathWalk& walk, const std::string& path, HDIR* dir, std::string* name, bool* followLast);

// For a run as root, what was opened as file (on handle) from a sticky
// directory that others may write: "" when it is a regular file of root's
// with no other name, else why it is not used ("/tmp/x.log is writable by
// ftn"), shown as shown.
std::string CheckSharedFile(HFILE handle, const std::string& shown);

// What MakePath did: the directory open on dir (the caller's to close;
// -1 when it failed or was refused), and why not.
struct MadePath {
  Made made = Made::kFailed;
  HDIR dir = -1;
  std::string refusal;  // a run as root did not use it (told on standard error)
  std::string failure;  // the reason it could not be made or walked
};

// Opens the directory path under the rules of the run (as root, only levels
// that root alone can change): makes every missing level from the top down,
// each logged with '#', and stops at the first level that cannot be made or
// walked (logged with '!' and its reason, with a beep). A name without "/"
// has no levels: it is only opened, and its failure left to the caller.
MadePath MakePath(Log& log, const std::string& path);

// Whoever may change what lies at path: the owner of path or, while it does
// not exist, of its nearest existing level, walked from "/" down. A
// symbolic link on the way counts as its maker's, unless root made it (then
// where it leads counts); a name that another user put in a sticky
// directory that others may write (/tmp) decides nothing: root. False when
// "/" itself cannot be looked up.
bool QueryPlaceOwner(const std::string& path, FileOwner& owner);

// Writes "not used as root: " and the refusal on standard error, once a
// run for each refusal.
void TellRefusal(Log& log, const std::string& refusal);

// Sounds the beep that goes with every failure to place a poll.
void BeepFailure();
