// Starts and stops real window managers (openbox, twm, icewm, fluxbox) on a
// test's own Xvfb, for the tests of the window on a managed desktop.
// Include after Xlib (and Xlib after gtest).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/xvfb_server.h"

// Starts the window manager program on display, its output thrown away,
// with HOME set to home unless that is empty; its pid, or -1.
inline pid_t SpawnWindowManager(const char* program, const char* option, const std::string& display,
                                const std::string& home = "") {
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    setenv("DISPLAY", display.c_str(), 1);
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    execl(program, program, option, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid < 0 ? -1 : pid;
}

// Starts a window manager program that names itself on the root on display
// and returns once it manages the screen (its _NET_SUPPORTING_WM_CHECK is on the root and it
// framed a window; up to ten seconds each); -1 when it did not come up.
inline pid_t StartEwmhManager(const char* program, const char* option, const std::string& display,
                              const std::string& home = "") {
  pid_t pid = SpawnWindowManager(program, option, display, home);
  if (pid < 0) return -1;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return pid;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool up = WaitUntil(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) XFree(data);
        return count == 1;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50));
  // The check window comes early in its start, and a window mapped in the
  // moment after it is never managed: it is up once it has framed
  // (reparented) a probe window, mapped again until it is (each mapping
  // given 100 ms to be framed).
  if (up) {
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    up = WaitUntil(
        [&] {
          Window root = 0, parent = 0, *children = nullptr;
          unsigned count = 0;
          const bool framed = XQueryTree(d, probe, &root, &parent, &children, &count) != 0 && parent != root;
          if (children != nullptr) XFree(children);
          if (framed) return true;
          XUnmapWindow(d, probe);
          XMapWindow(d, probe);
          XSync(d, False);
          return false;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  XCloseDisplay(d);
  if (!up) {
    StopChild(&pid);
    return -1;
  }
  return pid;
}



inline bool HaveTwm() { return access("/usr/bin/twm", X_OK) == 0; }

// Starts twm, as it comes (no .twmrc: HOME is an empty directory), on
// display and returns once it manages the screen (it holds the root's
// substructure redirection; up to ten seconds); -1 when it did not come up.
inline pid_t StartTwm(const std::string& display, const std::string& home) {
  const pid_t pid = SpawnWindowManager("/usr/bin/twm", nullptr, display, home);
  if (pid < 0) return -1;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return -1;
  static bool redirectTaken = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) redirectTaken = true;
    return 0;
  });
  const bool up = WaitUntil(
      [&] {
        redirectTaken = false;
        XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
        XSync(d, False);
        XSelectInput(d, DefaultRootWindow(d), NoEventMask);
        XSync(d, False);
        return redirectTaken;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50));
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return up ? pid : -1;
}

// The window managers the desktop tests run under, by program name.
inline bool HaveWindowManager(const std::string& name) { return access(("/usr/bin/" + name).c_str(), X_OK) == 0; }

// Starts the window manager name as it comes (HOME an empty directory, so
// no user's configuration) on display; its pid once it manages the screen,
// or -1.
inline pid_t StartWindowManager(const std::string& name, const std::string& display, const std::string& home) {
  if (name == "twm") return StartTwm(display, home);
  if (name == "openbox") return StartEwmhManager("/usr/bin/openbox", "--sm-disable", display, home);
  return StartEwmhManager(("/usr/bin/" + name).c_str(), nullptr, display, home);
}
