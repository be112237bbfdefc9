// The built program run as a sysop runs it: from a shell or cron, with its
// configuration beside the executable, on real files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/testutil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
  // NODES.LST beside the program with count different nodes of zone 7, each
  // line ended by end.
  void WriteNodeList(int count, const std::string& end = "\n") {
    std::string list;
    for (int i = 0; i < count; ++i) list += "7:" + std::to_string(100 + i / 5000) + "/" + std::to_string(i % 5000 + 1) + end;
    WriteFile(programDir + "/NODES.LST", list);
  }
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
  const std::string syntax =
      "Syntax: TREVOX <Node> <Node> ... <Node>\n"
      "       or TREVOX <@d:\\path\\filename.ext>\n<Node> is any 3D or 4D nodenumber e.g.  \"2:5020/1\"\n"
      "<@File> is a ascii file with one nodenumber on each line\n\nNOTE:  @Domain or zone picks the outbound !\n";
  const std::string usage = "Trevox - Error\nMissing parameter.\n\n" + syntax;
  const std::string where = "trevox: cannot read configuration file " + programDir + "/TREVOX.CFG: ";
  const std::string standard = "ADDRESS 7:4660/1\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\n";
  struct Case {
    const char* name;
    bool write;
    std::string config;
    Lines args;
    std::string err;  // the box, and in the terminal form what it names
    Lines log;        // what the log receives
  };
  const Case cases[] = {
      {"missing", false, "", {"7:4660/2"}, where + "No such file or directory\n" + missing, {}},
      {"empty", true, "", {"7:4660/2"}, where + "the file is empty\n" + missing, {}},
      {"illegal keyword", true, "LOGFILE " + logFile + "\r\nOUTBOUND " + out + "\r\nNodelist x\r\nADDRESS 7:4660/1\r\n",
       {"7:4660/2"}, "Trevox - Error\nIllegal keyword \"NODELIST\"\n", {"+ End Trevox", ""}},
      {"comment with #", true, "# Trevox\nADDRESS 7:4660/1\n", {"7:4660/2"}, "Trevox - Error\nIllegal keyword \"#\"\n", {}},
      {"no outbound", true, "ADDRESS 7:4660/1\r\nLOGFILE " + logFile + "\r\n", {"7:4660/2"}, noOutbound,
       {"+ End Trevox", ""}},
      {"both missing", true, "POLLMODE crash\r\n", {"7:4660/2"}, noOutbound, {}},
      {"zone 0", true, "ADDRESS 0:4660/1\r\nOUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"no address", true, "OUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"zone beyond 65535", true, "ADDRESS 65538:5020/1\r\nOUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"address typo", true, "ADDRESS 2:5020/1x\r\nOUTBOUND " + out + "\r\n", {"7:4660/2"}, noAddress, {}},
      {"NUL in a name", true, "ADDRESS 7:4660/1\r\nOUTBOUND " + out + std::string(1, '\0') + "x\r\n", {"7:4660/2"},
       "Trevox - CFG-Error\nNUL in value: \"OUTBOUND\"\n", {}},
      {"escapes in a keyword", true, "\x1b[2J\x1b]0;owned\x07 x\r\n", {"7:4660/2"},
       "Trevox - Error\nIllegal keyword \"\\x1b[2J\\x1b]0;OWNED\\x07\"\n", {}},
      {"normal is no flavour", true, standard + "POLLMODE normal\n", {"7:4660/2"},
       "Trevox - CFG-Error\nIllegal POLLMODE \"normal\"\n", {"+ End Trevox", ""}},
      {"POLLMODE without value", true, standard + "POLLMODE\n", {"7:4660/2"},
       "Trevox - CFG-Error\nIllegal POLLMODE \"\"\n", {"+ End Trevox", ""}},
      {"no argument", true, standard, {}, usage, {"+ End Trevox", ""}},
      {"unknown option", true, standard, {"7:4660/2", "-x", "--helpme"},
       "trevox: unknown option \"-x\"\nTrevox - Error\n" + syntax, {}},
      {"option-like list", true, standard, {"-@x"}, "trevox: unknown option \"-@x\"\nTrevox - Error\n" + syntax, {}},
  };
  for (const auto& c : cases) {
    fs::remove(programDir + "/TREVOX.CFG");
    fs::remove(logFile);
    if (c.write) Configure(c.config);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 250) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    const bool option = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) { return a[0] == '-'; });
    const bool loaded = c.write && !c.config.empty() && !option;  // options are checked first
    EXPECT_EQ(r.out, loaded ? "\n Reading config " + programDir + "/TREVOX.CFG\n" : "") << c.name;
    EXPECT_EQ(fs::exists(logFile) ? LogTexts() : Lines{}, c.log) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

