// Starts and stops an Xvfb of its own for the window layer's X11 tests and
// benchmarks: the server picks a free display number and reports it, and
// does not reset when its last client goes (tests connect one after another).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testutil.h"

struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"
};

inline bool HaveXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts the X server program with arguments (after -displayfd, which
// it is given), with DISPLAY set to host when one is given (a nested server
// draws there), and returns once the server accepts connections on the
// display number it chose. A server that never reports its display (or dies
// first) is given up on after ten seconds, rather than hanging the test.
inline XServer StartServer(const char* program, const std::vector<std::string>& arguments,
                           const std::string& host = "") {
  XServer server;
  int fds[2];
  if (pipe(fds) != 0) return server;
  const std::string fdText = std::to_string(fds[1]);
  std::vector<std::string> words = {program, "-displayfd", fdText};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    if (!host.empty()) setenv("DISPLAY", host.c_str(), 1);
    execvp(program, argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return server;
  }
  std::string number;
  char c;
  pollfd ready{fds[0], POLLIN, 0};
  while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  server.pid = pid;
  if (!number.empty()) server.display = ":" + number;
  return server;
}

// Starts Xvfb on a display number of its own choosing. -noreset keeps the
// server from resetting (and refusing connections meanwhile) whenever its
// last client leaves, as happens between tests. depth is the screen's bits
// per pixel (24, or 16 and 30 for visuals with other channel sizes).
inline XServer StartXvfb(int depth = 24, const std::string& size = "1024x768") {
  return StartServer("Xvfb", {"-screen", "0", size + "x" + std::to_string(depth), "-nolisten", "tcp", "-noreset"});
}

inline bool HaveXephyr() { return access("/usr/bin/Xephyr", X_OK) == 0; }

// An Xephyr server in windows on host: two monitors side by side (screens of
// first and second size, joined by Xinerama), as a desktop with two screens
// shows them. An empty display when it did not come up.
inline XServer StartXephyr(const std::string& host, const std::string& first, const std::string& second) {
  return StartServer("Xephyr", {"+xinerama", "-screen", first, "-screen", second, "-nolisten", "tcp", "-noreset"},
                     host);
}

// Ends a helper process (a server, a window manager): SIGTERM, and SIGKILL
// when it has not gone within five seconds, so that a stuck helper never
// hangs a test's teardown.
inline void StopChild(pid_t* pid) {
  if (*pid > 0) {
    kill(*pid, SIGTERM);
    const pid_t child = *pid;
    const bool gone = WaitUntil([child] { return waitpid(child, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5),
                                std::chrono::milliseconds(20));
    if (!gone) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
    }
  }
  *pid = -1;
}

inline void StopXvfb(XServer* server) {
  if (server->pid > 0) kill(server->pid, SIGCONT);  // a test may have stopped it
  StopChild(&server->pid);
}

