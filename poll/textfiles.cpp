#include "poll/textfiles.h"

#include <limits>

#include "platform/runtime.h"

namespace {

constexpr std::uint16_t kShareMask = 0x0070;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EndsWord(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// Binds file to name and opens it for byte-wise access; a mode without any
// share bit gets deny-none sharing.
std::uint16_t OpenFile(FileHandle& file, const std::string& name, std::uint32_t mode, std::uint32_t actions) {
  file.name = name;
  if ((mode & kShareMask) == 0) mode |= OPEN_SHARE_DENYNONE;
  std::uint32_t action = 0;
  return static_cast<std::uint16_t>(DosOpen(name, &file.handle, &action, 0, FILE_NORMAL, actions, mode));
}

}  // namespace

std::string LimitText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

LoadedFile LoadFile(const std::string& name) {
  LoadedFile loaded;
  FileHandle file;
  if (OpenWithMode(file, name, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY) != 0) {
    std::string resolved = ResolveNameCase(name);
    if (resolved == name || OpenWithMode(file, resolved, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY) != 0) {
      loaded.error = QuerySystemErrorText();
      return loaded;
    }
  }
  std::int64_t current = 0;
  std::int64_t end = 0;
  if (DosSetFilePtr(file.handle, 0, FILE_CURRENT, &current) != 0 ||
      DosSetFilePtr(file.handle, 0, FILE_END, &end) != 0 ||
      DosSetFilePtr(file.handle, current, FILE_BEGIN, nullptr) != 0) {
    RunError(kErrorDiskRead, kAddrLoadFileSize);
  }
  if (end > std::numeric_limits<std::int32_t>::max()) RunError(kErrorHeapOverflow, kAddrHeap);
  loaded.bytes.resize(static_cast<std::size_t>(end));
  std::uint32_t actual = 0;
  if (end > 0 && DosRead(file.handle, loaded.bytes.data(), static_cast<std::uint32_t>(end), &actual) != 0) {
    RunError(kErrorDiskRead, kAddrLoadFileRead);
  }
  loaded.bytes.resize(actual);
  loaded.size = static_cast<std::int32_t>(actual);
  CloseFile(file);
  return loaded;
}

std::string NextLine(const char* position, std::int32_t& remaining, bool* cut) {
  // A line ends at LF; a CR right before it belongs to the line end (CR LF).
  const std::int32_t k = FindChar(position, remaining, '\n');
  std::int32_t length = k < 0 ? remaining : k;
  if (k > 0 && position[k - 1] == '\r') --length;
  remaining = k < 0 ? 0 : remaining - (k + 1);
  if (cut != nullptr) *cut = static_cast<std::size_t>(length) > kMaxText;
  std::string line(position, static_cast<std::size_t>(length) < kMaxText ? static_cast<std::size_t>(length) : kMaxText);
  auto b = static_cast<std::size_t>(CountBlanks(line.data(), static_cast<std::int32_t>(line.size())));
  if (b > 0 && line.size() > b && line[b] == ';') line.erase(0, b);
  return line;
}

std::string NextWord(std::string& line, std::uint16_t start) {
  const std::size_t first = start > 0 ? start - 1u : 0u;
  const std::size_t length = line.size();
  std::size_t pos = first;
  while (pos < length && IsBlank(line[pos])) ++pos;
  std::size_t k = 0;
  std::string word;
  if (pos < length) {
    if (line[pos] == ';') {
      line.clear();
      return word;
    }
    if (line[pos] == '[') {
      std::int32_t j = FindChar(line.data() + pos, static_cast<std::int32_t>(length - pos), ']');
      if (j >= 0) {
        k = static_cast<std::size_t>(j) + 1;
        word = line.substr(pos, k);
      }
    } else {
      while (pos + k < length && !EndsWord(line[pos + k])) ++k;
      word = line.substr(pos, k);
    }
  }
  std::size_t e = pos + k;
  while (e < length && IsBlank(line[e])) ++e;
  if (e < length && line[e] == ',') ++e;
  if (first < length) line.erase(first, e - first);
  return word;
}

std::string NextWholeWord(std::string& line, bool lineCut, bool& cut) {
  const std::string before = line;
  std::string word = NextWord(line, 1);
  cut = false;
  if (!lineCut) return word;
  const auto blanks = static_cast<std::size_t>(CountBlanks(before.data(), static_cast<std::int32_t>(before.size())));
  if (word.empty()) {
    // Nothing but blanks up to the cut, or a '[' word whose ']' was cut off:
    // the word, if any, lay beyond the cut.
    cut = blanks == before.size() || before[blanks] == '[';
  } else {
    cut = line.empty() && before.size() >= word.size() &&
          before.compare(before.size() - word.size(), word.size(), word) == 0;
  }
  return word;
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::int32_t CountBlanks(const char* block, std::int32_t count) {
  std::int32_t n = 0;
  while (n < count && IsBlank(block[n])) ++n;
  return n;
}

std::int32_t FindChar(const char* block, std::int32_t count, char ch) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (block[i] == ch) return i;
  }
  return -1;
}

std::int32_t FindLineEnd(const char* block, std::int32_t count) {
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    if (block[i] == '\r' && block[i + 1] == '\n') return i;
  }
  return -1;
}

std::uint16_t OpenWithMode(FileHandle& file, const std::string& name, std::uint32_t mode) {
  return OpenFile(file, name, mode, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS);
}

std::uint16_t CreateWithMode(FileHandle& file, const std::string& name, std::uint32_t mode) {
  return OpenFile(file, name, mode, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS);
}

std::uint16_t EraseFile(const std::string& name) {
  FILESTATUS3 status;
  if (DosQueryPathInfo(name, &status) == 0) {
    status.attrFile = FILE_NORMAL;
    DosSetPathInfo(name, status);
  }
  return static_cast<std::uint16_t>(DosDelete(name));
}

std::uint16_t CloseFile(FileHandle& file) {
  APIRET rc = DosClose(file.handle);
  file.handle = -1;
  return static_cast<std::uint16_t>(rc);
}
