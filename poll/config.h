// The configuration values of a run and the reading of TREVOX.CFG.
#pragma once

#include <string>

#include "poll/address.h"
#include "poll/textfiles.h"

extern NodeAddress ownAddress;    // ADDRESS; only its zone is used
extern std::string outboundDir;   // OUTBOUND
extern std::string logFileName;   // LOGFILE; empty: no log file
extern std::string flowExtension; // POLLMODE's first character (i, c, d, f or h) + "lo"; "clo" by default
extern bool waitForKey;           // WAITFORKEY

// Gives the configuration values their defaults.
void ResetConfiguration();

// Applies the lines of a loaded configuration file (size > 0). At the first
// line whose keyword is unknown, or whose POLLMODE names no flavour, it shows
// the error box and ends the run with status 250; the lines before it have
// taken effect.
void ReadConfiguration(const LoadedFile& file);
