#include "poll/textfiles.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/os/runtime.h"
#include "poll/directories.h"

namespace {

constexpr std::uint16_t kShareMask = 0x0070;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EndsWord(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// Binds file to name and opens it for byte-wise access; a mode without any
// share bit gets deny-none sharing.
std::uint16_t OpenFile(FileHandle& file, const std::string& name, std::uint32_t mode, std::uint32_t actions,
                       HDIR dir = kCurrentDirectory, const std::string& inDir = {}) {
  file.name = name;
  if ((mode & kShareMask) == 0) mode |= OPEN_SHARE_DENYNONE;
  std::uint32_t action = 0;
  return static_cast<std::uint16_t>(
      DosOpenAt(dir, inDir.empty() ? name : inDir, &file.handle, &action, 0, FILE_NORMAL, actions, mode));
}

}  // namespace

std::string LimitText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

namespace {

// Opens name for reading, looking it up again ignoring ASCII letter case
// when it does not exist as written; false with the system's reason.
bool OpenForReading(FileHandle& file, const std::string& name, std::string& error) {
  if (OpenWithMode(file, name, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY) == 0) return true;
  const std::string resolved = ResolveNameCase(name);
  if (resolved != name && OpenWithMode(file, resolved, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY) == 0) return true;
  error = QuerySystemErrorText();
  return false;
}

// Opens name with mode along a walk under the walk's rules: as root only
// along levels that root alone can change, and from a sticky directory that
// others may write only a file of root's with no other name. False with
// walk.refusal or walk.failure saying why.
bool OpenAlongWalk(PathWalk& walk, FileHandle& file, const std::string& name, std::uint32_t mode) {
  HDIR dir = -1;
  std::string inDir;
  bool followLast = false;
  if (WalkToFile(walk, name, &dir, &inDir, &followLast) != NO_ERROR) return false;
  const std::uint16_t rc = OpenWithMode(file, name, mode | (followLast ? 0 : OPEN_FLAGS_NOFOLLOW), dir, inDir);
  DosCloseDir(dir);
  if (rc != 0) {
    walk.failure = QuerySystemErrorText();
    return false;
  }
  if (walk.asRoot && walk.lastInShared) {
    // Whatever anybody put under the name after the walk.
    walk.refusal = CheckSharedFile(file.handle, name);
    if (!walk.refusal.empty()) {
      CloseFile(file);
      walk.failure = "not used as root";
      return false;
    }
  }
  return true;
}

// OpenForReading for a run as root: the file is taken only along levels
// that root alone can change; refusal tells the level that is not.
bool OpenAsRoot(FileHandle& file, const std::string& name, std::string& error, std::string& refusal) {
  std::string resolved = name;
  FILESTATUS3 status;
  if (DosQueryPathInfo(name, &status) != NO_ERROR) resolved = ResolveNameCase(name);
  PathWalk walk;
  walk.asRoot = true;
  if (OpenAlongWalk(walk, file, resolved, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY)) return true;
  refusal = walk.refusal;
  error = walk.failure;
  return false;
}

// Reads up to count bytes, fewer only at the end; a failure is run-time error 100.
std::uint32_t ReadOrEnd(FileHandle& file, char* buffer, std::uint32_t count) {
  std::uint32_t actual = 0;
  if (DosRead(file.handle, buffer, count, &actual) != 0) {
    RunError(kErrorDiskRead, kAddrLoadFileRead, "read of file " + file.name + " failed: " + QuerySystemErrorText());
  }
  return actual;
}

}  // namespace

namespace {

// Reads the opened file whole into loaded and closes it.
void ReadWholeFile(FileHandle& file, LoadedFile& loaded);

}  // namespace

LoadedFile LoadFile(const std::string& name) {
  LoadedFile loaded;
  FileHandle file;
  if (!OpenForReading(file, name, loaded.error)) return loaded;
  ReadWholeFile(file, loaded);
  return loaded;
}

LoadedFile LoadRegularFile(const std::string& name, std::uint32_t maxSize, bool asRoot) {
  LoadedFile loaded;
  PathWalk walk;
  walk.asRoot = asRoot;
  FileHandle file;
  // Opened without waiting, and read without waiting too: a file that has
  // no data yet (a kernel's message queue) is an error, not a hang.
  if (!OpenAlongWalk(walk, file, name,
                     OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY | OPEN_FLAGS_REGULAR | OPEN_FLAGS_NONBLOCK)) {
    loaded.refusal = walk.refusal;
    loaded.error = walk.refusal.empty() ? walk.failure : "not used as root: " + walk.refusal;
    return loaded;
  }
  LevelInfo level;
  if (DosQueryLevel(file.handle, "", &level) != NO_ERROR) {
    loaded.error = QuerySystemErrorText();
    CloseFile(file);
    return loaded;
  }
  loaded.readableByAll = walk.readableByAll && (level.mode & 0004) != 0;
  if (asRoot) {
    const std::string why = CheckTrustedLevel(level);
    if (!why.empty()) {
      loaded.refusal = name + " " + why;
      loaded.error = "not used as root: " + loaded.refusal;
      CloseFile(file);
      return loaded;
    }
  }
  // At most maxSize bytes: one more tells a file that is larger, whatever
  // its size claims (files under /proc claim none).
  loaded.bytes.resize(static_cast<std::size_t>(maxSize) + 1);
  std::size_t used = 0;
  while (used < loaded.bytes.size()) {
    std::uint32_t actual = 0;
    if (DosRead(file.handle, loaded.bytes.data() + used, static_cast<std::uint32_t>(loaded.bytes.size() - used),
                &actual) != NO_ERROR) {
      loaded.error = QuerySystemErrorText();
      loaded.bytes.clear();
      CloseFile(file);
      return loaded;
    }
    if (actual == 0) break;
    used += actual;
  }
  CloseFile(file);
  if (used > maxSize) {
    loaded.bytes.clear();
    loaded.error = "larger than " + std::to_string(maxSize / 1024) + " KiB";
    loaded.tooLarge = true;
    return loaded;
  }
  loaded.bytes.resize(used);
  loaded.size = static_cast<std::int32_t>(used);
  return loaded;
}

namespace {

void ReadWholeFile(FileHandle& file, LoadedFile& loaded) {
  // A file on disk is read by its size; a pipe or device (@/dev/stdin, a
  // FIFO) or a file without a known end (under /proc) is read to its end.
  // Reading goes on to the end in either case.
  std::uint32_t type = HANDTYPE_FILE;
  std::int64_t end = 0;
  if (DosQueryHType(file.handle, &type) != NO_ERROR) type = HANDTYPE_FILE;
  if (type == HANDTYPE_FILE) {
    std::int64_t current = 0;
    APIRET rc = DosSetFilePtr(file.handle, 0, FILE_CURRENT, &current);
    if (rc == NO_ERROR) rc = DosSetFilePtr(file.handle, 0, FILE_END, &end);
    if (rc == NO_ERROR) rc = DosSetFilePtr(file.handle, current, FILE_BEGIN, nullptr);
    if (rc == ERROR_SEEK_ON_DEVICE) {
      end = 0;
    } else if (rc != NO_ERROR) {
      RunError(kErrorDiskRead, kAddrLoadFileSize, "size of file " + file.name + " unknown: " + QuerySystemErrorText());
    }
  }
  constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint32_t kChunk = 64 * 1024;
  std::size_t used = 0;
  std::size_t capacity = static_cast<std::size_t>(std::min(end, kMaxSize)) + 1;
  for (;;) {
    loaded.bytes.resize(capacity);
    const auto want = static_cast<std::uint32_t>(capacity - used);
    const std::uint32_t actual = ReadOrEnd(file, loaded.bytes.data() + used, want);
    used += actual;
    if (actual < want) break;  // the end of the file
    if (used >= static_cast<std::size_t>(kMaxSize)) {
      RunError(kErrorHeapOverflow, kAddrHeap, "file " + file.name + " too large");
    }
    capacity = std::min<std::size_t>(used + std::max<std::size_t>(used, kChunk), static_cast<std::size_t>(kMaxSize));
  }
  loaded.bytes.resize(used);
  loaded.size = static_cast<std::int32_t>(used);
  CloseFile(file);
}

}  // namespace

bool OpenTextReader(TextReader& reader, const std::string& name, std::string& error, std::string* refusal) {
  reader = TextReader{};
  if (refusal != nullptr) {
    if (!OpenAsRoot(reader.file, name, error, *refusal)) return false;
  } else if (!OpenForReading(reader.file, name, error)) {
    return false;
  }
  std::uint32_t type = HANDTYPE_FILE;
  reader.mayWait = DosQueryHType(reader.file.handle, &type) == NO_ERROR && type != HANDTYPE_FILE;
  reader.buffer.resize(kReadBlock);
  return true;
}

bool ReadTextLine(TextReader& reader, std::string& line, bool& cut) {
  char* const data = reader.buffer.data();
  for (;;) {
    const auto buffered = static_cast<std::int32_t>(reader.end - reader.start);
    const void* lineFeed = std::memchr(data + reader.start, '\n', static_cast<std::size_t>(buffered));
    if (reader.skipping) {
      // The rest of a line too long to keep, up to and with its LF.
      if (lineFeed != nullptr) {
        reader.start = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - data) + 1;
        reader.skipping = false;
        continue;
      }
      reader.start = reader.end;
    } else if (lineFeed != nullptr || (reader.atEnd && buffered > 0)) {
      std::int32_t remaining = buffered;
      line = NextLine(data + reader.start, remaining, &cut);
      reader.start = reader.end - static_cast<std::size_t>(remaining);
      return true;
    } else if (buffered > static_cast<std::int32_t>(kMaxText) + 1) {
      // No line end in sight, and more than a line keeps: take the line's
      // start (cut) and pass over the rest.
      std::int32_t head = static_cast<std::int32_t>(kMaxText) + 1;
      line = NextLine(data + reader.start, head, &cut);
      reader.start = reader.end;
      reader.skipping = true;
      return true;
    }
    if (reader.atEnd) return false;
    // Keep what is left of the line at the front and read the next block.
    std::memmove(data, data + reader.start, reader.end - reader.start);
    reader.end -= reader.start;
    reader.start = 0;
    const auto want = static_cast<std::uint32_t>(reader.buffer.size() - reader.end);
    // What was written so far must not wait with the run for a writer
    // that may never come (a quit then ends the run right there).
    if (reader.mayWait && reader.beforeWait != nullptr) reader.beforeWait();
    const std::uint32_t got = ReadOrEnd(reader.file, data + reader.end, want);
    reader.end += got;
    reader.atEnd = got < want;
  }
}

void CloseTextReader(TextReader& reader) {
  if (reader.file.handle != -1) CloseFile(reader.file);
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

std::uint16_t OpenWithMode(FileHandle& file, const std::string& name, std::uint32_t mode, HDIR dir,
                           const std::string& inDir) {
  return OpenFile(file, name, mode, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, dir, inDir);
}

std::uint16_t CreateWithMode(FileHandle& file, const std::string& name, std::uint32_t mode, HDIR dir,
                             const std::string& inDir) {
  return OpenFile(file, name, mode, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, dir, inDir);
}

std::uint16_t CloseFile(FileHandle& file) {
  APIRET rc = DosClose(file.handle);
  file.handle = -1;
  return static_cast<std::uint16_t>(rc);
}
