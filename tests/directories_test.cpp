// The outbound's directory levels: made from the top down, and whose they are.
#include <sys/stat.h>
#include <unistd.h>

#include "poll/directories.h"
#include "tests/poll_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using Directories = PollFixture;

TEST_F(Directories, CreatePathWalksLevelsTopDown) {
  std::string a = dir / "a";
  CreatePath(run.log, a + "/b/c");
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a, "# Create path " + a + "/b", "# Create path " + a + "/b/c"}));
  EXPECT_TRUE(fs::is_directory(a + "/b/c"));
  CreatePath(run.log, a + "/b/c");  // existing levels pass without a word
  EXPECT_EQ(Logged(), Lines{});

  CreatePath(run.log, a + "/x/");  // "a/x" and "a/x/" are both levels
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/x"}));
  CreatePath(run.log, a + "/y//z");  // "a/y", "a/y/", "a/y//z"
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/y", "# Create path " + a + "/y//z"}));
  EXPECT_TRUE(fs::is_directory(a + "/y/z"));
}

TEST_F(Directories, CreatePathStopsAtTheFirstFailingLevel) {
  WriteFile(dir / "file", "not a directory");
  int beeps = QueryBeeps().count;
  std::string path = dir / "file/sub/deeper";
  CreatePath(run.log, path);
  EXPECT_EQ(Logged(), (Lines{"! Can't not create path " + path}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_EQ(QueryBeeps().lastFrequency, 440u);
  EXPECT_EQ(QueryBeeps().lastDuration, 500u);

  CreatePath(run.log, "trevox-no-separator-here");  // a name without "/" has no levels
  EXPECT_EQ(Logged(), Lines{});
  EXPECT_FALSE(fs::exists("trevox-no-separator-here"));
}

TEST_F(Directories, PlaceOwnerIsThatOfTheNearestLevelAndOfALinksMaker) {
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

