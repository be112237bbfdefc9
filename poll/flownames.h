// Names in the outbound: zone directories and flow files, as a mailer such
// as binkd looks for them. Pure functions of the configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "poll/address.h"
#include "poll/config.h"

// The low digits of value as exactly digits lower-case hexadecimal digits.
std::string HexField(std::uint16_t value, int digits);

// One network's outbound tree: the directory of its default zone's flow files.
struct Outbound {
  std::string dir;
  std::uint16_t zone = 0;
  std::string network;  // the network's name; empty when none is configured
};

// Whether the configuration names networks (DOMAIN lines, or a domain on
// ADDRESS): only then does an address's domain choose its outbound.
bool DomainsConfigured(const Configuration& config);

// The outbound tree of address's network. With domains configured, an
// address's domain picks its DOMAIN line (an alias the line it stands for),
// or OUTBOUND with the own zone when it is the own address's domain; an
// address without a domain goes to the one network whose default zone is
// its zone, when exactly one has it. Everything else goes to OUTBOUND with
// the own zone, as without domains. Nothing when the address names a domain
// that the configuration does not know.
std::optional<Outbound> ChooseOutbound(const Configuration& config, const NodeAddress& address);

// The directory of zone's flow files in outbound: its directory itself for
// its default zone, else that directory, "." and the zone in hexadecimal with
// as many digits as the zone needs, at least three.
std::string ZoneDirectory(const Outbound& outbound, std::uint16_t zone);


// The flow file of the node at address in zoneDir (its ZoneDirectory): "/",
// net and node in four hexadecimal digits each, "." and the configured
// flavour's extension.
std::string FlowFileName(const Configuration& config, const std::string& zoneDir, const NodeAddress& address);

// name with its last part (the flow file's own name) in upper case
// (12345678.CLO): the same poll to a mailer.
std::string UpperCaseVariant(const std::string& name);
