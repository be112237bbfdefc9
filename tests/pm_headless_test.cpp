// The window layer on its headless backend: message order, the queue, update
// regions and scrolling, drawing, the caret, focus and keys, closing, quitting.
#include <png.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pm/pm_internal.h"
#include "tests/pm_fixture.h"
#include "tests/testutil.h"

namespace {

// Whether thread tid of this process is blocked in poll(2) or ppoll(2), as
// its current system call in /proc says ("running" while it runs).
bool SleepsInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  // The first field of the file is the number of the system call. The word "running" does not
  // parse as a number, and a file that could not be opened gives nothing to read, so both end
  // here.
  if (!(in >> number)) return false;
#ifdef SYS_poll
  // Some architectures, arm64 among them, have no separate poll call, hence the condition around
  // this line. There poll(2) is made through ppoll, which the last line covers.
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Gives each test a freshly started headless layer. The tests act through pm.h, let waiting
// messages run with PumpAll, and then look at what RecordingProc stored in recorded and at the
// pixels of the client.
class PmHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestLayer(nullptr, &hab));
    ASSERT_FALSE(PmHasDisplay());
  }
  void TearDown() override {
    PmTestReset();
    // Takes back what StartTestLayer forced for a null display, so that a later test such as
    // NoUsableDisplayMeansHeadless gets its answer from DISPLAY.
    PmTestForceHeadless(false);
  }
  // A shown 640 x 384 frame, painted once.
  HWND OpenShown(HWND* client) {
    HWND frame = CreateTestFrame(client);
    EXPECT_NE(frame, nullptr);
    EXPECT_TRUE(WinSetWindowPos(frame, nullptr, 192, 192, 640, 384, SWP_SIZE | SWP_MOVE | SWP_SHOW));
    // Pumping lets RecordingProc paint the whole client in paintColor, dark blue after SetUp,
    // which the pixel checks use as their known background. The records are cleared only
    // afterwards, so the counts of a test start at zero.
    PumpAll(hab);
    recorded.clear();
    return frame;
  }
  HAB hab = 0;
};

TEST_F(PmHeadless, CreationSendsCreateInsideCreationAndSizeInsidePlacing) {
  HWND client = nullptr;
  HWND frame = CreateTestFrame(&client);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(client, nullptr);
  // WM_CREATE came inside the call, to the client, which already had its frame.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].msg, WM_CREATE);
  EXPECT_EQ(recorded[0].hwnd, client);
  EXPECT_EQ(recorded[0].parentAtCreate, frame);
  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
  // Hidden: no paint comes although nothing was drawn.
  QMSG m;
  EXPECT_FALSE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));

  ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 183, 170, 658, 428, SWP_SIZE | SWP_MOVE | SWP_SHOW));
  const RecordedMessage* size = LastRecorded(WM_SIZE);
  ASSERT_NE(size, nullptr);
  // The second parameter of WM_SIZE packs two 16-bit values: the new width in the low half, the
  // new height in the high half.
  EXPECT_EQ(SHORT1FROMMP(size->mp2), 658);
  EXPECT_EQ(SHORT2FROMMP(size->mp2), 428);
  EXPECT_EQ(CountRecorded(WM_PAINT), 0) << "paint only when messages are next taken";

  SWP pos{};
  ASSERT_TRUE(WinQueryWindowPos(frame, &pos));
  EXPECT_EQ(pos.x, 183);
  EXPECT_EQ(pos.y, 170);
  ASSERT_TRUE(WinQueryWindowPos(client, &pos));
  EXPECT_EQ(pos.cx, 658) << "frames have no borders of their own";
  EXPECT_EQ(pos.cy, 428);

  // Nobody posted this message: the layer makes a WM_PAINT when messages are taken while a shown
  // window has an invalid part. Dispatching it runs WinBeginPaint in RecordingProc, which
  // validates the window, so the last peek finds nothing.
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_PAINT);
  EXPECT_EQ(m.hwnd, client);
  WinDispatchMsg(hab, &m);
  const RecordedMessage* paint = LastRecorded(WM_PAINT);
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->update.xLeft, 0);
  EXPECT_EQ(paint->update.yBottom, 0);
  EXPECT_EQ(paint->update.xRight, 658);
  EXPECT_EQ(paint->update.yTop, 428);
  EXPECT_FALSE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE)) << "the paint validated the window";
}

