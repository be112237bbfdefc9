// The built program run as a sysop runs it: from a shell or cron, with its
// configuration beside the executable, on real files.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "tests/testutil.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

struct Trevox : testing::Test {
  TempDir dir;
  std::string programDir = dir / "fido";
  std::string out = dir / "mailer/outbound";
  std::string logFile = dir / "mailer/poll.log";
  std::string program;

  void SetUp() override {
    fs::create_directories(programDir);
    fs::create_directories(dir / "mailer");
    fs::create_directories(dir / "elsewhere");
    program = InstallTrevox(programDir);
  }
  void Configure(const std::string& text) { WriteFile(programDir + "/TREVOX.CFG", text); }
  void ConfigureStandard(const std::string& extra = "") {
    Configure("ADDRESS 7:4660/1\r\nOUTBOUND " + out + "\r\nLOGFILE " + logFile + "\r\n" + extra);
  }
  RunResult Run(const Lines& args, RunOptions options = {}) {
    if (options.workingDir.empty()) options.workingDir = dir / "elsewhere";
    return RunProgram(program, args, options);
  }
  Lines LogTexts() { return ::LogTexts(logFile); }
};

}  // namespace

TEST_F(Trevox, PollsNodesAndListsAsTheExampleRunShows) {
  ConfigureStandard();
  fs::create_directories(out);
  WriteFile(programDir + "/nodes.lst", "8:291/43981\r\n7:4660/22136.5 ; my hub\r\n");
  RunResult r = Run({"7:4660/22136", "@nodes.lst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "\n"
                   " Reading config " + programDir + "/TREVOX.CFG\n"
                   "\n"
                   " Processing poll for 7:4660/22136.0\n"
                   " Flowfile " + out + "/12345678.clo created\n"
                   " Reading pollfile " + programDir + "/NODES.LST\n"
                   " Processing poll for 8:291/43981.0\n"
                   " Create path " + out + ".008\n"
                   " Flowfile " + out + ".008/0123abcd.clo created\n"
                   " Processing poll for 7:4660/22136.5\n"
                   " Flowfile " + out + "/12345678.clo created\n"
                   "\n"
                   " Done.\n");
  Lines log = LogTexts();
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[0].substr(0, 20), "+ Begin Trevox v0.9 ");
  EXPECT_EQ(Lines(log.begin() + 1, log.end()), (Lines{
                                                   ": Processing poll for 7:4660/22136.0",
                                                   ": Flowfile " + out + "/12345678.clo created",
                                                   "@ Reading pollfile " + programDir + "/NODES.LST",
                                                   ": Processing poll for 8:291/43981.0",
                                                   "# Create path " + out + ".008",
                                                   ": Flowfile " + out + ".008/0123abcd.clo created",
                                                   ": Processing poll for 7:4660/22136.5",
                                                   ": Flowfile " + out + "/12345678.clo created",
                                                   "+ End Trevox",
                                                   "",
                                               }));
  EXPECT_EQ(fs::file_size(out + "/12345678.clo"), 0u);
  EXPECT_EQ(fs::file_size(out + ".008/0123abcd.clo"), 0u);

  // A second run appends to the log and leaves the polls as they are.
  WriteFile(out + "/12345678.clo", "^/files/update.zip\r\n");
  RunResult again = Run({"7:4660/22136"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "^/files/update.zip\r\n");
  EXPECT_EQ(LogTexts().size(), 11u + 5u);
}

TEST_F(Trevox, ConfigurationErrorsShowTheirBoxAndEndWith250) {
  const std::string missing = "Trevox - Error\nMissing configuration \"TREVOX.CFG\"\n";
  const std::string noOutbound = "Trevox - CFG-Error\nMissing \"OUTBOUND  <d:\\path>\"\n";
  const std::string noAddress = "Trevox - CFG-Error\nMissing \"ADDRESS  <Zone:Net/Node>\"\n";
  struct Case {
    const char* name;
    bool write;
    std::string config;
    Lines args;
    std::string box;
    Lines log;  // what the log receives
  };
  const Case cases[] = {
      {"missing", false, "", {"7:4660/2"}, missing, {}},
      {"empty", true, "", {"7:4660/2"}, missing, {}},
      {"illegal keyword", true, "LOGFILE " + logFile + "\r\nOUTBOUND " + out + "\r\nNodelist x\r\nADDRESS 7:4660/1\r\n",
       {"7:4660/2"}, "Trevox - Error\nIllegal keyword \"NODELIST\"\n", {"+ End Trevox", ""}},
      {"no outbound", true, "ADDRESS 7:4660/1\r\nLOGFILE " + logFile + "\r\n", {"7:4660/2"}, noOutbound,
       {"+ End Trevox", ""}},
      {"both missing", true, "POLLMODE crash\r\n", {"7:4660/2"}, noOutbound, {}},
      {"zone 0", true, "ADDRESS 0:4660/1\r\nOUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"no address", true, "OUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"LF line ends", true, "ADDRESS 7:4660/1\nOUTBOUND " + out + "\n", {"7:4660/2"}, noOutbound, {}},
      {"no argument", true, "ADDRESS 7:4660/1\r\nOUTBOUND " + out + "\r\nLOGFILE " + logFile + "\r\n", {},
       "Trevox - Error\nMissing parameter.\n\nSyntax: TREVOX <Node> <Node> ... <Node>\n"
       "       or TREVOX <@d:\\path\\filename.ext>\n<Node> is any 3D or 4D nodenumber e.g.  \"2:5020/1\"\n"
       "<@File> is a ascii file with one nodenumber on each line\n\nNOTE:  Domains currently NOT supported !\n",
       {"+ End Trevox", ""}},
  };
  for (const auto& c : cases) {
    fs::remove(programDir + "/TREVOX.CFG");
    fs::remove(logFile);
    if (c.write) Configure(c.config);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 250) << c.name;
    EXPECT_EQ(r.err, c.box) << c.name;
    const bool loaded = c.write && !c.config.empty();
    EXPECT_EQ(r.out, loaded ? "\n Reading config " + programDir + "/TREVOX.CFG\n" : "") << c.name;
    EXPECT_EQ(fs::exists(logFile) ? LogTexts() : Lines{}, c.log) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

TEST_F(Trevox, FindsItsConfigurationThroughALinkAndInAnyCase) {
  Configure("address 7:4660/1\r\noutbound " + out + "\r\n");
  fs::rename(programDir + "/TREVOX.CFG", programDir + "/trevox.cfg");
  fs::create_directories(dir / "bin");
  fs::create_symlink(program, dir / "bin/trevox");
  WriteFile(programDir + "/Nodes.Lst", "7:4660/3\n7:4660/4\n");  // LF only: one single line
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunResult r = RunProgram(dir / "bin/trevox", {"7:4660/2", "@NODES.LST", "@"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Reading config " + programDir + "/TREVOX.CFG\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Reading pollfile " + programDir + "/NODES.LST\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Reading pollfile " + programDir + "/\n\n Done.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out + "/12340002.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340003.clo"));
  EXPECT_FALSE(fs::exists(out + "/12340004.clo"));
}

TEST_F(Trevox, SplitsQuotedArgumentsAndKeepsArgumentOrder) {
  ConfigureStandard("POLLMODE Hold\r\n");
  RunResult r = Run({"\"7:4660/5 7:4660/6\"", "7:4660/6", "4660/7", "9:1/1@fidonet"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines log = LogTexts();
  Lines processed;
  for (const auto& line : log) {
    if (line.rfind(": Processing", 0) == 0) processed.push_back(line.substr(22));
  }
  // The quotes stay in the words: "7:4660/5 has no zone and vanishes, and
  // 7:4660/6" keeps node 0; then the rest, in order.
  EXPECT_EQ(processed, (Lines{"7:4660/0.0", "7:4660/6.0", "9:1/1.0"})) << r.out;
  EXPECT_TRUE(fs::exists(out + "/12340006.Hlo"));
  EXPECT_TRUE(fs::exists(out + ".009/00010001.Hlo"));
}

TEST_F(Trevox, ReadOnlyFlowFileIsReportedAndLeftAsItWas) {
  ConfigureStandard();
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "held");
  fs::permissions(out + "/12345678.clo", fs::perms::owner_read);
  RunResult r = Run({"7:4660/22136", "7:4660/1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" Can't create " + out + "/12345678.clo\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "held");
  EXPECT_EQ(fs::status(out + "/12345678.clo").permissions(), fs::perms::owner_read);
  EXPECT_TRUE(fs::exists(out + "/12340001.clo"));  // the run went on
  Lines log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "! Can't create " + out + "/12345678.clo"), log.end());
}

TEST_F(Trevox, FailingOutputEndsTheRunAsRunTimeError) {
  ConfigureStandard();
  RunOptions closed;
  closed.closeStdout = true;
  RunResult r = Run({"7:4660/2"}, closed);
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("Runtime error 101 at Addr [0-9]+\n"))) << r.err;
  EXPECT_FALSE(fs::exists(logFile));  // it failed before the configuration named the log
  EXPECT_FALSE(fs::exists(out));

  // A reader that went away (trevox ... | head): the same error, logged.
  Configure("ADDRESS 7:4660/1\r\nOUTBOUND " + out + "\r\nLOGFILE " + logFile + "\r\n");
  RunOptions broken;
  broken.brokenStdout = true;
  r = Run({"7:4660/2"}, broken);
  EXPECT_EQ(r.status, 101);
  EXPECT_FALSE(fs::exists(logFile));  // the first console line comes before the configuration is read

  // A log that cannot take a line: the run stops before the first node and
  // the console shows the run-time error line.
  Configure("ADDRESS 7:4660/1\r\nOUTBOUND " + out + "\r\nLOGFILE /dev/full\r\n");
  r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("TREVOX.CFG\n Runtime error 101 at Addr [0-9]+\n$"))) << r.out;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Trevox, CompletionBoxDoesNotWaitWithoutATerminal) {
  ConfigureStandard("WAITFORKEY\r\n");
  RunResult r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Trevox v0.9\nProcessing successfull completed\n");
  EXPECT_EQ(LogTexts().back(), "");
}

