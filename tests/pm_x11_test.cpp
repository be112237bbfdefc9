// The window layer on a real X server: an Xvfb started by the tests, pixels
// read back from the X windows, input sent by a second X connection.
// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include "platform/os/dos.h"
#include "platform/testing/dos_test.h"
#include "tests/pm_fixture.h"
#include "tests/testutil.h"
#include "tests/xvfb_server.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>


namespace {

// Pumps the layer's messages until done() holds (up to five seconds).
bool PumpUntil(HAB hab, const std::function<bool()>& done) {
  // The messages are pumped before each look at done(), on the calling thread: the conditions wait
  // for things that the layer does just when its messages are taken.
  return WaitUntil(
      [&] {
        PumpAll(hab);
        return done();
      },
      std::chrono::seconds(5));
}

// A pixel of an X window as another client sees it.
PmRgb ReadRawX(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  // The -1 values equal no real colour, so a failed read fails a comparison and keeps a waiting
  // loop going.
  if (image == nullptr) return {-1, -1, -1};
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // This takes red, green and blue as 8 bits each from bit 16 down, as on the suite's server. The
  // test of other depths decodes its pixels with the visual's masks instead.
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// The same, after the layer's requests have been handled (the layer's own
// thread only).
PmRgb ReadX(Display* d, Window w, int x, int y) {
  PmTestSyncDisplay();
  return ReadRawX(d, w, x, y);
}

std::string WindowName(Display* d, Window w) {
  char* name = nullptr;
  std::string result;
  // XFetchName gives memory that the caller frees with XFree. A window without a name yields an
  // empty string, which matches none of the titles looked for.
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    result = name;
    XFree(name);
  }
  return result;
}

// What a window manager sends when the user closes window w.
void SendDelete(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With NoEventMask and no propagation the server hands the event to the client that created w,
  // whatever events that client selected. Format 32 means that the data are longs: the protocol's
  // atom first, then the time.
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

// One Xvfb serves the whole suite, while the layer and the second connection, peer, are set up
// anew for each test. The peer plays the part of other X clients: it reads pixels and properties
// and sends input. The layer's calls stay on the test's main thread; helper threads open
// connections of their own.
class PmX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveXvfb()) return;
    server = StartXvfb();
  }
  static void TearDownTestSuite() { StopXvfb(&server); }

  void SetUp() override {
    // gtest runs TearDown after a skip or a failed assertion here too, so TearDown has to cope
    // with a peer that was never opened.
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(StartTestLayer(server.display.c_str(), &hab));
    ASSERT_TRUE(PmHasDisplay());
    peer = XOpenDisplay(server.display.c_str());
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer != nullptr) XCloseDisplay(peer);
    // Null marks the connection as closed. A test that closes peer itself must set it to null as
    // well, or it would be closed twice.
    peer = nullptr;
    PmTestReset();
  }

  // A shown 640 x 384 frame whose paint has reached the X window.
  HWND OpenShown(HWND* client, const char* title = "Trevox test") {
    HWND frame = CreateTestFrame(client, kTestFrameFlags, title);
    EXPECT_NE(frame, nullptr);
    EXPECT_TRUE(WinSetWindowPos(frame, nullptr, 192, 192, 640, 384, SWP_SIZE | SWP_MOVE | SWP_SHOW));
    window = PmTestXWindow(frame);
    EXPECT_NE(window, 0u);
    // The order of the conditions matters: XGetImage on a window that is not viewable is an X
    // error, so the map state is asked first. The pixel read is the bottom right one, (639, 383),
    // which shows that the paint covers the full size.
    EXPECT_TRUE(PumpUntil(hab, [&] {
      XWindowAttributes a;
      return XGetWindowAttributes(peer, window, &a) != 0 && a.map_state == IsViewable &&
             ReadX(peer, window, 639, 383) == kDarkBlue;
    }));
    // The server keeps no pixels of ours: every exposure the mapping caused
    // is repainted (dark blue) before a test draws, or it would paint over it.
    for (int round = 0; round < 20; ++round) {
      recorded.clear();
      PmTestSyncDisplay();
      PumpAll(hab);
      if (CountRecorded(WM_PAINT) == 0) break;
    }
    // Tests count messages from here, so those of creation and mapping are dropped.
    recorded.clear();
    return frame;
  }

  void SendKey(KeySym keysym, unsigned int state, bool release) {
    XKeyEvent e{};
    e.type = release ? KeyRelease : KeyPress;
    e.display = peer;
    e.window = window;
    e.root = DefaultRootWindow(peer);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    // A sent event does not touch the server's own modifier state, so Shift, Ctrl or Alt is
    // carried in the event alone. No separate press of the modifier is needed.
    e.state = state;
    // The keycode comes from the server's keymap; 0 means that the keymap has no such key, which
    // the callers have to rule out.
    e.keycode = XKeysymToKeycode(peer, keysym);
    XSendEvent(peer, window, True, release ? KeyReleaseMask : KeyPressMask, reinterpret_cast<XEvent*>(&e));
    XFlush(peer);
  }

  static inline XServer server;
  HAB hab = 0;
  Display* peer = nullptr;
  // The X window of the last frame that OpenShown made. Helper threads take a copy, so that they
  // don't read the fixture while the main thread works.
  Window window = 0;
};