TEST_F(PmHeadless, FrameControlsAndSystemValues) {
  HWND client = nullptr;
  HWND frame = CreateTestFrame(&client, kTestFrameFlags | FCF_VERTSCROLL | FCF_HORZSCROLL);
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(WinWindowFromID(frame, FID_SYSMENU), nullptr);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinWindowFromID(frame, FID_VERTSCROLL), nullptr) << "frames have no scroll bars";
  EXPECT_EQ(WinWindowFromID(frame, FID_HORZSCROLL), nullptr);
  EXPECT_EQ(WinWindowFromID(client, FID_SYSMENU), nullptr) << "a client has no frame controls";

  HWND bareClient = nullptr;
  // Created with the title bar flag alone: the system menu exists only in frames whose flags ask
  // for it.
  HWND bare = CreateTestFrame(&bareClient, FCF_TITLEBAR);
  EXPECT_EQ(WinWindowFromID(bare, FID_SYSMENU), nullptr);

  struct Value {
    LONG index, expected;
  };
  // The screen size is that of the headless backend. Borders and title bar are 0, which fits the
  // client having the same size as its frame.
  for (Value v : {Value{SV_CXSCREEN, 1024}, Value{SV_CYSCREEN, 768}, Value{SV_CXSIZEBORDER, 0},
                  Value{SV_CYSIZEBORDER, 0}, Value{SV_CYTITLEBAR, 0}, Value{SV_CYVSLIDER, 0},
                  Value{SV_CXVSCROLL, 0}, Value{SV_ANIMATION, 0}})
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, v.index), v.expected) << "system value " << v.index;

  EXPECT_NE(CreateTestFrame(&client, kTestFrameFlags, nullptr), nullptr) << "a null title is empty";
  ULONG flags = kTestFrameFlags;
  // Starts as something other than null, so the null found after the failed creation must have
  // been written by the call.
  HWND none = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "NoSuchClass", "x", 0, 0, 0, &none), nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST_F(PmHeadless, PostPeekSendAndFilters) {
  HWND client = nullptr;
  OpenShown(&client);
  EXPECT_TRUE(WinPostMsg(client, WM_TIMER, 1, 0));
  EXPECT_TRUE(WinPostMsg(client, WM_CHAR, 2, 0));
  EXPECT_TRUE(WinPostMsg(nullptr, WM_QUIT, 0, 0));
  EXPECT_FALSE(WinPostMsg(reinterpret_cast<HWND>(0x10), WM_TIMER, 0, 0)) << "no such window";

  QMSG m;
  // The filter passes over the WM_TIMER in front, and PM_NOREMOVE leaves the WM_CHAR queued; it is
  // taken out further down, after the timer.
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE));
  EXPECT_EQ(m.mp1, 2);
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  // A filter from 0 to 0 lets every message through, so this takes the oldest one left. The quit
  // is already gone, picked out from behind the other two.
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_TIMER) << "posting order is kept";
  EXPECT_EQ(CountRecorded(WM_TIMER), 0) << "peeking does not dispatch";
  WinDispatchMsg(hab, &m);
  EXPECT_EQ(CountRecorded(WM_TIMER), 1);
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_CHAR);
  EXPECT_FALSE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));

  // Sending calls at once and returns the procedure's result; a null or
  // unknown handle does nothing.
  EXPECT_EQ(WinSendMsg(client, WM_CHAR, 0, 0), 1);
  // The result of 1 above is what RecordingProc returns for WM_CHAR. The count is 1 and not 2,
  // because the WM_CHAR taken from the queue was never dispatched.
  EXPECT_EQ(CountRecorded(WM_CHAR), 1);
  EXPECT_EQ(WinSendMsg(nullptr, SBM_SETSCROLLBAR, 0, 0), 0);
  EXPECT_EQ(WinSendMsg(nullptr, MM_SETITEMATTR, 0, 0), 0);
  // The two records are the dispatched WM_TIMER and the sent WM_CHAR; sending to a null window
  // added none.
  EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(PmHeadless, WaitReturnsForPostedMessagesAndInvalidWindows) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  WinPostMsg(client, WM_TIMER, 0, 0);
  EXPECT_TRUE(WinWaitMsg(hab, 0, 0));
  QMSG m;
  EXPECT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_NOREMOVE)) << "waiting does not remove";
  // Empties the queue, so that only the invalid rectangle can end the next wait. With neither,
  // WinWaitMsg would sleep on.
  PumpAll(hab);
  RECTL r{0, 0, 8, 16};
  WinInvalidateRect(frame, &r, 0);
  EXPECT_TRUE(WinWaitMsg(hab, 0, 0)) << "a window to paint is a message";
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_PAINT);
}

TEST_F(PmHeadless, WaitSleepsUntilTheSystemAsksToQuit) {
  struct Case {
    int signal;
  };
  // Has to be taken here, in the thread that will wait: inside the sender, gettid would name the
  // sender itself.
  const pid_t waiter = gettid();
  for (Case c : {Case{SIGTERM}, Case{SIGHUP}}) {
    // The signal comes from another thread, and only once this thread sleeps
    // in the wait's poll: a wait that returned first finds nothing sent.
    std::atomic<bool> sent{false};
    // The signal number is copied into the thread, while sent is shared by reference and so must
    // outlive it; the join at the end of each round sees to that.
    std::thread sender([&sent, waiter, sig = c.signal] {
      if (WaitUntil([waiter] { return SleepsInPoll(waiter); }, std::chrono::seconds(10))) {
        // Set before the signal goes out, since the wait may return the moment it arrives and the
        // check after it must already find true.
        sent = true;
        kill(getpid(), sig);
      }
    });
    // The checks up to the join are EXPECT and not ASSERT. A fatal one would leave the function
    // while the thread is still joinable, and destroying such a std::thread ends the whole
    // process.
    EXPECT_TRUE(WinWaitMsg(hab, 0, 0));
    EXPECT_TRUE(sent) << "the wait returned before the quit request, signal " << c.signal;
    // Looks into the layer's own queue instead of peeking, so that a quit which only a later
    // WinPeekMsg would bring in does not count as the work of the wait.
    EXPECT_TRUE(std::any_of(layer.queue.begin(), layer.queue.end(), [](const QMSG& q) { return q.msg == WM_QUIT; }))
        << "the wait returned without the quit queued, signal " << c.signal;
    sender.join();
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE)) << "signal " << c.signal;
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_EQ(m.hwnd, nullptr);
  }
  // raise returns only after the handler has run in this thread. Without a handler, the default
  // action of SIGTERM would end the test program here.
  raise(SIGTERM);  // in the same thread: the process goes on
  QMSG m;
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_QUIT);
}

TEST_F(PmHeadless, InterruptIsCtrlCForTheFocusWindow) {
  HWND client = nullptr;
  OpenShown(&client);
  HWND other = nullptr;
  HWND otherFrame = CreateTestFrame(&other);
  WinSetWindowPos(otherFrame, nullptr, 0, 0, 80, 32, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  // The focus goes to the second window, so a Ctrl+C sent to the first one created would be
  // noticed.
  PmTestInjectFocus(other, true);
  PumpAll(hab);
  recorded.clear();
  raise(SIGINT);
  QMSG m;
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_CHAR);
  EXPECT_EQ(m.hwnd, other);
  // The mask drops flags that do not matter here, such as the scan code's. KC_KEYUP is in the mask
  // but not in the expected value, so the message must be a key press.
  EXPECT_EQ(SHORT1FROMMP(m.mp1) & (KC_CTRL | KC_CHAR | KC_KEYUP), KC_CTRL | KC_CHAR);
  EXPECT_EQ(SHORT1FROMMP(m.mp2), 'c');
}

