// A fresh poll run in a temporary folder, for the tests of placing polls:
// the texts of the logged lines show what a piece of work reported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/dos_test.h"
#include "poll/directories.h"
#include "poll/run.h"
#include "tests/testutil.h"

// A run of zone 7 whose outbound is "out" in a temporary folder.
struct PollFixture : testing::Test {
  TempDir dir;
  std::string out = dir / "out";
  PollRun run;
  void SetUp() override {
    Configuration config;
    config.ownAddress = ParseAddress("7:4660/1");
    config.outboundDir = out;
    config.logFileName = dir / "poll.log";
    StartPollRun(run, config, dir / "");
    SetBellSilent(true);
  }
  // MakePath for the run, its directory closed again.
  void MakeLevels(const std::string& path) { DosCloseDir(MakePath(run.log, path).dir); }
  // The lines logged so far, symbol and text, and the log emptied.
  std::vector<std::string> Logged() {
    std::vector<std::string> texts = LogTexts(run.log.fileName);
    std::filesystem::remove(run.log.fileName);
    return texts;
  }
};
