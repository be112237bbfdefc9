// The built program with a display: its console window on a real X server,
// looked at through the server's own eyes (pixels of the window), driven with
// xdotool like a user at the keyboard, and ended by the system.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib after gtest: its macros (None, Bool) must not reach gtest's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>
#include <tuple>

#include "tests/testutil.h"
#include "tests/window_manager.h"
#include "tests/xvfb_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

struct Capture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top row first
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kDarkBlue = 0x000080;

// The window may change size between a look at its attributes and the
// read of its pixels (while the program takes back a size beyond its limit):
// the read then fails, and the caller looks again.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct WindowRun : testing::Test {
  XServer server;
  Display* display = nullptr;
  TempDir dir;
  std::string programDir = dir / "fido";
  std::string out = dir / "outbound";
  std::string logFile = dir / "poll.log";
  std::string program;
  RunningProgram running;
  std::string screenSize = "1024x768";  // set by a derived fixture's constructor
  std::string manager;                  // the window manager of the screen, if any
  pid_t windowManager = -1;

  void SetUp() override {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    server = StartXvfb(24, screenSize);
    ASSERT_FALSE(server.display.empty());
    if (!manager.empty()) {
      ASSERT_TRUE(HaveWindowManager(manager)) << manager << " is not installed (tools/install-deps.sh)";
      fs::create_directories(dir / "home");
      windowManager = StartWindowManager(manager, server.display, dir / "home");
      ASSERT_GT(windowManager, 0) << manager << " did not come up";
    }
    display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(IgnoreXError);
    fs::create_directories(programDir);
    program = InstallTrevox(programDir);
  }
  void TearDown() override {
    if (running.pid > 0) {
      ::kill(running.pid, SIGKILL);
      FinishProgram(running, 5);
    }
    if (display != nullptr) XCloseDisplay(display);
    StopChild(&windowManager);
    StopXvfb(&server);
  }
  void Configure(const std::string& extra) {
    WriteFile(programDir + "/TREVOX.CFG",
              "ADDRESS 2:5020/1\r\nOUTBOUND " + out + "\r\nLOGFILE " + logFile + "\r\n" + extra);
  }
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    RunOptions options;
    options.env = {"DISPLAY=" + server.display};
    options.env.insert(options.env.end(), env.begin(), env.end());
    running = StartProgram(program, args, options);
  }
  RunResult Finish() { return FinishProgram(running, 30); }
  RunResult Xdotool(const std::vector<std::string>& args) {
    RunOptions options;
    options.env = {"DISPLAY=" + server.display};
    return RunProgram("xdotool", args, options);
  }

  // Starts a run without arguments, which its usage box holds open; the one
  // console window, or 0 (with a failure) when there is not exactly one
  // console and one box.
  Window StartHeldOpenByItsBox() {
    Configure("");
    Start({});
    const auto consoles = WindowsNamed("Trevox v0.9");
    EXPECT_EQ(consoles.size(), 1u);
    EXPECT_EQ(WindowsNamed("Trevox - Error").size(), 1u);
    return consoles.size() == 1 ? consoles[0] : 0;
  }

  // The viewable top-level windows called title, as soon as there are count
  // of them (waiting up to ten seconds), largest first.
  // A window manager puts them into frames of its own: the search goes down
  // the tree.
  std::vector<Window> WindowsNamed(const std::string& title, std::size_t count = 1) {
    std::vector<Window> windows;
    WaitUntil(
        [&] {
          std::vector<std::pair<int, Window>> found;
          CollectNamed(DefaultRootWindow(display), title, 0, &found);
          std::sort(found.rbegin(), found.rend());
          // A window that the manager reparents while the tree is walked can
          // be met twice, at its old and at its new place: it counts once.
          windows.clear();
          for (const auto& f : found)
            if (std::find(windows.begin(), windows.end(), f.second) == windows.end()) windows.push_back(f.second);
          return windows.size() >= count;
        },
        10s, 50ms);
    return windows;
  }

  void CollectNamed(Window parentWindow, const std::string& title, int depth,
                    std::vector<std::pair<int, Window>>* found) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, parentWindow, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      const bool named = XFetchName(display, children[i], &name) && name != nullptr;
      const bool match = named && title == name;
      if (name != nullptr) XFree(name);
      // Some window managers name their frames too (icewm, fluxbox): a
      // window that holds another of the name is its frame, not counted.
      const std::size_t before = found->size();
      if (depth < 3) CollectNamed(children[i], title, depth + 1, found);
      if (match && found->size() == before && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found->emplace_back(attributes.width * attributes.height, children[i]);
    }
    if (children != nullptr) XFree(children);
  }

  // Where window's top left is on the screen.
  std::pair<int, int> ScreenPosition(Window window) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // A window with the frame its window manager put around it (the frame is
  // the root's child that holds it): its top left and outer size.
  struct Outer {
    int x = 0, y = 0, width = 0, height = 0;
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    std::string Text() const {
      return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    }
  };
  Outer OuterOf(Window window) {
    Window top = window;
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    XWindowAttributes a{};
    XGetWindowAttributes(display, top, &a);
    auto [x, y] = ScreenPosition(top);
    return {x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  }

  // A property of window (format 32) as up to max longs: empty when it is not
  // there or of another type.
  std::vector<long> Longs(Window window, const char* name, Atom type, long max) {
    return PropertyLongs(display, window, XInternAtom(display, name, False), type, max);
  }

  // Whether window's _NET_WM_STATE holds the state called name.
  bool HasState(Window window, const char* name) {
    const std::vector<long> states = Longs(window, "_NET_WM_STATE", XA_ATOM, 32);
    return std::find(states.begin(), states.end(), static_cast<long>(XInternAtom(display, name, False))) !=
           states.end();
  }

  // Returns once the window manager has handled everything sent to it
  // before: it answers a request for the frame extents of a new window.
  void SyncWithWindowManager() {
    if (manager.empty() || manager == "twm") return;  // twm tells no frame extents
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    Window probe = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWEventMask, &attrs);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    WaitUntil(
        [&] {
          XEvent got;
          return XCheckWindowEvent(display, probe, PropertyChangeMask, &got) && got.xproperty.atom == extents;
        },
        4s, 20ms);
    XDestroyWindow(display, probe);
    XSync(display, False);
  }

  // The window with the keyboard focus, once it is want (up to five seconds).
  Window FocusBecomes(Window want) {
    Window focus = 0;
    WaitUntil(
        [&] {
          int revert;
          XGetInputFocus(display, &focus, &revert);
          return focus == want;
        },
        5s, 50ms);
    return focus;
  }

  // Grabs window until done says so (up to five seconds); the last grab.
  template <typename Done>
  Capture GrabUntil(Window window, Done done) {
    Capture c;
    WaitUntil(
        [&] {
          c = Grab(window);
          return done(c);
        },
        5s, 50ms);
    return c;
  }

  // The pixels of cells firstCell .. endCell-1 of a text row.
  static std::vector<std::uint32_t> RowPixels(const Capture& c, int row, int firstCell, int endCell) {
    std::vector<std::uint32_t> pixels;
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight && y < c.height; ++y) {
      for (int x = firstCell * kCellWidth; x < endCell * kCellWidth && x < c.width; ++x) pixels.push_back(c.At(x, y));
    }
    return pixels;
  }

  Capture Grab(Window window) {
    Capture capture;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return capture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return capture;
    capture.width = attributes.width;
    capture.height = attributes.height;
    for (int y = 0; y < capture.height; ++y) {
      for (int x = 0; x < capture.width; ++x) capture.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return capture;
  }

  // Which cells of a text row carry ink: '#' for a cell with yellow pixels.
  static std::string InkOfRow(const Capture& c, int row, int cells) {
    std::string ink;
    for (int cell = 0; cell < cells; ++cell) {
      bool any = false;
      for (int y = row * kCellHeight; y < (row + 1) * kCellHeight && y < c.height; ++y) {
        for (int x = cell * kCellWidth; x < (cell + 1) * kCellWidth && x < c.width; ++x) any |= c.At(x, y) == kYellow;
      }
      ink += any ? '#' : ' ';
    }
    return ink;
  }
  static std::string InkOfText(const std::string& text, int cells) {
    std::string ink;
    for (int i = 0; i < cells; ++i) ink += (i < static_cast<int>(text.size()) && text[static_cast<std::size_t>(i)] != ' ') ? '#' : ' ';
    return ink;
  }

  std::vector<std::string> LogTexts() { return ::LogTexts(logFile); }

  // The text rows whose ink is that of text (its first 80 cells).
  static int RowsWithText(const Capture& c, const std::string& text) {
    int rows = 0;
    for (int row = 0; row * kCellHeight < c.height; ++row) rows += InkOfRow(c, row, 80) == InkOfText(text, 80) ? 1 : 0;
    return rows;
  }

  // The server's time now, through a property change on window w (which
  // must select PropertyChangeMask).
  Time ServerTime(Window w) {
    const Atom atom = XInternAtom(display, "TREVOX_TEST_TIME", False);
    XChangeProperty(display, w, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent e;
    XWindowEvent(display, w, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  // The next bell the server sounds, within ten seconds; its server time in
  // *time. False when none came.
  bool NextBell(int xkbEventBase, Time* time) {
    // Looked for often: how soon after the bell the test acts is measured.
    return WaitUntil(
        [&] {
          while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != xkbEventBase) continue;
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&e);
            if (xkb->any.xkb_type == XkbBellNotify) {
              *time = xkb->bell.time;
              return true;
            }
          }
          return false;
        },
        10s, 5ms);
  }
};

}  // namespace

