// The configuration values of a run and the reading of TREVOX.CFG.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "poll/address.h"
#include "poll/textfiles.h"

// A DOMAIN line: a network with its own outbound tree, as the mailer keeps
// it (binkd's "domain" lines): the outbound of its default zone, or, for a
// second name of a network, the name it stands for.
struct DomainLine {
  std::string name;
  std::string outboundDir;  // empty for an alias
  std::uint16_t zone = 0;   // the default zone; 0 for an alias
  std::string aliasFor;     // the network this name stands for; empty unless an alias
  std::string from;         // the binkd configuration file it was read from; empty for TREVOX.CFG
  bool quotable = true;     // its values may be shown (everybody may read its file)
};

// The nodes binkd will call, as its configuration gives them: the addresses
// of its "node" lines (nothing else of them is kept: no host, no password),
// and whether a "defnode" line lets it call any node.
struct BinkdNodes {
  bool read = false;                // BINKDCONFIG was read
  bool defnode = false;
  std::vector<NodeAddress> nodes;   // zone 0: the line named no zone (binkd's own zone)
  std::string addTo;                // the file a missing node line goes to, as it may be shown
};

// The settings of a run, as TREVOX.CFG gives them; not changed once checked.
struct Configuration {
  NodeAddress ownAddress;             // ADDRESS: its zone, and its domain names the OUTBOUND network
  std::vector<DomainLine> domains;    // DOMAIN lines, in their order, then those taken from BINKDCONFIG
  std::string binkdConfig;            // BINKDCONFIG: binkd's configuration, read for its domain lines
  std::string outboundDir;            // OUTBOUND
  std::string logFileName;            // LOGFILE; empty: no log file
  std::string flowExtension = "clo";  // POLLMODE's first character (i, c, d, f or h) + "lo"
  bool waitForKey = false;            // WAITFORKEY
  BinkdNodes binkdNodes;              // from BINKDCONFIG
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
// flavour, a DOMAIN line without its three values or with a name longer
// than kMaxDomain or an unusable zone.
// Then, with BINKDCONFIG, binkd's configuration file (and the files its
// "include" lines name, up to 16 deep) is read for its "domain" lines, and
// for the addresses of its "node" lines and whether it has "defnode",
// its words taken as binkd takes them (quotes, backslash escapes), taken as
// DOMAIN lines unless TREVOX.CFG names that network itself (a DOMAIN line,
// or ADDRESS's domain). A file that cannot be read (as root: one that
// another user could change, or along such a path), one over 1 MiB, more
// than 64 files, an include loop or a faulty domain line there is an error
// that names the file; its values are quoted only when everybody may read
// it. The lines before it have taken effect. An ADDRESS that is no
// usable address (IsUsableAddress) leaves the own address zone 0.
ConfigurationRead ApplyConfiguration(const LoadedFile& file);

// The checks after reading: the outbound must be given, and the own address
// usable with a zone (only the outbound's error when both are missing); no
// domain named twice (the own address's domain counts), every ALIAS-FOR
// naming a network that a DOMAIN line or the own address gives.
std::optional<ConfigurationError> ValidateConfiguration(const Configuration& config);

// Whether binkd's configuration, when BINKDCONFIG was read, lets binkd call
// address (in network, the network its poll went to; empty when none is
// named): a "defnode" line, or a "node" line for it. True when nothing of
// binkd was read.
bool BinkdWillCall(const BinkdNodes& binkd, const NodeAddress& address, const std::string& network);

// The checked outbounds (OUTBOUND and the DOMAIN lines') with one trailing
// "/" taken off.
void TrimOutbound(Configuration& config);