TEST_F(Trevox, AMissingConfigurationBehindALinkIsNamedByItsTarget) {
  // As installed: TREVOX.CFG a link to the file the sysop edits, which is gone.
  fs::create_directories(dir / "etc");
  fs::create_symlink(dir / "etc/trevox.cfg", programDir + "/TREVOX.CFG");
  RunResult r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 250);
  EXPECT_EQ(r.err, "trevox: cannot read configuration file " + programDir + "/TREVOX.CFG (-> " + dir /
                       "etc/trevox.cfg" + "): No such file or directory\nTrevox - Error\nMissing configuration "
                       "\"TREVOX.CFG\"\n");
  // A chain of relative links ends at the last one's target.
  fs::remove(programDir + "/TREVOX.CFG");
  fs::create_symlink("../etc/link.cfg", programDir + "/TREVOX.CFG");
  fs::create_symlink("trevox.cfg", dir / "etc/link.cfg");
  r = Run({"7:4660/2"});
  EXPECT_NE(r.err.find("TREVOX.CFG (-> " + programDir + "/../etc/trevox.cfg): No such file"), std::string::npos) << r.err;
}

TEST_F(Trevox, HelpAndVersionAnswerBeforeTheConfigurationIsRead) {
  // No TREVOX.CFG at all: the options need none.
  RunResult help = Run({"7:4660/2", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out,
            "Syntax: TREVOX <Node> <Node> ... <Node>\n"
            "       or TREVOX <@d:\\path\\filename.ext>\n<Node> is any 3D or 4D nodenumber e.g.  \"2:5020/1\"\n"
            "<@File> is a ascii file with one nodenumber on each line\n\nNOTE:  @Domain or zone picks the outbound !\n\n"
            "The configuration is read from " + programDir + "/TREVOX.CFG\n\n"
            "-n, --check    show what a run would use, and create nothing\n");
  EXPECT_EQ(Run({"-h"}).out, help.out);
  for (const char* option : {"-V", "--version"}) {
    RunResult version = Run({option});
    EXPECT_EQ(version.status, 0) << option;
    EXPECT_EQ(version.out, "Trevox v0.9\n") << option;
    EXPECT_EQ(version.err, "") << option;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Trevox, FindsItsConfigurationThroughALinkAndInAnyCase) {
  Configure("address 7:4660/1\r\noutbound " + out + "\r\n");
  fs::rename(programDir + "/TREVOX.CFG", programDir + "/trevox.cfg");
  fs::create_directories(dir / "bin");
  fs::create_symlink(program, dir / "bin/trevox");
  WriteFile(programDir + "/Nodes.Lst", "7:4660/3\n7:4660/4\n");
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunResult r = RunProgram(dir / "bin/trevox", {"7:4660/2", "@NODES.LST"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" Reading config " + programDir + "/TREVOX.CFG\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Reading pollfile " + programDir + "/NODES.LST\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out + "/12340002.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340003.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340004.clo"));
}

TEST_F(Trevox, ListFilesThatCannotBeReadAreFailuresButEmptyOnesAreNot) {
  ConfigureStandard();
  WriteFile(programDir + "/EMPTY.LST", "");
  RunResult r = Run({"@EMPTY.LST", "@hubs.lst", "@", "7:4660/2"});
  EXPECT_EQ(r.status, 1);
  // Named as written, with where it was looked for.
  EXPECT_EQ(r.err, "trevox: cannot read list file hubs.lst (" + programDir + "/hubs.lst): No such file or directory\n"
                   "trevox: cannot read list file " + programDir + "/: Is a directory\n");
  EXPECT_NE(r.out.find(" Reading pollfile " + programDir + "/\n Processing poll for 7:4660/2.0\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(out + "/12340002.clo"));  // the run went on
  Lines log = LogTexts();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l[0] == '@'; }), 3);

  // A list named without a directory is looked for beside the program
  // alone; one in the current directory is pointed at, not read.
  WriteFile(dir / "elsewhere/poll.lst", "7:4660/9\n");
  r = Run({"@poll.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trevox: cannot read list file poll.lst (" + programDir + "/poll.lst): not found in " + programDir +
                       "; ./poll.lst exists: write @./poll.lst\n");
  EXPECT_FALSE(fs::exists(out + "/12340009.clo"));
}

TEST_F(Trevox, SplitsQuotedArgumentsAndKeepsArgumentOrder) {
  ConfigureStandard("POLLMODE Hold\r\n");
  RunResult r = Run({"\"7:4660/5 7:4660/6\"", "7:4660/6", "4660/7", "9:1/1@fidonet"});
  EXPECT_EQ(r.status, 1) << r.err;  // three of the words are no node addresses
  EXPECT_EQ(r.err, "trevox: ignored argument \"\"7:4660/5\": not a node address\n"
                   "trevox: ignored argument \"7:4660/6\"\": not a node address\n"
                   "trevox: ignored argument \"4660/7\": not a node address\n");
  Lines log = LogTexts();
  Lines processed;
  for (const auto& line : log) {
    if (line.rfind(": Processing", 0) == 0) processed.push_back(line.substr(22));
  }
  // The quotes stay in the words, which makes both halves of the quoted
  // argument unusable; then the rest, in order.
  EXPECT_EQ(processed, (Lines{"7:4660/6.0", "9:1/1.0"})) << r.out;
  EXPECT_TRUE(fs::exists(out + "/12340006.Hlo"));
  EXPECT_TRUE(fs::exists(out + ".009/00010001.Hlo"));
}

TEST_F(Trevox, ReadOnlyFlowFileIsReportedAndLeftAsItWas) {
  ConfigureStandard();
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "held");
  fs::permissions(out + "/12345678.clo", fs::perms::owner_read);
  RunResult r = Run({"7:4660/22136", "7:4660/1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Can't create " + out + "/12345678.clo: Permission denied\n");
  EXPECT_EQ(r.out.find("Can't"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "held");
  EXPECT_EQ(fs::status(out + "/12345678.clo").permissions(), fs::perms::owner_read);
  EXPECT_TRUE(fs::exists(out + "/12340001.clo"));  // the run went on
  Lines log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "! Can't create " + out + "/12345678.clo"), log.end());
}

TEST_F(Trevox, ClosedStandardHandlesAreOpenedOnDevNull) {
  // Some schedulers start jobs with standard input and output closed: no
  // file the program opens may take their place and receive the console.
  ConfigureStandard();
  WriteNodeList(10000);
  RunOptions closed;
  closed.closeStdin = true;
  closed.closeStdout = true;
  RunResult r = Run({"@NODES.LST"}, closed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::size_t flows = 0;
  for (const auto& entry : fs::directory_iterator(out)) flows += entry.path().extension() == ".clo";
  EXPECT_EQ(flows, 10000u);
  EXPECT_EQ(LogTexts().size(), 1u + 1 + 2 * 10000 + 1 + 1 + 1);  // begin, list, nodes, create path, end, empty
}

TEST_F(Trevox, FailingOutputEndsTheRunAsRunTimeError) {
  ConfigureStandard();
  RunResult r;

  // A reader that went away (trevox ... | head): run-time error 101, named.
  // The lines for a pipe are written in blocks, the last before the run
  // ends: the polls are placed, and the failure is logged.
  RunOptions broken;
  broken.brokenStdout = true;
  r = Run({"7:4660/2"}, broken);
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("trevox: write to standard output failed: Broken pipe \\(Runtime error 101 at Addr [0-9]+\\)\n")))
      << r.err;
  EXPECT_TRUE(fs::exists(out + "/12340002.clo"));
  ExpectRunTimeErrorLogged(LogTexts(), 101);
  fs::remove_all(out);

  // A log that cannot take a line: the run stops before the first node and
  // the console shows the run-time error line.
  Configure("ADDRESS 7:4660/1\r\nOUTBOUND " + out + "\r\nLOGFILE /dev/full\r\n");
  r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("TREVOX.CFG\n$"))) << r.out;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("trevox: write to log file /dev/full failed: No space left on device "
                                                 "\\(Runtime error 101 at Addr [0-9]+\\)\n")))
      << r.err;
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
  WriteNodeList(200000, "\r\n");
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunningProgram running = StartProgram(program, {"@NODES.LST"}, options);
  // Wait (a bounded while) until the run is under way, then ask it to stop.
  WaitUntil([&] { return ReadFile(logFile).find("Flowfile") != std::string::npos; }, 5s);
  // As a closing session sends them: several requests in a row. The first
  // ends the run; the others must not cut its last log lines short.
  ::kill(running.pid, SIGTERM);
  ::kill(running.pid, SIGHUP);
  ::kill(running.pid, SIGTERM);
  RunResult r = FinishProgram(running, 60);
  EXPECT_EQ(r.status, 255);
  // One line, naming the request (requests that come together are taken
  // in the order of their signal numbers).
  EXPECT_TRUE(std::regex_match(r.err, std::regex("trevox: ended by SIG(TERM|HUP) \\(Runtime error 2000 at Addr [0-9]+\\)\n")))
      << r.err;
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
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
  // The shell that script(1) starts notes its process id and becomes the
  // program, so the request goes to the program (not script(1)) by its id.
  const std::string pidFile = dir / "trevox.pid";
  const std::string command = "echo $$ >" + pidFile + "; exec " + program + " 7:4660/2";
  RunningProgram running = StartProgram("script", {"-qfec", command, "/dev/null"}, options);
  ASSERT_TRUE(ReadOutputUntil(running, "[OK] "));
  const int pid = std::atoi(ReadFile(pidFile).c_str());
  ASSERT_GT(pid, 0) << ReadFile(pidFile);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The run must end while standard input stays open and nobody types.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(logFile).find("End Trevox") != std::string::npos; }, 5s));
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