TEST_F(PmHeadless, TextCellsHaveGlyphInTextColourOnOpaqueBackground) {
  // rfind with position 0 can match only at the start, so this asks whether the name begins with
  // "psf:". The test stops without such a font, because the pixels below are those of its glyphs.
  ASSERT_EQ(PmTestFontSource().rfind("psf:", 0), 0u) << "the console font (console-data) is needed";
  HWND client = nullptr;
  OpenShown(&client);
  HPS ps = WinGetPS(client);
  FATTRS attrs{};
  attrs.lMaxBaselineExt = 16;
  attrs.lAveCharWidth = 8;
  EXPECT_GT(GpiCreateLogFont(ps, nullptr, 1, &attrs), 0);
  EXPECT_TRUE(GpiSetCharSet(ps, 1));
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof fm, &fm));
  EXPECT_EQ(fm.lAveCharWidth, 8);
  EXPECT_EQ(fm.lMaxAscender + fm.lMaxDescender, 16);
  // With 4 rows below the baseline, text drawn at y = 4 has the bottom of its cell at y = 0. The
  // tests that use PutText at scale one count on this.
  EXPECT_EQ(fm.lMaxDescender, 4);
  WinReleasePS(ps);

  // White client first, so that the cell's background shows it was painted.
  paintColor = CLR_WHITE;
  WinInvalidateRect(client, nullptr, 0);
  PumpAll(hab);
  // Three cells of 8 pixels: A from x = 0, the blank from 8, the block from 16. That is why x = 12
  // and x = 20 are read below, and why x = 24 must still be white.
  PutText(client, 0, 4, "A \xDB", CLR_YELLOW, CLR_DARKBLUE);
  for (LONG x = 0; x < 7; ++x) EXPECT_EQ(PixelAt(client, x, kBarRowY), kYellow) << "bar of A at " << x;
  EXPECT_EQ(PixelAt(client, 7, kBarRowY), kDarkBlue);
  EXPECT_EQ(PixelAt(client, 3, 15), kDarkBlue) << "blank top row of the cell";
  EXPECT_EQ(PixelAt(client, 3, 0), kDarkBlue) << "blank bottom row of the cell";
  EXPECT_EQ(PixelAt(client, 12, kBarRowY), kDarkBlue) << "the blank is all background";
  EXPECT_EQ(PixelAt(client, 20, kBarRowY), kYellow) << "0xDB is the PC full block";
  EXPECT_EQ(PixelAt(client, 3, 16), Rgb(0xFFFFFF)) << "nothing above the cells";
  EXPECT_EQ(PixelAt(client, 24, kBarRowY), Rgb(0xFFFFFF)) << "nothing after the text";

  // Without overpaint the background stays; text clipped at the client's edge.
  HPS ps2 = WinGetPS(client);
  GpiSetBackMix(ps2, 1);
  GpiSetColor(ps2, CLR_RED);
  POINTL at{40, 4};
  GpiCharStringAt(ps2, &at, 1, "A");
  // The client is 640 wide, so only 4 of the 8 columns of the first A fit and the second A would
  // start at 644, wholly outside. The bar of the first must still show at 636.
  POINTL edge{636, 4};
  GpiCharStringAt(ps2, &edge, 2, "AA");
  WinReleasePS(ps2);
  EXPECT_EQ(PixelAt(client, 40, kBarRowY), Rgb(0xFF0000));
  EXPECT_EQ(PixelAt(client, 47, kBarRowY), Rgb(0xFFFFFF));
  EXPECT_EQ(PixelAt(client, 636, kBarRowY), Rgb(0xFF0000));
}

TEST_F(PmHeadless, FillUsesTheDefaultColourTable) {
  HWND client = nullptr;
  OpenShown(&client);
  struct Case {
    LONG color;
    std::uint32_t rgb;
  };
  const Case cases[] = {{CLR_YELLOW, 0xFFFF00}, {CLR_DARKBLUE, 0x000080}, {CLR_PALEGRAY, 0xCCCCCC},
                        {CLR_WHITE, 0xFFFFFF},  {CLR_BLACK, 0x000000},    {CLR_BACKGROUND, 0xFFFFFF},
                        {CLR_BLUE, 0x0000FF},   {CLR_BROWN, 0x808000},    {CLR_DARKCYAN, 0x008080},
                        {CLR_NEUTRAL, 0x000000}};
  HPS ps = WinGetPS(client);
  LONG x = 0;
  // All strips are filled before any is read, side by side and 5 pixels wide. A fill that ran over
  // its right or left edge would spoil the corner pixels of a neighbour.
  for (const Case& c : cases) {
    RECTL r{x, 10, x + 5, 20};
    EXPECT_TRUE(WinFillRect(ps, &r, c.color));
    x += 5;
  }
  // Reaches past the right and top edges: of x = 630 to 700 and y = 380 to 500, only the part up
  // to 640 and 384 may be drawn. The pixel at 639,383 is the last one inside.
  RECTL outside{630, 380, 700, 500};  // clipped to the client
  EXPECT_TRUE(WinFillRect(ps, &outside, CLR_RED));
  WinReleasePS(ps);
  x = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(PixelAt(client, x, 10), Rgb(c.rgb)) << "colour " << c.color;
    EXPECT_EQ(PixelAt(client, x + 4, 19), Rgb(c.rgb)) << "colour " << c.color;
    EXPECT_EQ(PixelAt(client, x + 4, 20), kDarkBlue) << "yTop is exclusive";
    x += 5;
  }
  EXPECT_EQ(PixelAt(client, 639, 383), Rgb(0xFF0000));
  EXPECT_EQ(PixelAt(client, 629, 383), kDarkBlue);
}

