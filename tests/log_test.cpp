/*
 * Checks how a log line is built, appended to the log file and echoed to the console.
 * FormatLogLine is tested as plain text with fixed times; the WriteLog and HoldLogLine tests work
 * on real files in a temporary directory and compare what reached the disk with what reached
 * stdout. Because WriteLog stamps the current time, its lines are matched by a pattern, or from
 * column 23 on, where the text begins. Console output is flushed before a capture is read, so that
 * buffered text lands in the right capture.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "console/textdevice.h"
#include "platform/os/runtime.h"
#include "poll/log.h"
#include "tests/testutil.h"

namespace fs = std::filesystem;

namespace {

// Fields not set here stay zero, and no value is checked, so a test can pass month 0.
DATETIME At(int day, int month, int hours, int minutes, int seconds) {
  DATETIME t{};
  t.day = static_cast<std::uint8_t>(day);
  t.month = static_cast<std::uint8_t>(month);
  t.hours = static_cast<std::uint8_t>(hours);
  t.minutes = static_cast<std::uint8_t>(minutes);
  t.seconds = static_cast<std::uint8_t>(seconds);
  return t;
}

}  // namespace

TEST(FormatLogLine, BuildsTheFidoNetStyleLine) {
  EXPECT_EQ(FormatLogLine('!', At(5, 3, 9, 7, 3), "x"), "! 05 Mar 09:07:03 TRVX x\n");
  // The line's own LF is added even when the text ends in one, which leaves an empty line behind
  // it in the log.
  EXPECT_EQ(FormatLogLine('+', At(31, 12, 23, 59, 59), "End Trevox\n"), "+ 31 Dec 23:59:59 TRVX End Trevox\n\n");
  // Columns 5 to 7 hold the month; month 0 has no name and gives question marks instead of an
  // out-of-range lookup.
  EXPECT_EQ(FormatLogLine(':', At(1, 0, 0, 0, 0), "").substr(5, 3), "???");

  const DATETIME t = At(1, 1, 0, 0, 0);
  // 255 characters at the most, the LF included: the text keeps 231.
  std::string line231 = FormatLogLine(':', t, std::string(231, 'a'));
  // The prefix takes 23 characters, so 23 + 231 + 1 for the LF makes 255.
  EXPECT_EQ(line231.size(), 255u);
  EXPECT_EQ(line231.substr(253), "a\n");
  // Nine characters too many are dropped from the text's end, never the LF.
  EXPECT_EQ(FormatLogLine(':', t, std::string(240, 'b')), FormatLogLine(':', t, std::string(231, 'b')));
}

TEST(WriteLog, AppendsLinesAndShowsAllButPlusLines) {
  TempDir dir;
  Log log;
  log.fileName = dir / "trevox.log";
  WriteFile(log.fileName, "= earlier line of another program\n");
  testing::internal::CaptureStdout();
  WriteLog(log, '+', "Begin");
  // Long enough to be cut in the file but not on the console.
  WriteLog(log, ':', std::string(240, 'c'));
  FlushConsoleStream();
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, " " + std::string(240, 'c') + "\n");  // the console shows the whole text

  auto lines = SplitLines(ReadFile(log.fileName));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "= earlier line of another program");
  const std::regex prefix("[+:] [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                          "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] TRVX ");
  EXPECT_TRUE(std::regex_search(lines[1], prefix, std::regex_constants::match_continuous)) << lines[1];
  EXPECT_EQ(lines[1].substr(23), "Begin");
  EXPECT_EQ(lines[2][0], ':');
  EXPECT_TRUE(std::regex_search(lines[2], prefix, std::regex_constants::match_continuous)) << lines[2];
  EXPECT_EQ(lines[2].substr(23), std::string(231, 'c'));
}

TEST(WriteLog, ALineAnotherRunIsStillAppendingIsNoTornLine) {
  TempDir dir;
  Log log;
  log.fileName = dir / "trevox.log";
  // Another run's line, its first part stored, and the rest stored as soon
  // as this run has read the log's last byte.
  WriteFile(log.fileName, ": 16 Dec 10:00:00 TRVX Flowfile /spool/out");
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is set before WriteLog runs, and its event stays queued on the descriptor, so it
  // doesn't matter how soon the thread starts polling.
  ASSERT_GE(::inotify_add_watch(watch, log.fileName.c_str(), IN_ACCESS), 0);
  std::thread other([&] {
    pollfd read{watch, POLLIN, 0};
    // The ten-second limit keeps the test from hanging if the log is never read; the rest is then
    // not appended and the checks below fail.
    if (::poll(&read, 1, 10000) == 1) {
      std::ofstream(log.fileName, std::ios::app | std::ios::binary) << "/12340001.clo created\n";
    }
  });
  testing::internal::CaptureStdout();
  WriteLog(log, '+', "Begin");
  FlushConsoleStream();
  testing::internal::GetCapturedStdout();
  // Joined before the descriptor is closed and the log read, since the thread uses both.
  other.join();
  ::close(watch);
  const auto lines = SplitLines(ReadFile(log.fileName));
  ASSERT_EQ(lines.size(), 2u) << "no empty line between the two runs' lines";
  EXPECT_EQ(lines[0], ": 16 Dec 10:00:00 TRVX Flowfile /spool/out/12340001.clo created");
  EXPECT_EQ(lines[1].substr(23), "Begin");
}

TEST(WriteLog, CreatesAMissingLogAndLeavesUnopenableOnesAlone) {
  TempDir dir;
  Log log;
  log.fileName = dir / "new.log";
  testing::internal::CaptureStdout();
  WriteLog(log, '#', "first");
  WriteLog(log, '#', "second");
  EXPECT_EQ(SplitLines(ReadFile(log.fileName)).size(), 2u);

  log.fileName = dir / "readonly.log";
  WriteFile(log.fileName, "old\r\n");
  // Reading stays allowed, so the unchanged content can be checked afterwards.
  fs::permissions(log.fileName, fs::perms::owner_read);
  WriteLog(log, '#', "not logged");
  EXPECT_EQ(ReadFile(log.fileName), "old\r\n");
  EXPECT_EQ(fs::status(log.fileName).permissions(), fs::perms::owner_read);

  log.fileName = dir / "missing-dir/x.log";
  WriteLog(log, '#', "not logged either");
  EXPECT_FALSE(fs::exists(dir / "missing-dir"));

  log.fileName.clear();
  WriteLog(log, '#', "console only");
  FlushConsoleStream();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " first\n second\n not logged\n not logged either\n console only\n");
}

TEST(WriteLogDeathTest, FailingWriteToTheOpenedLogIsRunTimeError) {
  EXPECT_EXIT(
      {
        StartRuntime(0, nullptr);
        Log log;
        log.fileName = "/dev/full";
        WriteLog(log, '+', "Begin");
      },
      testing::ExitedWithCode(kErrorDiskWrite), "Runtime error 101 at Addr");
}

TEST(WriteLog, AHeldLineGoesOutWithTheNextOneAndIsShownAtOnce) {
  TempDir dir;
  Log log;
  log.fileName = dir / "trevox.log";
  testing::internal::CaptureStdout();
  HoldLogLine(log, ':', "Processing poll for 2:5020/1.0");
  FlushConsoleStream();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Processing poll for 2:5020/1.0\n");
  EXPECT_FALSE(fs::exists(log.fileName)) << "the held line was written alone";

  testing::internal::CaptureStdout();
  WriteLog(log, ':', "Flowfile /out/13a40001.clo created");
  WriteLog(log, '+', "End Trevox\n");
  FlushConsoleStream();
  testing::internal::GetCapturedStdout();
  const auto lines = SplitLines(ReadFile(log.fileName));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(23), "Processing poll for 2:5020/1.0");
  EXPECT_EQ(lines[1].substr(23), "Flowfile /out/13a40001.clo created");
  EXPECT_EQ(lines[2].substr(23), "End Trevox");
  // The LF inside the last text makes this fourth, empty line.
  EXPECT_EQ(lines[3], "");
}
