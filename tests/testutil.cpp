/*
 * Runs programs for the tests and reads back what they leave behind. Spawn wires a child to three
 * pipes and returns their parent ends in a RunningProgram; ReadOutputUntil may then read part of
 * the output, and FinishProgram collects the rest, closes the pipes and reaps the child.
 * RunProgram does both steps in one go. Each started program needs one FinishProgram call, since
 * nothing else here waits for it. The log helpers build on ReadFile and SplitLines and report
 * through gtest expectations, so they belong inside a running test.
 */
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trevox-test-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it needs a writable buffer, and path is taken from
  // it only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission so that read-only files can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Spawns program with standard input from stdinFd (or a closed pipe) and the
// output to pipes.
RunningProgram Spawn(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.closeStdin) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  }
  int brokenPipe[2] = {-1, -1};
  // The read end is closed before the child exists, so its first write to standard output fails
  // with EPIPE or raises SIGPIPE.
  if (options.brokenStdout && ::pipe(brokenPipe) == 0) {
    ::close(brokenPipe[0]);
    posix_spawn_file_actions_adddup2(&actions, brokenPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, brokenPipe[1]);
  } else if (options.closeStdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // Closed after the dup2 actions, which still need them. A child that kept inPipe[1] would hold
  // its own standard input open and never see its end.
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!options.keepDisplay && entry.rfind("DISPLAY=", 0) == 0) continue;
    envStrings.push_back(entry);
  }
  for (const auto& e : options.env) envStrings.push_back(e);
  // The pointers are taken once envStrings is complete; a later push_back could move the strings
  // and leave them dangling.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with the signal dispositions a shell gives it, whatever
  // this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and this function sets SIGPIPE to ignored below.
  // Without the reset, programs started after the first would get EPIPE where a shell's child is
  // killed.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its copies of the child's ends; while it held a write end, reading the
  // output would never reach the end.
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed: " + program);

  // Standard input is written whole and closed; the texts tests give are small.
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdinText.empty()) {
    ssize_t ignored = ::write(inPipe[1], options.stdinText.data(), options.stdinText.size());
    (void)ignored;
  }
  if (!options.holdStdin) {
    ::close(inPipe[1]);
    inPipe[1] = -1;
  }
  return RunningProgram{pid, inPipe[1], outPipe[0], errPipe[0], {}};
}

}  // namespace

RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options) {
  return Spawn(program, args, options);
}

bool ReadOutputUntil(RunningProgram& running, const std::string& marker, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The search covers all output so far, so a marker split over two reads is found, and one read
  // by an earlier call returns true at once.
  while (running.outSoFar.find(marker) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{running.outFd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(running.outFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    running.outSoFar.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

RunResult FinishProgram(RunningProgram& running, int timeoutSeconds) {
  RunResult result;
  // Output that ReadOutputUntil already took from the pipe comes first, so result.out is complete.
  result.out = running.outSoFar;
  // A program held open with holdStdin sees the end of its input here and can finish.
  if (running.inFd >= 0) {
    ::close(running.inFd);
    running.inFd = -1;
  }
  // Both pipes are polled together: reading one to its end first could leave the child blocked on
  // the other once that is full.
  pollfd fds[2] = {{running.outFd, POLLIN, 0}, {running.errFd, POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int open = 2;
  bool killed = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(running.pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as readable because data may still be in the pipe after the writer has
      // gone; only a read of 0 or less ends a stream.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  ::waitpid(running.pid, &status, 0);
  running.pid = -1;
  // -1 stands for a timeout as well as for a death by signal, so it cannot be mistaken for an exit
  // status, which is 0 to 255.
  result.status = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  RunningProgram running = Spawn(program, args, options);
  return FinishProgram(running, options.timeoutSeconds);
}

std::string InstallTrevox(const std::string& dir) {
  namespace fs = std::filesystem;
  std::string target = dir + "/trevox";
  fs::copy_file(TREVOX_EXE, target, fs::copy_options::overwrite_existing);
  // The X11 backend, which the program loads from its own directory.
  const fs::path module = fs::path(TREVOX_EXE).parent_path() / "trevox-x11.so";
  // The module is optional: where the build has none, only the program is installed.
  if (fs::exists(module)) fs::copy_file(module, dir + "/trevox-x11.so", fs::copy_options::overwrite_existing);
  return target;
}

// Text that ends with the separator gets no extra empty line: "a\n\n" gives "a" and "", and "a\nb"
// gives "a" and "b". An empty text gives no lines. The separator must not be empty, or start would
// not advance.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    auto stop = text.find(end, start);
    if (stop == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
}

std::vector<std::string> LogTexts(const std::string& logFile) {
  static const std::regex prefix(
      "[-+@:#!>] [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-2][0-9]:[0-5][0-9]:[0-5][0-9] TRVX ");
  std::vector<std::string> texts;
  const std::string text = ReadFile(logFile);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "log lines end with LF alone";
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the log ends with a whole line";
  for (const auto& line : SplitLines(text, "\n")) {
    if (line.empty()) {
      texts.push_back("");
      continue;
    }
    // match_continuous ties the match to the start of the line; a prefix further along does not
    // count.
    EXPECT_TRUE(std::regex_search(line, prefix, std::regex_constants::match_continuous)) << line;
    // The prefix is 23 characters: symbol and blank 2, day 3, month 4, time 9, TRVX with its blank
    // 5. So "+ 01 Jan 12:00:00 TRVX End Trevox" becomes "+ End Trevox".
    texts.push_back(line.substr(0, 1) + " " + line.substr(23));
  }
  return texts;
}

void ExpectRunTimeErrorLogged(const std::vector<std::string>& log, int code) {
  // Stops here on a short log, as size() - 3 is unsigned and would wrap round to a huge index.
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(std::regex_match(log[log.size() - 3],
                               std::regex("> Runtime error " + std::to_string(code) + " at Addr [0-9]+")))
      << log[log.size() - 3];
  EXPECT_EQ(log[log.size() - 2], "+ End Trevox");
  // SplitLines drops nothing but the end of the last line, so this entry means that the log really
  // closes with a blank line.
  EXPECT_EQ(log.back(), "");
}