TEST_F(Trevox, EveryKindOfPartialFailureEndsTheRunWithStatus1) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string config;  // with OUTBOUND and LOGFILE as placeholders
    Lines args;
    std::string err;
  };
  const std::string blocked = dir / "blocked";
  const Case cases[] = {
      {"clean run", [] {}, "", {"7:4660/2"}, ""},
      {"flow file", [&] {
         fs::create_directories(out);
         WriteFile(out + "/12340002.clo", "");
         fs::permissions(out + "/12340002.clo", fs::perms::owner_read);
       }, "", {"7:4660/2"}, " Can't create " + out + "/12340002.clo: Permission denied\n"},
      {"directory level", [&] { WriteFile(blocked, "a file, no directory"); },
       "OUTBOUND " + blocked + "/out\n", {"7:4660/2"},
       " Can't not create path " + blocked + "/out: Not a directory\n Can't create " + blocked +
           "/out/12340002.clo: Not a directory\n"},
      {"list file", [] {}, "", {"@/nonexistent/hubs.lst", "7:4660/2"},
       "trevox: cannot read list file /nonexistent/hubs.lst: No such file or directory\n"},
      {"log file", [] {}, "LOGFILE " + (dir / "no-such-dir/trevox.log") + "\n", {"7:4660/2", "7:4660/3"},
       "trevox: cannot open log file " + (dir / "no-such-dir/trevox.log") + ": No such file or directory\n"},
      {"argument", [] {}, "", {"5020/100", "7:4660/2"}, "trevox: ignored argument \"5020/100\": not a node address\n"},
      {"argument with raw bytes", [] {}, "", {"7:4660/2\x9b" "2J\x7f\xc3\xa4"},
       "trevox: ignored argument \"7:4660/2\\x9b2J\\x7f\xc3\xa4\": not a node address\n"},
      {"list line with escapes", [&] { WriteFile(programDir + "/NODES.LST", "7:4660/2\x1b]0;owned\x07\n"); }, "",
       {"@nodes.lst"},
       "trevox: ignored \"7:4660/2\\x1b]0;owned\\x07\" in nodes.lst (" + programDir + "/NODES.LST) line 1: not a node address\n"},
      {"list word", [&] { WriteFile(programDir + "/NODES.LST", "; hubs\n7:4660/2\n\nBoss of the net\n5020/100 old\n"); },
       "", {"@nodes.lst"},
       "trevox: ignored \"5020/100\" in nodes.lst (" + programDir + "/NODES.LST) line 5: not a node address\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(out);
    fs::remove_all(blocked);
    c.prepare();
    ConfigureStandard(c.config);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_NE(r.out.find(" Done.\n"), std::string::npos) << c.name;  // each run went to its end
  }
}

