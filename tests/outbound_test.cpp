// Placing polls: the flow file of a node, its zone directory made on the way.
#include "poll/directories.h"
#include "poll/outbound.h"
#include "tests/poll_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using Outbound = PollFixture;

TEST_F(Outbound, CreatePollPlacesEmptyFlowFiles) {
  CreatePoll(run, "7:4660/22136");
  CreatePoll(run, "8:291/43981");
  CreatePoll(run, "7:4660/22136.5");
  EXPECT_EQ(Logged(), (Lines{
                          ": Processing poll for 7:4660/22136.0",
                          "# Create path " + out,
                          ": Flowfile " + out + "/12345678.clo created",
                          ": Processing poll for 8:291/43981.0",
                          "# Create path " + out + ".008",
                          ": Flowfile " + out + ".008/0123abcd.clo created",
                          ": Processing poll for 7:4660/22136.5",
                          ": Flowfile " + out + "/12345678.clo created",
                      }));
  EXPECT_EQ(fs::file_size(out + "/12345678.clo"), 0u);
  EXPECT_EQ(fs::file_size(out + ".008/0123abcd.clo"), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

  CreatePoll(run, "7:*/22136");
  CreatePoll(run, "7:4660/0");
  CreatePoll(run, "4097:1/1");
  EXPECT_TRUE(fs::exists(out + "/ffff5678.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340000.clo"));
  EXPECT_TRUE(fs::exists(out + ".1001/00010001.clo"));
  EXPECT_FALSE(fs::exists(out + ".001"));
}

TEST_F(Outbound, CreatePollIgnoresAddressesWithoutZoneOrNet) {
  for (const char* text : {"4660/22136", "7:0/5", "", "abc", "@NODES.LST", ";comment"}) CreatePoll(run, text);
  EXPECT_FALSE(fs::exists(run.log.fileName));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Outbound, CreatePollLeavesExistingFlowFilesAlone) {
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "~/files/nodelist.zip\r\n");
  CreatePoll(run, "7:4660/22136");
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "~/files/nodelist.zip\r\n");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", ": Flowfile " + out + "/12345678.clo created"}));

  // A poll placed in upper case by another program is the same poll.
  WriteFile(out + "/12340001.CLO", "");
  CreatePoll(run, "7:4660/1");
  EXPECT_FALSE(fs::exists(out + "/12340001.clo"));
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/1.0", ": Flowfile " + out + "/12340001.CLO created"}));

  // With both, the name as configured is the poll.
  WriteFile(out + "/12340002.CLO", "upper");
  WriteFile(out + "/12340002.clo", "lower");
  CreatePoll(run, "7:4660/2");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/2.0", ": Flowfile " + out + "/12340002.clo created"}));
  EXPECT_EQ(ReadFile(out + "/12340002.CLO"), "upper");
  EXPECT_EQ(ReadFile(out + "/12340002.clo"), "lower");
}

TEST_F(Outbound, CreatePollReportsFlowFilesItCannotOpen) {
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "busy");
  fs::permissions(out + "/12345678.clo", fs::perms::owner_read | fs::perms::group_read);
  int beeps = QueryBeeps().count;
  CreatePoll(run, "7:4660/22136");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", "! Can't create " + out + "/12345678.clo"}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "busy");
  EXPECT_EQ(fs::status(out + "/12345678.clo").permissions(), fs::perms::owner_read | fs::perms::group_read);

  run.config.outboundDir = "TREVOX-MISSING-OUTBOUND";  // relative, no separator: no level is created
  CreatePoll(run, "7:4660/22136");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0",
                             "! Can't create TREVOX-MISSING-OUTBOUND/12345678.clo"}));
  EXPECT_EQ(QueryBeeps().count, beeps + 2);
}

TEST_F(Outbound, CreatePollReportsNamesTooLongToPlace) {
  // 255 characters fit; one more would have to be cut, which names another file.
  const std::string fits = out + "/" + std::string(255 - out.size() - 1 - 13, 'x');
  const std::string tooLong = fits + "y";
  run.config.outboundDir = fits;
  CreatePoll(run, "7:4660/22136");
  EXPECT_TRUE(fs::exists(fits + "/12345678.clo"));
  Logged();
  run.config.outboundDir = tooLong;
  int beeps = QueryBeeps().count;
  CreatePoll(run, "7:4660/22136");
  // The name as far as the program's strings reach, and the log line cut as every log line is.
  const std::string reported = ("Can't create " + (tooLong + "/12345678.clo").substr(0, 255)).substr(0, 231);
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", "! " + reported}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_FALSE(fs::exists(tooLong));
  EXPECT_FALSE(fs::exists(tooLong + "/12345678.cl"));
}