TEST_F(Trevox, TerminationRequestsEndTheRunAsLoggedRunTimeError2000) {
  ConfigureStandard();
  std::string list;
  for (int i = 0; i < 200000; ++i) list += "7:" + std::to_string(100 + i / 5000) + "/" + std::to_string(i % 5000 + 1) + "\r\n";
  WriteFile(programDir + "/NODES.LST", list);
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunningProgram running = StartProgram(program, {"@NODES.LST"}, options);
  // Wait (a bounded while) until the run is under way, then ask it to stop.
  for (int tries = 0; tries < 500 && ReadFile(logFile).find("Flowfile") == std::string::npos; ++tries) {
    ::usleep(10000);
  }
  // As a closing session sends them: several requests in a row. The first
  // ends the run; the others must not cut its last log lines short.
  ::kill(running.pid, SIGTERM);
  ::kill(running.pid, SIGHUP);
  ::kill(running.pid, SIGTERM);
  RunResult r = FinishProgram(running, 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(std::regex_search(r.out, std::regex(" Runtime error 2000 at Addr [0-9]+\n$"))) << r.out.substr(r.out.size() - 200);
  Lines log = LogTexts();
  ExpectRunTimeErrorLogged(log, 2000);
  EXPECT_LT(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind(": Flowfile", 0) == 0; }),
            200000);
}