TEST_F(Trevox, RunsFromAShellAndAsCronStartsItWithLinuxTextFiles) {
  Configure("; written with a Linux editor\nADDRESS 2:5020/1\nOUTBOUND " + out + "\nLOGFILE " + logFile +
            "\nPOLLMODE direct\n");
  WriteFile(programDir + "/NODES.LST", "2:5020/100\n2:5030/200.1 ; a point: its boss is called\n1:275/89@fidonet\n");
  RunResult shell = Run({"2:5020/9", "@nodes.lst"});
  EXPECT_EQ(shell.status, 0) << shell.err;
  EXPECT_EQ(shell.err, "");
  EXPECT_TRUE(fs::exists(out + "/139c0009.dlo"));
  EXPECT_TRUE(fs::exists(out + "/139c0064.dlo"));
  EXPECT_TRUE(fs::exists(out + "/13a600c8.dlo"));
  EXPECT_TRUE(fs::exists(out + ".001/01130059.dlo"));
  const std::string firstRun = ReadFile(logFile);
  EXPECT_EQ(firstRun.substr(firstRun.size() - 12), "End Trevox\n\n");

  // As cron starts it: no terminal, no display, nothing to read, standard
  // output thrown away. Standard error, which cron mails, holds the failure alone.
  WriteFile(out + "/139c0064.dlo", "");
  fs::permissions(out + "/139c0064.dlo", fs::perms::owner_read);
  RunOptions asCron;
  asCron.workingDir = dir / "elsewhere";
  RunResult cron = RunProgram("/bin/sh", {"-c", "exec " + program + " 2:5020/9 @nodes.lst </dev/null >/dev/null"}, asCron);
  EXPECT_EQ(cron.status, 1);
  EXPECT_EQ(cron.err, " Can't create " + out + "/139c0064.dlo: Permission denied\n");
  EXPECT_EQ(cron.out, "");
  Lines log = LogTexts();  // LF line ends, an empty line after each run
  EXPECT_EQ(std::count(log.begin(), log.end(), ""), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "! Can't create " + out + "/139c0064.dlo"), 1);
}