TEST_F(WindowRun, ConfigurationErrorShowsItsBoxOverTheWindowAndReturnEndsTheRun) {
  Configure("");
  Start({});  // no argument: the usage box
  auto consoles = WindowsNamed("Trevox v0.9");
  ASSERT_EQ(consoles.size(), 1u);
  auto boxes = WindowsNamed("Trevox - Error");
  ASSERT_EQ(boxes.size(), 1u);
  Capture c = Grab(consoles[0]);
  ASSERT_EQ(c.width, 80 * kCellWidth);  // 80 columns, 25 rows: one more than the buffer
  ASSERT_EQ(c.height, 25 * kCellHeight);
  EXPECT_EQ(InkOfRow(c, 0, 80), InkOfText("", 80));
  EXPECT_EQ(InkOfRow(c, 1, 80), InkOfText(" Reading config " + programDir + "/TREVOX.CFG", 80));
  for (std::uint32_t pixel : {c.At(0, 0), c.At(639, 399), c.At(639, 0), c.At(0, 399)}) EXPECT_EQ(pixel, kDarkBlue);

  Xdotool({"windowfocus", "--sync", std::to_string(boxes[0])});
  Xdotool({"key", "Return"});
  RunResult r = Finish();
  EXPECT_EQ(r.status, 250);
  EXPECT_EQ(r.err, "");  // a real box, not text on standard error
  EXPECT_EQ(r.out, "");  // the window is the console
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"+ End Trevox", ""}));
}

TEST_F(WindowRun, ShowsTheRunAndScrollsBackWithKeys) {
  Configure("WAITFORKEY\r\n");
  std::string list;
  for (int node = 1; node <= 30; ++node) list += "2:5020/" + std::to_string(node) + "\r\n";
  WriteFile(programDir + "/NODES.LST", list);
  Start({"@NODES.LST"});
  auto windows = WindowsNamed("Trevox v0.9", 2);  // the console and the completion box
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0];
  const Window box = windows[1];

  // 66 lines were written: the buffer holds the last 23 and the cursor row;
  // the rows below the box show the end of the run.
  Capture c = Grab(console);
  ASSERT_EQ(c.height, 25 * kCellHeight);
  auto flowLine = [&](int node) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "139c%04x", node);
    return " Flowfile " + out + "/" + hex + ".clo created";
  };
  EXPECT_EQ(InkOfRow(c, 20, 80), InkOfText(flowLine(30), 80));
  EXPECT_EQ(InkOfRow(c, 21, 80), InkOfText("", 80));
  EXPECT_EQ(InkOfRow(c, 22, 80), InkOfText(" Done.", 80));
  EXPECT_EQ(InkOfRow(c, 23, 80), InkOfText("", 80));
  EXPECT_EQ(InkOfRow(c, 24, 80), InkOfText("", 80));

  // Made smaller (40 x 4 cells), the view follows the cursor: rows 20 to 23.
  // Each view shows pixel for pixel what the full window showed there.
  Xdotool({"windowsize", "--sync", std::to_string(console), "320", "64"});
  Capture small = GrabUntil(console, [&](const Capture& s) {
    return s.width == 320 && s.height == 64 && RowPixels(s, 0, 0, 40) == RowPixels(c, 20, 0, 40) &&
           RowPixels(s, 3, 0, 40) == RowPixels(c, 23, 0, 40);
  });
  EXPECT_EQ(RowPixels(small, 0, 0, 40), RowPixels(c, 20, 0, 40));
  EXPECT_EQ(RowPixels(small, 3, 0, 40), RowPixels(c, 23, 0, 40));

  // Ctrl+Home goes to the top row, Ctrl+End back to the cursor, End to the right half.
  Xdotool({"windowfocus", "--sync", std::to_string(console)});
  const struct {
    const char* key;
    int fullRow, firstCell;
  } steps[] = {{"ctrl+Home", 0, 0}, {"ctrl+End", 20, 0}, {"End", 20, 40}, {"Home", 20, 0}, {"Up", 19, 0}};
  for (const auto& step : steps) {
    Xdotool({"key", step.key});
    auto expected = RowPixels(c, step.fullRow, step.firstCell, step.firstCell + 40);
    Capture now = GrabUntil(console, [&](const Capture& s) { return RowPixels(s, 0, 0, 40) == expected; });
    EXPECT_EQ(RowPixels(now, 0, 0, 40), expected) << step.key;
  }

  // Made larger than it was designed, shrunk as it was, the window stops at
  // its designed size: 80 x 25 cells.
  Xdotool({"windowsize", std::to_string(console), "800", "600"});
  Capture large = GrabUntil(console, [](const Capture& s) { return s.width == 640 && s.height == 400; });
  EXPECT_EQ(large.width, 640);
  EXPECT_EQ(large.height, 400);

  Xdotool({"windowfocus", "--sync", std::to_string(box)});
  Xdotool({"key", "Return"});
  RunResult r = Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LogTexts().back(), "");
  EXPECT_EQ(LogTexts()[LogTexts().size() - 2], "+ End Trevox");
}