TEST_F(PmHeadless, InvalidRegionsAreUnitedAndValidatedByPainting) {
  HWND client = nullptr;
  OpenShown(&client);
  RECTL a{8, 16, 16, 32}, b{100, 200, 108, 216};
  WinInvalidateRect(client, &a, 0);
  WinInvalidateRect(client, &b, 0);
  RECTL inv{};
  ASSERT_TRUE(PmTestQueryInvalidRect(client, &inv));
  // The two rectangles do not touch, and one that encloses both is reported: the smaller left and
  // bottom, 8 and 16, with the larger right and top, 108 and 216.
  EXPECT_EQ(inv.xLeft, 8);
  EXPECT_EQ(inv.yBottom, 16);
  EXPECT_EQ(inv.xRight, 108);
  EXPECT_EQ(inv.yTop, 216);
  EXPECT_TRUE(WinUpdateWindow(client));
  EXPECT_FALSE(PmTestQueryInvalidRect(client, nullptr));
  ASSERT_EQ(CountRecorded(WM_PAINT), 1) << "sent within WinUpdateWindow";
  EXPECT_EQ(LastRecorded(WM_PAINT)->update.xRight, 108);
  EXPECT_TRUE(WinUpdateWindow(client));
  EXPECT_EQ(CountRecorded(WM_PAINT), 1) << "nothing to paint, no paint";

  // A paint handler that never begins painting does not get WM_PAINT forever.
  paintWithBeginPaint = false;
  WinInvalidateRect(client, &a, 0);
  // If the window stayed invalid, each peek would make a new WM_PAINT and PumpAll would never
  // return. One dispatched message shows that the layer validates it even though WinBeginPaint was
  // not called.
  EXPECT_EQ(PumpAll(hab), 1);
}

TEST_F(PmHeadless, ScrollMovesPixelsAndInvalidatesTheUncoveredStrip) {
  HWND client = nullptr;
  OpenShown(&client);
  struct Case {
    LONG dx, dy;
    RECTL strip;       // expected invalid strip
    LONG markX, markY; // where the marker cell (drawn at 320, 192) lands
  };
  // PM counts y upwards, so a positive dy moves the picture up and uncovers a strip at the bottom.
  // For dy = 16 that is y = 0 to 16, and the marker lands at 192 + 16 = 208. For dy = -32 the
  // strip is at the top, from 384 - 32 = 352, and the marker lands at 160.
  const Case cases[] = {
      {0, 16, {0, 0, 640, 16}, 320, 208},     // up one row
      {0, -32, {0, 352, 640, 384}, 320, 160}, // down two rows
      {-8, 0, {632, 0, 640, 384}, 312, 192},  // left one column
      {16, 0, {0, 0, 16, 384}, 336, 192},     // right two columns
  };
  for (const Case& c : cases) {
    // Repaints the whole client for each case, which wipes the marker and the red strip of the
    // case before.
    paintColor = CLR_DARKBLUE;
    WinInvalidateRect(client, nullptr, 0);
    PumpAll(hab);
    HPS ps = WinGetPS(client);
    RECTL mark{320, 192, 328, 208};
    WinFillRect(ps, &mark, CLR_YELLOW);
    WinReleasePS(ps);
    recorded.clear();
    RECTL update{};
    // The result is 2 when one rectangle was uncovered; the scroll with a clip rectangle further
    // down uncovers nothing and gives 1.
    EXPECT_EQ(WinScrollWindow(client, c.dx, c.dy, nullptr, nullptr, 0, &update, SW_INVALIDATERGN), 2);
    EXPECT_EQ(update.xLeft, c.strip.xLeft);
    EXPECT_EQ(update.yBottom, c.strip.yBottom);
    EXPECT_EQ(update.xRight, c.strip.xRight);
    EXPECT_EQ(update.yTop, c.strip.yTop);
    // The marker is one cell, 8 by 16. Two opposite corners must be yellow and the pixels just
    // left of it and just above it dark, so it moved whole and left no smear there.
    EXPECT_EQ(PixelAt(client, c.markX, c.markY), kYellow) << c.dx << "," << c.dy;
    EXPECT_EQ(PixelAt(client, c.markX + 7, c.markY + 15), kYellow);
    EXPECT_EQ(PixelAt(client, c.markX - 1, c.markY), kDarkBlue);
    EXPECT_EQ(PixelAt(client, c.markX, c.markY + 16), kDarkBlue);
    RECTL inv{};
    ASSERT_TRUE(PmTestQueryInvalidRect(client, &inv));
    EXPECT_EQ(inv.xLeft, c.strip.xLeft);
    EXPECT_EQ(inv.yTop, c.strip.yTop);
    // The strip, and only the strip, is repainted by WinUpdateWindow.
    paintColor = CLR_RED;
    // The paint colour was changed just before, so red pixels can only come from this paint. The
    // point 100,100 lies outside the strips of all four cases and has to keep its old colour.
    WinUpdateWindow(client);
    ASSERT_EQ(CountRecorded(WM_PAINT), 1);
    EXPECT_EQ(PixelAt(client, c.strip.xLeft, c.strip.yBottom), Rgb(0xFF0000));
    EXPECT_EQ(PixelAt(client, c.strip.xRight - 1, c.strip.yTop - 1), Rgb(0xFF0000));
    EXPECT_EQ(PixelAt(client, 100, 100), kDarkBlue) << "the moved part is not repainted";
  }
  // Without SW_INVALIDATERGN nothing becomes invalid.
  RECTL update{};
  // The update rectangle is filled in even without the flag; only the invalidation is left out.
  WinScrollWindow(client, 0, 16, nullptr, nullptr, 0, &update, 0);
  EXPECT_FALSE(PmTestQueryInvalidRect(client, nullptr));
  EXPECT_EQ(update.yTop, 16);

  // A scroll rectangle moves only its own pixels; a clip rectangle lets
  // pixels from outside it move in, so nothing is uncovered.
  paintColor = CLR_DARKBLUE;
  WinInvalidateRect(client, nullptr, 0);
  PumpAll(hab);
  HPS ps = WinGetPS(client);
  // Yellow is the lowest cell inside the upper half, which starts at y = 192, and red is the cell
  // right below that border. Which of them moves tells whether a rectangle limits the source or
  // the target.
  RECTL marks[] = {{0, 192, 8, 208}, {0, 176, 8, 192}};
  WinFillRect(ps, &marks[0], CLR_YELLOW);
  WinFillRect(ps, &marks[1], CLR_RED);
  WinReleasePS(ps);
  RECTL topHalf{0, 192, 640, 384};
  EXPECT_EQ(WinScrollWindow(client, 0, 16, &topHalf, nullptr, 0, &update, SW_INVALIDATERGN), 2);
  // Only the upper half scrolled, so yellow went from 192 to 208 and uncovered 192 to 208. Red,
  // outside the rectangle, stays where it was.
  EXPECT_EQ(update.yBottom, 192);
  EXPECT_EQ(update.yTop, 208);
  EXPECT_EQ(PixelAt(client, 0, 208), kYellow);
  EXPECT_EQ(PixelAt(client, 0, 191), Rgb(0xFF0000)) << "below the scroll rectangle nothing moved";
  // Paints the uncovered strip dark blue and validates it, so that the next scroll starts with
  // nothing invalid.
  WinUpdateWindow(client);
  // Here the whole client is the source and the upper half the target: red comes in from 176 to
  // 192 and yellow goes on from 208 to 224. Red also stays at 191, since pixels below the clip are
  // not written.
  EXPECT_EQ(WinScrollWindow(client, 0, 16, nullptr, &topHalf, 0, &update, SW_INVALIDATERGN), 1);
  EXPECT_FALSE(PmTestQueryInvalidRect(client, nullptr));
  EXPECT_EQ(PixelAt(client, 0, 192), Rgb(0xFF0000)) << "moved in from below the clip";
  EXPECT_EQ(PixelAt(client, 0, 224), kYellow);
  EXPECT_EQ(PixelAt(client, 0, 191), Rgb(0xFF0000)) << "outside the clip nothing changes";

  // A move past the whole client leaves nothing in place: all of it is invalid.
  PumpAll(hab);
  // The client is 384 high, so a move by 400 pushes out every row, and the strip is cut to the
  // client instead of reaching up to 400.
  WinScrollWindow(client, 0, 400, nullptr, nullptr, 0, &update, SW_INVALIDATERGN);
  EXPECT_EQ(update.yBottom, 0);
  EXPECT_EQ(update.yTop, 384);
  EXPECT_EQ(update.xRight, 640);
}