TEST_F(Outbound, CreatePollUsesTheConfiguredFlavour) {
  run.config.flowExtension = "hlo";
  CreatePoll(run, "7:4660/22136");
  EXPECT_TRUE(fs::exists(out + "/12345678.hlo"));
  EXPECT_FALSE(fs::exists(out + "/12345678.clo"));
}

TEST_F(Outbound, CreatePollPollsOnlyTheNodeThatWasWritten) {
  // The flow file a text polls in the own zone 7 (outbound.xxx for others),
  // or "" when the text is no usable address and nothing at all happens.
  const std::pair<std::string, std::string> cases[] = {
      // Addresses as written, with a point or domain behind the node.
      {"7:4660/22136", "/12345678.clo"},
      {"7:4660/22136.5", "/12345678.clo"},
      {"7:4660/22136@fidonet", "/12345678.clo"},
      {"7:4660/22136.5@fidonet", "/12345678.clo"},
      {"7:4660/22136.5.6", "/12345678.clo"},
      {"7:4660/22136.x", "/12345678.clo"},
      {"07:04660/022136", "/12345678.clo"},
      {" 7:4660/22136", "/12345678.clo"},
      {"7: 4660/ 22136", "/12345678.clo"},
      {"7:4660", "/12340000.clo"},
      {"7:4660/", "/12340000.clo"},
      {"7:4660/22136.", "/12345678.clo"},
      {"7:*/22136", "/ffff5678.clo"},
      {"7:4660/*", "/1234ffff.clo"},
      {"8:65535/65535", ".008/ffffffff.clo"},
      // Zone or net missing, as before.
      {"4660/22136", ""},
      {"*", ""},
      {"0:0/0.0", ""},
      {"", ""},
      {"abc", ""},
      {"7 :4660/22136", ""},
      {"\t7:4660/22136", ""},
      {"-7:4660/22136", ""},
      {"70000:1/1", ""},
      {"2147483648:1/1", ""},
      // Typos that used to poll another node.
      {"7:4660/2*3", ""},
      {"7:4660/22136 ", ""},
      {"7:4660/22136 5", ""},
      {"7:4660.22136", ""},
      {"7:4660/22x36", ""},
      {"7:4660/22136x", ""},
      {"7:4660/22136:5", ""},
      {"2:5020/100;boss", ""},
      {"2:5020/12x", ""},
      {"2:5020/-1", ""},
      {"2:5020/17\xA0", ""},
      {"2:70556/1", ""},
      {"65538:5020/7", ""},
      {"7:4660/.5", ""},
  };
  for (const auto& [text, flow] : cases) {
    fs::remove_all(out);
    fs::remove_all(out + ".008");
    const bool polled = CreatePoll(run, text) == PollOutcome::kDone;
    EXPECT_EQ(polled, !flow.empty()) << text;
    const Lines logged = fs::exists(run.log.fileName) ? Logged() : Lines{};
    if (flow.empty()) {
      EXPECT_EQ(logged, Lines{}) << text;
      EXPECT_FALSE(fs::exists(out)) << text;
    } else {
      EXPECT_TRUE(fs::exists(out + flow)) << text;
      ASSERT_FALSE(logged.empty()) << text;
      EXPECT_EQ(logged.back(), ": Flowfile " + out + flow + " created") << text;
    }
  }
}

TEST_F(Outbound, ZoneDirectoriesAreRememberedAndMadeAgainWhenTheyVanish) {
  CreatePoll(run, "8:1/2");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/2.0", "# Create path " + out + ".008",
                             ": Flowfile " + out + ".008/00010002.clo created"}));
  CreatePoll(run, "8:1/3");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/3.0", ": Flowfile " + out + ".008/00010003.clo created"}));

  // Cleaned away during the run: made again, logged as it was the first time.
  fs::remove_all(out + ".008");
  CreatePoll(run, "8:1/4");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/4.0", "# Create path " + out + ".008",
                             ": Flowfile " + out + ".008/00010004.clo created"}));
  EXPECT_TRUE(fs::exists(out + ".008/00010004.clo"));

  // Only the deepest level missing: one line, as the walk from the top gives.
  fs::create_directories(dir / "spool");
  MakeLevels(dir / "spool/outb");
  EXPECT_EQ(Logged(), (Lines{"# Create path " + (dir / "spool/outb")}));
}

