// ParseAddress, FormatAddress and IsUsableAddress on any text: a usable text
// is read as exactly the numbers it writes, and formats back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "poll/address.h"
#include "poll/textfiles.h"

namespace {

// The number a usable field writes, read on its own: "*" is 65535, an
// unwritten field 0. pos moves behind the field and its terminator.
std::uint32_t WrittenField(const std::string& text, std::size_t& pos, const char* terminators) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size()) return 0;
  std::uint32_t value = 0;
  if (text[pos] == '*') {
    value = 65535;
    ++pos;
  } else {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
  }
  if (pos < text.size() && std::string(terminators).find(text[pos]) != std::string::npos) ++pos;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = LimitText(std::string(reinterpret_cast<const char*>(data), size));
  const NodeAddress address = ParseAddress(text);
  const std::string formatted = FormatAddress(address);
  if (!IsUsableAddress(text)) return 0;

  std::size_t pos = 0;
  const std::uint32_t zone = WrittenField(text, pos, ":");
  const std::uint32_t net = pos <= text.size() ? WrittenField(text, pos, "/") : 0;
  const std::uint32_t node = pos <= text.size() ? WrittenField(text, pos, ".@") : 0;
  if (address.zone != zone || address.net != net || address.node != node) std::abort();

  const NodeAddress again = ParseAddress(formatted);
  if (again.zone != address.zone || again.net != address.net || again.node != address.node) std::abort();
  if (!IsUsableAddress(formatted)) std::abort();
  return 0;
}
