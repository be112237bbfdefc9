// The outbound's directory levels: made when missing, and whose they are.
#pragma once

#include <string>

#include "platform/dos.h"
#include "poll/log.h"

// What became of a directory that had to exist.
enum class Made { kFailed, kFound, kCreated };

// Makes every missing level of path, from the top down, each logged with
// '#'; stops at the first level that cannot be made (logged with '!' and its
// reason, with a beep). Mostly only the deepest level is missing, or none:
// that is tried first, and the walk from the top follows only when it finds
// no parent.
Made MakePath(Log& log, const std::string& path);

// MakePath; true when the deepest level exists afterwards.
bool CreatePath(Log& log, const std::string& path);

// The owner of path or, while it does not exist, of its nearest existing
// level above it: whoever may change what lies there. A symbolic link on the
// way counts as its own owner's, unless root made it. False when no level
// can be looked up.
bool QueryPlaceOwner(const std::string& path, FileOwner& owner);

// Sounds the beep that goes with every failure to place a poll.
void BeepFailure();