TEST_F(PmX11, FrameIsATopLevelWindowWithTitleClassIconAndPlace) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client, "Trevox v0.9 \xE9");
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  EXPECT_EQ(WindowName(peer, window), "Trevox v0.9 \xE9") << "WM_NAME is Latin-1";
  {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* name = nullptr;
    // The length is counted in units of 32 bits, so 64 allows 256 bytes of name. The byte 0xE9 of
    // the title has to arrive as the two bytes C3 A9.
    XGetWindowProperty(peer, window, XInternAtom(peer, "_NET_WM_NAME", False), 0, 64, False,
                       XInternAtom(peer, "UTF8_STRING", False), &type, &format, &count, &after, &name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), count), "Trevox v0.9 \xC3\xA9") << "_NET_WM_NAME is UTF-8";
    if (name != nullptr) XFree(name);
  }
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(peer, window, &hint), 0);
  EXPECT_STREQ(hint.res_name, "trevox");
  EXPECT_STREQ(hint.res_class, "Trevox");
  XFree(hint.res_name);
  XFree(hint.res_class);
  // What a desktop reads besides: the icon's name, the machine that goes
  // with _NET_WM_PID, and the command.
  char* iconName = nullptr;
  ASSERT_NE(XGetIconName(peer, window, &iconName), 0);
  EXPECT_STREQ(iconName, "Trevox v0.9 \xE9");
  XFree(iconName);
  XTextProperty machine{};
  ASSERT_NE(XGetWMClientMachine(peer, window, &machine), 0);
  char host[256] = {};
  // The zeroed buffer is passed one byte short, so the name stays terminated even if gethostname
  // cuts it.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value), machine.nitems), host);
  XFree(machine.value);
  char** argv = nullptr;
  int argc = 0;
  ASSERT_NE(XGetCommand(peer, window, &argv, &argc), 0);
  ASSERT_GE(argc, 1);
  // Searched for rather than compared, as argv[0] may carry a path.
  EXPECT_NE(std::string(argv[0]).find("trevox_tests"), std::string::npos) << argv[0];
  XFreeStringList(argv);
  // A size the user drags goes by whole cells.
  XSizeHints sizeHints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(peer, window, &sizeHints, &supplied), 0);
  // The hints make the window manager step the size by cells of 8 by 16 pixels, counted from the
  // base size; hence both flags are looked at.
  EXPECT_NE(sizeHints.flags & PResizeInc, 0);
  EXPECT_EQ(sizeHints.width_inc, 8);
  EXPECT_EQ(sizeHints.height_inc, 16);
  EXPECT_NE(sizeHints.flags & PBaseSize, 0);
  EXPECT_NE(sizeHints.flags & USPosition, 0)
      << "the position given as the user's: no window manager waits for a click to place it";

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The limit of 16384 items leaves room for the whole property: the four pictures with their
  // width and height take 7688.
  ASSERT_EQ(XGetWindowProperty(peer, window, XInternAtom(peer, "_NET_WM_ICON", False), 0, 16384, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  // The icon at 32, 16, 48 and 64 pixels, one after the other.
  ASSERT_EQ(count, 2u + 32 * 32 + 2 + 16 * 16 + 2 + 48 * 48 + 2 + 64 * 64);
  // Xlib returns items of format 32 as longs, which have 64 bits on many systems. Hence the cast
  // to long here, and the mask below that drops whatever stands above the low 32 bits of a pixel.
  const long* icon = reinterpret_cast<const long*>(data);
  std::size_t at = 0;
  for (long size : {32, 16, 48, 64}) {
    EXPECT_EQ(icon[at], size);
    EXPECT_EQ(icon[at + 1], size);
    // The picture is 16 pixels wide at its smallest, and the probe moves in with the size. At 48
    // it is 3, so the pixel read is at + 2 + 3 * 48 + 3, on the fourth row.
    const std::size_t inside = static_cast<std::size_t>(size / 16);  // the picture's pixel (2, 2)
    EXPECT_EQ(static_cast<unsigned long>(icon[at + 2 + inside * static_cast<std::size_t>(size) + inside]) & 0xFFFFFFFFu,
              0xFF000080u)
        << "dark blue ground at " << size;
    // Steps over the two size items and the pixels to the next picture's width.
    at += 2 + static_cast<std::size_t>(size * size);
  }
  XFree(data);
  XWMHints* hints = XGetWMHints(peer, window);
  ASSERT_NE(hints, nullptr);
  EXPECT_NE(hints->flags & IconPixmapHint, 0) << "older window managers read the icon here";
  // The icon is a pixmap on the server, and XGetImage reads it as it does a window.
  EXPECT_EQ(ReadX(peer, hints->icon_pixmap, 1, 1), kDarkBlue);
  XFree(hints);

  // PM y 192 from the bottom of a 768 high screen, 384 high: X y 192.
  Window child;
  int x = 0, y = 0;
  // Asks for the window's origin in root coordinates, which holds even if the window is not a
  // direct child of the root.
  XTranslateCoordinates(peer, window, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 768 - 192 - 384);
  XWindowAttributes a;
  XGetWindowAttributes(peer, window, &a);
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 384);
  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
}

TEST_F(PmX11, TextAndScrollingShowOnTheWindow) {
  HWND client = nullptr;
  OpenShown(&client);
  PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
  PumpAll(hab);
  // PM counts y from the bottom and X from the top, so in a client 384 high PM row y is X row 383
  // - y.
  EXPECT_EQ(ReadX(peer, window, 0, 383 - kBarRowY), kYellow) << "the bar of A";
  EXPECT_EQ(ReadX(peer, window, 7, 383 - kBarRowY), kDarkBlue);
  EXPECT_EQ(PixelAt(client, 6, kBarRowY), kYellow) << "the layer's own readback agrees";

  // One row up: the glyph moves 16 pixels up and the bottom strip repaints.
  paintColor = CLR_RED;
  EXPECT_EQ(WinScrollWindow(client, 0, 16, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN), 2);
  // Paints the invalid strip at once, so the WM_PAINT can be counted before any pumping. Its
  // rectangle ends at 16, the height of the scroll.
  EXPECT_TRUE(WinUpdateWindow(client));
  ASSERT_EQ(CountRecorded(WM_PAINT), 1);
  EXPECT_EQ(LastRecorded(WM_PAINT)->update.yTop, 16);
  PumpAll(hab);
  EXPECT_EQ(ReadX(peer, window, 0, 383 - kBarRowY - 16), kYellow);
  EXPECT_EQ(ReadX(peer, window, 7, 383 - kBarRowY - 16), kDarkBlue);
  EXPECT_EQ(ReadX(peer, window, 0, 383 - kBarRowY), Rgb(0xFF0000)) << "the uncovered strip";
  EXPECT_EQ(ReadX(peer, window, 639, 383), Rgb(0xFF0000));
  // The row above the strip is still dark blue. Had the whole client been repainted, it would be
  // red.
  EXPECT_EQ(ReadX(peer, window, 639, 383 - 16), kDarkBlue);

  // Exposure: what the server lost is painted again through WM_PAINT.
  recorded.clear();
  paintColor = CLR_PALEGRAY;
  // The last argument asks for Expose events: the server clears the 8 by 8 square and reports it
  // as lost. The new paint colour tells this repaint from what was there before.
  XClearArea(peer, window, 100, 100, 8, 8, True);
  XFlush(peer);
  ASSERT_TRUE(PumpUntil(hab, [&] { return CountRecorded(WM_PAINT) > 0; }));
  const RECTL& u = LastRecorded(WM_PAINT)->update;
  EXPECT_LE(u.xLeft, 100);
  EXPECT_GE(u.xRight, 108);
  // X rows 100 to 108 are PM rows 276 to 284. The comparisons allow a larger rectangle, since the
  // layer may repaint more than was lost.
  EXPECT_LE(u.yBottom, 384 - 108) << "PM coordinates, origin lower left";
  EXPECT_GE(u.yTop, 384 - 100);
  EXPECT_EQ(ReadX(peer, window, 104, 104), Rgb(0xCCCCCC));
}

