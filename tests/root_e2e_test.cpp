// The built program run by root, as from root's crontab, next to a mailer
// whose user owns the spool: what the run creates is the mailer's, and
// nothing the mailer plants in its directories (links, swaps, devices) leads
// the run anywhere the mailer could not write. "nobody" stands in for the
// mailer's user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <set>

#include "tests/testutil.h"

namespace fs = std::filesystem;

namespace {

struct Owner {
  uid_t user = 0;
  gid_t group = 0;
  bool operator==(const Owner&) const = default;
};

// user:group of name itself, a link not followed.
Owner OwnerOf(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return Owner{static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return Owner{st.st_uid, st.st_gid};
}

std::ostream& operator<<(std::ostream& os, const Owner& o) { return os << o.user << ":" << o.group; }

// Every name below dir with its bytes, mode and owner: what must not change.
std::string Snapshot(const std::string& dir) {
  std::string shot;
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  for (const std::string& name : names) {
    struct stat st {};
    ::lstat(name.c_str(), &st);
    shot += name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
            std::to_string(st.st_size) + " " + (S_ISREG(st.st_mode) ? ReadFile(name) : "") + "\n";
  }
  return shot;
}

struct RootRun : testing::Test {
  TempDir dir;
  std::string programDir = dir / "fido";
  std::string spool = dir / "spool";  // the mailer's
  std::string out = spool + "/outb";
  std::string logFile = spool + "/log/trevox.log";
  std::string secret = dir / "secret";  // root's alone
  std::string program;
  Owner mailer;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "no user nobody";
    mailer = Owner{user->pw_uid, user->pw_gid};
    if (const group* g = ::getgrnam("nogroup")) mailer.group = g->gr_gid;
    // The temporary folder is root's 0700: the mailer must reach its spool.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(programDir);
    program = InstallTrevox(programDir);
    fs::create_directories(spool + "/log");
    ASSERT_EQ(::chown(spool.c_str(), mailer.user, mailer.group), 0);
    ASSERT_EQ(::chown((spool + "/log").c_str(), mailer.user, mailer.group), 0);
    fs::create_directories(secret);
    fs::permissions(secret, fs::perms::owner_all);
    WriteFile(secret + "/shadow", "root:secret\n");
    fs::permissions(secret + "/shadow", fs::perms::owner_read | fs::perms::owner_write);
    // Readable by root alone, as /etc/ftn/trevox.cfg may be: read before
    // the run becomes the mailer.
    Configure("ADDRESS 2:5020/1\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\n");
  }
  void Configure(const std::string& text) {
    WriteFile(programDir + "/TREVOX.CFG", text);
    fs::permissions(programDir + "/TREVOX.CFG", fs::perms::owner_read | fs::perms::owner_write);
  }
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.workingDir = dir.path.string();
    return RunProgram(program, args, options);
  }
  // A link made by the mailer.
  void MailerLink(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    ASSERT_EQ(::lchown(name.c_str(), mailer.user, mailer.group), 0) << name;
  }
  // A directory of a third user, daemon: false when there is no such user.
  bool MakeOthersDirectory(const std::string& name) {
    const passwd* other = ::getpwnam("daemon");
    if (other == nullptr) return false;
    fs::create_directories(name);
    EXPECT_EQ(::chown(name.c_str(), other->pw_uid, other->pw_gid), 0) << name;
    return true;
  }
  void MailerDirectory(const std::string& name) {
    fs::create_directories(name);
    ASSERT_EQ(::chown(name.c_str(), mailer.user, mailer.group), 0) << name;
  }
};

}  // namespace