TEST_F(WindowRun, QuitFromTheSystemEndsTheRunAsRunTimeError2000) {
  Configure("WAITFORKEY\r\n");
  Start({"2:5020/7"});
  ASSERT_EQ(WindowsNamed("Trevox v0.9", 2).size(), 2u);
  ::kill(running.pid, SIGTERM);
  RunResult r = Finish();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("Runtime error 2000 at Addr [0-9]+"))) << r.err;
  ExpectRunTimeErrorLogged(LogTexts(), 2000);
}

TEST_F(WindowRun, ServerKillingTheClientEndsTheRunAsRunTimeError2000) {
  Configure("WAITFORKEY\r\n");
  Start({"2:5020/7"});
  auto windows = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  Xdotool({"windowkill", std::to_string(windows[0])});
  RunResult r = Finish();
  EXPECT_EQ(r.status, 255);
  ExpectRunTimeErrorLogged(LogTexts(), 2000);
  EXPECT_TRUE(fs::exists(out + "/139c0007.clo"));
}

TEST_F(WindowRun, QuitEndsTheRunWhileTheXServerStandsStill) {
  Configure("");
  std::string list;
  for (int i = 0; i < 300000; ++i) list += "2:" + std::to_string(100 + i / 5000) + "/" + std::to_string(i % 5000 + 1) + "\n";
  WriteFile(programDir + "/NODES.LST", list);
  Start({"@NODES.LST"});
  ASSERT_EQ(WindowsNamed("Trevox v0.9").size(), 1u);
  // The server stops answering (as a hung or suspended X server does) and
  // the run soon blocks in its drawing.
  ASSERT_EQ(::kill(server.pid, SIGSTOP), 0);
  // Stuck once the log has had the same size at five looks in a row.
  std::uintmax_t last = 0;
  int still = 0;
  WaitUntil(
      [&] {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(logFile, error);
        still = (!error && size == last && size > 0) ? still + 1 : 0;
        last = error ? 0 : size;
        return still >= 5;
      },
      30s, 100ms);
  ::kill(running.pid, SIGTERM);
  int status = -1;
  int raw = 0;
  if (WaitUntil([&] { return ::waitpid(running.pid, &raw, WNOHANG) == running.pid; }, 10s, 20ms)) {
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  ::kill(server.pid, SIGCONT);
  EXPECT_EQ(status, 255);
  if (status != -1) running.pid = -1;  // ended: nothing left to kill
  ExpectRunTimeErrorLogged(LogTexts(), 2000);
}

TEST_F(WindowRun, FailingNodesStayOnTheScreenAndAreRepaintedWhileTheirBeepsSound) {
  int xkbEventBase = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
  ASSERT_TRUE(XkbQueryExtension(display, &opcode, &xkbEventBase, &error, &major, &minor));
  XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(display, False);
  // The outbound lies under a plain file: no directory can be made, and
  // every node fails with a beep (two: the path, then the flow file).
  WriteFile(dir / "blocker", "");
  out = dir / "blocker/outbound";
  Configure("WAITFORKEY\r\n");
  std::string list;
  for (int node = 1; node <= 6; ++node) list += "2:5020/" + std::to_string(node) + "\r\n";
  WriteFile(programDir + "/NODES.LST", list);
  Start({"@NODES.LST"});
  auto consoles = WindowsNamed("Trevox v0.9");
  ASSERT_EQ(consoles.size(), 1u);
  const Window console = consoles[0];
  const std::string failure = " Can't not create path " + out;

  // The bell is a request after the drawing on the same connection: when it
  // sounds, the line written before it is on the screen.
  Time bellTime = 0;
  ASSERT_TRUE(NextBell(xkbEventBase, &bellTime));
  EXPECT_GE(RowsWithText(Grab(console), failure), 1);

  // Covered and uncovered while a beep sounds, the window is repainted before
  // the beep's 500 ms are over. A bell heard too late for that is passed by.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(display, DefaultScreen(display));
  attrs.event_mask = PropertyChangeMask;
  int rootX = 0, rootY = 0;
  Window child;
  XTranslateCoordinates(display, console, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
  const Window cover = XCreateWindow(display, DefaultRootWindow(display), rootX, rootY, 640, 400, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                     &attrs);
  int tried = 0;
  for (int bell = 0; bell < 10 && tried == 0; ++bell) {
    ASSERT_TRUE(NextBell(xkbEventBase, &bellTime));
    const Capture before = Grab(console);
    XMapRaised(display, cover);
    XSync(display, False);
    XUnmapWindow(display, cover);
    XSync(display, False);
    if (ServerTime(cover) - bellTime > 250) continue;
    ++tried;
    Capture after = GrabUntil(console, [&](const Capture& c) { return c.pixels == before.pixels; });
    const Time repainted = ServerTime(cover);
    EXPECT_TRUE(after.pixels == before.pixels) << "the uncovered window shows what it showed before";
    EXPECT_LT(repainted - bellTime, 500u) << "repainted only after the beep";
    EXPECT_GE(RowsWithText(after, failure), 1);
  }
  EXPECT_EQ(tried, 1) << "no beep was heard early enough to cover the window during it";
  XDestroyWindow(display, cover);
  auto boxes = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(boxes.size(), 2u);
  Xdotool({"windowfocus", "--sync", std::to_string(boxes[1])});
  Xdotool({"key", "Return"});
  RunResult r = Finish();
  EXPECT_NE(r.status, 0);
}

// The console window under a window manager, on screens of other sizes.
struct ManagedWindowRun : WindowRun {
  ManagedWindowRun() { manager = "openbox"; }
};
struct NarrowScreenRun : WindowRun {
  NarrowScreenRun() { screenSize = "600x480"; }
};
struct NarrowManagedScreenRun : WindowRun {
  NarrowManagedScreenRun() {
    screenSize = "600x480";
    manager = "openbox";
  }
};

TEST_F(ManagedWindowRun, FirstWindowHasItsDesignedSizeAndATitleBar) {
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, console, &a));
  EXPECT_EQ(a.width, 80 * kCellWidth);
  EXPECT_EQ(a.height, 25 * kCellHeight) << "the window manager kept the first size: 25 rows";
  Capture c = GrabUntil(console, [](const Capture& g) { return g.height == 25 * kCellHeight; });
  EXPECT_EQ(InkOfRow(c, 1, 80), InkOfText(" Reading config " + programDir + "/TREVOX.CFG", 80));
  // Decorated by the window manager: its frame around the window has a title bar.
  const std::vector<long> extents = Longs(console, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  ASSERT_EQ(extents.size(), 4u);
  EXPECT_GT(extents[2], 0) << "title bar height";
  auto [x, y] = ScreenPosition(console);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, static_cast<int>(extents[2]));
}