TEST_F(PmX11, ScreenshotOfTextIsSaved) {
  HWND client = nullptr;
  OpenShown(&client);
  const char* lines[] = {" Reading config /home/fido/TREVOX.CFG", " Processing poll for 2:5020/1042.0",
                         " Flowfile /fido/outbound/13a40412.clo created", " PC glyphs: \xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB \x03\x04\x05\x06",
                         " Done."};
  // The top row's cells start at PM y 368, and the baseline lies 4 above that, at 372. Each line
  // goes 16 lower, so after five lines it is 292.
  LONG baseline = 384 - 16 + 4;
  for (const char* line : lines) {
    PutText(client, 0, baseline, line, CLR_YELLOW, CLR_DARKBLUE);
    baseline -= 16;
  }
  // The caret stands in the sixth row, at y 292 - 4 = 288, under the seventh cell. Its colour on
  // the window is the inverse of the ground: 0x000080 becomes 0xFFFF7F.
  WinCreateCursor(client, 6 * 8, baseline - 4, 8, 2, CURSOR_FLASH, nullptr);
  WinShowCursor(client, 1);
  ASSERT_TRUE(PmTestQueryCaret().drawn);
  PumpAll(hab);
  EXPECT_EQ(ReadX(peer, window, 6 * 8, 383 - (baseline - 4)), Rgb(0xFFFF7F)) << "the caret on the window";
  const std::string path = std::string(TREVOX_BUILD_DIR) + "/pm_x11_screenshot.png";
  ASSERT_TRUE(PmTestSaveScreenshot(client, path.c_str()));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
  std::fclose(f);
  // The eight bytes are the PNG signature; the picture itself is left for a person to look at.
  EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1A\n", 8), 0);
}

TEST_F(PmX11, CaretKeepsFlashingWhileWaitingForMessages) {
  HWND client = nullptr;
  OpenShown(&client);
  ASSERT_TRUE(WinCreateCursor(client, 0, 0, 8, 2, CURSOR_FLASH, nullptr));
  ASSERT_TRUE(WinShowCursor(client, 1));
  PumpAll(hab);
  // Someone watches the bar on the server; once it has been seen on and off
  // (or after a bounded while) the system asks the program to quit.
  std::atomic<bool> seenOn{false}, seenOff{false};
  const std::string display = server.display;
  const Window w = window;
  // The watcher has a connection of its own and reads with ReadRawX. ReadX would sync the layer,
  // which belongs to the main thread, and that one is asleep in WinWaitMsg.
  std::thread watcher([&, display, w] {
    Display* d = XOpenDisplay(display.c_str());
    if (d != nullptr) {
      WaitUntil(
          [&] {
            PmRgb p = ReadRawX(d, w, 0, 383);
            if (p == Rgb(0xFFFF7F)) seenOn = true;
            if (p == kDarkBlue) seenOff = true;
            return seenOn && seenOff;
          },
          std::chrono::seconds(5));
      XCloseDisplay(d);
    }
    // Sent even if the bar was not seen both ways. Without it nothing would end the wait below,
    // and the test would hang instead of failing.
    kill(getpid(), SIGTERM);
  });
  EXPECT_TRUE(WinWaitMsg(hab, 0, 0));
  // Joined before the results are read, and before the locals that the thread refers to go away.
  watcher.join();
  EXPECT_TRUE(seenOn);
  EXPECT_TRUE(seenOff) << "the bar went off while the program slept in WinWaitMsg";
  QMSG m;
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_QUIT);
  EXPECT_TRUE(WinDestroyCursor(client));
  // The caret stood at PM (0, 0), so a bar that was left on would show in the last X row.
  EXPECT_EQ(ReadX(peer, window, 0, 383), kDarkBlue) << "no trace of the bar";
}

