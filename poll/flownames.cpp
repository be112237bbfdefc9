/*
 * Turns a node address into a flow file path in three steps, each fed by the one before:
 * ChooseOutbound, ZoneDirectory, FlowFileName. An empty result from the first leaves no tree to
 * build a path in. No step touches the disk or keeps state.
 */
#include "poll/flownames.h"

#include "poll/textfiles.h"

std::string HexField(std::uint16_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // Goes from the highest digit down, so 5020 with four digits gives "139c"; bits above the field
  // are dropped.
  for (int k = digits - 1; k >= 0; --k) text += kDigits[(value >> (4 * k)) & 0xF];
  return text;
}

bool DomainsConfigured(const Configuration& config) {
  return !config.domains.empty() || !config.ownAddress.domain.empty();
}

std::optional<Outbound> ChooseOutbound(const Configuration& config, const NodeAddress& address) {
  const Outbound main{config.outboundDir, config.ownAddress.zone, config.ownAddress.domain};
  if (!DomainsConfigured(config)) return main;
  const std::string& own = config.ownAddress.domain;
  if (!address.domain.empty()) {
    std::string name = address.domain;
    for (const DomainLine& line : config.domains) {
      // One pass in file order: the replaced name is compared with later lines only.
      if (SameDomain(line.name, name) && !line.aliasFor.empty()) name = line.aliasFor;
    }
    if (!own.empty() && SameDomain(name, own)) return main;
    for (const DomainLine& line : config.domains) {
      if (SameDomain(line.name, name) && line.aliasFor.empty()) return Outbound{line.outboundDir, line.zone, line.name};
    }
    return std::nullopt;
  }
  // The networks whose default zone is the address's: the OUTBOUND network
  // counts as one when ADDRESS names it.
  const DomainLine* only = nullptr;
  // The own network counts but leaves only null, so a DOMAIN line sharing its zone makes two and
  // OUTBOUND is taken.
  int count = !own.empty() && config.ownAddress.zone == address.zone ? 1 : 0;
  for (const DomainLine& line : config.domains) {
    if (line.aliasFor.empty() && line.zone == address.zone) {
      only = &line;
      ++count;
    }
  }
  if (count == 1 && only != nullptr) return Outbound{only->outboundDir, only->zone, only->name};
  return main;
}

std::string ZoneDirectory(const Outbound& outbound, std::uint16_t zone) {
  if (zone == outbound.zone) return outbound.dir;
  // Zone 2 gives ".002", zone 4096 ".1000".
  return outbound.dir + "." + HexField(zone, zone > 0xFFF ? 4 : 3);
}

std::string FlowFileName(const Configuration& config, const std::string& zoneDir, const NodeAddress& address) {
  return zoneDir + "/" + HexField(address.net, 4) + HexField(address.node, 4) + "." + config.flowExtension;
}

std::string UpperCaseVariant(const std::string& name) {
  const auto slash = name.find_last_of('/');
  // The directory part keeps its case, since paths are case-sensitive.
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, start) + UpperCase(name.substr(start));
}
