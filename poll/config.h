// The configuration values of a run and the reading of TREVOX.CFG.
#pragma once

#include <optional>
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

// A configuration error: the title and text of its box.
struct ConfigurationError {
  const char* title;
  std::string text;
};

// Applies the lines of a loaded configuration file (size > 0) up to the
// first error: a keyword that is unknown, a value cut at the line's 255
// characters or holding a NUL, a POLLMODE that names no flavour. The lines
// before it have taken effect. An ADDRESS that is no usable address
// (IsUsableAddress) leaves the own address zone 0.
std::optional<ConfigurationError> ApplyConfiguration(const LoadedFile& file);

// The checks after reading: the outbound must be given, and the own address
// usable with a zone (only the outbound's error when both are missing).
std::optional<ConfigurationError> ValidateConfiguration();