TEST_F(PmX11, KeysAndFocusFromTheServerBecomeMessages) {
  HWND client = nullptr;
  OpenShown(&client);
  // No window manager runs here, so nobody else gives the window the focus.
  XSetInputFocus(peer, window, RevertToParent, CurrentTime);
  XFlush(peer);
  ASSERT_TRUE(PumpUntil(hab, [] { return CountRecorded(WM_SETFOCUS) > 0; }));
  EXPECT_EQ(SHORT1FROMMP(LastRecorded(WM_SETFOCUS)->mp2), 1);

  struct Case {
    KeySym keysym;
    unsigned int state;
    bool release;
    USHORT flags, character, virtualKey;
  };
  // The character is the plain letter even with Ctrl or Alt held: Ctrl+C arrives as 'c' with
  // KC_CTRL, not as a control code. Cursor keys have a virtual key and no character, while Return
  // and Backspace have both.
  const Case cases[] = {
      {XK_a, 0, false, KC_CHAR, 'a', 0},
      {XK_a, ShiftMask, false, KC_CHAR | KC_SHIFT, 'A', 0},
      {XK_c, ControlMask, false, KC_CHAR | KC_CTRL, 'c', 0},
      {XK_x, Mod1Mask, false, KC_CHAR | KC_ALT, 'x', 0},
      {XK_a, 0, true, KC_CHAR | KC_KEYUP, 'a', 0},
      {XK_Left, 0, false, KC_VIRTUALKEY, 0, VK_LEFT},
      {XK_End, ControlMask, false, KC_VIRTUALKEY | KC_CTRL, 0, VK_END},
      {XK_Page_Down, 0, false, KC_VIRTUALKEY, 0, VK_PAGEDOWN},
      {XK_Home, 0, false, KC_VIRTUALKEY, 0, VK_HOME},
      {XK_Pause, 0, false, KC_VIRTUALKEY, 0, VK_BREAK},
      {XK_Return, 0, false, KC_CHAR | KC_VIRTUALKEY, 13, VK_NEWLINE},
      {XK_BackSpace, 0, false, KC_CHAR | KC_VIRTUALKEY, 8, VK_BACKSPACE},
  };
  for (const Case& c : cases) {
    if (XKeysymToKeycode(peer, c.keysym) == 0) {
      // Reported at once and passed over: an event with keycode 0 could not bring the expected
      // message, and the wait would run to its limit.
      ADD_FAILURE() << "the server's keymap lacks keysym " << c.keysym;
      continue;
    }
    // Emptied for each key, so that the wait can't end on the WM_CHAR of the key before.
    recorded.clear();
    SendKey(c.keysym, c.state, c.release);
    ASSERT_TRUE(PumpUntil(hab, [] { return CountRecorded(WM_CHAR) > 0; })) << "keysym " << c.keysym;
    const RecordedMessage* m = LastRecorded(WM_CHAR);
    EXPECT_EQ(m->hwnd, client);
    // KC_SCANCODE is masked out, so the comparison holds whether or not the layer supplies a scan
    // code. The flags are the low half of mp1; mp2 holds the character in its low half and the
    // virtual key in its high half.
    EXPECT_EQ(SHORT1FROMMP(m->mp1) & ~KC_SCANCODE, c.flags) << "keysym " << c.keysym;
    EXPECT_EQ(SHORT1FROMMP(m->mp2), c.character) << "keysym " << c.keysym;
    EXPECT_EQ(SHORT2FROMMP(m->mp2), c.virtualKey) << "keysym " << c.keysym;
  }
  recorded.clear();
  // Takes the focus away from the window. The same message comes as for gaining it, with 0 instead
  // of 1 in mp2.
  XSetInputFocus(peer, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(peer);
  ASSERT_TRUE(PumpUntil(hab, [] { return CountRecorded(WM_SETFOCUS) > 0; }));
  EXPECT_EQ(SHORT1FROMMP(LastRecorded(WM_SETFOCUS)->mp2), 0);
}

TEST_F(PmX11, WindowManagerCloseFollowsTheSystemMenu) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  HWND menu = WinWindowFromID(frame, FID_SYSMENU);
  const Atom motif = XInternAtom(peer, "_MOTIF_WM_HINTS", False);
  // The window manager is told that Close is unavailable (and later that it is).
  auto closeFunctions = [&]() -> long {
    Atom type = None;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer, window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data);
    // The hints are five items, of which the second is the functions. A missing property gives a
    // count of 0 and so -1, which the end of this test takes to mean that no restriction is left.
    long functions = count == 5 ? reinterpret_cast<long*>(data)[1] : -1;
    if (data != nullptr) XFree(data);
    return functions;
  };
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  // In the Motif hints bit 0 turns the meaning round: all functions but those named. So 1 | 32
  // offers everything except close.
  EXPECT_TRUE(PumpUntil(hab, [&] { return closeFunctions() == (1 | 32); }));

  // A refused close rings the bell once, so that the click is not lost on
  // the user; the bells are counted through the server's XKB events.
  int xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
  // The call returns the number on which the extension's events arrive. It is chosen by the
  // server, so bells() compares with it rather than with a constant.
  ASSERT_TRUE(XkbQueryExtension(peer, &opcode, &xkbEvent, &xkbError, &major, &minor));
  XkbSelectEvents(peer, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(peer, False);
  auto bells = [&] {
    int n = 0;
    // The round trip makes sure that bells rung so far are in the queue before it is emptied. Each
    // call consumes the events, so it returns just the bells since the last call.
    XSync(peer, False);
    while (XPending(peer) > 0) {
      XEvent e;
      XNextEvent(peer, &e);
      n += e.type == xkbEvent && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify ? 1 : 0;
    }
    return n;
  };
  SendDelete(peer, window);
  int rung = 0;
  // The count is added up over the polls, because a bell seen in one round is gone in the next.
  // The sum with a further bells() below shows that there was exactly one.
  EXPECT_TRUE(PumpUntil(hab, [&] { return (rung += bells()) > 0; }));
  // Gives a WM_CLOSE that was posted by mistake the chance to arrive before its absence is
  // checked.
  PumpAll(hab);
  EXPECT_EQ(CountRecorded(WM_CLOSE), 0);
  EXPECT_EQ(rung + bells(), 1);

  // The first value is the mask and the second the new state, so this clears the disabled
  // attribute.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1), MPFROM2SHORT(MIA_DISABLED, 0));
  SendDelete(peer, window);
  ASSERT_TRUE(PumpUntil(hab, [] { return CountRecorded(WM_CLOSE) > 0; }));
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(LastRecorded(WM_CLOSE)->hwnd, client);
  EXPECT_TRUE(PumpUntil(hab, [&] { return closeFunctions() == -1; }));
}