// Waits (a bounded while) until window, with the frame a window manager put
// around it, lies inside a screen of width x height, then checks that it
// does.
template <typename Fixture>
void ExpectInsideScreen(Fixture& run, Window window, int width, int height) {
  typename Fixture::Outer o;
  WaitUntil(
      [&] {
        o = run.OuterOf(window);
        return o.x >= 0 && o.y >= 0 && o.x + o.width <= width && o.y + o.height <= height;
      },
      5s, 50ms);
  EXPECT_GE(o.x, 0);
  EXPECT_GE(o.y, 0);
  EXPECT_LE(o.x + o.width, width);
  EXPECT_LE(o.y + o.height, height);
}

// On a screen narrower than the window, with or without a window manager,
// the window opens inside the screen.
template <typename Fixture>
void ExpectWindowInsideNarrowScreen(Fixture& run) {
  run.Configure("");
  run.Start({});
  auto consoles = run.WindowsNamed("Trevox v0.9");
  ASSERT_EQ(consoles.size(), 1u);
  // The window manager's frame is put around the window a moment after it
  // opens, and the window then fits itself again.
  ExpectInsideScreen(run, consoles[0], 600, 480);
}

TEST_F(NarrowScreenRun, WindowOpensInsideTheScreen) { ExpectWindowInsideNarrowScreen(*this); }
TEST_F(NarrowManagedScreenRun, WindowOpensInsideTheScreen) { ExpectWindowInsideNarrowScreen(*this); }

TEST_F(ManagedWindowRun, RunsInARowLeaveNoClientBehindAndTheNextConsoleAppears) {
  // A run that ended while the window manager was still taking its console
  // over used to leave an empty frame behind, and later consoles unshown.
  Configure("");
  RunOptions options;
  options.env = {"DISPLAY=" + server.display};
#if defined(__SANITIZE_THREAD__)
  constexpr int kRuns = 40;  // each run is many times slower under ThreadSanitizer
#else
  constexpr int kRuns = 200;
#endif
  for (int run = 1; run <= kRuns; ++run) {
    RunResult r = RunProgram(program, {"2:5020/" + std::to_string(run)}, options);
    ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.err;
  }
  SyncWithWindowManager();
  EXPECT_EQ(Longs(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, 64).size(), 0u)
      << "clients the window manager still keeps";
  EXPECT_NE(StartHeldOpenByItsBox(), 0u);
}

TEST_F(ManagedWindowRun, MinimiseAndRestoreKeepThePlace) {
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  SyncWithWindowManager();
  const auto before = ScreenPosition(console);
  const std::string w = std::to_string(console);
  for (int round = 0; round < 3; ++round) {
    Xdotool({"windowminimize", "--sync", w});
    Xdotool({"windowactivate", "--sync", w});
    SyncWithWindowManager();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past openbox's animation
    EXPECT_EQ(ScreenPosition(console), before) << "round " << round;
  }
}

TEST_F(ManagedWindowRun, SecondRunDoesNotOpenExactlyOverTheFirst) {
  Configure("");
  Start({});
  ASSERT_EQ(WindowsNamed("Trevox - Error").size(), 1u);
  RunOptions options;
  options.env = {"DISPLAY=" + server.display};
  RunningProgram second = StartProgram(program, {}, options);
  auto boxes = WindowsNamed("Trevox - Error", 2);
  auto consoles = WindowsNamed("Trevox v0.9", 2);
  ::kill(second.pid, SIGKILL);
  FinishProgram(second, 5);
  ASSERT_EQ(boxes.size(), 2u);
  ASSERT_EQ(consoles.size(), 2u);
  EXPECT_NE(ScreenPosition(consoles[0]), ScreenPosition(consoles[1]));
}

TEST_F(ManagedWindowRun, BoxKeepsTheKeyboardWhenTheConsoleIsClicked) {
  Configure("WAITFORKEY\r\n");
  Start({"2:5020/7"});
  auto windows = WindowsNamed("Trevox v0.9", 2);  // the console and the completion box
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0], box = windows[1];
  EXPECT_EQ(FocusBecomes(box), box);
  // The box is modal for the window manager too.
  EXPECT_TRUE(HasState(box, "_NET_WM_STATE_MODAL"));

  Xdotool({"mousemove", "--window", std::to_string(console), "20", "200", "click", "1"});
  SyncWithWindowManager();
  EXPECT_EQ(FocusBecomes(box), box) << "the focus went back to the box";
  Xdotool({"key", "Return"});  // to whichever window has the focus
  RunResult r = Finish();
  EXPECT_EQ(r.status, 0) << "Return reached the box";
}

// A manager that frames the console at the size it was made with before it
// gives it the size the program asked for: that passing size is neither
// taken for the console's (the box shown meanwhile is centred over the
// console as it will be) nor asked for back (the console keeps its size).
TEST_F(WindowRun, AWindowFramedBeforeItsSizeKeepsItAndItsBoxIsCentredOverIt) {
  LateFramingManager late;
  ASSERT_TRUE(StartLateFramingManager(server.display, std::chrono::milliseconds(1500), &late));
  struct Stop {
    LateFramingManager* m;
    ~Stop() { StopLateFramingManager(m); }
  } stop{&late};
  // The manager holds the console's size while the run goes on: a poll
  // that fails (its outbound is a file) beeps for half a second, and the
  // events are read meanwhile; the completion box comes at the end.
  WriteFile(out, "");
  Configure("WAITFORKEY\r\n");
  Start({"2:5020/7"});
  const auto windows = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0];
  const std::vector<Window> boxes{windows[1]};
  Outer frame, box;
  XWindowAttributes a{};
  // Settled: the console at its size, and the box where it stays.
  WaitUntil(
      [&] {
        XGetWindowAttributes(display, console, &a);
        frame = OuterOf(console);
        box = OuterOf(boxes[0]);
        return a.height == 25 * kCellHeight && std::abs(box.CentreY() - frame.CentreY()) <= 11;
      },
      5s, 50ms);
  EXPECT_EQ(a.width, 80 * kCellWidth);
  EXPECT_EQ(a.height, 25 * kCellHeight);
  // The box's frame is centred as if it had none: half the title bar off.
  EXPECT_NEAR(box.CentreX(), frame.CentreX(), 2) << box.Text();
  EXPECT_NEAR(box.CentreY(), frame.CentreY(), 11) << box.Text();
}

