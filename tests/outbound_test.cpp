#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/testing/dos_test.h"
#include "poll/config.h"
#include "poll/outbound.h"
#include "tests/testutil.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// A temporary folder with a log file: the texts of the logged lines show
// what a piece of work reported.
struct Outbound : testing::Test {
  TempDir dir;
  std::string out = dir / "out";
  void SetUp() override {
    ResetConfiguration();
    ownAddress = ParseAddress("7:4660/1");
    outboundDir = out;
    logFileName = dir / "poll.log";
    SetBellSilent(true);
  }
  // The lines logged so far, symbol and text, and the log emptied.
  Lines Logged() {
    Lines texts = LogTexts(logFileName);
    fs::remove(logFileName);
    return texts;
  }
};

}  // namespace

TEST(HexField, GivesExactlyTheLowDigits) {
  EXPECT_EQ(HexField(291, 4), "0123");
  EXPECT_EQ(HexField(43981, 4), "abcd");
  EXPECT_EQ(HexField(8, 3), "008");
  EXPECT_EQ(HexField(4097, 3), "001");
  EXPECT_EQ(HexField(65535, 1), "f");
}

TEST_F(Outbound, ZoneDirectoryUsesEnoughDigitsForEveryZone) {
  EXPECT_EQ(ZoneDirectory(7), out);
  EXPECT_EQ(ZoneDirectory(8), out + ".008");
  EXPECT_EQ(ZoneDirectory(4095), out + ".fff");
  EXPECT_EQ(ZoneDirectory(4097), out + ".1001");  // never zone 1's directory
  EXPECT_EQ(ZoneDirectory(65535), out + ".ffff");
}

TEST_F(Outbound, CreatePathWalksLevelsTopDown) {
  std::string a = dir / "a";
  CreatePath(a + "/b/c");
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a, "# Create path " + a + "/b", "# Create path " + a + "/b/c"}));
  EXPECT_TRUE(fs::is_directory(a + "/b/c"));
  CreatePath(a + "/b/c");  // existing levels pass without a word
  EXPECT_EQ(Logged(), Lines{});

  CreatePath(a + "/x/");  // "a/x" and "a/x/" are both levels
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/x"}));
  CreatePath(a + "/y//z");  // "a/y", "a/y/", "a/y//z"
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/y", "# Create path " + a + "/y//z"}));
  EXPECT_TRUE(fs::is_directory(a + "/y/z"));
}

TEST_F(Outbound, CreatePathStopsAtTheFirstFailingLevel) {
  WriteFile(dir / "file", "not a directory");
  int beeps = QueryBeeps().count;
  std::string path = dir / "file/sub/deeper";
  CreatePath(path);
  EXPECT_EQ(Logged(), (Lines{"! Can't not create path " + path}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_EQ(QueryBeeps().lastFrequency, 440u);
  EXPECT_EQ(QueryBeeps().lastDuration, 500u);

  CreatePath("trevox-no-separator-here");  // a name without "/" has no levels
  EXPECT_EQ(Logged(), Lines{});
  EXPECT_FALSE(fs::exists("trevox-no-separator-here"));
}

TEST_F(Outbound, CreatePollPlacesEmptyFlowFiles) {
  CreatePoll("7:4660/22136");
  CreatePoll("8:291/43981");
  CreatePoll("7:4660/22136.5");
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

  CreatePoll("7:*/22136");
  CreatePoll("7:4660/0");
  CreatePoll("4097:1/1");
  EXPECT_TRUE(fs::exists(out + "/ffff5678.clo"));
  EXPECT_TRUE(fs::exists(out + "/12340000.clo"));
  EXPECT_TRUE(fs::exists(out + ".1001/00010001.clo"));
  EXPECT_FALSE(fs::exists(out + ".001"));
}

TEST_F(Outbound, CreatePollIgnoresAddressesWithoutZoneOrNet) {
  for (const char* text : {"4660/22136", "7:0/5", "", "abc", "@NODES.LST", ";comment"}) CreatePoll(text);
  EXPECT_FALSE(fs::exists(logFileName));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Outbound, CreatePollLeavesExistingFlowFilesAlone) {
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "~/files/nodelist.zip\r\n");
  CreatePoll("7:4660/22136");
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "~/files/nodelist.zip\r\n");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", ": Flowfile " + out + "/12345678.clo created"}));

  // A poll placed in upper case by another program is the same poll.
  WriteFile(out + "/12340001.CLO", "");
  CreatePoll("7:4660/1");
  EXPECT_FALSE(fs::exists(out + "/12340001.clo"));
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/1.0", ": Flowfile " + out + "/12340001.CLO created"}));

  // With both, the name as configured is the poll.
  WriteFile(out + "/12340002.CLO", "upper");
  WriteFile(out + "/12340002.clo", "lower");
  CreatePoll("7:4660/2");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/2.0", ": Flowfile " + out + "/12340002.clo created"}));
  EXPECT_EQ(ReadFile(out + "/12340002.CLO"), "upper");
  EXPECT_EQ(ReadFile(out + "/12340002.clo"), "lower");
}