TEST_F(PmHeadless, FlashingCaretIsInvertedAndRemovedCleanly) {
  HWND client = nullptr;
  OpenShown(&client);
  ASSERT_TRUE(WinCreateCursor(client, 16, 32, 8, 2, CURSOR_FLASH, nullptr));
  PmTestCaret c = PmTestQueryCaret();
  EXPECT_EQ(c.window, client);
  EXPECT_FALSE(c.shown) << "created hidden";
  EXPECT_EQ(PixelAt(client, 16, 32), kDarkBlue);

  ASSERT_TRUE(WinShowCursor(client, 1));
  c = PmTestQueryCaret();
  EXPECT_TRUE(c.flashing);
  EXPECT_TRUE(c.drawn);
  EXPECT_EQ(c.x, 16);
  EXPECT_EQ(c.cx, 8);
  EXPECT_EQ(c.cy, 2);
  // Each bit of the dark blue 0x000080 is flipped: 0xFFFFFF - 0x000080 = 0xFFFF7F. Inverting a
  // second time gives the old pixels back, so the caret needs no saved copy of them.
  const PmRgb inverted = Rgb(0xFFFF7F);
  EXPECT_EQ(PixelAt(client, 16, 32), inverted);
  EXPECT_EQ(PixelAt(client, 23, 33), inverted);
  EXPECT_EQ(PixelAt(client, 24, 33), kDarkBlue) << "one cell wide";
  EXPECT_EQ(PixelAt(client, 16, 34), kDarkBlue) << "two pixels high";

  PmTestFlashCaret();
  EXPECT_FALSE(PmTestQueryCaret().drawn);
  EXPECT_EQ(PixelAt(client, 16, 32), kDarkBlue);
  PmTestFlashCaret();
  EXPECT_TRUE(PmTestQueryCaret().drawn);

  // Drawing takes the caret off, and it comes back over the new pixels.
  HPS ps = WinGetPS(client);
  // The caret has to be off while a presentation space is in use. Were it still drawn, the fill
  // would cover it and the next inversion would put a caret there instead of removing one.
  EXPECT_FALSE(PmTestQueryCaret().drawn);
  RECTL r{16, 32, 24, 48};
  WinFillRect(ps, &r, CLR_YELLOW);
  WinReleasePS(ps);
  EXPECT_TRUE(PmTestQueryCaret().drawn);
  EXPECT_EQ(PixelAt(client, 16, 32), Rgb(0x0000FF)) << "yellow inverted";

  ASSERT_TRUE(WinDestroyCursor(client));
  EXPECT_EQ(PmTestQueryCaret().window, nullptr);
  // The pixels under the caret are those of the fill and not the dark blue from before it.
  EXPECT_EQ(PixelAt(client, 16, 32), kYellow);
  EXPECT_EQ(PixelAt(client, 16, 31), kDarkBlue);
  EXPECT_FALSE(WinDestroyCursor(client)) << "no cursor left";
  EXPECT_FALSE(WinShowCursor(client, 1));
}

TEST_F(PmHeadless, FocusChangesAreSentToBothClients) {
  HWND a = nullptr, b = nullptr;
  OpenShown(&a);
  HWND frameB = CreateTestFrame(&b);
  WinSetWindowPos(frameB, nullptr, 0, 0, 64, 64, SWP_SIZE | SWP_SHOW);
  recorded.clear();
  // Nobody had the focus before, so one message is enough; the change from a to b below needs two,
  // and the loser hears of it first.
  ASSERT_TRUE(PmTestInjectFocus(a, true));
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].hwnd, a);
  EXPECT_EQ(SHORT1FROMMP(recorded[0].mp2), 1);
  ASSERT_TRUE(PmTestInjectFocus(b, true));
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1].hwnd, a);
  EXPECT_EQ(SHORT1FROMMP(recorded[1].mp2), 0) << "a lost it";
  EXPECT_EQ(recorded[2].hwnd, b);
  EXPECT_EQ(SHORT1FROMMP(recorded[2].mp2), 1);
  ASSERT_TRUE(PmTestInjectFocus(b, false));
  EXPECT_EQ(SHORT1FROMMP(recorded.back().mp2), 0);
  // A null window stands for the one with the focus. After b gave it up there is none, and the
  // injection reports failure.
  EXPECT_FALSE(PmTestInjectKey(nullptr, PmTestKey::none, 'x', 0, false)) << "nobody has the focus";
}

