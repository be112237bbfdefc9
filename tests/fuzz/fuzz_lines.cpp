// NextLine and NextWord over any block: every call advances, lines and words
// keep to their limits, and words hold no blank or control byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "poll/textfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string block(reinterpret_cast<const char*>(data), size);
  const auto total = static_cast<std::int32_t>(block.size());
  std::int32_t remaining = total;
  while (remaining > 0) {
    const std::int32_t before = remaining;
    bool cut = false;
    std::string line = NextLine(block.data() + (total - remaining), remaining, &cut);
    if (remaining >= before || remaining < 0) std::abort();
    if (line.size() > kMaxText) std::abort();
    for (int words = 0; words <= 256; ++words) {
      if (words == 256) std::abort();  // every word shortens the line
      const std::string lineBefore = line;
      std::string word = NextWord(line, 1);
      if (word.size() > lineBefore.size() || line.size() > lineBefore.size()) std::abort();
      if (word.empty()) break;
      if (line.size() >= lineBefore.size()) std::abort();
      if (word[0] == '[') {
        if (word.back() != ']') std::abort();
        continue;  // a bracketed word may hold blanks
      }
      for (char c : word) {
        const auto code = static_cast<unsigned char>(c);
        if (code == ' ' || code == '\t' || code == '\r' || code == '\n' || code == ',') std::abort();
      }
    }
  }
  return 0;
}