TEST_F(Trevox, NamesAndValuesCutAtTheProgramsLimitAreNeverUsed) {
  // A log value too long for the program's strings would log into another file.
  const std::string longLog = dir / (std::string(120, 'l') + "/" + std::string(140, 'g'));
  fs::create_directories(dir / std::string(120, 'l'));
  Configure("ADDRESS 7:4660/1\nOUTBOUND " + out + "\nLOGFILE " + longLog + "\n");
  RunResult r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 250);
  EXPECT_EQ(r.err, "Trevox - CFG-Error\nValue too long: \"LOGFILE\"\n");
  EXPECT_FALSE(fs::exists(out));

  // A list argument and a list line cut at 255 characters are reported and skipped.
  ConfigureStandard();
  const std::string longList = "@" + dir / (std::string(300, 'n') + ".lst");
  WriteFile(programDir + "/NODES.LST", "7:4660/3\n" + std::string(250, ' ') + "7:4660/19\n7:4660/4\n");
  r = Run({longList, "@NODES.LST"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trevox: ignored argument \"" + longList.substr(0, 255) + "\": too long\n"
                   "trevox: ignored \"7:466\" in NODES.LST (" + programDir + "/NODES.LST) line 2: line too long\n");
  EXPECT_TRUE(fs::exists(out + "/12340003.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340004.clo"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST_F(Trevox, ListsComeFromPipesAndFifosToo) {
  ConfigureStandard();
  // producer | trevox @/dev/stdin
  RunOptions piped;
  piped.stdinText = "7:4660/3\n7:4660/4 ; from a pipe\n";
  RunResult r = Run({"@/dev/stdin", "7:4660/5"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* flow : {"/12340003.clo", "/12340004.clo", "/12340005.clo"}) EXPECT_TRUE(fs::exists(out + flow)) << flow;

  // A FIFO that nobody writes to is an empty list: no hang, and the
  // arguments after it are polled.
  const std::string fifo = dir / "elsewhere/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  r = Run({"@" + fifo, "7:4660/6"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out + "/12340006.clo"));
}

TEST_F(Trevox, TheLogKeepsWholeLinesOnly) {
  // A last line torn by an earlier crash gets its line end first.
  ConfigureStandard();
  fs::create_directories(out);
  WriteFile(logFile, "+ 16 Dec 10:00:00 TRVX End Trev");
  RunResult r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = ReadFile(logFile);
  EXPECT_EQ(log.substr(0, 33), "+ 16 Dec 10:00:00 TRVX End Trev\n+");
  for (const auto& line : SplitLines(log.substr(32))) EXPECT_TRUE(line.empty() || line.size() > 23) << line;
}

TEST_F(Trevox, AFullDiskEndsTheRunWithoutTearingTheLog) {
  // A small file system of its own, where the machine allows mounting; else
  // a device that is always full.
  const std::string disk = dir / "disk";
  fs::create_directories(disk);
  const bool mounted = RunProgram("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", disk}).status == 0;
  struct Unmount {
    std::string path;
    bool active;
    ~Unmount() {
      if (active) RunProgram("umount", {path});
    }
  } unmount{disk, mounted};
  const std::string log = mounted ? disk + "/trevox.log" : "/dev/full";
  if (mounted) WriteFile(disk + "/filler", std::string(4096, 'f'));  // one of the two pages taken
  Configure("ADDRESS 7:4660/1\nOUTBOUND " + out + "\nLOGFILE " + log + "\n");
  std::string list;
  for (int node = 1; node <= 200; ++node) list += "7:4660/" + std::to_string(node) + "\n";
  WriteFile(programDir + "/NODES.LST", list);
  RunResult r = Run({"@NODES.LST"});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("trevox: write to log file " + log +
                                                  " failed: (No space left on device|only [0-9]+ of [0-9]+ bytes were stored) "
                                                  "\\(Runtime error 101 at Addr [0-9]+\\)\n$")))
      << r.err;
  if (!mounted) return;
  // Space again: the next run's first line starts a line of its own, right
  // behind what the full disk left.
  fs::remove(disk + "/filler");
  const std::string kept = ReadFile(log);
  ASSERT_FALSE(kept.empty());
  r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string after = ReadFile(log);
  ASSERT_GT(after.size(), kept.size());
  const std::string added = after.substr(kept.size());
  EXPECT_EQ(added.substr(0, kept.back() == '\n' ? 1 : 2), kept.back() == '\n' ? "+" : "\n+") << added;
}

TEST_F(Trevox, TheLogFollowsRotationDuringARun) {
  ConfigureStandard();
  const int nodes = 30000;
  WriteNodeList(nodes);
  auto flowLines = [](const Lines& log) {
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind(": Flowfile", 0) == 0; });
  };
  auto waitForLines = [&] {
    WaitUntil([&] { return ReadFile(logFile).find("Flowfile") != std::string::npos; }, 2s, 2ms);
  };

  // Rename and create, as logrotate does by default: no line is lost, the
  // rest of the run goes to the new file.
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  RunningProgram running = StartProgram(program, {"@NODES.LST"}, options);
  waitForLines();
  fs::rename(logFile, logFile + ".1");
  // Made empty unless the run has already made it anew: a truncating create
  // here would throw away the lines the run wrote in between.
  std::ofstream(logFile, std::ios::app).close();
  EXPECT_EQ(FinishProgram(running).status, 0);
  const Lines rotated = ::LogTexts(logFile + ".1");
  const Lines current = LogTexts();
  EXPECT_GT(flowLines(rotated), 0);
  EXPECT_GT(flowLines(current), 0);
  EXPECT_EQ(flowLines(rotated) + flowLines(current), nodes);
  EXPECT_EQ(current.back(), "");
  EXPECT_EQ(current[current.size() - 2], "+ End Trevox");

  // Copy and truncate: the run goes on appending at the new end, whole lines only.
  fs::remove(logFile);
  fs::remove(logFile + ".1");
  for (auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
  running = StartProgram(program, {"@NODES.LST"}, options);
  waitForLines();
  fs::copy_file(logFile, logFile + ".1");
  fs::resize_file(logFile, 0);
  EXPECT_EQ(FinishProgram(running).status, 0);
  const std::string truncated = ReadFile(logFile);
  EXPECT_EQ(truncated.find('\0'), std::string::npos);  // no hole where the old end was
  EXPECT_GT(flowLines(LogTexts()), 0);
  EXPECT_EQ(LogTexts().back(), "");
}