TEST_F(Outbound, CreatePollReportsFlowFilesItCannotOpen) {
  fs::create_directories(out);
  WriteFile(out + "/12345678.clo", "busy");
  fs::permissions(out + "/12345678.clo", fs::perms::owner_read | fs::perms::group_read);
  int beeps = QueryBeeps().count;
  CreatePoll("7:4660/22136");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", "! Can't create " + out + "/12345678.clo"}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_EQ(ReadFile(out + "/12345678.clo"), "busy");
  EXPECT_EQ(fs::status(out + "/12345678.clo").permissions(), fs::perms::owner_read | fs::perms::group_read);

  outboundDir = "TREVOX-MISSING-OUTBOUND";  // relative, no separator: no level is created
  CreatePoll("7:4660/22136");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0",
                             "! Can't create TREVOX-MISSING-OUTBOUND/12345678.clo"}));
  EXPECT_EQ(QueryBeeps().count, beeps + 2);
}

TEST_F(Outbound, CreatePollReportsNamesTooLongToPlace) {
  // 255 characters fit; one more would have to be cut, which names another file.
  const std::string fits = out + "/" + std::string(255 - out.size() - 1 - 13, 'x');
  const std::string tooLong = fits + "y";
  outboundDir = fits;
  CreatePoll("7:4660/22136");
  EXPECT_TRUE(fs::exists(fits + "/12345678.clo"));
  Logged();
  outboundDir = tooLong;
  int beeps = QueryBeeps().count;
  CreatePoll("7:4660/22136");
  // The name as far as the program's strings reach, and the log line cut as every log line is.
  const std::string reported = ("Can't create " + (tooLong + "/12345678.clo").substr(0, 255)).substr(0, 231);
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:4660/22136.0", "! " + reported}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_FALSE(fs::exists(tooLong));
  EXPECT_FALSE(fs::exists(tooLong + "/12345678.cl"));
}

TEST_F(Outbound, CreatePollUsesTheConfiguredFlavour) {
  flowExtension = "hlo";
  CreatePoll("7:4660/22136");
  EXPECT_TRUE(fs::exists(out + "/12345678.hlo"));
  EXPECT_FALSE(fs::exists(out + "/12345678.clo"));
}

