// Starts and stops real window managers (openbox, twm, icewm, fluxbox) on a
// test's own Xvfb, for the tests of the window on a managed desktop.
// Include after Xlib and Xatom (and those after gtest).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// A property of window (format 32, of type type) as up to max longs: empty
// when it is not there or of another type.
inline std::vector<long> PropertyLongs(Display* d, Window window, Atom property, Atom type, long max) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(d, window, property, 0, max, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && actual == type && format == 32)
    values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
  if (data != nullptr) XFree(data);
  return values;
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
  bool up = WaitUntil([&] { return PropertyLongs(d, DefaultRootWindow(d), check, XA_WINDOW, 1).size() == 1; },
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
// Waits (up to ten seconds) until the work area on display leaves room for
// a panel (it is less high than the screen): a manager with a panel frames
// windows before its panel takes its room. True once it does.
inline bool WaitForPanel(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Atom workArea = XInternAtom(d, "_NET_WORKAREA", False);
  const long screenHeight = DisplayHeight(d, DefaultScreen(d));
  const bool room = WaitUntil(
      [&] {
        const std::vector<long> area = PropertyLongs(d, DefaultRootWindow(d), workArea, XA_CARDINAL, 4);
        return area.size() == 4 && area[3] < screenHeight;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50));
  XCloseDisplay(d);
  return room;
}

inline pid_t StartWindowManager(const std::string& name, const std::string& display, const std::string& home) {
  if (name == "twm") return StartTwm(display, home);
  if (name == "openbox") return StartEwmhManager("/usr/bin/openbox", "--sm-disable", display, home);
  pid_t pid = StartEwmhManager(("/usr/bin/" + name).c_str(), nullptr, display, home);
  // icewm's task bar and fluxbox's tool bar.
  if (pid > 0 && (name == "icewm" || name == "fluxbox") && !WaitForPanel(display)) StopChild(&pid);
  return pid;
}

// A window manager of the test's own that frames a window at the size it
// has when it asks to be mapped, and carries out the size and place the
// window asked for before (held until then) only a while later, with the
// map: the order a busy openbox may take. Its frame has a 1-pixel border
// and a 19-pixel title bar, drawn nowhere.
struct LateFramingManager {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> up{false};
};

inline void RunLateFramingManager(const std::string& name, std::chrono::milliseconds hold, LateFramingManager* m) {
  Display* d = XOpenDisplay(name.c_str());
  if (d == nullptr) return;
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask);
  XSync(d, False);
  m->up = true;
  struct Framed {
    Window client = 0, frame = 0;
    bool shown = false;
    std::chrono::steady_clock::time_point due;
  };
  std::vector<Framed> framed;
  std::vector<XConfigureRequestEvent> held;  // of windows not framed yet
  auto apply = [&](const XConfigureRequestEvent& r, Window frame) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, r.window, &a);
    const int width = (r.value_mask & CWWidth) != 0 ? r.width : a.width;
    const int height = (r.value_mask & CWHeight) != 0 ? r.height : a.height;
    XResizeWindow(d, r.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XResizeWindow(d, frame, static_cast<unsigned>(width + 2), static_cast<unsigned>(height + 21));
    if ((r.value_mask & (CWX | CWY)) != 0) XMoveWindow(d, frame, r.x, r.y);  // north-west gravity
  };
  while (!m->stop) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        auto f = std::find_if(framed.begin(), framed.end(), [&](const Framed& w) { return w.client == r.window; });
        if (f == framed.end() || !f->shown)
          held.push_back(r);
        else
          apply(r, f->frame);
      } else if (e.type == MapRequest) {
        const Window client = e.xmaprequest.window;
        XWindowAttributes a{};
        XGetWindowAttributes(d, client, &a);
        const Window frame = XCreateSimpleWindow(d, root, a.x, a.y, static_cast<unsigned>(a.width + 2),
                                                 static_cast<unsigned>(a.height + 21), 0, 0, 0x808080);
        XReparentWindow(d, client, frame, 0, 0);
        XMoveWindow(d, client, 1, 20);  // the client hears of its place in the frame, at the size it has
        framed.push_back({client, frame, false, std::chrono::steady_clock::now() + hold});
      }
    }
    for (Framed& f : framed) {
      if (f.shown || std::chrono::steady_clock::now() < f.due) continue;
      for (const XConfigureRequestEvent& r : held)
        if (r.window == f.client) apply(r, f.frame);
      std::erase_if(held, [&](const XConfigureRequestEvent& r) { return r.window == f.client; });
      XMapWindow(d, f.client);
      XMapWindow(d, f.frame);
      f.shown = true;
    }
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XCloseDisplay(d);
}

// Starts the manager above on display; it is up when this returns true.
inline bool StartLateFramingManager(const std::string& display, std::chrono::milliseconds hold, LateFramingManager* m) {
  m->thread = std::thread(RunLateFramingManager, display, hold, m);
  return WaitUntil([&] { return m->up.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(10));
}

inline void StopLateFramingManager(LateFramingManager* m) {
  m->stop = true;
  if (m->thread.joinable()) m->thread.join();
}