TEST_F(WindowRun, BoxTakesTheKeyboardBackWhenTheConsoleIsClicked) {
  Configure("WAITFORKEY\r\n");
  Start({"2:5020/7"});
  auto windows = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0], box = windows[1];
  EXPECT_EQ(FocusBecomes(box), box);
  // A click on the console, which a window manager that knows nothing of
  // modal windows answers by focusing it.
  XSetInputFocus(display, console, RevertToParent, CurrentTime);
  XSync(display, False);
  Xdotool({"mousemove", "--window", std::to_string(console), "20", "200", "click", "1"});
  EXPECT_EQ(FocusBecomes(box), box) << "the focus went back to the box";
  Xdotool({"key", "Return"});
  RunResult r = Finish();
  EXPECT_EQ(r.status, 0) << "Return reached the box";
}

// The wheel over the console scrolls its view by three rows, back and forth,
// while the completion box is up (and keeps the keyboard).
template <typename Fixture>
void ExpectWheelScrollsBehindTheBox(Fixture& run) {
  run.Configure("WAITFORKEY\r\n");
  std::string list;
  for (int node = 1; node <= 30; ++node) list += "2:5020/" + std::to_string(node) + "\r\n";
  WriteFile(run.programDir + "/NODES.LST", list);
  run.Start({"@NODES.LST"});
  auto windows = run.WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0], box = windows[1];
  // The full window once its last line shows, none of the rows compared
  // hidden by the box (on a failure: what it showed, and where the two
  // windows were).
  const Capture full = run.GrabUntil(console, [](const Capture& c) {
    return c.height == 25 * kCellHeight && WindowRun::InkOfRow(c, 22, 80) == WindowRun::InkOfText(" Done.", 80);
  });
  ASSERT_EQ(full.height, 25 * kCellHeight);
  ASSERT_EQ(WindowRun::InkOfRow(full, 22, 80), WindowRun::InkOfText(" Done.", 80)) << [&] {
    std::string rows;
    for (int r = 0; r * kCellHeight < full.height; ++r) rows += WindowRun::InkOfRow(full, r, 80) + "|\n";
    return rows + "console " + run.OuterOf(console).Text() + ", box " + run.OuterOf(box).Text();
  }();
  // Four rows tall, the view shows rows 20 to 23 (it follows the cursor);
  // the rows compared lie below the box, which covers middle rows of the
  // full window.
  run.Xdotool({"windowsize", "--sync", std::to_string(console), "640", "64"});
  // Which cells have ink: a window manager's frame of the box may cover
  // some pixels of the full window's rows.
  auto showsFrom = [&](int firstRow) {
    return [&, firstRow](const Capture& s) {
      if (s.height != 64) return false;
      for (int row = 0; row < 4; ++row)
        if (WindowRun::InkOfRow(s, row, 80) != WindowRun::InkOfRow(full, firstRow + row, 80)) return false;
      return true;
    };
  };
  // On a failure: the height seen and, for each shown row, the rows of the
  // full window with the same ink.
  auto describe = [&](const Capture& s) {
    std::string text = "height " + std::to_string(s.height) + ", rows:";
    for (int row = 0; row < s.height / kCellHeight; ++row) {
      text += " [";
      for (int r = 0; r < 25; ++r)
        if (WindowRun::InkOfRow(s, row, 80) == WindowRun::InkOfRow(full, r, 80)) text += std::to_string(r) + " ";
      text += "]";
    }
    return text;
  };
  Capture seen = run.GrabUntil(console, showsFrom(20));
  EXPECT_TRUE(showsFrom(20)(seen)) << describe(seen);
  run.Xdotool({"mousemove", "--window", std::to_string(console), "100", "30"});
  run.Xdotool({"click", "4"});  // wheel up
  seen = run.GrabUntil(console, showsFrom(17));
  EXPECT_TRUE(showsFrom(17)(seen)) << "three rows back; " << describe(seen);
  run.Xdotool({"click", "5"});  // wheel down
  seen = run.GrabUntil(console, showsFrom(20));
  EXPECT_TRUE(showsFrom(20)(seen)) << "three rows forth; " << describe(seen);
  EXPECT_EQ(run.FocusBecomes(box), box);
  run.Xdotool({"key", "Return"});
  RunResult r = run.Finish();
  EXPECT_EQ(r.status, 0);
}

TEST_F(WindowRun, WheelScrollsTheConsoleBehindTheBox) { ExpectWheelScrollsBehindTheBox(*this); }
TEST_F(ManagedWindowRun, WheelScrollsTheConsoleBehindTheBox) { ExpectWheelScrollsBehindTheBox(*this); }

// A drag selects cells line-wise; the text is offered as PRIMARY, and the
// copy key (here while the completion box is up) offers it as CLIPBOARD;
// a click takes the selection away.
template <typename Fixture>
void ExpectDragSelectsText(Fixture& run) {
  run.Configure("WAITFORKEY\r\n");
  run.Start({"2:5020/7"});
  auto windows = run.WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0];
  const std::string w = std::to_string(console);
  auto xclip = [&](const char* selection) {
    RunOptions options;
    options.env = {"DISPLAY=" + run.server.display};
    return RunProgram("xclip", {"-o", "-selection", selection}, options);
  };
  // From the "R" of row 1 (" Reading config ...") over the blank row 2 to the
  // fifth cell of row 3 (" Processing poll ...").
  run.Xdotool({"mousemove", "--window", w, "12", "20", "mousedown", "1"});
  run.Xdotool({"mousemove", "--window", w, "300", "30"});
  run.Xdotool({"mousemove", "--window", w, "36", "56", "mouseup", "1"});
  const std::string expected = "Reading config " + run.programDir + "/TREVOX.CFG\n\n Proc";
  RunResult primary;
  EXPECT_TRUE(WaitUntil([&] { return (primary = xclip("primary")).out == expected; }, 5s, 50ms)) << primary.out;
  // The selected cells are shown inverted: the "R" cell is no longer yellow
  // on dark blue.
  Capture c = run.GrabUntil(console, [](const Capture& g) { return g.width > 16 && g.At(9, 17) != kDarkBlue; });
  EXPECT_NE(c.At(9, 17), kDarkBlue);

  run.Xdotool({"key", "ctrl+shift+c"});  // to the box, which has the keyboard
  RunResult clipboard;
  EXPECT_TRUE(WaitUntil([&] { return (clipboard = xclip("clipboard")).out == expected; }, 5s, 50ms))
      << clipboard.out;

  run.Xdotool({"mousemove", "--window", w, "300", "300", "click", "1"});
  EXPECT_TRUE(WaitUntil([&] { return XGetSelectionOwner(run.display, XA_PRIMARY) == None; }, 5s, 50ms))
      << "a click clears the selection";
  EXPECT_EQ(run.FocusBecomes(windows[1]), windows[1]);
  run.Xdotool({"key", "Return"});
  EXPECT_EQ(run.Finish().status, 0);
}

TEST_F(WindowRun, DragSelectsTextForPrimaryAndClipboard) { ExpectDragSelectsText(*this); }
TEST_F(ManagedWindowRun, DragSelectsTextForPrimaryAndClipboard) { ExpectDragSelectsText(*this); }

