// The configuration values of a run and the reading of TREVOX.CFG.
#pragma once

#include <optional>
#include <string>

#include "poll/address.h"
#include "poll/textfiles.h"

// The settings of a run, as TREVOX.CFG gives them; not changed once checked.
struct Configuration {
  NodeAddress ownAddress;             // ADDRESS; only its zone is used
  std::string outboundDir;            // OUTBOUND
  std::string logFileName;            // LOGFILE; empty: no log file
  std::string flowExtension = "clo";  // POLLMODE's first character (i, c, d, f or h) + "lo"
  bool waitForKey = false;            // WAITFORKEY
};

// A configuration error: the title and text of its box.
struct ConfigurationError {
  const char* title;
  std::string text;
};

// What reading a configuration file gave: the values, and the first error.
struct ConfigurationRead {
  Configuration values;
  std::optional<ConfigurationError> error;
};

// Applies the lines of a loaded configuration file (size > 0) to the
// defaults, up to the first error: a keyword that is unknown, a value cut at
// the line's 255 characters or holding a NUL, a POLLMODE that names no
// flavour. The lines before it have taken effect. An ADDRESS that is no
// usable address (IsUsableAddress) leaves the own address zone 0.
ConfigurationRead ApplyConfiguration(const LoadedFile& file);

// The checks after reading: the outbound must be given, and the own address
// usable with a zone (only the outbound's error when both are missing).
std::optional<ConfigurationError> ValidateConfiguration(const Configuration& config);

// The checked outbound with one trailing "/" taken off.
void TrimOutbound(Configuration& config);