TEST_F(PmHeadless, KeysBecomeCharMessages) {
  HWND client = nullptr;
  OpenShown(&client);
  PmTestInjectFocus(client, true);
  // ch is unsigned, so a character such as 0xE9 does not turn negative on its way into the
  // message.
  struct Case {
    PmTestKey key;
    unsigned char ch;
    USHORT modifiers;
    bool release;
    USHORT flags;  // expected, without the scan code flag
    USHORT character, virtualKey;
  };
  // Plain characters carry only KC_CHAR and movement keys only KC_VIRTUALKEY, but space, Enter,
  // Esc, Backspace and Tab carry both. The two Enter keys share character 13 and differ only in
  // the virtual key, VK_NEWLINE or VK_ENTER for the keypad.
  const Case cases[] = {
      {PmTestKey::none, 'a', 0, false, KC_CHAR, 'a', 0},
      {PmTestKey::none, 'A', KC_SHIFT, false, KC_CHAR | KC_SHIFT, 'A', 0},
      {PmTestKey::none, 'c', KC_CTRL, false, KC_CHAR | KC_CTRL, 'c', 0},
      {PmTestKey::none, 'x', KC_ALT, false, KC_CHAR | KC_ALT, 'x', 0},
      {PmTestKey::none, 0xE9, 0, false, KC_CHAR, 0xE9, 0},
      {PmTestKey::none, 'a', 0, true, KC_CHAR | KC_KEYUP, 'a', 0},
      {PmTestKey::none, ' ', 0, false, KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE},
      {PmTestKey::left, 0, 0, false, KC_VIRTUALKEY, 0, VK_LEFT},
      {PmTestKey::right, 0, KC_CTRL, false, KC_VIRTUALKEY | KC_CTRL, 0, VK_RIGHT},
      {PmTestKey::up, 0, KC_SHIFT, false, KC_VIRTUALKEY | KC_SHIFT, 0, VK_UP},
      {PmTestKey::down, 0, 0, true, KC_VIRTUALKEY | KC_KEYUP, 0, VK_DOWN},
      {PmTestKey::home, 0, KC_CTRL, false, KC_VIRTUALKEY | KC_CTRL, 0, VK_HOME},
      {PmTestKey::end, 0, 0, false, KC_VIRTUALKEY, 0, VK_END},
      {PmTestKey::pageUp, 0, 0, false, KC_VIRTUALKEY, 0, VK_PAGEUP},
      {PmTestKey::pageDown, 0, KC_CTRL, false, KC_VIRTUALKEY | KC_CTRL, 0, VK_PAGEDOWN},
      {PmTestKey::pause, 0, 0, false, KC_VIRTUALKEY, 0, VK_BREAK},
      {PmTestKey::breakKey, 0, KC_CTRL, false, KC_VIRTUALKEY | KC_CTRL, 0, VK_BREAK},
      {PmTestKey::enter, 0, 0, false, KC_CHAR | KC_VIRTUALKEY, 13, VK_NEWLINE},
      {PmTestKey::keypadEnter, 0, 0, false, KC_CHAR | KC_VIRTUALKEY, 13, VK_ENTER},
      {PmTestKey::escape, 0, 0, false, KC_CHAR | KC_VIRTUALKEY, 27, VK_ESC},
      {PmTestKey::backspace, 0, 0, false, KC_CHAR | KC_VIRTUALKEY, 8, VK_BACKSPACE},
      {PmTestKey::tab, 0, 0, false, KC_CHAR | KC_VIRTUALKEY, 9, VK_TAB},
      {PmTestKey::del, 0, 0, false, KC_VIRTUALKEY, 0, VK_DELETE},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PmTestInjectKey(nullptr, c.key, c.ch, c.modifiers, c.release));
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, WM_CHAR);
    EXPECT_EQ(m.hwnd, client);
    const std::string what = "key " + std::to_string(static_cast<unsigned>(c.key)) + " char " + std::to_string(c.ch);
    // The scan code flag is masked out because the table leaves it open. The second parameter
    // holds the character in its low half and the virtual key in its high half.
    EXPECT_EQ(SHORT1FROMMP(m.mp1) & ~KC_SCANCODE, c.flags) << what;
    EXPECT_EQ(SHORT1FROMMP(m.mp2), c.character) << what;
    EXPECT_EQ(SHORT2FROMMP(m.mp2), c.virtualKey) << what;
  }
}

TEST_F(PmHeadless, CloseIsHonouredOnlyWhileTheSystemMenuAllowsIt) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  HWND menu = WinWindowFromID(frame, FID_SYSMENU);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(PmTestIsCloseEnabled(frame));
  // The second parameter is a mask and a value: the mask picks the attribute to change, the value
  // gives its new state. MIA_DISABLED twice disables Close, MIA_DISABLED with 0 enables it again.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  EXPECT_FALSE(PmTestIsCloseEnabled(frame));
  EXPECT_FALSE(PmTestInjectClose(frame));
  EXPECT_EQ(PumpAll(hab), 0);
  EXPECT_EQ(CountRecorded(WM_CLOSE), 0);
  // Another item, or another attribute, leaves Close as it is.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(0x8001, 1), MPFROM2SHORT(MIA_DISABLED, 0));
  // This call and the one above would both enable Close if the layer ignored the mask or the item
  // number.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1), MPFROM2SHORT(0x2000, 0));
  EXPECT_FALSE(PmTestIsCloseEnabled(frame));

  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1), MPFROM2SHORT(MIA_DISABLED, 0));
  EXPECT_TRUE(PmTestIsCloseEnabled(frame));
  // The close is injected through the client this time, so either window of the pair is accepted.
  EXPECT_TRUE(PmTestInjectClose(client));
  QMSG m;
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_CLOSE);
  EXPECT_EQ(m.hwnd, client);
  // The default handling of WM_CLOSE posts WM_QUIT.
  WinDefWindowProc(client, WM_CLOSE, 0, 0);
  // RecordingProc answers WM_CLOSE itself and does not pass it on, so this quit comes from the
  // direct call of WinDefWindowProc above.
  ASSERT_TRUE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, WM_QUIT);
}