TEST_F(PmX11, SizeBeyondTheFrameLimitIsHintedAndTakenBack) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  frameLimit = {648, 392};
  // The frame's own procedure is replaced by one that limits the size, and the one it had is kept.
  previousFrameProc = WinSubclassWindow(frame, LimitingFrameProc);
  // The limit reaches the window's size hints once messages are taken.
  XSizeHints hints{};
  EXPECT_TRUE(PumpUntil(hab, [&] {
    long supplied = 0;
    return XGetWMNormalHints(peer, window, &hints, &supplied) != 0 && (hints.flags & PMaxSize) != 0 &&
           hints.max_width == 648 && hints.max_height == 392;
  })) << "max " << hints.max_width << "x" << hints.max_height;

  // No window manager runs: the server lets any size through, and the layer
  // takes it back to the limit.
  XResizeWindow(peer, window, 900, 700);
  XFlush(peer);
  // Both are needed: the message says that the layer took the change in, and the attributes that
  // the server's window went back to 648 by 392.
  ASSERT_TRUE(PumpUntil(hab, [&] {
    XWindowAttributes a;
    XGetWindowAttributes(peer, window, &a);
    return CountRecorded(WM_SIZE) > 0 && a.width == 648 && a.height == 392;
  }));
  const RecordedMessage* size = LastRecorded(WM_SIZE);
  // The last WM_SIZE has to carry the limited size in mp2, width low and height high, and not the
  // 900 by 700 that was asked for.
  EXPECT_EQ(SHORT1FROMMP(size->mp2), 648);
  EXPECT_EQ(SHORT2FROMMP(size->mp2), 392);
  recorded.clear();
  XResizeWindow(peer, window, 400, 300);
  XFlush(peer);
  ASSERT_TRUE(PumpUntil(hab, [] { return CountRecorded(WM_SIZE) > 0; }));
  EXPECT_EQ(SHORT1FROMMP(LastRecorded(WM_SIZE)->mp2), 400) << "smaller is not limited";
  EXPECT_EQ(SHORT2FROMMP(LastRecorded(WM_SIZE)->mp2), 300);
  // The bottom right pixel of the new size. The wait is needed because the repaint may come some
  // rounds after WM_SIZE.
  ASSERT_TRUE(PumpUntil(hab, [&] { return ReadX(peer, window, 399, 299) == kDarkBlue; })) << "repainted";
}

// Waits (bounded) for a viewable top-level window of that title; 0 if none.
Window FindShownWindow(Display* d, const char* title) {
  Window found = 0;
  WaitUntil(
      [&] {
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        // Looks at the root's direct children. That suffices because no window manager runs, which
        // might put windows inside frames of its own.
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned int k = 0; k < n; ++k) {
          XWindowAttributes a;
          // The box can exist and have its title before it is mapped. Waiting until it is viewable
          // lets callers read its pixels right away.
          if (WindowName(d, children[k]) == title && XGetWindowAttributes(d, children[k], &a) != 0 &&
              a.map_state == IsViewable)
            found = children[k];
        }
        if (children != nullptr) XFree(children);
        return found != 0;
      },
      std::chrono::seconds(5));
  return found;
}

void PressKey(Display* d, Window w, KeySym keysym) {
  XKeyEvent e{};
  // Fields not set stay zero: no modifiers, no subwindow and, as the time, CurrentTime. The
  // connection is a parameter so that helper threads can use their own.
  e.type = KeyPress;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.same_screen = True;
  e.keycode = XKeysymToKeycode(d, keysym);
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

TEST_F(PmX11, MessageBoxIsModalOverItsOwnerAndKeepsItPainted) {
  HWND client = nullptr;
  OpenShown(&client);
  // A copy for the helper thread, which names the window while the main thread is inside
  // WinMessageBox.
  const Window owner = window;
  paintColor = CLR_RED;
  std::atomic<bool> sawBox{false}, transient{false}, above{false}, focused{false}, ownerRepainted{false},
      grouped{false}, onlyMoveAndClose{false};
  const std::string display = server.display;
  // A user at the other end: finds the box, makes the owner repaint, waits
  // until the repaint shows, then presses Return on the box.
  std::thread user([&, display] {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    Window box = FindShownWindow(d, "Trevox notice");
    if (box != 0) {
      sawBox = true;
      Window forWindow = 0;
      transient = XGetTransientForHint(d, box, &forWindow) != 0 && forWindow == owner;
      if (XWMHints* hints = XGetWMHints(d, box); hints != nullptr) {
        // The group leader has to be the owner's own X window, so that a desktop keeps the box and
        // its owner together.
        grouped = (hints->flags & WindowGroupHint) != 0 && hints->window_group == owner &&
                  (hints->flags & IconPixmapHint) != 0;
        XFree(hints);
      }
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, box, XInternAtom(d, "_NET_WM_STATE", False), 0, 4, False, XA_ATOM, &type, &format,
                         &count, &after, &data);
      const Atom* states = reinterpret_cast<Atom*>(data);
      // The count is compared first, so the array is not read when the property is missing. The
      // two states are expected in this order.
      above = count == 2 && states[0] == XInternAtom(d, "_NET_WM_STATE_MODAL", False) &&
              states[1] == XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
      if (data != nullptr) XFree(data);
      data = nullptr;
      const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
      XGetWindowProperty(d, box, motif, 0, 5, False, motif, &type, &format, &count, &after, &data);
      if (data != nullptr && count == 5) {
        const long* hints = reinterpret_cast<long*>(data);
        // Functions named (bit 0), and they are move (4) and close (32) alone.
        onlyMoveAndClose = (hints[0] & 1) != 0 && hints[1] == (4 | 32);
      }
      if (data != nullptr) XFree(data);
      // Polled, because the focus may arrive some time after the box has become viewable.
      focused = WaitUntil(
          [&] {
            Window focus = 0;
            int revert;
            XGetInputFocus(d, &focus, &revert);
            return focus == box;
          },
          std::chrono::seconds(5));
      // Makes the server clear a corner of the owner and report it as exposed. paintColor was set
      // to red after the owner had been painted dark blue, so red at (2, 2) can come just from a
      // WM_PAINT handled while the box is up.
      XClearArea(d, owner, 0, 0, 16, 16, True);
      XFlush(d);
      ownerRepainted = WaitUntil([&] { return ReadRawX(d, owner, 2, 2) == Rgb(0xFF0000); }, std::chrono::seconds(5));
      // Return comes last: it ends the box, and with it the message loop that the repaint has to
      // prove.
      PressKey(d, box, XK_Return);
    }
    XCloseDisplay(d);
  });
  ULONG result = WinMessageBox(HWND_DESKTOP, client, "The configuration file is missing.\rSee the manual.",
                               "Trevox notice", 0xFFFF, MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_MOVEABLE);
  user.join();
  EXPECT_EQ(result, MBID_OK);
  EXPECT_TRUE(sawBox);
  EXPECT_TRUE(transient) << "transient for the owner's frame";
  EXPECT_TRUE(grouped) << "in the owner's window group, with its icon";
  EXPECT_TRUE(above) << "system modal boxes are modal and stay above";
  EXPECT_TRUE(onlyMoveAndClose) << "a box offers no minimise, maximise or size";
  EXPECT_TRUE(focused) << "system modal boxes take the keyboard focus";
  EXPECT_TRUE(ownerRepainted) << "the owner got WM_PAINT while the box was up";
  EXPECT_EQ(PmTestLastMessageBox().title, "Trevox notice");
}