TEST_F(RootRun, WhatItCreatesIsTheMailersBecauseTheMailerMadeIt) {
  // No outbound yet: the spool's owner decides. The first poll is in
  // another zone, so that the outbound is made by the walk to outb.001.
  RunResult r = Run({"1:275/89", "2:5020/100"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& made : {out, out + ".001", out + ".001/01130059.clo", out + "/139c0064.clo", logFile})
    EXPECT_EQ(OwnerOf(made), mailer) << made;

  // The mailer runs it later itself: the log and the outbound are its own.
  if (::access("/usr/sbin/runuser", X_OK) == 0) {
    fs::permissions(programDir + "/TREVOX.CFG", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    RunResult again = RunProgram("/usr/sbin/runuser", {"-u", "nobody", "--", program, "2:5020/101"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(OwnerOf(out + "/139c0065.clo"), mailer);
  }

}

TEST_F(RootRun, AnyTreeOfTheMailersMakesTheWholeRunTheMailers) {
  // OUTBOUND is root's, the fsx network's tree the mailer's: the run is the
  // mailer's, so that fsx.003 is no root directory in the mailer's tree,
  // and root's outbound is as closed to it as to the mailer.
  const std::string rootsOut = dir / "rootout";
  fs::create_directories(rootsOut);
  const std::string fsx = spool + "/fsx";
  Configure("ADDRESS 2:5020/1\nOUTBOUND " + rootsOut + "\nDOMAIN fsx " + fsx + " 21\nLOGFILE " + logFile + "\n");
  const std::string before = Snapshot(secret);
  RunResult r = Run({"21:1/1@fsx", "3:1/1@fsx", "2:5020/100"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, " Can't create " + rootsOut + "/139c0064.clo: Permission denied\n");
  for (const std::string& made : {fsx, fsx + "/00010001.clo", fsx + ".003", fsx + ".003/00010001.clo", logFile})
    EXPECT_EQ(OwnerOf(made), mailer) << made;
  EXPECT_FALSE(fs::exists(rootsOut + "/139c0064.clo"));
  EXPECT_EQ(Snapshot(secret), before);
}

TEST_F(RootRun, TreesOfTwoUsersAreAConfigurationError) {
  const std::string othersTree = dir / "other";
  if (!MakeOthersDirectory(othersTree)) GTEST_SKIP() << "no user daemon";
  Configure("ADDRESS 2:5020/1\nOUTBOUND " + out + "\nDOMAIN x " + othersTree + "/outb 21\nLOGFILE " + logFile + "\n");
  RunResult r = Run({"2:5020/100", "21:1/1"});
  EXPECT_EQ(r.status, 250);
  EXPECT_EQ(r.err, "Trevox - CFG-Error\nTrees of two users:\n" + out + " (nobody)\n" + othersTree + "/outb (daemon)\n");
  // Nothing written, the log neither.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(othersTree + "/outb"));
  EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(RootRun, NoOtherUserChoosesTheIdentity) {
  const std::string othersTree = dir / "other";
  if (!MakeOthersDirectory(othersTree)) GTEST_SKIP() << "no user daemon";
  const std::string rootsOut = dir / "rootout";
  fs::create_directories(rootsOut);

  // The mailer's link into another user's tree: the link's maker decides,
  // not the user it leads to.
  MailerLink(othersTree, spool + "/link");
  Configure("ADDRESS 2:5020/1\nOUTBOUND " + spool + "/link/outb\nLOGFILE " + logFile + "\n");
  RunResult r = Run({"2:5020/100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Can't not create path " + spool + "/link/outb: Permission denied\n Can't create " + spool +
                       "/link/outb/139c0064.clo: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(othersTree));
  EXPECT_EQ(OwnerOf(logFile), mailer);

  // A directory the mailer put in a sticky directory where the log's
  // directory should be: anybody could have, so it decides nothing, and the
  // run, root's, does not use it.
  const std::string shared = dir / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  MailerDirectory(shared + "/log");
  Configure("ADDRESS 2:5020/1\nOUTBOUND " + rootsOut + "\nLOGFILE " + shared + "/log/trevox.log\n");
  r = Run({"2:5020/100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "trevox: not used as root: " + shared + "/log is writable by nobody\n");
  EXPECT_EQ(OwnerOf(rootsOut + "/139c0064.clo"), (Owner{0, 0}));
  EXPECT_FALSE(fs::exists(shared + "/log/trevox.log"));
}

TEST_F(RootRun, TheRunTakesTheMailersGroupsNotTheDirectorysGroup) {
  const group* sys = ::getgrnam("sys");
  if (sys == nullptr) GTEST_SKIP() << "no group sys";
  // The spool's group is one the mailer is not in.
  ASSERT_EQ(::chown(spool.c_str(), mailer.user, sys->gr_gid), 0);
  RunResult r = Run({"2:5020/100"});
  EXPECT_EQ(r.status, 0) << r.err;
  const passwd* user = ::getpwnam("nobody");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(OwnerOf(out + "/139c0064.clo"), (Owner{mailer.user, user->pw_gid}));
  EXPECT_EQ(OwnerOf(out), (Owner{mailer.user, user->pw_gid}));
}

// Trees that are all root's, with a parent the mailer can write: a run that
// stays root uses no place the mailer could change, and says which level
// it refused.
TEST_F(RootRun, AsRootNothingIsUsedAlongALevelTheMailerCanChange) {
  const std::string rootTree = dir / "root";  // root's, along root's levels
  fs::create_directories(rootTree + "/log");
  const std::string rootsOut = rootTree + "/outb";
  const std::string rootsLog = rootTree + "/log/trevox.log";
  const std::string refused = "trevox: not used as root: " + spool + " is writable by nobody\n";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string config;  // beyond ADDRESS
    std::vector<std::string> args;
    int status;
    std::string err;  // standard error, whole
  };
  const std::string shadowLine = "root:secret";
  const Case cases[] = {
      {"zone directory a link in the mailer's spool",
       [&] {
         fs::create_directories(spool + "/outb");  // root's
         MailerLink(secret, spool + "/outb.003");
       },
       "OUTBOUND " + spool + "/outb\nLOGFILE " + rootsLog + "\n", {"3:9999/9999", "2:9999/9999"}, 1,
       refused + " Can't create " + spool + "/outb.003/270f270f.clo: not used as root\n Can't create " + spool +
           "/outb/270f270f.clo: not used as root\n"},
      // A level that is the mailer's link makes the run the mailer's: the
      // secret directory is as closed to it as to the mailer.
      {"missing level planted as a link",
       [&] { MailerLink(secret, spool + "/ftn"); },
       "OUTBOUND " + rootsOut + "\nDOMAIN fsx " + spool + "/ftn/fsx 21\nLOGFILE " + rootsLog + "\n", {"21:1/1"}, 1,
       "trevox: cannot open log file " + rootsLog + ": Permission denied\n Can't not create path " + spool +
           "/ftn/fsx: Permission denied\n Can't create " + spool + "/ftn/fsx/00010001.clo: Permission denied\n"},
      {"log directory root's in the mailer's spool",
       [&] { fs::create_directories(spool + "/rootlog"); },
       "OUTBOUND " + rootsOut + "\nLOGFILE " + spool + "/rootlog/trevox.log\n", {"2:5020/100"}, 1, refused},
      {"list a link to a secret file",
       [&] { MailerLink(secret + "/shadow", spool + "/poll.lst"); },
       "OUTBOUND " + rootsOut + "\nLOGFILE " + rootsLog + "\n", {"@" + spool + "/poll.lst"}, 1, refused},
      {"binkd's configuration in the mailer's spool",
       [&] { WriteFile(spool + "/binkd.cfg", "include " + secret + "/shadow\n"); },
       "OUTBOUND " + rootsOut + "\nLOGFILE " + rootsLog + "\nBINKDCONFIG " + spool + "/binkd.cfg\n", {"2:5020/100"},
       250,
       "Trevox - CFG-Error\nCannot read BINKDCONFIG " + spool + "/binkd.cfg: not used as root: " + spool +
           " is writable by nobody\n"},
      {"an include a link the mailer made",
       [&] {
         WriteFile(rootTree + "/binkd.cfg", "include " + rootTree + "/more.inc\n");
         MailerLink(secret + "/shadow", rootTree + "/more.inc");
       },
       "OUTBOUND " + rootsOut + "\nLOGFILE " + rootsLog + "\nBINKDCONFIG " + rootTree + "/binkd.cfg\n",
       {"2:5020/100"}, 250,
       "Trevox - CFG-Error\nCannot read BINKDCONFIG " + rootTree + "/more.inc: not used as root: " + rootTree +
           "/more.inc is a link made by nobody\n"},
  };
  const std::string before = Snapshot(secret);
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(spool)) fs::remove_all(entry.path());
    fs::remove_all(rootsOut);
    fs::remove(rootTree + "/binkd.cfg");
    fs::remove(rootTree + "/more.inc");
    c.prepare();
    Configure("ADDRESS 2:5020/1\n" + c.config);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ((r.out + r.err).find(shadowLine), std::string::npos) << c.name;
    EXPECT_EQ(Snapshot(secret), before) << c.name;
  }
}

TEST_F(RootRun, NothingTheMailerPlantsLeadsTheRunElsewhere) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::string err;  // standard error, whole
  };
  const std::string list = programDir + "/ROOT.LST";
  const Case cases[] = {
      {"zone directory a link to a root-only directory",
       [&] {
         MailerDirectory(out);
         MailerLink(secret, out + ".003");
       },
       {"3:9999/9999"},
       " Can't create " + out + ".003/270f270f.clo: Permission denied\n"},
      {"outbound a link to a root-only directory", [&] { MailerLink(secret, out); }, {"2:9999/9999"},
       " Can't create " + out + "/270f270f.clo: Permission denied\n"},
      {"log a link to a root-only file",
       [&] {
         MailerDirectory(out);
         MailerLink(secret + "/shadow", logFile);
       },
       {"2:5020/100"},
       "trevox: cannot open log file " + logFile + ": Permission denied\n"},
      {"flow file a link",
       [&] {
         MailerDirectory(out);
         MailerLink(spool + "/log", out + "/139c0064.clo");
       },
       {"2:5020/100"},
       " Can't create " + out + "/139c0064.clo: Too many levels of symbolic links\n"},
      {"flow file a FIFO",
       [&] {
         MailerDirectory(out);
         ASSERT_EQ(::mkfifo((out + "/139c0064.clo").c_str(), 0666), 0);
         ASSERT_EQ(::chown((out + "/139c0064.clo").c_str(), mailer.user, mailer.group), 0);
       },
       {"2:5020/100"},
       " Can't create " + out + "/139c0064.clo: Not a regular file\n"},
      {"flow file a device",
       [&] {
         MailerDirectory(out);
         ASSERT_EQ(::mknod((out + "/139c0064.clo").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);  // like /dev/zero
         ASSERT_EQ(::chown((out + "/139c0064.clo").c_str(), mailer.user, mailer.group), 0);
       },
       {"2:5020/100"},
       " Can't create " + out + "/139c0064.clo: Not a regular file\n"},
      {"flow file a directory",
       [&] { MailerDirectory(out + "/139c0064.clo"); },
       {"2:5020/100"},
       " Can't create " + out + "/139c0064.clo: Is a directory\n"},
      {"list readable by root alone",
       [&] {
         WriteFile(list, "2:5020/100\n");
         fs::permissions(list, fs::perms::owner_read | fs::perms::owner_write);
       },
       {"@root.lst"},  // named as written and as it is on disk
       "trevox: cannot read list file root.lst (" + list + "): Permission denied\n"},
  };
  const std::string before = Snapshot(secret);
  for (const auto& c : cases) {
    fs::remove_all(spool + "/log");
    MailerDirectory(spool + "/log");
    for (const auto& entry : fs::directory_iterator(spool))
      if (entry.path().filename() != "log") fs::remove_all(entry.path());
    fs::remove(list);
    c.prepare();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(Snapshot(secret), before) << c.name;
  }
}

// The mailer swaps a directory of the run and a link to the root-only
// directory as fast as it can, for about two seconds, while root places
// 10,000 polls: nothing lands in the root-only directory, and every poll is
// either in the directory it belongs in (the one that is no link at the
// end, under whichever name) or reported.
TEST_F(RootRun, SwapRacesLeaveARootOnlyDirectoryAloneAndLoseNoPoll) {
  struct Race {
    const char* name;
    std::function<void()> prepare;  // makes the directory, the zone's for zone
    std::string config;             // beyond ADDRESS and LOGFILE
    std::string directory;          // swapped with directory + ".link"
    std::string zone;               // the nodes' zone and domain
  };
  const std::string fsx = spool + "/fsx";
  const Race races[] = {
      {"zone directory",
       [&] {
         MailerDirectory(out);
         MailerDirectory(out + ".003");
       },
       "OUTBOUND " + out + "\n", out + ".003", "3"},
      {"root's outbound in the mailer's spool", [&] { fs::create_directories(out); }, "OUTBOUND " + out + "\n", out,
       "2"},
      {"the mailer's DOMAIN tree beside root's outbound", [&] { MailerDirectory(fsx); },
       "OUTBOUND " + (dir / "rootout") + "\nDOMAIN fsx " + fsx + " 21\n", fsx, "21"},
  };
  const std::string before = Snapshot(secret);
  for (const Race& race : races) {
    for (const auto& entry : fs::directory_iterator(spool))
      if (entry.path().filename() != "log") fs::remove_all(entry.path());
    race.prepare();
    const std::string link = race.directory + ".link";
    MailerLink(secret, link);
    std::string nodes;
    for (int i = 0; i < 10000; ++i)
      nodes += race.zone + ":" + std::to_string(100 + i / 5000) + "/" + std::to_string(i % 5000 + 1) + "\n";
    WriteFile(programDir + "/NODES.LST", nodes);
    Configure("ADDRESS 2:5020/1\nLOGFILE " + logFile + "\n" + race.config);

    // The child only makes system calls: the names are ready before the fork.
    const std::string swapped = race.directory;
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      if (::setgid(mailer.group) != 0 || ::setuid(mailer.user) != 0) ::_exit(2);
      timespec start {}, now {};
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      long swaps = 0;
      do {
        if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
      } while (now.tv_sec - start.tv_sec < 2);
      ::_exit(swaps > 0 ? 0 : 3);
    }
    RunResult r = Run({"@NODES.LST"});
    int status = 0;
    ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << race.name << ": the swapper did not swap";
    EXPECT_NE(r.out.find(" Done.\n"), std::string::npos) << race.name << r.err.substr(0, 500);
    EXPECT_EQ(Snapshot(secret), before) << race.name;

    const std::string real = fs::is_symlink(race.directory) ? link : race.directory;
    std::size_t placed = 0;
    for (const auto& entry : fs::directory_iterator(real)) placed += entry.path().extension() == ".clo" ? 1 : 0;
    std::size_t reported = 0;
    for (const std::string& line : SplitLines(r.err)) reported += line.rfind(" Can't create ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(placed + reported, 10000u) << race.name;
    std::fprintf(stderr, "%s: %zu polls placed, %zu reported during the race\n", race.name, placed, reported);
    // Whatever was placed is the mailer's.
    for (const auto& entry : fs::directory_iterator(real))
      EXPECT_EQ(OwnerOf(entry.path().string()), mailer) << race.name << " " << entry.path();
  }
}

// What a run as root would do, shown before it does it: the identity it
// takes, or that it stays root, or the error of two users' trees; nothing
// is made, nothing logged.
TEST_F(RootRun, TheCheckShowsTheIdentityARunWouldTake) {
  const std::string rootsOut = dir / "rootout";
  const std::string rootsLog = dir / "rootlog/trevox.log";
  fs::create_directories(rootsOut);
  struct Case {
    std::string name;
    std::string config;
    int status;
    std::string identity;  // the check's line, or the error on standard error
  };
  std::vector<Case> cases;
  cases.push_back({"the mailer's trees", "ADDRESS 2:5020/1\nOUTBOUND " + out + "\nLOGFILE " + logFile + "\n", 0,
                   "Identity       user nobody, owner of " + out + " (a run as root takes it)\n"});
  cases.push_back({"root's trees", "ADDRESS 2:5020/1\nOUTBOUND " + rootsOut + "\nLOGFILE " + rootsLog + "\n", 0,
                   "Identity       root (every place is root's: only places root alone can change are used)\n"});
  const std::string othersTree = dir / "other";
  if (MakeOthersDirectory(othersTree)) {
    cases.push_back({"two users' trees",
                     "ADDRESS 2:5020/1\nOUTBOUND " + out + "\nDOMAIN x " + othersTree + "/outb 21\n", 250,
                     "Trevox - CFG-Error\nTrees of two users:\n" + out + " (nobody)\n" + othersTree + "/outb (daemon)\n"});
  }
  for (const Case& c : cases) {
    Configure(c.config);
    const RunResult r = Run({"--check", "2:5020/100"});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.identity), std::string::npos) << c.name << "\n" << r.out << r.err;
    for (const std::string& made : {out, logFile, rootsLog, othersTree + "/outb"})
      EXPECT_FALSE(fs::exists(made)) << c.name << ": " << made;
  }
}
