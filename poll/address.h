// Node addresses zone:net/node.point and their conversion from and to text.
#pragma once

#include <cstdint>
#include <string>

// 0 stands for a missing or unreadable field, 65535 for a field written "*".
struct NodeAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  std::string domain;  // behind "@", as written; empty when none is
};

// The longest domain an address may name (binkd's own limit).
constexpr std::size_t kMaxDomain = 32;

// Reads zone, net, node and point from text, and the domain behind its first
// "@"; never fails: what cannot be read becomes 0.
NodeAddress ParseAddress(const std::string& text);

// True when every field of zone, net and node that text writes is a run of
// digits of at most 65535, or "*", ended by its own terminator (":", "/",
// "." or "@") or by the end of the text: ParseAddress then reads exactly what
// was written. A typo that ParseAddress would turn into another node (a
// spoiled field read as 0, a number keeping only its low 16 bits) is not
// usable. The point does not decide; a domain behind "@" must not be longer
// than kMaxDomain (an empty one stands for none).
bool IsUsableAddress(const std::string& text);

// zone:net/node.point in decimal, all four always present.
std::string FormatAddress(const NodeAddress& address);

// Whether two domain names are the same network: ASCII letter case does not
// count.
bool SameDomain(const std::string& a, const std::string& b);

// The decimal text of value, padded with blanks in front to width characters.
std::string DecimalText(std::int32_t value, int width);