// A double-click selects the run of non-blank cells around the cell (a word,
// or a path or an address whole), a triple-click the row; each is shown
// inverted and offered as PRIMARY.
template <typename Fixture>
void ExpectClicksSelectWordsAndLines(Fixture& run) {
  run.Configure("WAITFORKEY\r\n");
  run.Start({"2:5020/7"});
  auto windows = run.WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window console = windows[0];
  const std::string w = std::to_string(console);
  // Clicks count times over the cell at column col of row.
  auto click = [&](int col, int row, int count) {
    run.Xdotool({"mousemove", "--window", w, std::to_string(col * kCellWidth + 3),
                 std::to_string(row * kCellHeight + 8), "click", "--repeat", std::to_string(count), "--delay", "50",
                 "1"});
  };
  auto primaryBecomes = [&](const std::string& want) {
    RunOptions options;
    options.env = {"DISPLAY=" + run.server.display};
    RunResult primary;
    WaitUntil([&] { return (primary = RunProgram("xclip", {"-o", "-selection", "primary"}, options)).out == want; },
              5s, 50ms);
    return primary.out;
  };
  // Whether the cell at column col of row is shown inverted (its top left
  // pixel, background in any glyph, is not the console's dark blue).
  auto inverted = [](const Capture& c, int col, int row) {
    return c.At(col * kCellWidth, row * kCellHeight + 1) != kDarkBlue;
  };

  // Row 1 is " Reading config <dir>/TREVOX.CFG": "config" fills columns 9 to
  // 14, the path starts at column 16.
  click(11, 1, 2);
  EXPECT_EQ(primaryBecomes("config"), "config");
  const Capture c =
      run.GrabUntil(console, [&](const Capture& g) { return g.width > 16 * kCellWidth && inverted(g, 9, 1); });
  ASSERT_GT(c.width, 16 * kCellWidth);
  for (int col = 8; col <= 15; ++col)
    EXPECT_EQ(inverted(c, col, 1), col >= 9 && col <= 14) << "column " << col;

  // A click soon after a double-click on the same row makes a triple-click:
  // the next gesture is on another row, and a triple-click ends its run.
  // The row as a drag over all of it takes it: its leading blank stays (the
  // cell is part of the row, as in xterm), its trailing blanks go.
  click(12, 3, 3);
  EXPECT_EQ(primaryBecomes(" Processing poll for 2:5020/7.0"), " Processing poll for 2:5020/7.0");

  click(22, 1, 2);
  const std::string path = run.programDir + "/TREVOX.CFG";
  EXPECT_EQ(primaryBecomes(path), path);

  // A drag after a double-click extends by words: from "poll" of row 3
  // (" Processing poll for 2:5020/7.0") into the address.
  run.Xdotool({"mousemove", "--window", w, std::to_string(13 * kCellWidth + 3), std::to_string(3 * kCellHeight + 8),
               "click", "1", "sleep", "0.05", "mousedown", "1", "mousemove", "--window", w,
               std::to_string(25 * kCellWidth + 3), std::to_string(3 * kCellHeight + 8), "mouseup", "1"});
  EXPECT_EQ(primaryBecomes("poll for 2:5020/7.0"), "poll for 2:5020/7.0");

  EXPECT_EQ(run.FocusBecomes(windows[1]), windows[1]);
  run.Xdotool({"key", "Return"});
  EXPECT_EQ(run.Finish().status, 0);
}

TEST_F(WindowRun, ClicksSelectWordsAndLinesForPrimary) { ExpectClicksSelectWordsAndLines(*this); }
TEST_F(ManagedWindowRun, ClicksSelectWordsAndLinesForPrimary) { ExpectClicksSelectWordsAndLines(*this); }

// A screen large enough for the window at twice the scale.
struct LargeScreenRun : WindowRun {
  LargeScreenRun() { screenSize = "2048x1536"; }
};

TEST_F(LargeScreenRun, DenseScreensGetTheSamePictureAtTwiceTheScale) {
  Configure("");
  const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
  // The console and its box as a run shows them, ended by Return on the box.
  auto look = [&](const std::vector<std::string>& env, Capture* console, int* boxWidth) {
    Start({}, env);  // the usage box keeps the run open
    auto consoles = WindowsNamed("Trevox v0.9");
    auto boxes = WindowsNamed("Trevox - Error");
    ASSERT_EQ(consoles.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    *console = GrabUntil(consoles[0], [](const Capture& c) { return c.At(0, 0) == kDarkBlue; });
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, boxes[0], &a));
    *boxWidth = a.width;
    Xdotool({"windowfocus", "--sync", std::to_string(boxes[0])});
    Xdotool({"key", "Return"});
    EXPECT_EQ(Finish().status, 250);
  };
  Capture plain;
  int plainBox = 0;
  look({"TREVOX_SCALE=1"}, &plain, &plainBox);
  ASSERT_EQ(plain.width, 640);
  ASSERT_EQ(plain.height, 400);
  const struct {
    const char* dpi;  // Xft.dpi in the server's resources ("": none)
    const char* env;
    int scale;
  } cases[] = {{"", "TREVOX_SCALE=2", 2}, {"192", "", 2}, {"192", "TREVOX_SCALE=1", 1}};
  for (const auto& c : cases) {
    const std::string text = std::string(c.dpi).empty() ? "" : std::string("Xft.dpi:\t") + c.dpi + "\n";
    XChangeProperty(display, DefaultRootWindow(display), resources, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display, False);
    Capture scaled;
    int scaledBox = 0;
    look(std::string(c.env).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.env}, &scaled,
         &scaledBox);
    EXPECT_EQ(scaled.width, 640 * c.scale) << c.dpi << " " << c.env;
    EXPECT_EQ(scaled.height, 400 * c.scale) << c.dpi << " " << c.env;
    EXPECT_EQ(scaledBox, plainBox * c.scale) << c.dpi << " " << c.env;
    // The top rows (above the box) pixel for pixel, each pixel now scale x scale.
    if (scaled.width != 640 * c.scale || scaled.height != 400 * c.scale) continue;
    int differing = 0;
    for (int y = 0; y < 4 * kCellHeight * c.scale; ++y)
      for (int x = 0; x < scaled.width; ++x) differing += scaled.At(x, y) != plain.At(x / c.scale, y / c.scale);
    EXPECT_EQ(differing, 0) << c.dpi << " " << c.env;
  }
}

TEST_F(WindowRun, WindowSticksOutOfAScreenMadeSmallerAndComesBack) {
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  ASSERT_GT(ScreenPosition(console).first + 640, 700);
  // What the server tells its clients when RandR makes the screen 700 x 500
  // (Xvfb's screen keeps its size: the program hears of the change only).
  XEvent e{};
  e.xconfigure.type = ConfigureNotify;
  e.xconfigure.event = DefaultRootWindow(display);
  e.xconfigure.window = DefaultRootWindow(display);
  e.xconfigure.width = 700;
  e.xconfigure.height = 500;
  XSendEvent(display, DefaultRootWindow(display), False, StructureNotifyMask, &e);
  XSync(display, False);
  ExpectInsideScreen(*this, console, 700, 500);
  const auto boxes = WindowsNamed("Trevox - Error");
  ASSERT_EQ(boxes.size(), 1u);
  ExpectInsideScreen(*this, boxes[0], 700, 500);
}

