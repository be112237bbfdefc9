// The outbound's directory levels: made from the top down, and whose they are.
#include <sys/stat.h>
#include <unistd.h>

#include "poll/directories.h"
#include "tests/poll_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using Directories = PollFixture;

TEST_F(Directories, MakePathWalksLevelsTopDown) {
  std::string a = dir / "a";
  // The levels are made from the left, since a directory needs its parent first; the log shows one
  // line for each level made.
  MakeLevels(a + "/b/c");
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a, "# Create path " + a + "/b", "# Create path " + a + "/b/c"}));
  EXPECT_TRUE(fs::is_directory(a + "/b/c"));
  MakeLevels(a + "/b/c");  // existing levels pass without a word
  EXPECT_EQ(Logged(), Lines{});

  // The trailing slash yields a second level that names the same directory. It exists by then, so
  // there is one log line and not two.
  MakeLevels(a + "/x/");  // "a/x" and "a/x/" are both levels
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/x"}));
  // "a/y/" already exists when its turn comes and is passed over. The last level is logged as
  // written, double slash included, although the file system takes it as a/y/z.
  MakeLevels(a + "/y//z");  // "a/y", "a/y/", "a/y//z"
  EXPECT_EQ(Logged(), (Lines{"# Create path " + a + "/y", "# Create path " + a + "/y//z"}));
  EXPECT_TRUE(fs::is_directory(a + "/y/z"));
}

TEST_F(Directories, MakePathStopsAtTheFirstFailingLevel) {
  WriteFile(dir / "file", "not a directory");
  // The beep counter is not reset for the test, so the difference is checked.
  int beeps = QueryBeeps().count;
  std::string path = dir / "file/sub/deeper";
  MakeLevels(path);
  // The walk fails at the level "file/sub", but the message names the whole path asked for, and
  // the deeper level brings no second message or beep.
  EXPECT_EQ(Logged(), (Lines{"! Can't not create path " + path}));
  EXPECT_EQ(QueryBeeps().count, beeps + 1);
  EXPECT_EQ(QueryBeeps().lastFrequency, 440u);
  EXPECT_EQ(QueryBeeps().lastDuration, 500u);

  MakeLevels("trevox-no-separator-here");  // a name without "/" has no levels
  EXPECT_EQ(Logged(), Lines{});
  EXPECT_FALSE(fs::exists("trevox-no-separator-here"));
}

TEST_F(Directories, PlaceOwnerIsThatOfTheNearestLevelAndOfALinksMaker) {
  FileOwner owner;
  // A relative place that does not exist: the current directory's owner.
  ASSERT_TRUE(QueryPlaceOwner("no/such/outbound//", owner));
  // Holds as long as the tests run in a directory that belongs to the user who runs them.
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
  // The link's target belongs to root, so the mailer can come out as owner of "link/outb" only
  // through the link itself. With "rootlink" it is the other way round: root's link, the mailer's
  // target.
  ASSERT_EQ(::symlink("/", (spool + "/link").c_str()), 0);
  // lchown changes the link; chown would follow it and give the root directory away.
  ASSERT_EQ(::lchown((spool + "/link").c_str(), mailer, mailer), 0);
  ASSERT_EQ(::symlink(spool.c_str(), (dir / "rootlink").c_str()), 0);
  ASSERT_EQ(::symlink("/", (dir / "rootlink-to-root").c_str()), 0);
  for (const auto& c : cases) {
    // Cleared so that an owner left from the case before cannot pass for this one's.
    owner = FileOwner{};
    ASSERT_TRUE(QueryPlaceOwner(c.place, owner)) << c.place;
    EXPECT_EQ(owner.user, c.user) << c.place;
  }
}


// The levels are filled in by hand and nothing is created on disk, so all cases run without root
// as well.
TEST(TrustedLevels, OnlyWhatRootAloneCanChangeIsTrusted) {
  using K = LevelInfo::Kind;
  const struct {
    K kind;
    std::uint32_t user, group, mode;
    // The expected answer, empty where the level is accepted. The texts need a system on which
    // group 3 is called sys and user 65534 nobody.
    std::string why;
  } cases[] = {
      {K::kDirectory, 0, 0, 0755, ""},
      {K::kDirectory, 0, 0, 0700, ""},
      {K::kDirectory, 0, 3, 0775, "is writable by group sys"},
      {K::kDirectory, 0, 0, 0757, "is writable by everyone"},
      {K::kDirectory, 0, 0, 01777, ""},  // /tmp: others' names there are refused one by one
      {K::kDirectory, 0, 3, 01770, ""},
      {K::kDirectory, 65534, 65534, 0755, "is writable by nobody"},
      {K::kDirectory, 65534, 0, 0500, "is writable by nobody"},  // its owner may change its mode
      {K::kLink, 0, 0, 0777, ""},
      {K::kLink, 65534, 65534, 0777, "is a link made by nobody"},
      {K::kRegular, 0, 0, 0644, ""},
      {K::kRegular, 0, 3, 0664, "is writable by group sys"},
      {K::kRegular, 0, 0, 01666, "is writable by everyone"},  // a sticky file is no sticky directory
      {K::kRegular, 65534, 65534, 0444, "is writable by nobody"},
  };
  for (const auto& c : cases) {
    LevelInfo level;
    level.kind = c.kind;
    level.user = c.user;
    level.group = c.group;
    level.mode = c.mode;
    EXPECT_EQ(CheckTrustedLevel(level), c.why) << c.kind << " " << c.user << ":" << c.group << " " << std::oct << c.mode;
  }
}