TEST_F(PmX11, MessageBoxIsCentredOnItsOwnerAsTheUserLeftIt) {
  HWND client = nullptr;
  OpenShown(&client);
  // The user made the window smaller and moved it: the box goes over it as
  // it is now.
  XMoveResizeWindow(peer, window, 100, 50, 400, 200);
  XSync(peer, False);
  ASSERT_TRUE(PumpUntil(hab, [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(peer, window, &a) != 0 && a.width == 400 && a.height == 200;
  }));
  // The wait above looked at the server's size. This lets the layer take in the events that tell
  // it the same.
  PumpAll(hab);
  std::atomic<int> boxCentreX{-1}, boxCentreY{-1};
  const std::string display = server.display;
  std::thread user([&, display] {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    Window box = FindShownWindow(d, "Trevox centred");
    if (box != 0) {
      XWindowAttributes a;
      XGetWindowAttributes(d, box, &a);
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(d, box, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      // The values start at -1, so a box that was not found fails the comparison below.
      boxCentreX = x + a.width / 2;
      boxCentreY = y + a.height / 2;
      PressKey(d, box, XK_Return);
    }
    XCloseDisplay(d);
  });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Done.", "Trevox centred", 0, MB_ICONASTERISK), MBID_OK);
  user.join();
  // The owner's centre is (300, 150). One pixel either way is allowed, since an odd size has no
  // exact middle.
  EXPECT_NEAR(boxCentreX, 100 + 400 / 2, 1);
  EXPECT_NEAR(boxCentreY, 50 + 200 / 2, 1);
}

TEST_F(PmX11, MessageBoxIsDismissedByKeysClickAndClose) {
  HWND client = nullptr;
  OpenShown(&client);
  enum class Way { space, escape, click, windowClose };
  // Each way gets a box and a user thread of its own, with fresh results. Joining the thread
  // before the next round keeps two users from acting on the same title.
  for (Way way : {Way::space, Way::escape, Way::click, Way::windowClose}) {
    std::atomic<bool> sawBox{false}, defaultMarked{false}, pressedLook{false};
    const std::string display = server.display;
    std::thread user([&, display, way] {
      Display* d = XOpenDisplay(display.c_str());
      if (d == nullptr) return;
      Window box = FindShownWindow(d, "Trevox done");
      if (box != 0) {
        sawBox = true;
        if (way == Way::space) PressKey(d, box, XK_space);
        if (way == Way::escape) PressKey(d, box, XK_Escape);
        if (way == Way::click) {
          // The OK button sits centred near the bottom of the box.
          XWindowAttributes a;
          XGetWindowAttributes(d, box, &a);
          // The button is marked as the default, and looks pressed while held.
          const int faceX = a.width / 2 - 40 + 4, faceY = a.height - 16 - 28 + 4;
          // (Read through this thread's own connection: the program's is the
          // test's main thread's.)
          defaultMarked = WaitUntil(
              [&] {
                // The button is taken to be 80 by 28 pixels, with its bottom 16 above that of the
                // box. In a box 100 high its top is at 56; the default mark is probed 2 pixels
                // outside, at 54, and the face 4 inside, at 60, clear of the border and the label.
                return ReadRawX(d, box, a.width / 2 - 40 - 2, a.height - 16 - 28 - 2) == Rgb(0x000000) &&
                       ReadRawX(d, box, faceX, faceY) == Rgb(0xE0E0E0);
              },
              std::chrono::seconds(2));
          for (int type : {ButtonPress, ButtonRelease}) {
            // The release waits until the held look was seen. Sent straight after the press, it
            // could end the box before the pressed face was on the server.
            if (type == ButtonRelease) {
              pressedLook =
                  WaitUntil([&] { return ReadRawX(d, box, faceX, faceY) == Rgb(0xC8C8C8); }, std::chrono::seconds(2));
            }
            XButtonEvent e{};
            e.type = type;
            e.display = d;
            e.window = box;
            e.root = DefaultRootWindow(d);
            e.same_screen = True;
            e.button = Button1;
            e.x = a.width / 2;
            // The middle of the button: 16 for the margin and half of its 28 pixels up from the
            // bottom.
            e.y = a.height - 16 - 14;
            // The mask has to fit the event's type, as the server passes the event to clients that
            // selected that kind.
            XSendEvent(d, box, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       reinterpret_cast<XEvent*>(&e));
            XFlush(d);
          }
        }
        if (way == Way::windowClose) SendDelete(d, box);
      }
      XCloseDisplay(d);
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "All polls placed.", "Trevox done", 0, MB_ICONASTERISK), MBID_OK);
    user.join();
    EXPECT_TRUE(sawBox) << "way " << static_cast<int>(way);
    // The marks are looked at in the click case alone; in the others both flags stay false.
    if (way == Way::click) {
      EXPECT_TRUE(defaultMarked) << "OK is marked as the default";
      EXPECT_TRUE(pressedLook) << "OK looks pressed while the button is held";
    }
  }
}

TEST_F(PmX11, WithoutAConsoleFontTheBuiltInPcFontDrawsOnTheWindow) {
  // Named before the first window is opened and drawn into, so that no other font is in use by
  // then. The path leads to no file, which leaves the built-in font.
  PmTestUseFontFile("/nonexistent/font.psf.gz");
  HWND client = nullptr;
  OpenShown(&client);
  PutPcGlyphs(client);
  EXPECT_EQ(PmTestFontSource(), "builtin");
  // Compares the bitmap rows as drawn with the expected ones, so a font with the right source but
  // the wrong glyph order would fail too.
  for (int i = 0; i < static_cast<int>(std::size(kPcGlyphs)); ++i)
    EXPECT_EQ(DrawnGlyphRows(client, i), std::vector<std::uint8_t>(std::begin(kPcGlyphs[i].rows), std::end(kPcGlyphs[i].rows)))
        << "glyph 0x" << std::hex << int{kPcGlyphs[i].code};
}

TEST_F(PmX11, BeepSoundsTheBellAtPitchAndRestoresTheServerSettings) {
  XKeyboardState before;
  XGetKeyboardControl(peer, &before);
  // Lets the bell really ring, since a silent one would not touch the server's settings and the
  // comparison would prove nothing.
  SetBellSilent(false);
  int count = QueryBeeps().count;
  EXPECT_EQ(DosBeep(440, 20), NO_ERROR);
  EXPECT_EQ(QueryBeeps().count, count + 1);
  XKeyboardState after;
  XGetKeyboardControl(peer, &after);
  // Pitch and duration belong to the server, not to one client. Left changed by a beep, they would
  // alter the bell of other programs.
  EXPECT_EQ(after.bell_pitch, before.bell_pitch);
  EXPECT_EQ(after.bell_duration, before.bell_duration);
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  EXPECT_EQ(PmTestAlarmCount(), 1);
}

TEST_F(PmX11, KilledWindowBecomesQuit) {
  struct Case {
    const char* how;
    bool killClient;  // xkill: the server drops the connection; else the window is destroyed
  };
  // The order matters. Destroying the window keeps the connection, so the second case can still
  // open a frame; killing the client drops it, and PmHasDisplay() is false from then on.
  for (Case c : {Case{"window destroyed by another client", false}, Case{"client killed", true}}) {
    HWND client = nullptr;
    HWND frame = OpenShown(&client);
    if (c.killClient)
      XKillClient(peer, window);
    else
      XDestroyWindow(peer, window);
    // Makes sure that the server has carried the request out before the wait below begins.
    XSync(peer, False);
    EXPECT_TRUE(WinWaitMsg(hab, 0, 0)) << c.how;
    QMSG m;
    bool quit = false;
    while (WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE)) {
      // The queue is emptied to its end, as WM_QUIT need not come first. The other messages are
      // dispatched as a program's loop would do.
      quit = quit || m.msg == WM_QUIT;
      if (m.msg != WM_QUIT) WinDispatchMsg(hab, &m);
    }
    EXPECT_TRUE(quit) << c.how;
    EXPECT_EQ(PmHasDisplay(), !c.killClient) << c.how;
    // The program goes on: drawing into the window is harmless.
    PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
    PumpAll(hab);
    EXPECT_TRUE(WinDestroyWindow(frame));
  }
}

