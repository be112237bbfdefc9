// Polls: empty flow files in the outbound directory of a node's zone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

// Places the poll for the node written as text: creates the zone directory's
// missing levels and the flow file when it is missing; an existing flow file
// is left untouched. Reports every step through WriteLog, failures also with
// a beep. Text that is no usable address (see IsUsableAddress) or whose zone
// or net is 0 is skipped: nothing is done and the result is false. A flow file name longer than 255 characters
// cannot be placed and is reported. A flow file that exists counts only as
// a regular file under its own name (no link, FIFO or device). Zone
// directories found or made are remembered for the run; one that vanishes
// is made again.
bool CreatePoll(const std::string& text);

// Creates every missing directory level of path, from the top down; stops at
// the first level that cannot be created (logged, with a beep). True when the
// deepest level exists afterwards.
bool CreatePath(const std::string& path);

// The low digits of value as exactly digits lower-case hexadecimal digits.
std::string HexField(std::uint16_t value, int digits);

// The directory of zone's flow files: the outbound directory itself for the
// own zone, else the outbound directory, "." and the zone in hexadecimal with
// as many digits as the zone needs, at least three.
std::string ZoneDirectory(std::uint16_t zone);

// The owner of path or, while it does not exist, of its nearest existing
// level above it: whoever may change what lies there. A symbolic link on the
// way counts as its own owner's, unless root made it. False when no level
// can be looked up.
bool QueryPlaceOwner(const std::string& path, FileOwner& owner);