TEST_F(Trevox, CompletionBoxWaitsForEnterAtATerminal) {
  if (RunProgram("/bin/sh", {"-c", "command -v script"}).status != 0) GTEST_SKIP() << "script(1) is not installed";
  ConfigureStandard("WAITFORKEY\r\n");
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  options.stdinText = "\n";  // the Enter that dismisses the box
  // script(1) gives the program a terminal as its standard input and output.
  RunResult r = RunProgram("script", {"-qec", program + " 7:4660/2", "/dev/null"}, options);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Trevox v0.9\r\nProcessing successfull completed\r\n[OK] "), std::string::npos) << r.out;
  EXPECT_EQ(LogTexts().back(), "");
}

TEST_F(Trevox, TerminationRequestEndsTheWaitForEnterAtATerminal) {
  if (RunProgram("/bin/sh", {"-c", "command -v script"}).status != 0) GTEST_SKIP() << "script(1) is not installed";
  ConfigureStandard("WAITFORKEY\r\n");
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  options.holdStdin = true;  // nobody presses Enter
  RunningProgram running = StartProgram("script", {"-qfec", program + " 7:4660/2", "/dev/null"}, options);
  ASSERT_TRUE(ReadOutputUntil(running, "[OK] "));
  RunProgram("pkill", {"-TERM", "-f", "^" + program + " "});  // the program, not script(1)
  // The run must end while standard input stays open and nobody types.
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    ended = ReadFile(logFile).find("End Trevox") != std::string::npos;
    if (!ended) ::usleep(10000);
  }
  EXPECT_TRUE(ended);
  RunResult r = FinishProgram(running, 30);
  EXPECT_EQ(r.status, 255) << r.out;
  ExpectRunTimeErrorLogged(LogTexts(), 2000);
}

TEST_F(Trevox, TwoRunsLoggingAtOnceLoseNoLine) {
  ConfigureStandard();
  std::string list;
  for (int node = 1; node <= 2000; ++node) list += "7:4660/" + std::to_string(node) + "\r\n";
  WriteFile(programDir + "/NODES.LST", list);
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunningProgram first = StartProgram(program, {"@NODES.LST"}, options);
  RunningProgram second = StartProgram(program, {"@NODES.LST"}, options);
  EXPECT_EQ(FinishProgram(first).status, 0);
  EXPECT_EQ(FinishProgram(second).status, 0);
  // Each run: begin, list, two lines per node, end and its empty line; and
  // the outbound created by whichever run came first.
  Lines log = LogTexts();  // checks every line's form
  EXPECT_EQ(log.size(), 2u * (1 + 1 + 2 * 2000 + 2) + 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "# Create path " + out), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "+ End Trevox"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), ": Flowfile " + out + "/12340001.clo created"), 2);
}

TEST_F(Trevox, OneTrailingSlashOfTheOutboundIsDropped) {
  Configure("ADDRESS 7:4660/1\r\nOUTBOUND " + out + "/\r\nLOGFILE " + logFile + "\r\n");
  RunResult r = Run({"7:4660/2", "8:1/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Flowfile " + out + "/12340002.clo created\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Flowfile " + out + ".008/00010002.clo created\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out + ".008/00010002.clo"));
}