TEST_F(Directories, ARelativeWalkGoesUpAsManyLevelsAsItSays) {
  fs::create_directories(dir / "a/b");
  const std::string here = QueryCurrentDirectory();
  ASSERT_EQ(::chdir((dir / "a/b").c_str()), 0);
  PathWalk walk;
  walk.log = &run.log;
  HDIR opened = -1;
  // From a/b two steps up lead to the test directory. There "out" is made, then "x" inside it,
  // although the next ".." leaves it again at once, and last "y" beside "x".
  const Made made = OpenDirectoryPath(walk, "../../out/./x/../y", &opened);
  DosCloseDir(opened);
  // The old directory is restored before the first check, so that the later ones and other tests
  // do not run from a/b.
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_EQ(made, Made::kCreated);
  EXPECT_TRUE(fs::is_directory(dir / "out/y"));
  EXPECT_TRUE(fs::is_directory(dir / "out/x"));
  // A walk that went up one level too few would have left its directories here.
  EXPECT_FALSE(fs::exists(dir / "a/out"));
  EXPECT_EQ(Logged(), (Lines{"# Create path ../../out", "# Create path ../../out/./x", "# Create path ../../out/./x/../y"}));
}

TEST_F(Directories, AWalkHoldsWhatItOpenedAndAsRootRefusesWhatOthersCanChange) {
  // Held by descriptor: a rename after the walk does not move the handle.
  PathWalk walk;
  HDIR held = -1;
  // The second call reports kCreated and not an existing path, which confirms that the first one
  // left nothing behind.
  ASSERT_EQ(OpenDirectoryPath(walk, dir / "a/b", &held), Made::kFailed);  // nothing made without a log
  walk.log = &run.log;
  ASSERT_EQ(OpenDirectoryPath(walk, dir / "a/b", &held), Made::kCreated);
  fs::rename(dir / "a", dir / "moved");
  // Puts a new directory under the old name. A file opened by path would land here, one opened
  // through the held descriptor lands in moved/b.
  fs::create_directories(dir / "a/b");
  HFILE file = -1;
  std::uint32_t action = 0;
  ASSERT_EQ(DosOpenAt(held, "x", &file, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE), NO_ERROR);
  DosClose(file);
  DosCloseDir(held);
  EXPECT_TRUE(fs::exists(dir / "moved/b/x"));
  EXPECT_FALSE(fs::exists(dir / "a/b/x"));
  // Takes out the lines logged so far.
  Logged();

  if (!ProcessIsPrivileged()) GTEST_SKIP() << "files of another user need root";
  const std::uint32_t mailer = 65534;
  const std::string shared = dir / "shared";  // as /tmp is
  fs::create_directories(shared + "/roots");
  fs::create_directories(shared + "/mailers/outb");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // The owner changes for this one directory, not for "outb" below it. The walk to mailers/outb is
  // refused all the same, because a level on the way belongs to someone else.
  ASSERT_EQ(::chown((shared + "/mailers").c_str(), mailer, mailer), 0);
  ASSERT_EQ(::symlink((shared + "/mailers").c_str(), (shared + "/rootlink").c_str()), 0);  // root's
  ASSERT_EQ(::symlink((shared + "/roots").c_str(), (shared + "/mailerlink").c_str()), 0);
  ASSERT_EQ(::lchown((shared + "/mailerlink").c_str(), mailer, mailer), 0);
  WriteFile(shared + "/mailers.lst", "");
  ASSERT_EQ(::chown((shared + "/mailers.lst").c_str(), mailer, mailer), 0);
  WriteFile(shared + "/roots/poll.lst", "");
  const struct {
    std::string path;
    bool file;
    // Names the level at which the walk has to stop and the reason; empty means that it must
    // succeed. "x.lst" does not even exist, as the walk already ends at the directory above it.
    std::string refusal;
  } cases[] = {
      {shared + "/roots/new", false, ""},
      {shared + "/mailers/outb", false, shared + "/mailers is writable by nobody"},
      {shared + "/rootlink/outb", false, shared + "/mailers is writable by nobody"},  // where root's link leads counts
      {shared + "/mailerlink/new", false, shared + "/mailerlink is a link made by nobody"},
      {shared + "/roots/poll.lst", true, ""},
      {shared + "/mailers.lst", true, shared + "/mailers.lst is writable by nobody"},  // not root's, in /tmp
      {shared + "/roots/../mailers/x.lst", true, shared + "/roots/../mailers is writable by nobody"},  // as written
  };
  for (const auto& c : cases) {
    // A new walk for each case, so that the refusal of an earlier one is not carried along.
    PathWalk root;
    root.asRoot = true;
    root.log = &run.log;
    HDIR opened = -1;
    std::string name;
    bool follow = false;
    const bool ok = c.file ? WalkToFile(root, c.path, &opened, &name, &follow) == NO_ERROR
                           : OpenDirectoryPath(root, c.path, &opened) != Made::kFailed;
    DosCloseDir(opened);
    EXPECT_EQ(ok, c.refusal.empty()) << c.path;
    EXPECT_EQ(root.refusal, c.refusal) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(shared + "/roots/new"));
  // The last level is made once, inside its parent, and not again inside itself.
  EXPECT_FALSE(fs::exists(shared + "/roots/new/new"));
}