TEST_F(PmX11, LostServerBecomesQuitAndTheProcessGoesOn) {
  // A server of its own, since the suite's has to live on for the other tests.
  XServer doomed = StartXvfb();
  ASSERT_FALSE(doomed.display.empty());
  XCloseDisplay(peer);
  peer = nullptr;
  // The layer is connected to the suite's server by SetUp. It is shut down and started by hand
  // against the doomed one, with the queue before the class and the frame.
  PmTestReset();
  setenv("DISPLAY", doomed.display.c_str(), 1);
  HAB h = WinInitialize(0);
  ASSERT_NE(WinCreateMsgQueue(h, 0), 0u);
  WinRegisterClass(h, "TestWindow", RecordingProc, CS_SIZEREDRAW, 0);
  ASSERT_TRUE(PmHasDisplay());
  HWND client = nullptr;
  HWND frame = CreateTestFrame(&client);
  WinSetWindowPos(frame, nullptr, 0, 0, 320, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  PumpAll(h);

  // By default Xlib ends the process when a connection breaks. Reaching the lines after this is
  // therefore part of what is checked.
  StopXvfb(&doomed);
  EXPECT_TRUE(WinWaitMsg(h, 0, 0)) << "the wait wakes up";
  QMSG m;
  bool quit = false;
  while (WinPeekMsg(h, &m, nullptr, 0, 0, PM_REMOVE)) {
    quit = quit || m.msg == WM_QUIT;
    if (m.msg != WM_QUIT) WinDispatchMsg(h, &m);
  }
  EXPECT_TRUE(quit);
  EXPECT_FALSE(PmHasDisplay());
  // The layer goes on headless: drawing and messages still work, and with
  // nobody left to look, no pixels are kept.
  PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
  PmRgb p;
  EXPECT_FALSE(PmTestReadPixel(client, 0, kBarRowY, &p));
  // The loop above emptied the queue, so the posted timer message has to be the next one taken.
  WinPostMsg(client, WM_TIMER, 0, 0);
  EXPECT_TRUE(WinPeekMsg(h, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_TIMER));
  // With no display nobody could dismiss a box, so the call has to return by itself instead of
  // waiting.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "gone", "x", 0, 0), MBID_OK);
}

// Visuals with fewer or more than 8 bits a channel: yellow text on dark blue,
// filled and scrolled, reads back as the nearest colour the visual has, both
// through the layer and from the server's pixel values as another client
// decodes them with the visual's masks.
TEST(PmX11Depth, VisualsOfOtherChannelSizesShowTheRightColours) {
  // This test stands outside the fixture because each depth needs its own server, so it repeats
  // the check for Xvfb and cleans up at the end of each round.
  if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  for (int depth : {16, 30}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    XServer server = StartXvfb(depth);
    ASSERT_FALSE(server.display.empty());
    HAB hab = 0;
    ASSERT_TRUE(StartTestLayer(server.display.c_str(), &hab));
    Display* peer = XOpenDisplay(server.display.c_str());
    ASSERT_NE(peer, nullptr);
    const Visual* visual = DefaultVisual(peer, DefaultScreen(peer));
    ASSERT_EQ(DefaultDepth(peer, DefaultScreen(peer)), depth);

    HWND client = nullptr;
    HWND frame = CreateTestFrame(&client);
    ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 0, 0, 320, 192, SWP_SIZE | SWP_MOVE | SWP_SHOW));
    const Window window = PmTestXWindow(frame);
    ASSERT_TRUE(PumpUntil(hab, [&] {
      XWindowAttributes a;
      return XGetWindowAttributes(peer, window, &a) != 0 && a.map_state == IsViewable;
    }));
    PumpAll(hab);
    PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
    // Up one row through the deferred copy, then the bar of the A again at
    // the bottom, so both the moved and the new pixels are looked at.
    paintWithBeginPaint = false;
    // Without invalidation and with WM_PAINT left alone, what the window shows comes from the
    // scroll and the two texts alone.
    WinScrollWindow(client, 0, 16, nullptr, nullptr, 0, nullptr, 0);
    PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
    PmTestSyncDisplay();

    // One channel of a raw pixel, scaled to 0..255.
    auto channel = [](unsigned long pixel, unsigned long mask) {
      // For a mask of 0xF800 the shift is 11 and the top value 31, so a full channel gives 31 *
      // 255 / 31 = 255.
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      const double top = static_cast<double>(mask >> shift);
      return static_cast<double>((pixel & mask) >> shift) * 255.0 / top;
    };
    struct Probe {
      LONG x, y;
      PmRgb expected;
    };
    // The first pair of probes is the A drawn last, the second pair the A that the scroll moved up
    // by 16, and the last one is ground that no text touched.
    const Probe probes[] = {{0, kBarRowY, kYellow},       {7, kBarRowY, kDarkBlue},
                            {0, kBarRowY + 16, kYellow},  {7, kBarRowY + 16, kDarkBlue},
                            {300, 100, kDarkBlue}};
    for (const Probe& probe : probes) {
      SCOPED_TRACE("pixel " + std::to_string(probe.x) + "," + std::to_string(probe.y));
      // The client is 192 high here, so PM row y is X row 191 - y.
      XImage* image = XGetImage(peer, window, probe.x, 191 - probe.y, 1, 1, AllPlanes, ZPixmap);
      ASSERT_NE(image, nullptr);
      const unsigned long raw = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      const int want[3] = {probe.expected.r, probe.expected.g, probe.expected.b};
      const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
      PmRgb layer{};
      ASSERT_TRUE(PmTestReadPixel(client, probe.x, probe.y, &layer));
      const int seen[3] = {layer.r, layer.g, layer.b};
      for (int c = 0; c < 3; ++c) {
        int shift = 0;
        while (((masks[c] >> shift) & 1) == 0) ++shift;
        // Half a step of the channel: the nearest value the visual has.
        const double halfStep = 255.0 / static_cast<double>(masks[c] >> shift) / 2.0 + 0.5;
        // Five bits give 255 / 31 / 2 + 0.5, about 4.6. The blue value 128 becomes 16 of 31, or
        // 131.6, which is within that. Ten bits allow about 0.6; the added 0.5 covers the rounding
        // to whole numbers.
        EXPECT_NEAR(channel(raw, masks[c]), want[c], halfStep) << "channel " << c << " on the server";
        EXPECT_NEAR(seen[c], want[c], halfStep) << "channel " << c << " read back by the layer";
      }
    }
    XCloseDisplay(peer);
    // The layer lets go of its connection before the server stops. The other way round it would
    // see a lost server.
    PmTestReset();
    StopXvfb(&server);
  }
}

}  // namespace