TEST_F(Outbound, PlaceOwnerIsThatOfTheNearestLevelAndOfALinksMaker) {
  FileOwner owner;
  // A relative place that does not exist: the current directory's owner.
  ASSERT_TRUE(QueryPlaceOwner("no/such/outbound//", owner));
  EXPECT_EQ(owner.user, ::geteuid());
  if (!ProcessIsPrivileged()) GTEST_SKIP() << "files of another user need root";
  const std::uint32_t mailer = 65534;  // nobody, standing in for the mailer's user
  const std::string spool = dir / "spool";
  fs::create_directories(spool);
  ASSERT_EQ(::chown(spool.c_str(), mailer, mailer), 0);
  const struct {
    std::string place;
    std::uint32_t user;
  } cases[] = {
      {spool, mailer},
      {spool + "/ftn/outb", mailer},  // not there yet: the spool decides
      {spool + "//ftn/", mailer},
      {dir / "elsewhere/outb", 0},
      {spool + "/link/outb", mailer},     // a link the mailer made, wherever it points
      {dir / "rootlink/outb", mailer},    // a link root made counts as its target
      {dir / "rootlink-to-root", 0},
  };
  ASSERT_EQ(::symlink("/", (spool + "/link").c_str()), 0);
  ASSERT_EQ(::lchown((spool + "/link").c_str(), mailer, mailer), 0);
  ASSERT_EQ(::symlink(spool.c_str(), (dir / "rootlink").c_str()), 0);
  ASSERT_EQ(::symlink("/", (dir / "rootlink-to-root").c_str()), 0);
  for (const auto& c : cases) {
    owner = FileOwner{};
    ASSERT_TRUE(QueryPlaceOwner(c.place, owner)) << c.place;
    EXPECT_EQ(owner.user, c.user) << c.place;
  }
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
    const bool polled = CreatePoll(text);
    EXPECT_EQ(polled, !flow.empty()) << text;
    const Lines logged = fs::exists(logFileName) ? Logged() : Lines{};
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
  CreatePoll("8:1/2");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/2.0", "# Create path " + out + ".008",
                             ": Flowfile " + out + ".008/00010002.clo created"}));
  CreatePoll("8:1/3");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/3.0", ": Flowfile " + out + ".008/00010003.clo created"}));

  // Cleaned away during the run: made again, logged as it was the first time.
  fs::remove_all(out + ".008");
  CreatePoll("8:1/4");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 8:1/4.0", "# Create path " + out + ".008",
                             ": Flowfile " + out + ".008/00010004.clo created"}));
  EXPECT_TRUE(fs::exists(out + ".008/00010004.clo"));

  // Only the deepest level missing: one line, as the walk from the top gives.
  fs::create_directories(dir / "spool");
  CreatePath(dir / "spool/outb");
  EXPECT_EQ(Logged(), (Lines{"# Create path " + (dir / "spool/outb")}));
}

TEST_F(Outbound, LookAlikesPlacedDuringALongRunAreStillFound) {
  // Enough polls that the directory's names are read and watched, not
  // looked up one by one.
  fs::create_directories(out);
  WriteFile(out + "/00020001.CLO", "before");
  for (int node = 1; node <= 100; ++node) CreatePoll("7:1/" + std::to_string(node));
  Logged();
  CreatePoll("7:2/1");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/1.0", ": Flowfile " + out + "/00020001.CLO created"}));

  // Placed by another program meanwhile, created or renamed into place.
  WriteFile(out + "/00020002.CLO", "");
  WriteFile(dir / "moved.tmp", "mail");
  fs::rename(dir / "moved.tmp", out + "/00020003.CLO");
  CreatePoll("7:2/2");
  CreatePoll("7:2/3");
  CreatePoll("7:2/4");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/2.0", ": Flowfile " + out + "/00020002.CLO created",
                             ": Processing poll for 7:2/3.0", ": Flowfile " + out + "/00020003.CLO created",
                             ": Processing poll for 7:2/4.0", ": Flowfile " + out + "/00020004.clo created"}));
  EXPECT_FALSE(fs::exists(out + "/00020002.clo"));
  EXPECT_EQ(ReadFile(out + "/00020003.CLO"), "mail");

  // The directory replaced by another program's: its names count, not the
  // old directory's.
  fs::rename(out, dir / "old");
  fs::create_directories(out);
  WriteFile(out + "/00020005.CLO", "");
  CreatePoll("7:2/5");
  CreatePoll("7:2/1");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/5.0", ": Flowfile " + out + "/00020005.CLO created",
                             ": Processing poll for 7:2/1.0", ": Flowfile " + out + "/00020001.clo created"}));
  EXPECT_FALSE(fs::exists(out + "/00020005.clo"));
}