// A frame subclass that keeps the frame at most 300 x 200, as the console's does.

TEST_F(PmHeadless, FrameSubclassLimitsEverySizeChange) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  frameLimit = {300, 200};
  // LimitingFrameProc starts by calling previousFrameProc, so the result has to be stored before
  // the frame gets its next message.
  previousFrameProc = WinSubclassWindow(frame, LimitingFrameProc);
  ASSERT_NE(previousFrameProc, nullptr);
  TRACKINFO track{};
  WinSendMsg(frame, WM_QUERYTRACKINFO, 0, reinterpret_cast<MPARAM>(&track));
  EXPECT_EQ(track.ptlMaxTrackSize.x, 300);

  struct Case {
    LONG cx, cy, expectCx, expectCy;
    bool byWindowSystem;
  };
  // 400 x 100 is cut in width only, to 300 x 100; 250 x 150 is below both limits and stays. The
  // last two come from the window system's side and must meet the same limits. Each case ends in
  // another size than the one before, or no WM_SIZE would come.
  for (Case c : {Case{400, 100, 300, 100, false}, Case{250, 150, 250, 150, false}, Case{1000, 1000, 300, 200, true},
                 Case{120, 80, 120, 80, true}}) {
    recorded.clear();
    if (c.byWindowSystem)
      ASSERT_TRUE(PmTestInjectResize(frame, c.cx, c.cy));
    else
      ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 0, 0, c.cx, c.cy, SWP_SIZE));
    SWP pos{};
    WinQueryWindowPos(client, &pos);
    EXPECT_EQ(pos.cx, c.expectCx) << c.cx << "x" << c.cy;
    EXPECT_EQ(pos.cy, c.expectCy);
    const RecordedMessage* size = LastRecorded(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(SHORT1FROMMP(size->mp2), c.expectCx);
    EXPECT_EQ(SHORT2FROMMP(size->mp2), c.expectCy);
    RECTL inv{};
    // The test class is registered with CS_SIZEREDRAW, which makes the whole client invalid after
    // a size change and not just the part that was added.
    ASSERT_TRUE(PmTestQueryInvalidRect(client, &inv)) << "a resized client is repainted whole";
    EXPECT_EQ(inv.xRight, c.expectCx);
    EXPECT_EQ(inv.yTop, c.expectCy);
  }
  recorded.clear();
  // 120 x 80 is the size the last case of the loop left behind.
  WinSetWindowPos(frame, nullptr, 0, 0, 120, 80, SWP_SIZE);
  EXPECT_EQ(CountRecorded(WM_SIZE), 0) << "no size change, no WM_SIZE";
}

TEST_F(PmHeadless, MessageBoxAndAlarmAreRecorded) {
  HWND client = nullptr;
  OpenShown(&client);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Line one\rLine two", "Trevox", 0xFFFF,
                          MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_MOVEABLE),
            MBID_OK);
  const PmTestMessageBox& box = PmTestLastMessageBox();
  EXPECT_EQ(box.count, 1);
  EXPECT_EQ(box.title, "Trevox");
  EXPECT_EQ(box.text, "Line one\rLine two");
  EXPECT_EQ(box.style, MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_MOVEABLE);
  EXPECT_EQ(box.owner, client);
  // Null text and title are accepted, and the box still counts.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, nullptr, nullptr, nullptr, 0, 0), MBID_OK);
  EXPECT_EQ(PmTestLastMessageBox().count, 2);
  EXPECT_EQ(PmTestLastMessageBox().owner, nullptr);

  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
  EXPECT_EQ(PmTestAlarmCount(), 2);
}

TEST_F(PmHeadless, ScreenshotIsAPngOfTheClient) {
  HWND client = nullptr;
  OpenShown(&client);
  PutText(client, 0, 4, "A", CLR_YELLOW, CLR_DARKBLUE);
  const std::string path = std::string(TREVOX_BUILD_DIR) + "/pm_headless_shot.png";
  ASSERT_TRUE(PmTestSaveScreenshot(client, path.c_str()));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 384u);
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for rows without padding, which the index computed in at relies
  // on.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  // Image rows count from the top, client rows from the bottom, and the client is 384 high. The
  // bar of the A at y = 8 is therefore image row 383 - 8 = 375.
  auto at = [&](int x, int yFromTop) {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(yFromTop) * 640 + x) * 3];
    return PmRgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 383 - kBarRowY), kYellow);
  EXPECT_EQ(at(7, 383 - kBarRowY), kDarkBlue);
  std::remove(path.c_str());
  EXPECT_FALSE(PmTestSaveScreenshot(nullptr, path.c_str()));
}

TEST_F(PmHeadless, DestroyedWindowsTakeNoMessages) {
  HWND client = nullptr;
  HWND frame = OpenShown(&client);
  WinPostMsg(client, WM_TIMER, 0, 0);
  ASSERT_TRUE(WinDestroyWindow(frame));
  // Destroying the frame takes its client along. The count is 1 because only the client runs
  // RecordingProc; the frame has a procedure of its own.
  EXPECT_EQ(CountRecorded(WM_DESTROY), 1);
  QMSG m;
  EXPECT_FALSE(WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE)) << "its queued messages went with it";
  EXPECT_EQ(WinSendMsg(client, WM_TIMER, 0, 0), 0);
  EXPECT_EQ(WinGetPS(client), nullptr);
  // The handle is no longer known after the first call, so destroying it again fails and does no
  // harm.
  EXPECT_FALSE(WinDestroyWindow(frame));
}