TEST_F(WindowRun, ALongTextMakesATallerBoxWithinTheScreen) {
  // A keyword as long as a line may be: its box would be 2000 pixels wide.
  WriteFile(programDir + "/TREVOX.CFG", std::string(300, 'k') + " x\r\n");
  Start({"2:5020/1"});
  const auto boxes = WindowsNamed("Trevox - Error");
  ASSERT_EQ(boxes.size(), 1u);
  ExpectInsideScreen(*this, boxes[0], 1024, 768);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display, boxes[0], &a));
  // The text's 255 characters in lines of at most 1024 pixels: three lines
  // of text at least, none cut off.
  EXPECT_GE(a.height, 16 + 3 * kCellHeight + 16 + 28 + 16);
  // Every line's ink ends within the box, and all 255 cells are drawn: the
  // ink cells of the text rows add up to the keyword's and the quotes'.
  auto inkedCells = [](const Capture& c) {
    int inked = 0;
    for (int row = 0; row * kCellHeight + 16 < c.height - 60; ++row) {
      for (int cell = 0; cell * kCellWidth + 16 + 48 < c.width; ++cell) {
        bool any = false;
        for (int y = 16 + row * kCellHeight; y < 16 + (row + 1) * kCellHeight; ++y)
          for (int x = 16 + 48 + cell * kCellWidth; x < 16 + 48 + (cell + 1) * kCellWidth && x < c.width; ++x)
            any |= c.At(x, y) == 0x000000;
        inked += any ? 1 : 0;
      }
    }
    return inked;
  };
  // The box's 255 characters ("Illegal keyword", the quote and the start of
  // the keyword): every one but the two blanks has its inked cell, once the
  // box is painted.
  constexpr int kInked = 255 - 2;
  const Capture c = GrabUntil(boxes[0], [&](const Capture& g) { return inkedCells(g) >= kInked; });
  EXPECT_EQ(inkedCells(c), kInked);
  Xdotool({"key", "--window", std::to_string(boxes[0]), "Return"});
  EXPECT_EQ(Finish().status, 250);
}

// Two monitors side by side, 1024 x 768 and 800 x 600: an Xephyr with
// Xinerama on the test's Xvfb, which the program and the test then use.
struct TwoMonitorRun : WindowRun {
  XServer host;
  TwoMonitorRun() { screenSize = "2048x1024"; }
  void SetUp() override {
    WindowRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!HaveXephyr()) GTEST_SKIP() << "Xephyr is not installed";
    XServer nested = StartXephyr(server.display, "1024x768", "800x600");
    ASSERT_FALSE(nested.display.empty()) << "Xephyr did not come up";
    XCloseDisplay(display);
    host = server;
    server = nested;
    display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    WindowRun::TearDown();  // the program, the connection and Xephyr
    StopXvfb(&host);
  }
};

TEST_F(TwoMonitorRun, ConsoleOpensOnOneMonitorNotAcrossTheSeam) {
  // The pointer is on the first monitor (Xephyr starts it there): the
  // console is centred on that monitor, not on the whole 1824 pixels where
  // it would straddle the seam at x 1024.
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  int px = 0, py = 0, wx, wy;
  unsigned mask;
  Window root, child;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &px, &py, &wx, &wy, &mask);
  ASSERT_LT(px, 1024) << "the pointer starts on the first monitor";
  const auto [x, y] = ScreenPosition(console);
  EXPECT_EQ(x, (1024 - 640) / 2) << "centred on the first monitor";
  EXPECT_EQ(y, (768 - 400) / 2);
  const auto boxes = WindowsNamed("Trevox - Error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LT(ScreenPosition(boxes[0]).first + 200, 1024) << "the box over its console";
}

// The same desktop use under each window manager, as it comes: openbox,
// twm (which tells no frame and lets the user place windows), icewm with its
// task bar and fluxbox with its tool bar at the bottom.
struct WindowManagerRun : WindowRun, testing::WithParamInterface<const char*> {
  WindowManagerRun() { manager = GetParam(); }

  bool Ewmh() const { return manager != "twm"; }

  // The part of the screen the window manager leaves to windows.
  Outer WorkArea() {
    const std::vector<long> a = Longs(DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL, 4);
    if (a.size() != 4) return {0, 0, 1024, 768};
    return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
  }

  // Waits (a bounded while) until the window's frame is inside the area,
  // and checks that it is.
  void ExpectFrameInside(Window window, const Outer& area, const char* what) {
    Outer o;
    WaitUntil(
        [&] {
          o = OuterOf(window);
          return o.x >= area.x && o.y >= area.y && o.x + o.width <= area.x + area.width &&
                 o.y + o.height <= area.y + area.height;
        },
        5s, 50ms);
    EXPECT_GE(o.x, area.x) << what;
    EXPECT_GE(o.y, area.y) << what;
    EXPECT_LE(o.x + o.width, area.x + area.width) << what;
    EXPECT_LE(o.y + o.height, area.y + area.height) << what;
  }

  // The window's place and size once they have stayed the same for a while.
  std::tuple<int, int, int, int> SettledPlace(Window window) {
    std::tuple<int, int, int, int> last{-1, -1, -1, -1};
    int same = 0;
    WaitUntil(
        [&] {
          XWindowAttributes a{};
          XGetWindowAttributes(display, window, &a);
          auto [x, y] = ScreenPosition(window);
          const std::tuple<int, int, int, int> now{x, y, a.width, a.height};
          same = now == last ? same + 1 : 0;
          last = now;
          return same >= 6;
        },
        5s, 50ms);
    return last;
  }
};

// A manager that lets the user place windows must not hold a run from a
// script or cron: the console names its position as the user's.
TEST_P(WindowManagerRun, OneNodeRunsEnd) {
  Configure("");
  for (const char* node : {"2:5020/7", "2:5020/8"}) {
    Start({node});
    const RunResult r = FinishProgram(running, 20);
    running = {};
    EXPECT_EQ(r.status, 0) << node << ": " << r.err;
  }
  EXPECT_TRUE(fs::exists(out + "/139c0007.clo"));
  EXPECT_TRUE(fs::exists(out + "/139c0008.clo"));
}

