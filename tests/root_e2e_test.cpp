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

  // An outbound that is root's: the run stays root, as before, and then
  // follows no link to its log, whoever made it.
  const std::string rootsOut = dir / "rootout";
  fs::create_directories(rootsOut);
  const std::string linkedLog = spool + "/log/root.log";
  MailerLink(secret + "/shadow", linkedLog);
  const std::string before = Snapshot(secret);
  Configure("ADDRESS 2:5020/1\nOUTBOUND " + rootsOut + "\nLOGFILE " + linkedLog + "\n");
  RunResult asRoot = Run({"2:5020/100"});
  EXPECT_EQ(asRoot.status, 1);
  EXPECT_EQ(asRoot.err, "trevox: cannot open log file " + linkedLog + ": Too many levels of symbolic links\n");
  EXPECT_EQ(OwnerOf(rootsOut + "/139c0064.clo"), (Owner{0, 0}));
  EXPECT_EQ(Snapshot(secret), before);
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
       {"@ROOT.LST"},
       "trevox: cannot read list file ROOT.LST (" + list + "): Permission denied\n"},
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

TEST_F(RootRun, ASwapRaceLeavesARootOnlyDirectoryAlone) {
  std::string nodes;
  for (int i = 0; i < 10000; ++i) nodes += "3:" + std::to_string(100 + i / 5000) + "/" + std::to_string(i % 5000 + 1) + "\n";
  WriteFile(programDir + "/NODES.LST", nodes);
  MailerDirectory(out);
  MailerDirectory(out + ".003");
  MailerLink(secret, out + ".link");
  const std::string before = Snapshot(secret);

  // The mailer swaps its zone directory and a link to the root-only
  // directory as fast as it can, for about two seconds. The child only
  // makes system calls: the names are ready before the fork.
  const std::string zone = out + ".003";
  const std::string link = out + ".link";
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (::setgid(mailer.group) != 0 || ::setuid(mailer.user) != 0) ::_exit(2);
    timespec start {}, now {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long swaps = 0;
    do {
      if (::renameat2(AT_FDCWD, zone.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < 2);
    ::_exit(swaps > 0 ? 0 : 3);
  }
  RunResult r = Run({"@NODES.LST"});
  int status = 0;
  ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swapper did not swap";
  EXPECT_NE(r.out.find(" Done.\n"), std::string::npos) << r.err.substr(0, 500);
  EXPECT_EQ(Snapshot(secret), before);
  std::fprintf(stderr, "polls refused during the race: %zu\n", SplitLines(r.err).size());
  // Whatever was placed is the mailer's.
  for (const auto& entry : fs::recursive_directory_iterator(spool))
    EXPECT_EQ(OwnerOf(entry.path().string()), mailer) << entry.path();
}