TEST_F(PmHeadless, PsfFontsAreReadAndOtherFilesRejected) {
  PmFont font;
  const std::string bad = std::string(TREVOX_BUILD_DIR) + "/pm_not_a_font.psf";
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is no font", f);
  std::fclose(f);
  EXPECT_FALSE(LoadPsfFont(bad.c_str(), &font));
  EXPECT_FALSE(LoadPsfFont("/nonexistent/font.psf.gz", &font));
  std::remove(bad.c_str());
  EXPECT_TRUE(LoadPsfFont("/usr/share/consolefonts/default8x16.psf.gz", &font));
  // Row 7 from the top is the bar of the A, the same row that kBarRowY counts from below.
  EXPECT_EQ(font.glyphs[0x41][7], 0xFE);
  // An uncompressed PSF1 font is read as it stands.
  const std::string plain = std::string(TREVOX_BUILD_DIR) + "/pm_plain_font.psf";
  // The PSF1 header is four bytes: two of magic, a mode, here 0 for 256 glyphs without a Unicode
  // table, and the glyph height, 16. The mode is appended on its own, because a zero inside the
  // literal would end the string there.
  std::string psf1 = "\x36\x04";
  psf1 += '\0';
  psf1 += '\x10';
  // Fills each glyph with its own code and gives 0x41 a diagonal. A reader that is off by a glyph
  // or mixes up rows then gets other bytes: row 9 of the diagonal is 0x80 >> 1 = 0x40, and glyph
  // 0x42 starts with 0x42.
  for (int c = 0; c < 256; ++c)
    for (int row = 0; row < 16; ++row) psf1 += static_cast<char>(c == 0x41 ? 0x80 >> (row % 8) : c);
  f = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(psf1.data(), 1, psf1.size(), f);
  std::fclose(f);
  PmFont plainFont;
  EXPECT_TRUE(LoadPsfFont(plain.c_str(), &plainFont));
  std::remove(plain.c_str());
  EXPECT_EQ(plainFont.glyphs[0x41][9], 0x40);
  EXPECT_EQ(plainFont.glyphs[0x42][0], 0x42);
}

TEST_F(PmHeadless, WithoutAnyFontFileTheBuiltInPcFontDraws) {
  // Set before anything is drawn, so the text below cannot use a font from a file.
  PmTestUseFontFile("/nonexistent/font.psf.gz");
  HWND client = nullptr;
  OpenShown(&client);
  PutPcGlyphs(client);
  EXPECT_EQ(PmTestFontSource(), "builtin");
  HPS ps = WinGetPS(client);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  // The same cell as with a font file, so callers that lay out text in 8 x 16 cells need not know
  // which font draws.
  EXPECT_EQ(fm.lAveCharWidth, 8);
  EXPECT_EQ(fm.lMaxAscender + fm.lMaxDescender, 16);
  for (int i = 0; i < static_cast<int>(std::size(kPcGlyphs)); ++i)
    EXPECT_EQ(DrawnGlyphRows(client, i), std::vector<std::uint8_t>(std::begin(kPcGlyphs[i].rows), std::end(kPcGlyphs[i].rows)))
        << "glyph 0x" << std::hex << int{kPcGlyphs[i].code};
}

// A plain test without the fixture, whose SetUp would force the layer headless. Here the layer has
// to come to that by itself, from the value of DISPLAY.
TEST(PmStartUp, NoUsableDisplayMeansHeadless) {
  const char* saved = std::getenv("DISPLAY");
  // Copied into a string, because the setenv and unsetenv calls below may invalidate the pointer
  // that getenv returned.
  const std::string savedDisplay = saved != nullptr ? saved : "";
  // The cast gives the list one element type: a bare nullptr beside string literals would leave
  // the type of the loop's range undeducible.
  for (const char* display : {static_cast<const char*>(nullptr), ":9999", "nosuchhost.invalid:0", ""}) {
    PmTestReset();
    if (display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display, 1);
    HAB hab = WinInitialize(0);
    EXPECT_NE(hab, 0u);
    EXPECT_NE(WinCreateMsgQueue(hab, 0), 0u);
    EXPECT_FALSE(PmHasDisplay()) << (display != nullptr ? display : "(unset)");
    // 1024 is the screen width of the headless backend, a second sign that it was chosen.
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  }
  // Stops the layer before DISPLAY is put back, so nothing of the last round stays for the next
  // test. A variable that was unset before is unset again, not left empty.
  PmTestReset();
  if (saved != nullptr)
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace

TEST_F(PmHeadless, AtScaleTwoEachGlyphPixelIsTwoByTwo) {
  setenv("TREVOX_SCALE", "2", 1);
  PmTestUseFontFile(nullptr);  // the font is loaded again, at the scale asked for
  HWND client = nullptr;
  OpenShown(&client);
  HPS ps = WinGetPS(client);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  // Twice the 8 x 16 cell, and the 4 rows below the baseline become 8. That is why the text is
  // drawn at baseline 8 to put the bottom of its cell at y = 0.
  EXPECT_EQ(fm.lAveCharWidth, 16);
  EXPECT_EQ(fm.lMaxBaselineExt, 32);
  EXPECT_EQ(fm.lMaxDescender, 8);
  // The double corner: its cell from y = 0 to 31 with the baseline at 8.
  const PcGlyph& glyph = kPcGlyphs[2];
  PutText(client, 0, 8, "\xC9", CLR_YELLOW, CLR_DARKBLUE);
  int wrong = 0;
  for (LONG row = 0; row < 32; ++row)
    for (LONG col = 0; col < 16; ++col) {
      // Halving row and column finds the glyph pixel behind a screen pixel. Row 10, column 5 is
      // glyph row 5, column 2: 0x3F & 0x20 is not 0, so it must be lit.
      const bool lit = (glyph.rows[row / 2] & (0x80u >> (col / 2))) != 0;
      // Counts mismatches over the 512 pixels of the cell, so a wrong glyph gives one failure and
      // not hundreds.
      wrong += (PixelAt(client, col, 31 - row) == kYellow) != lit;
    }
  EXPECT_EQ(wrong, 0);
  // The variable goes first and the font is loaded again after it. The other way round, the font
  // could be loaded at scale two once more and spoil the tests that follow.
  unsetenv("TREVOX_SCALE");
  PmTestUseFontFile(nullptr);
}