// The console opens centred in the work area with its frame, the box
// centred with its frame over the console's.
TEST_P(WindowManagerRun, ConsoleAndBoxAreCentredWithTheirFrames) {
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  const auto boxes = WindowsNamed("Trevox - Error");
  ASSERT_EQ(boxes.size(), 1u);
  SettledPlace(console);
  SettledPlace(boxes[0]);
  const Outer area = WorkArea(), frame = OuterOf(console), box = OuterOf(boxes[0]);
  // Within 2 pixels: twm puts a frame a border's width off the place asked.
  EXPECT_NEAR(frame.CentreX(), area.CentreX(), 2) << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  EXPECT_NEAR(frame.CentreY(), area.CentreY(), 2) << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  // twm tells no frame, and fluxbox none before the map: the box is
  // centred as far as the frame it then gets (its title bar) lets it be.
  XWindowAttributes boxClient{};
  ASSERT_TRUE(XGetWindowAttributes(display, boxes[0], &boxClient));
  const int slack = manager == "openbox" || manager == "icewm" ? 2 : box.height - boxClient.height;
  EXPECT_NEAR(box.CentreX(), frame.CentreX(), slack) << box.x << "," << box.y << " " << box.width << "x" << box.height;
  EXPECT_NEAR(box.CentreY(), frame.CentreY(), slack) << box.x << "," << box.y << " " << box.width << "x" << box.height;
  ExpectFrameInside(console, area, "console");
}

// A maximise keeps the place and size the user gave the console; shrunk
// and grown again, it comes back to its designed size with the 25th row.
TEST_P(WindowManagerRun, TheConsoleKeepsThePlaceAndSizeTheUserGivesIt) {
  const Window console = StartHeldOpenByItsBox();
  ASSERT_NE(console, 0u);
  const std::string w = std::to_string(console);
  Xdotool({"windowmove", "--sync", w, "101", "100"});
  const auto before = SettledPlace(console);
  XSelectInput(display, console, PropertyChangeMask);
  if (Ewmh()) {
    // What the maximise button of a title bar asks of the window manager.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = console;
    e.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 2;  // asked for by the user
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display, False);
    // The manager maximises (the state changes), the program leaves that
    // state again (it changes once more): then the manager has put the
    // window back.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    int changes = 0;
    WaitUntil(
        [&] {
          XEvent got;
          while (XCheckWindowEvent(display, console, PropertyChangeMask, &got))
            changes += got.xproperty.atom == state ? 1 : 0;
          return changes >= 2;
        },
        5s, 20ms);
    EXPECT_GE(changes, 2) << "maximised and left again";
    SyncWithWindowManager();
    EXPECT_FALSE(HasState(console, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_EQ(SettledPlace(console), before) << "after a maximise";
  }
  Xdotool({"windowsize", w, "320", "208"});
  WaitUntil([&] { return std::get<3>(SettledPlace(console)) == 208; }, 5s, 50ms);
  Xdotool({"windowsize", w, "800", "600"});
  std::tuple<int, int, int, int> grown;
  WaitUntil(
      [&] {
        grown = SettledPlace(console);
        return std::get<2>(grown) == 640 && std::get<3>(grown) == 400;
      },
      5s, 50ms);
  EXPECT_EQ(std::get<2>(grown), 640);
  EXPECT_EQ(std::get<3>(grown), 400) << "25 rows";
}

// A box for a console at the bottom edge opens inside the work area, the
// panel or tool bar of the window manager excluded, frame included.
TEST_P(WindowManagerRun, ABoxForAConsoleAtTheBottomEdgeStaysInTheWorkArea) {
  Configure("WAITFORKEY\r\n");
  RunOptions options;
  options.env = {"DISPLAY=" + server.display};
  options.holdStdin = true;
  running = StartProgram(program, {"@/dev/stdin"}, options);
  const auto consoles = WindowsNamed("Trevox v0.9");
  ASSERT_EQ(consoles.size(), 1u);
  const Window console = consoles[0];
  SettledPlace(console);
  // Most of the console below the screen's edge: a box over its middle
  // would stick out of the screen.
  Xdotool({"windowmove", std::to_string(console), "300", std::to_string(768 - 60)});
  WaitUntil([&] { return OuterOf(console).y > 600; }, 5s, 50ms);
  // icewm keeps a window inside the work area itself.
  const bool atTheEdge = OuterOf(console).y > 600;
  if (manager != "icewm") {
    EXPECT_TRUE(atTheEdge) << "the window manager did not let the console go to the edge";
  }

  const std::string node = "2:5020/9\n";
  ASSERT_EQ(::write(running.inFd, node.data(), node.size()), static_cast<ssize_t>(node.size()));
  ::close(running.inFd);
  running.inFd = -1;
  const auto windows = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window box = windows[1];  // the smaller
  const Outer area = WorkArea();
  ExpectFrameInside(box, area, "box");
  const Outer frame = OuterOf(box);
  if (atTheEdge) {
    // Within 2 pixels: twm puts a frame a border's width off the place asked.
    EXPECT_NEAR(frame.y + frame.height, area.y + area.height, 2) << "kept at the work area's bottom";
  }
  Xdotool({"windowfocus", "--sync", std::to_string(box)});
  Xdotool({"key", "Return"});
  EXPECT_EQ(Finish().status, 0);
}

// A run started beside what the user is doing leaves the keyboard with the
// window the user types in; the box that needs an answer takes it.
TEST_P(WindowManagerRun, ANewConsoleLeavesTheKeyboardWhereTheUserTypesAndItsBoxTakesIt) {
  const Window editor = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 300, 200, 0, 0, 0);
  XStoreName(display, editor, "editor");
  XSizeHints place{};
  place.flags = USPosition;  // else twm waits for a click to place it
  place.x = 10;
  place.y = 10;
  XSetWMNormalHints(display, editor, &place);
  XMapWindow(display, editor);
  XSync(display, False);
  ASSERT_EQ(WindowsNamed("editor").size(), 1u);
  if (Ewmh()) Xdotool({"windowactivate", "--sync", std::to_string(editor)});
  XSetInputFocus(display, editor, RevertToParent, CurrentTime);
  XSync(display, False);
  ASSERT_EQ(FocusBecomes(editor), editor);

  Configure("WAITFORKEY\r\n");
  RunOptions options;
  options.env = {"DISPLAY=" + server.display};
  options.holdStdin = true;
  running = StartProgram(program, {"@/dev/stdin"}, options);
  const auto consoles = WindowsNamed("Trevox v0.9");
  ASSERT_EQ(consoles.size(), 1u);
  SettledPlace(consoles[0]);
  SyncWithWindowManager();
  // twm gives the keyboard to the window under the pointer, whatever a
  // window asks (the console opens there), and fluxbox as it comes to every
  // new window (its focusNewWindows): their own choice.
  if (manager == "openbox" || manager == "icewm") {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, editor) << "the console took the keyboard";
  }
  const std::string node = "2:5020/9\n";
  ASSERT_EQ(::write(running.inFd, node.data(), node.size()), static_cast<ssize_t>(node.size()));
  ::close(running.inFd);
  running.inFd = -1;
  const auto windows = WindowsNamed("Trevox v0.9", 2);
  ASSERT_EQ(windows.size(), 2u);
  const Window box = windows[1];
  EXPECT_EQ(FocusBecomes(box), box);
  Xdotool({"key", "Return"});  // where the keyboard is: the box
  EXPECT_EQ(Finish().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerRun, testing::Values("openbox", "twm", "icewm", "fluxbox"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
