/*
 * Tests the text-reading layer that configuration files and node lists pass through: loading
 * files, splitting bytes into lines, and taking words off a line. NextLine and NextWord consume
 * their input through reference arguments, so the helpers call them repeatedly and check both the
 * results and what is left. The loader tests run against real files, pipes and /proc entries in a
 * temporary directory. The last test takes NextLine over a whole block as the reference that the
 * block-wise TextReader must match line for line, cut flags included.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/runtime.h"
#include "poll/textfiles.h"
#include "tests/testutil.h"

namespace {

// NextLine lowers remaining by the bytes it consumed, line end included, so total - remaining is
// the offset of the next line. For "A\r\nB" total is 4; after "A" remaining is 1, and the second
// call starts at offset 3. A line end at the very end leaves remaining at 0 and so yields no extra
// empty line.
std::vector<std::string> AllLines(const std::string& bytes) {
  std::vector<std::string> lines;
  auto remaining = static_cast<std::int32_t>(bytes.size());
  const auto total = remaining;
  while (remaining > 0) lines.push_back(NextLine(bytes.data() + (total - remaining), remaining));
  return lines;
}

// The line is taken by value because NextWord removes each word from it. The final entry carries a
// "|" so that leftover blanks show up in the comparison.
std::vector<std::string> AllWords(std::string line, int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(NextWord(line, 1));
  words.push_back("|" + line);  // what is left of the line
  return words;
}

}  // namespace

TEST(NextLine, SplitsAtLfAndCrLf) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Only the one CR directly before an LF belongs to the line end; other CRs are text, so
  // "A\r\r\nB" gives "A\r". Leading blanks are dropped only in front of a ";", while "  x" and a
  // blank line keep theirs.
  const Case cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\r\n", {"A"}},
      {"\r\n\r\n", {"", ""}},
      {"A\rB\r\n", {"A\rB"}},
      {"A\r\r\nB", {"A\r", "B"}},
      {"A\r", {"A\r"}},
      {"A\nB\nC", {"A", "B", "C"}},
      {"A\nB\n", {"A", "B"}},
      {"\n\n", {"", ""}},
      {"A\r\nB\nC\r\n", {"A", "B", "C"}},
      {"A\rB\nC", {"A\rB", "C"}},
      {"\r\n\n\r\r\n", {"", "", "\r"}},
      {"  ;x\r\n  x\r\n \t \r\n\t;y", {";x", "  x", " \t ", ";y"}},
      {"  ;x\n  x\n \t \n\t;y", {";x", "  x", " \t ", ";y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllLines(c.bytes), c.lines) << c.bytes;
}

// The 255-character limit applies to the text returned, not to what is consumed: the other 45 x's
// must be skipped, or they would come back as a line of their own.
TEST(NextLine, CutsLongLinesButConsumesThemWhole) {
  std::string longLine(300, 'x');
  for (const std::string end : {"\r\n", "\n"}) {
    auto lines = AllLines(longLine + end + "next");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
  }
}

TEST(NextWord, TakesWordsCommentsAndBrackets) {
  struct Case {
    std::string line;
    int count;
    std::vector<std::string> expected;  // the words, then "|" + the rest
  };
  // A word takes the blanks behind it and at most one comma along, so "a , , b" has an empty word
  // in the middle. A ";" starts a comment only where a word would begin, hence "a;b" stays whole.
  // An unclosed "[" gives an empty word and stays in the line, as does a CR, so further calls make
  // no progress there.
  const Case cases[] = {
      {"OUTBOUND  C:\\OUT , x", 1, {"OUTBOUND", "|C:\\OUT , x"}},
      {"OUTBOUND  C:\\OUT , x", 2, {"OUTBOUND", "C:\\OUT", "| x"}},  // the blank behind the comma stays
      {"OUTBOUND  C:\\OUT , x", 3, {"OUTBOUND", "C:\\OUT", "x", "|"}},
      {"a,b", 2, {"a", "b", "|"}},
      {",b", 2, {"", "b", "|"}},
      {"[x y] z", 2, {"[x y]", "z", "|"}},
      {"  [x y z", 1, {"", "|[x y z"}},
      {"; x", 1, {"", "|"}},
      {"   ; x", 1, {"", "|"}},
      {"a;b", 1, {"a;b", "|"}},
      {"", 1, {"", "|"}},
      {" \t ", 1, {"", "|"}},
      {"word", 1, {"word", "|"}},
      {"a\rb c", 3, {"a", "", "", "|\rb c"}},
      {"ADDRESS;home x", 1, {"ADDRESS;home", "|x"}},
      {"OUTBOUND [C:\\MY OUT] y", 2, {"OUTBOUND", "[C:\\MY OUT]", "|y"}},
      {"a , , b", 3, {"a", "", "b", "|"}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllWords(c.line, c.count), c.expected) << c.line;
}

TEST(NextWord, KeepsCharactersBeforeStart) {
  std::string line = "ab cd ef";
  // The start position counts from 1: position 4 is the "c". The word goes together with the blank
  // behind it, which leaves "ab ef".
  EXPECT_EQ(NextWord(line, 4), "cd");
  EXPECT_EQ(line, "ab ef");
}

TEST(Scanners, HandleEdgeCounts) {
  // Only a to z change; bytes above 127 pass through untouched.
  EXPECT_EQ(UpperCase("abz09;[\xe4\xff] AZ"), "ABZ09;[\xe4\xff] AZ");
  // The second argument is how many characters are searched, while the result is an index from 0:
  // "c" at index 2 is found with a count of 3 but not with 2.
  EXPECT_EQ(FindChar("abc", 0, 'a'), -1);
  EXPECT_EQ(FindChar("abc", 3, 'c'), 2);
  EXPECT_EQ(FindChar("abc", 2, 'c'), -1);
  EXPECT_EQ(CountBlanks(" \t x", 4), 3);
  EXPECT_EQ(CountBlanks("   ", 2), 2);
  EXPECT_EQ(CountBlanks(" ", 0), 0);
}

TEST(LoadFile, ReadsWholeFilesAndReportsMissingOnes) {
  TempDir dir;
  WriteFile(dir / "full", "ADDRESS 2:5020/1\r\n");
  WriteFile(dir / "empty", "");
  LoadedFile full = LoadFile(dir / "full");
  // 16 characters plus CR LF. Size 0 means an empty file and -1 one that could not be loaded, so
  // callers must tell the two apart.
  EXPECT_EQ(full.size, 18);
  EXPECT_EQ(full.bytes, "ADDRESS 2:5020/1\r\n");
  EXPECT_EQ(LoadFile(dir / "empty").size, 0);
  EXPECT_EQ(LoadFile(dir / "missing").size, -1);
  EXPECT_EQ(LoadFile(dir.path.string()).size, -1);  // a directory cannot be loaded
}

TEST(LoadFile, FindsNamesThatDifferOnlyInCase) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "Fido" / "lists");
  WriteFile(dir / "Fido/lists/nodes.lst", "x");
  WriteFile(dir / "trevox.cfg", "cfg");
  EXPECT_EQ(LoadFile(dir / "FIDO/LISTS/NODES.LST").bytes, "x");
  EXPECT_EQ(LoadFile(dir / "TREVOX.CFG").bytes, "cfg");
  // Exact matches come first; among look-alikes the first in byte order.
  WriteFile(dir / "TREVOX.cfg", "exact");
  EXPECT_EQ(LoadFile(dir / "TREVOX.cfg").bytes, "exact");
  WriteFile(dir / "Trevox.CFG", "second");
  // No name matches exactly here, and "TREVOX.cfg" sorts before "Trevox.CFG" because "R" is a
  // smaller byte than "r".
  EXPECT_EQ(LoadFile(dir / "TREVOX.CFG").bytes, "exact");
  EXPECT_EQ(LoadFile(dir / "NOSUCH.CFG").size, -1);
}

TEST(LoadFile, ReadsPipesAndSpecialFilesToTheirEnd) {
  TempDir dir;
  // A FIFO nobody writes to is an empty list, at once.
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  LoadedFile idle = LoadFile(fifo);
  EXPECT_EQ(idle.size, 0);

  // A pipe with a writer: everything it writes, however slowly, to its end.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      std::string line = "2:5020/" + std::to_string(i) + "\n";
      if (::write(ends[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      if (i % 50 == 0) ::usleep(20000);
    }
    ::close(ends[1]);
  });
  LoadedFile piped = LoadFile("/proc/self/fd/" + std::to_string(ends[0]));
  // The read end stays open until the writer is done; a write to a pipe without readers would
  // raise SIGPIPE.
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(std::count(piped.bytes.begin(), piped.bytes.end(), '\n'), 200);
  EXPECT_EQ(piped.bytes.substr(0, 9), "2:5020/0\n");
  EXPECT_EQ(piped.size, static_cast<std::int32_t>(piped.bytes.size()));

  // A file whose size says 0 but that has content.
  LoadedFile status = LoadFile("/proc/self/status");
  EXPECT_GT(status.size, 0);
  EXPECT_NE(status.bytes.find("Name:"), std::string::npos);
}

TEST(LoadFileDeathTest, FailedReadIsRunTimeErrorNamingTheFile) {
  // This process's memory cannot be read at address 0.
  EXPECT_EXIT(
      {
        StartRuntime(0, nullptr);
        LoadFile("/proc/self/mem");
      },
      testing::ExitedWithCode(kErrorDiskRead),
      "trevox: read of file /proc/self/mem failed: Input/output error \\(Runtime error 100 at Addr [0-9]+\\)\n");
}

TEST(FileOperations, CreateNeverErasesAndEraseClearsReadOnly) {
  TempDir dir;
  std::string name = dir / "log";
  FileHandle file;
  EXPECT_EQ(OpenWithMode(file, name, 0x42), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(CreateWithMode(file, name, 0x42), 0);
  CloseFile(file);
  EXPECT_TRUE(std::filesystem::exists(name));
  WriteFile(name, "kept");
  ASSERT_EQ(CreateWithMode(file, name, 0x42), 0);  // appeared meanwhile: opened as it is
  CloseFile(file);
  EXPECT_EQ(ReadFile(name), "kept");

  std::filesystem::permissions(name, std::filesystem::perms::owner_read);
  // The kernel lets root write to read-only files, so this refusal cannot rest on the open call
  // alone.
  EXPECT_EQ(OpenWithMode(file, name, 0x42), ERROR_ACCESS_DENIED);  // root included
  ASSERT_EQ(OpenWithMode(file, name, 0x40), 0);
  CloseFile(file);
}

TEST(NextWholeWord, TellsAWordThatRunsIntoTheCut) {
  struct Case {
    std::string bytes;  // one line
    std::string word;
    bool cut;
  };
  const std::string pad(250, ' ');
  // The line is cut at 255 characters first. With 250 blanks in front, only 5 characters of the
  // address survive, "2:502", and cut is set; with 246 the address ends exactly at 255 and is
  // whole. When only blanks survive, a word may lie behind the cut, so that counts as cut too, but
  // a shortened comment does not.
  const Case cases[] = {
      {"2:5020/19 ; note", "2:5020/19", false},
      {pad + "2:5020/19", "2:502", true},
      {"2:5020/19 " + std::string(300, 'x'), "2:5020/19", false},
      {std::string(246, ' ') + "2:5020/19", "2:5020/19", false},  // exactly 255 characters
      {std::string(240, ' ') + "[a b " + std::string(20, 'c') + "]", "", true},
      {std::string(300, 'w'), std::string(255, 'w'), true},
      {std::string(300, ' ') + "7:4660/1", "", true},
      {"; " + std::string(300, 'c'), "", false},
  };
  for (const auto& c : cases) {
    auto remaining = static_cast<std::int32_t>(c.bytes.size());
    bool lineCut = false;
    std::string line = NextLine(c.bytes.data(), remaining, &lineCut);
    bool cut = false;
    EXPECT_EQ(NextWholeWord(line, lineCut, cut), c.word) << c.bytes;
    EXPECT_EQ(cut, c.cut) << c.bytes;
  }
}

TEST(ReadTextLine, GivesTheSameLinesAsTheWholeBlockAcrossBlockBoundaries) {
  TempDir dir;
  // Fill up to just before a block boundary, then the case at the boundary.
  auto upTo = [](std::size_t at) {
    std::string bytes;
    while (bytes.size() + 20 < at) bytes += "2:5020/" + std::to_string(bytes.size() % 9000) + " ; x\n";
    // Pads to exactly the requested length. The loop's lines are at most 16 bytes and it stops
    // within 20 of the target, so the subtraction cannot wrap below zero.
    bytes += std::string(at - bytes.size() - 1, 'f') + "\n";
    return bytes;
  };
  const std::size_t boundary = kReadBlock;
  // In the first case "2:1/1" starts 6 bytes before the boundary, which puts the CR in the last
  // byte of one block and the LF in the first byte of the next.
  const std::string cases[] = {
      upTo(boundary - 6) + "2:1/1\r\n2:1/2",                                 // CR LF split by the boundary
      upTo(boundary - 100) + std::string(400, 'w') + "\r\n2:1/3\n",          // a line cut at 255 across it
      upTo(boundary - 3) + "   ;" + std::string(300, 'c') + "\n2:1/4",       // blanks and a long comment
      upTo(2 * boundary - 10) + std::string(3 * boundary, 'z') + "\n2:1/5",  // a line longer than a block
      upTo(boundary) + "2:1/6",                                              // no line end at the end
      "",
      "\n",
  };
  for (const std::string& bytes : cases) {
    const std::string name = dir / "list";
    WriteFile(name, bytes);
    std::vector<std::pair<std::string, bool>> expected;
    auto remaining = static_cast<std::int32_t>(bytes.size());
    while (remaining > 0) {
      bool cut = false;
      std::string line = NextLine(bytes.data() + (bytes.size() - static_cast<std::size_t>(remaining)), remaining, &cut);
      expected.emplace_back(line, cut);
    }
    TextReader reader;
    std::string error;
    ASSERT_TRUE(OpenTextReader(reader, name, error)) << error;
    std::vector<std::pair<std::string, bool>> read;
    std::string line;
    bool cut = false;
    while (ReadTextLine(reader, line, cut)) read.emplace_back(line, cut);
    CloseTextReader(reader);
    EXPECT_EQ(read.size(), expected.size()) << bytes.size();
    // Compared as a bool so that a failure reports the input's size rather than printing both
    // lists.
    EXPECT_TRUE(read == expected) << bytes.size();
  }
}
