// Names in the outbound: zone directories and flow files, as a mailer such
// as binkd looks for them. Pure functions of the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "poll/address.h"
#include "poll/config.h"

// The low digits of value as exactly digits lower-case hexadecimal digits.
std::string HexField(std::uint16_t value, int digits);

// The directory of zone's flow files: the outbound directory itself for the
// own zone, else the outbound directory, "." and the zone in hexadecimal with
// as many digits as the zone needs, at least three.
std::string ZoneDirectory(const Configuration& config, std::uint16_t zone);

// The flow file of the node at address in zoneDir (its ZoneDirectory): "/",
// net and node in four hexadecimal digits each, "." and the configured
// flavour's extension.
std::string FlowFileName(const Configuration& config, const std::string& zoneDir, const NodeAddress& address);

// name with its last part (the flow file's own name) in upper case
// (12345678.CLO): the same poll to a mailer.
std::string UpperCaseVariant(const std::string& name);