TEST_F(Trevox, TerminalPipeAndDevNullShowTheSameLinesInTheSameOrder) {
  if (RunProgram("/bin/sh", {"-c", "command -v script"}).status != 0) GTEST_SKIP() << "script(1) is not installed";
  ConfigureStandard();
  fs::create_directories(out);
  WriteFile(out + "/12340003.clo", "");
  fs::permissions(out + "/12340003.clo", fs::perms::owner_read);  // a failure between progress lines
  const std::string args = " 7:4660/2 7:4660/3 5020/9 7:4660/4";
  RunOptions options;
  options.workingDir = dir / "elsewhere";

  // Standard output and error into one pipe, and the same at a terminal.
  RunResult piped = RunProgram("/bin/sh", {"-c", program + args + " 2>&1 | cat"}, options);
  RunResult terminal = RunProgram("script", {"-qec", program + args, "/dev/null"}, options);
  std::string shown = terminal.out;
  // The terminal turns LF into CR LF and hears the beep as BEL.
  shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\a'; }), shown.end());
  EXPECT_EQ(piped.out, shown);
  EXPECT_NE(piped.out.find(" Processing poll for 7:4660/3.0\n Can't create " + out + "/12340003.clo: Permission denied\n"
                           "trevox: ignored argument \"5020/9\": not a node address\n Processing poll for 7:4660/4.0\n"),
            std::string::npos)
      << piped.out;

  // Thrown away: only the failures, nothing else written.
  RunResult quiet = RunProgram("/bin/sh", {"-c", program + args + " >/dev/null"}, options);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, " Can't create " + out +
                           "/12340003.clo: Permission denied\ntrevox: ignored argument \"5020/9\": not a node address\n");
}

namespace {

// Waits, a bounded while, until the file stops growing: the run is stuck
// (the same non-zero size at five looks in a row, 100 ms apart).
void WaitUntilStill(const std::string& file) {
  std::uintmax_t last = 0;
  int still = 0;
  WaitUntil(
      [&] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        still = (!error && size == last && size > 0) ? still + 1 : 0;
        last = error ? 0 : size;
        return still >= 5;
      },
      40s, 100ms);
}

// The exit status of a process that ended within seconds, without anyone
// reading its output; -1 when it did not end (it is killed then).
int StatusWithin(int pid, int seconds) {
  int status = 0;
  if (WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(seconds), 20ms)) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

