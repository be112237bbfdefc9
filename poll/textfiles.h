// The small toolkit for text files: loading a whole file, taking LF or CR LF
// terminated lines and words from it, and byte-wise file operations with an
// explicit open mode.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/dos.h"

// Strings of the program hold at most this many one-byte characters.
constexpr std::size_t kMaxText = 255;

// text cut to its first 255 characters.
std::string LimitText(std::string text);

// A loaded file: its bytes and size; size -1 when it could not be opened,
// with the system's reason in error.
struct LoadedFile {
  std::string bytes;
  std::int32_t size = -1;
  std::string error;
  std::string refusal;        // LoadRegularFile as root: the level not used, and why
  bool tooLarge = false;      // LoadRegularFile: over its bound
  bool readableByAll = true;  // LoadRegularFile: every user may read it, its directories too
};

// A file bound to its name for byte-wise access.
struct FileHandle {
  HFILE handle = -1;
  std::string name;
};

// Reads the whole file. A name that does not exist as written is looked up
// again ignoring ASCII letter case. A failed size query or read of an opened
// file ends the run as run-time error 100.
LoadedFile LoadFile(const std::string& name);

// LoadFile of a regular file named exactly so, of at most maxSize bytes:
// no look-up in another case; a FIFO, device or directory is refused ("Not
// a regular file"), and a file without data ready is not waited for, so
// that a name from a configuration can neither block the run nor read
// forever. Failures, reads included, come back in error. As root, the
// file and every level on the way must be ones that root alone can change
// (CheckTrustedLevel), a link followed only as root made it.
LoadedFile LoadRegularFile(const std::string& name, std::uint32_t maxSize, bool asRoot);

// A text file read line by line in blocks of a fixed size, so that a list
// of any length takes the same memory.
constexpr std::size_t kReadBlock = 64 * 1024;
struct TextReader {
  FileHandle file;
  std::string buffer;       // one block
  std::size_t start = 0;    // the first unread byte in buffer
  std::size_t end = 0;      // behind the last byte read into buffer
  bool atEnd = false;       // the file has no more bytes
  bool skipping = false;    // passing over the rest of a line too long to keep
  bool mayWait = false;     // a pipe or device: a read may wait for its writer
  void (*beforeWait)() = nullptr;  // called before a read that may wait
};

// Opens name for ReadTextLine, looked up like LoadFile; false with the
// system's reason in error. With refusal (a run as root), only along levels
// that root alone can change: the one that is not is named there.
bool OpenTextReader(TextReader& reader, const std::string& name, std::string& error, std::string* refusal = nullptr);

// The next line of the file as NextLine takes it from a whole block (the
// 255-character cut, with cut telling it, and a last line without line
// end); false at the end. A failed read is run-time error 100.
bool ReadTextLine(TextReader& reader, std::string& line, bool& cut);

void CloseTextReader(TextReader& reader);

// Takes the next line from position (remaining bytes, lowered by what was
// consumed): up to the next LF or CR LF, or the end; a lone CR stays in the
// line; cut at 255 characters; blanks and tabs in front of a ';' comment are
// dropped.
// When cut is given, it tells whether the line lost characters that way.
std::string NextLine(const char* position, std::int32_t& remaining, bool* cut = nullptr);

// Takes the next word from line, scanning from start (1-based), and removes it
// with the blanks and one comma behind it. A '[' word runs to its ']'.
std::string NextWord(std::string& line, std::uint16_t start);

// NextWord from position 1 of a line that NextLine may have cut (lineCut):
// cut tells whether the word ran into the cut, its ']' lay beyond it, or only
// blanks came before it, so that what came back is not the word that was
// written.
std::string NextWholeWord(std::string& line, bool lineCut, bool& cut);

// Letters a to z become A to Z; nothing else changes.
std::string UpperCase(std::string text);

// Leading blanks and tabs among the first count bytes.
std::int32_t CountBlanks(const char* block, std::int32_t count);

// Offset of the first ch among the first count bytes, or -1.
std::int32_t FindChar(const char* block, std::int32_t count, char ch);

// Opens an existing file with the given open mode (a share bit is added when
// none is given). 0 or the error code. With inDir, the file opened is inDir
// in the directory dir, and name is what it is called.
std::uint16_t OpenWithMode(FileHandle& file, const std::string& name, std::uint32_t mode,
                           HDIR dir = kCurrentDirectory, const std::string& inDir = {});

// Creates the file when it is missing; a file that appeared meanwhile is
// opened as it is, never erased. 0 or the error code. dir and inDir as for
// OpenWithMode.
std::uint16_t CreateWithMode(FileHandle& file, const std::string& name, std::uint32_t mode,
                             HDIR dir = kCurrentDirectory, const std::string& inDir = {});

std::uint16_t CloseFile(FileHandle& file);
