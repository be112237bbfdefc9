// The zone directory of a configuration's OUTBOUND network, for tests that
// name directories the way a run makes them.
#pragma once

#include <cstdint>
#include <string>

#include "poll/config.h"
#include "poll/flownames.h"

// ZoneDirectory in OUTBOUND, whose default zone is the own address's.
inline std::string ZoneDirectory(const Configuration& config, std::uint16_t zone) {
  return ZoneDirectory(Outbound{config.outboundDir, config.ownAddress.zone, config.ownAddress.domain}, zone);
}