TEST_F(Trevox, AQuitEndsARunWhoseOutputBlocks) {
  ConfigureStandard();
  WriteNodeList(300000);
  // As started, and under a tight limit of address space, where a thread
  // with the usual 8 MiB stack cannot start (the sanitizers need more room).
  std::vector<std::string> limits = {""};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  limits.push_back("ulimit -v 8192; ");
#endif
  for (const std::string& limit : limits) {
    fs::remove(logFile);
    fs::remove_all(out);
    RunOptions options;
    options.workingDir = dir / "elsewhere";
    // Standard output a pipe that nobody reads: it fills, and the run blocks.
    RunningProgram running = StartProgram("/bin/sh", {"-c", limit + "exec " + program + " @NODES.LST"}, options);
    WaitUntilStill(logFile);
    ASSERT_EQ(::kill(running.pid, SIGTERM), 0);
    EXPECT_EQ(StatusWithin(running.pid, 10), 255) << limit;
    ExpectRunTimeErrorLogged(LogTexts(), 2000);
    // Standard error, which does not block, has the one line of the quit.
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = ::read(running.errFd, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    EXPECT_TRUE(std::regex_match(err, std::regex("trevox: ended by SIGTERM \\(Runtime error 2000 at Addr [0-9]+\\)\n")))
        << limit << err;
    ::close(running.outFd);
    ::close(running.errFd);
  }
}

TEST_F(Trevox, AQuitWhileAListWaitsForItsWriterKeepsTheOutputBeforeIt) {
  // sleep 1000 | trevox 7:1/1 @/dev/stdin > out.txt, then SIGTERM: what was
  // written before the list's wait reaches standard output (a pipe here,
  // collected in blocks), ahead of the quit's line on standard error.
  ConfigureStandard();
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  options.holdStdin = true;
  RunningProgram running = StartProgram(program, {"7:4660/2", "@/dev/stdin"}, options);
  EXPECT_TRUE(ReadOutputUntil(running, " Reading pollfile /DEV/STDIN\n"));
  ASSERT_EQ(::kill(running.pid, SIGTERM), 0);
  RunResult r = FinishProgram(running, 30);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find(" Flowfile " + out + "/12340002.clo created\n Reading pollfile /DEV/STDIN\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("trevox: ended by SIGTERM \\(Runtime error 2000 at Addr [0-9]+\\)\n")))
      << r.err;
}

TEST_F(Trevox, WithoutADisplayTheXLibrariesAreNeverLoaded) {
  ConfigureStandard();
  RunOptions options;
  options.workingDir = dir / "elsewhere";
  options.env = {"LD_DEBUG=libs"};  // the dynamic loader names every library it loads
  RunResult r = Run({"7:4660/2"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << "the loader's report is there";
  EXPECT_EQ(r.err.find("libX11"), std::string::npos);
  EXPECT_EQ(r.err.find("trevox-x11"), std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/12340002.clo"));
}

TEST_F(Trevox, PollsEachNetworkInItsOwnOutbound) {
  const std::string fsx = dir / "fsx";
  Configure("ADDRESS 7:4660/1@FidoNet\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\nDOMAIN fsxnet " + fsx +
            " 21\nDOMAIN fsx ALIAS-FOR fsxnet\n");
  WriteFile(programDir + "/NODES.LST", "21:3/4\n21:1/100@othernet\n");
  RunResult r = Run({"21:1/100@fsxNet", "7:4660/2@fidonet", "22:1/1@fsx", "7:4660/3", "21:1/101", "1:2/3@nowhere",
                     "@nodes.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trevox: ignored argument \"1:2/3@nowhere\": unknown domain \"nowhere\"\n"
                   "trevox: ignored \"21:1/100@othernet\" in nodes.lst (" + programDir +
                       "/NODES.LST) line 2: unknown domain \"othernet\"\n");
  EXPECT_EQ(LogTexts(), (Lines{
                            "+ Begin Trevox v0.9 - FTN poll generator for Linux",
                            ": Processing poll for 21:1/100.0@fsxNet",
                            "# Create path " + fsx,
                            ": Flowfile " + fsx + "/00010064.clo created",
                            ": Processing poll for 7:4660/2.0@fidonet",
                            "# Create path " + out,
                            ": Flowfile " + out + "/12340002.clo created",
                            ": Processing poll for 22:1/1.0@fsx",
                            "# Create path " + fsx + ".016",
                            ": Flowfile " + fsx + ".016/00010001.clo created",
                            ": Processing poll for 7:4660/3.0",
                            ": Flowfile " + out + "/12340003.clo created",
                            ": Processing poll for 21:1/101.0",
                            ": Flowfile " + fsx + "/00010065.clo created",
                            "@ Reading pollfile " + programDir + "/NODES.LST",
                            ": Processing poll for 21:3/4.0",
                            ": Flowfile " + fsx + "/00030004.clo created",
                            "+ End Trevox",
                            "",
                        }));

  // A faulty DOMAIN line is a configuration error with its box.
  Configure("ADDRESS 7:4660/1\nOUTBOUND " + out + "\nDOMAIN fsxnet " + fsx + "\n");
  r = Run({"7:4660/2"});
  EXPECT_EQ(r.status, 250);
  EXPECT_EQ(r.err, "Trevox - CFG-Error\nMissing \"DOMAIN  <Name> <d:\\path> <Zone>\"\n");
}

// binkd calls only the nodes its configuration names (or any node, with
// defnode): a poll for another node is placed all the same, and standard
// error and the log say that binkd will not act on it. Debian's sample
// configuration, its include pointed at a file of the test's own.
TEST_F(Trevox, NodesBinkdWillNotCallAreNamed) {
  const std::string sample = ReadFile("/etc/binkd/binkd.cfg");
  if (sample.empty()) GTEST_SKIP() << "binkd's sample configuration is not installed";
  const std::string binkdDir = dir / "binkd";
  const std::string included = binkdDir + "/binkd.inc";
  std::string cfg = sample;
  const std::string systemInclude = "include /etc/binkd/binkd.inc";
  ASSERT_NE(cfg.find(systemInclude), std::string::npos);
  cfg.replace(cfg.find(systemInclude), systemInclude.size(), "include " + included);
  fs::create_directories(binkdDir);
  // Readable by all, as binkd's files are: a run as root names them then.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  WriteFile(binkdDir + "/binkd.cfg", cfg);
  const std::string secret = "Pw4Node100";

  struct Case {
    std::string name;
    std::string include;  // binkd.inc
    std::vector<std::string> uncalled;
  };
  std::vector<Case> cases;
  cases.push_back({"node lines", "node 2:5020/100@fidonet 127.0.0.1:24554 " + secret + " -\nnode 5020/101 -\n",
                   {"2:5020/1@fidonet"}});
  cases.push_back({"defnode", "defnode -\n", {}});
  cases.push_back({"a node of another network",
                   "node 2:5020/1@othernet host " + secret + "\n",
                   {"2:5020/100@fidonet", "2:5020/1@fidonet", "2:5020/101@fidonet"}});
  for (const Case& c : cases) {
    WriteFile(included, c.include);
    fs::remove_all(out);
    fs::remove(logFile);
    Configure("ADDRESS 2:5020/999@fidonet\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\nBINKDCONFIG " + binkdDir +
              "/binkd.cfg\n");
    const RunResult r = Run({"2:5020/100", "2:5020/1", "2:5020/101@fido"});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    for (const char* flow : {"/139c0064.clo", "/139c0001.clo", "/139c0065.clo"})
      EXPECT_TRUE(fs::exists(out + flow)) << c.name << flow;
    std::string expected;
    for (const std::string& node : c.uncalled)
      expected += "trevox: binkd has no node line for " + node + ": it will not call (add one to " + included + ")\n";
    EXPECT_EQ(r.err, expected) << c.name;
    const std::string log = ReadFile(logFile);
    for (const std::string& node : c.uncalled) {
      EXPECT_NE(log.find(" TRVX binkd has no node line for " + node + ": it will not call"), std::string::npos)
          << c.name << "\n" << log;
    }
    if (c.uncalled.empty()) {
      EXPECT_EQ(log.find("binkd has no node line"), std::string::npos) << c.name;
    }
    for (const std::string& shown : {r.out, r.err, log})
      EXPECT_EQ(shown.find(secret), std::string::npos) << c.name << ": the password was shown";
  }
}

// --check shows what a run would use, a line each, and makes nothing: the
// networks of TREVOX.CFG and binkd's, the log, the flavour, binkd's nodes.
// A faulty configuration gives its box on standard error and status 250.
TEST_F(Trevox, TheCheckShowsWhatARunWouldUseAndMakesNothing) {
  const std::string binkdCfg = dir / "binkd.cfg";
  // Readable by all, as binkd's files are: a run as root shows their values then.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  WriteFile(binkdCfg, "domain fidonet " + out + " 2\ndomain fido alias-for fidonet\ndomain fsx " + out +
                          "-fsx 21\nnode 2:5020/100@fidonet host password -\nnode 21:1/1@fsx host -\n");
  Configure("ADDRESS 2:5020/999@fidonet\nOUTBOUND " + out + "\nLOGFILE " + logFile +
            "\nPOLLMODE Hold\nDOMAIN lnet " + out + "-lnet 44\nBINKDCONFIG " + binkdCfg + "\n");
  for (const char* option : {"--check", "-n"}) {
    const RunResult r = Run({option});
    EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
    EXPECT_EQ(r.err, "") << option;
    const std::string expected =
        "Configuration  " + programDir + "/TREVOX.CFG\n" +
        "Address        2:5020/999.0@fidonet\n" +
        "Outbound       " + out + ", default zone 2 (network fidonet)\n" +
        "Network        lnet: outbound " + out + "-lnet, default zone 44 (TREVOX.CFG)\n" +
        "Network        fido: alias for fidonet (" + binkdCfg + ")\n" +
        "Network        fsx: outbound " + out + "-fsx, default zone 21 (" + binkdCfg + ")\n" +
        "Log            " + logFile + "\n" +
        "Flavour        hold (.Hlo)\n" +
        "Waitforkey     no\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << option << "\n" << r.out;
    EXPECT_NE(r.out.find("\nbinkd nodes    2 node lines, no defnode (" + binkdCfg + ")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("password"), std::string::npos) << "a node line's password was shown";
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(logFile));

  Configure("ADDRESS 2:5020/999\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\nPOLLMODE x\n");
  const RunResult faulty = Run({"--check", "2:5020/1"});
  EXPECT_EQ(faulty.status, 250);
  EXPECT_EQ(faulty.out, "");
  EXPECT_EQ(faulty.err.rfind("Trevox - CFG-Error\n", 0), 0u) << faulty.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(logFile));
}