TEST_F(PmX11, DraggedCellsAreOfferedAsUtf8AndLatin1) {
  HWND client = nullptr;
  OpenShown(&client);
  // Box drawing, a blank, e acute (0x82), "t", Theta (0xE9) in the bottom row,
  // then scrolled up a row: the text is offered from where it went. The
  // client leaves repaints alone, so that only drawing and scrolling decide
  // what the cells hold.
  paintWithBeginPaint = false;
  PutText(client, 0, 4, "\xC9\xCD\xBB \x82t\xE9", CLR_YELLOW, CLR_DARKBLUE);
  WinScrollWindow(client, 0, 16, nullptr, nullptr, 0, nullptr, 0);
  PmTestSyncDisplay();
  auto button = [&](int type, int x, unsigned int state) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = peer;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(peer);
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    e.xbutton.state = state;
    e.xbutton.x = x;
    // The scrolled row covers X rows 352 to 368, and 360 is its middle.
    e.xbutton.y = 360;
    e.xbutton.time = CurrentTime;
    long mask = type == ButtonPress ? ButtonPressMask : type == ButtonRelease ? ButtonReleaseMask : Button1MotionMask;
    if (type == MotionNotify) {
      // The two event types share their leading fields in the union, so window, position and time
      // set above hold for the motion as well.
      e.xmotion.type = MotionNotify;
      e.xmotion.state = Button1Mask;
    }
    XSendEvent(peer, window, True, mask, &e);
    XFlush(peer);
  };
  button(ButtonPress, 1, 0);
  // x 49 lies in cell 6 (49 / 8), so the drag from cell 0 takes in all seven characters.
  button(MotionNotify, 6 * 8 + 1, Button1Mask);
  button(ButtonRelease, 6 * 8 + 1, Button1Mask);
  // Waits until the layer has handled the drag: a request made before the window owns the
  // selection would go to nobody.
  ASSERT_TRUE(PumpUntil(hab, [&] { return XGetSelectionOwner(peer, XA_PRIMARY) == window; }));
  // Asked for by another client, in either encoding.
  Window requestor = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(peer, "TREVOX_TEST_SELECTION", False);
  const struct {
    Atom target;
    std::string text;
  } cases[] = {
      {XInternAtom(peer, "UTF8_STRING", False), "\u2554\u2550\u2557 \u00e9t\u0398"},
      {XA_STRING, "??? \xE9t?"},
  };
  for (const auto& c : cases) {
    XConvertSelection(peer, XA_PRIMARY, c.target, property, requestor, CurrentTime);
    XFlush(peer);
    XEvent reply{};
    // The layer answers on this same thread, so waiting for the reply without pumping would never
    // end well.
    ASSERT_TRUE(PumpUntil(hab, [&] { return XCheckTypedWindowEvent(peer, requestor, SelectionNotify, &reply) != 0; }));
    // A refused request comes back with None as its property, so this tells a real answer from a
    // refusal.
    ASSERT_EQ(reply.xselection.property, property);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    // The True deletes the property once it is read, so the next encoding can't be taken for this
    // one.
    XGetWindowProperty(peer, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    EXPECT_EQ(type, c.target);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), c.text);
    if (data != nullptr) XFree(data);
  }
  XDestroyWindow(peer, requestor);
}
