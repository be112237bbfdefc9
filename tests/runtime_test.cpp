/*
 * Checks argument splitting, exit statuses, the chain of exit hooks, signal catching and escaping
 * for a terminal. The exit-hook tests end their process, so EXPECT_EXIT runs each statement in a
 * child and compares its exit status and standard error with a regex. The hooks form a chain by
 * hand: each puts back the exitHook it replaced, which leaves the next one to run. The signal test
 * works on the test process itself, so it has to give SIGHUP its earlier action back at the end.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <vector>

#include "platform/os/runtime.h"

TEST(SplitArguments, SplitsAtControlCharactersAndBlanks) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(SplitArguments("2:5020/1 @nodes.lst"), (Words{"2:5020/1", "@nodes.lst"}));
  // The literal is cut after \x01 because a hex escape swallows the hex digits that follow it:
  // \x01c would be the single byte 0x1c.
  EXPECT_EQ(SplitArguments("  a\tb\x01" "c\x1f" "d  "), (Words{"a", "b", "c", "d"}));
  // Quotes do not group: the blank between them still splits, and the quote characters stay in the
  // words.
  EXPECT_EQ(SplitArguments("\"1:2/3 4:5/6\""), (Words{"\"1:2/3", "4:5/6\""}));
  // Byte 0xe9 is negative where char is signed, so a plain signed compare with the blank would
  // take it for a separator.
  EXPECT_EQ(SplitArguments("caf\xe9 x"), (Words{"caf\xe9", "x"}));
  // The explicit length 3 keeps the NUL in the string. The NUL ends the whole text, so b is
  // dropped and not made a second word.
  EXPECT_EQ(SplitArguments(std::string("a\0b", 3)), (Words{"a"}));
  EXPECT_EQ(SplitArguments(std::string(300, 'x')), (Words{std::string(255, 'x')}));
  EXPECT_TRUE(SplitArguments(" \t ").empty());
}

TEST(ProcessStatus, KeepsStatusesThatFitAByte) {
  EXPECT_EQ(ProcessStatus(0), 0);
  EXPECT_EQ(ProcessStatus(250), 250);
  EXPECT_EQ(ProcessStatus(101), 101);
  // Cut to its low byte, 2000 would turn into 208 (2000 - 7 * 256); a status outside 0..255 has to
  // give 255.
  EXPECT_EQ(ProcessStatus(2000), 255);
  EXPECT_EQ(ProcessStatus(-1), 255);
}

namespace {

ExitHook firstSaved = nullptr;
ExitHook secondSaved = nullptr;

void FirstHook() {
  exitHook = firstSaved;
  std::fprintf(stderr, "first(%d,%u) ", static_cast<int>(exitCode), static_cast<unsigned>(errorAddr));
}

void SecondHook() {
  exitHook = secondSaved;
  std::fprintf(stderr, "second(%d,%u) ", static_cast<int>(exitCode), static_cast<unsigned>(errorAddr));
}

void FailingHook() {
  // Restored before the error is raised, so that FirstHook is the hook left to run and this one is
  // not entered again.
  exitHook = secondSaved;
  std::fprintf(stderr, "failing ");
  RunError(101, 7);
}

// Each saved pointer is read just before its hook goes in, so secondSaved is FirstHook and
// firstSaved is what exitHook held after StartRuntime.
void InstallTwo(ExitHook second) {
  StartRuntime(0, nullptr);
  firstSaved = exitHook;
  exitHook = FirstHook;
  secondSaved = exitHook;
  exitHook = second;
}

}  // namespace

TEST(ExitHooksDeathTest, RunNewestFirstWithTheEndStatus) {
  EXPECT_EXIT(
      {
        InstallTwo(SecondHook);
        Halt(250);
      },
      testing::ExitedWithCode(250), "^second\\(250,0\\) first\\(250,0\\) $");
  // The status is clamped to 255 for the process only; the hooks and the message still get 2000.
  EXPECT_EXIT(
      {
        InstallTwo(SecondHook);
        RunError(2000, 1234);
      },
      testing::ExitedWithCode(255), "second\\(2000,1234\\) first\\(2000,1234\\) Runtime error 2000 at Addr 1234\n");
  // What failed names a file that came from an argument: escaped.
  EXPECT_EXIT(
      {
        InstallTwo(SecondHook);
        RunError(100, 77, "read of file /srv/\x1b[2Jlist failed: Input/output error");
      },
      testing::ExitedWithCode(100),
      "first\\(100,77\\) trevox: read of file /srv/\\\\x1b\\[2Jlist failed: Input/output error \\(Runtime error 100 at Addr 77\\)\n");
}

TEST(ExitHooksDeathTest, ErrorInsideAHookGoesOnWithTheRemainingHooks) {
  // Halt(0) starts the end with status 0, but the error replaces it: FirstHook already sees 101
  // and 7, and the process exits with 101.
  EXPECT_EXIT(
      {
        InstallTwo(FailingHook);
        Halt(0);
      },
      testing::ExitedWithCode(101), "^failing first\\(101,7\\) Runtime error 101 at Addr 7\n$");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (The sanitizers answer an impossible allocation themselves.)
TEST(ExitHooksDeathTest, MemoryExhaustionIsRunTimeError203) {
  // The size, 2 to the power 62 bytes, is volatile so that the compiler cannot reason about it,
  // and printing block keeps the allocation from being dropped. The address is not fixed, so the
  // regex takes any decimal number.
  EXPECT_EXIT(
      {
        InstallTwo(SecondHook);
        volatile std::size_t huge = std::size_t{1} << 62;
        void* block = ::operator new(huge);
        std::fprintf(stderr, "allocated %p", block);
      },
      testing::ExitedWithCode(203), "second\\(203,[0-9]+\\) first\\(203,[0-9]+\\) trevox: out of memory \\(Runtime error 203 at Addr [0-9]+\\)\n");
}
#endif

namespace {

std::vector<bool> taken;
void Take(bool quit) { taken.push_back(quit); }
void MarkHandler(int) {}

}  // namespace

TEST(CaughtSignals, ArriveInOrderThroughThePipeAndGiveTheirActionsBack) {
  struct sigaction mark {}, before {};
  mark.sa_handler = MarkHandler;
  sigemptyset(&mark.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &mark, &before), 0);

  ASSERT_TRUE(CatchSignals());
  // The second call must not save the runtime's own handler as the earlier action, or the check
  // for MarkHandler after the release would fail.
  EXPECT_TRUE(CatchSignals()) << "catching twice is harmless";
  ASSERT_GE(SignalFd(), 0);
  taken.clear();
  // With nothing pending this has to return at once; a blocking read would hang the test here.
  TakeSignals(Take);
  EXPECT_TRUE(taken.empty()) << "nothing came";
  raise(SIGTERM);
  raise(SIGINT);
  raise(SIGHUP);
  TakeSignals(Take);
  EXPECT_EQ(taken, (std::vector<bool>{true, false, true})) << "quit, break, quit: the process goes on";

  ReleaseSignals();
  EXPECT_EQ(SignalFd(), -1);
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &MarkHandler) << "the action SIGHUP had before";
  // Later tests in this process get the SIGHUP action that was there before MarkHandler.
  sigaction(SIGHUP, &before, nullptr);
}

TEST(EscapeForTerminal, LeavesTextAndUtf8AndEscapesWhatCouldDriveATerminal) {
  // An escape is \x and two lowercase hex digits for each byte, so a bad sequence of three bytes
  // gives three escapes. A backslash in the input stays single, which means the result cannot be
  // turned back into the input for certain. The surrogate case encodes U+D800, and f4 90 80 80
  // would be U+110000, one past the last code point.
  const std::pair<std::string, std::string> cases[] = {
      {"Can't create /var/spool/ftn/outb/139c0001.clo", "Can't create /var/spool/ftn/outb/139c0001.clo"},
      {"d:\\path [x] \"q\" ~", "d:\\path [x] \"q\" ~"},
      {"2:5020/1\x1b]0;owned\x07", "2:5020/1\\x1b]0;owned\\x07"},
      {"a\tb\rc\nd\x7f", "a\\x09b\\x0dc\\x0ad\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\xa0", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\xa0"},  // UTF-8 stays
      {"csi \x9b" "31m", "csi \\x9b31m"},                     // a lone C1 byte
      {"csi \xc2\x9b" "31m", "csi \\xc2\\x9b31m"},            // C1 control written in UTF-8
      {"latin-1 M\xfcller", "latin-1 M\\xfcller"},          // no UTF-8
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80 \xf5\x80", "beyond \\xf4\\x90\\x80\\x80 \\xf5\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeForTerminal(text), escaped) << text;
}
