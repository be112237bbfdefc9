#include "poll/flownames.h"

#include "poll/textfiles.h"

std::string HexField(std::uint16_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int k = digits - 1; k >= 0; --k) text += kDigits[(value >> (4 * k)) & 0xF];
  return text;
}

std::string ZoneDirectory(const Configuration& config, std::uint16_t zone) {
  if (zone == config.ownAddress.zone) return config.outboundDir;
  return config.outboundDir + "." + HexField(zone, zone > 0xFFF ? 4 : 3);
}

std::string FlowFileName(const Configuration& config, const std::string& zoneDir, const NodeAddress& address) {
  return zoneDir + "/" + HexField(address.net, 4) + HexField(address.node, 4) + "." + config.flowExtension;
}

std::string UpperCaseVariant(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, start) + UpperCase(name.substr(start));
}
