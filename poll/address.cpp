#include "poll/address.h"

#include <string_view>

#include "poll/textfiles.h"

namespace {

bool IsFieldChar(char c) { return c == '*' || (c >= '0' && c <= '9'); }

// Takes one field from the front of w. The scan stops at the first character
// that is not a digit or '*', never looking past the last character; that stop
// character is consumed with the field, and spoils it unless it is one of the
// field's terminators.
std::uint16_t TakeField(std::string& w, std::string_view terminators) {
  std::size_t blanks = 0;
  while (blanks < w.size() && w[blanks] == ' ') ++blanks;
  w.erase(0, blanks);
  if (w.empty()) return 0;
  const std::size_t n = w.size();
  std::size_t p = n;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!IsFieldChar(w[i])) {
      p = i + 1;
      break;
    }
  }
  std::string candidate = w.substr(0, p);
  const char stop = w[p - 1];
  if (!IsFieldChar(stop) && terminators.find(stop) != std::string_view::npos) candidate.pop_back();
  w.erase(0, p);

  if (candidate == "*") return 65535;
  if (candidate.empty()) return 0;
  std::int64_t value = 0;
  for (char c : candidate) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > 2147483647) return 0;
  }
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

}  // namespace

NodeAddress ParseAddress(const std::string& text) {
  std::string w = UpperCase(text);
  NodeAddress address;
  address.zone = TakeField(w, ":");
  address.net = TakeField(w, "/");
  address.node = TakeField(w, ".@");
  address.point = TakeField(w, "@");
  const std::size_t at = text.find('@');
  if (at != std::string::npos) address.domain = text.substr(at + 1);
  return address;
}

bool IsUsableAddress(const std::string& text) {
  const std::size_t at = text.find('@');
  if (at != std::string::npos && text.size() - at - 1 > kMaxDomain) return false;
  static constexpr std::string_view kTerminators[] = {":", "/", ".@"};
  std::size_t pos = 0;
  const std::size_t length = text.size();
  for (std::string_view terminators : kTerminators) {
    while (pos < length && text[pos] == ' ') ++pos;
    if (pos == length) return true;  // this field and the ones after it are not written
    const std::size_t start = pos;
    if (text[pos] == '*') {
      ++pos;
    } else {
      std::uint32_t value = 0;
      while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
        if (value > 65535) return false;
        ++pos;
      }
      if (pos == start) return false;
    }
    if (pos == length) return true;
    if (terminators.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
  }
  return true;  // the point and a domain do not decide
}

std::string FormatAddress(const NodeAddress& address) {
  return DecimalText(address.zone, 0) + ":" + DecimalText(address.net, 0) + "/" + DecimalText(address.node, 0) + "." +
         DecimalText(address.point, 0);
}

bool SameDomain(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

std::string DecimalText(std::int32_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}
