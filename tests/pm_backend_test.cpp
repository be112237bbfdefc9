// The window layer's calls into its backend: a backend that records what it
// is asked stands in for X11, and the layer's calls through pm.h must reach
// it as the operations of its table, in surface coordinates.
#include <string>
#include <vector>

#include "platform/pm/pm_internal.h"
#include "tests/pm_fixture.h"

namespace {

std::vector<std::string> asked;

std::string Box(const PmBox& b) {
  std::string text = "{";
  text += std::to_string(b.x0) + "," + std::to_string(b.y0) + "," + std::to_string(b.x1) + "," + std::to_string(b.y1);
  text += "}";
  return text;
}

bool Shows() { return true; }
void Close() { asked.push_back("close"); }
void ScreenSize(LONG* cx, LONG* cy) {
  *cx = 800;
  *cy = 600;
}
void CreateFrame(PmWindow*) { asked.push_back("createFrame"); }
void DestroyFrame(PmWindow*) { asked.push_back("destroyFrame"); }
// The size is written whether or not size is set. It is read from the window, so the line also
// shows that the layer had stored the new size before it called.
void PlaceFrame(PmWindow* f, bool move, bool size) {
  asked.push_back("placeFrame " + std::string(move ? "move " : "") + (size ? "size " : "") + std::to_string(f->cx) +
                  "x" + std::to_string(f->cy));
}
void ShowFrame(PmWindow* f) { asked.push_back(f->visible ? "showFrame shown" : "showFrame hidden"); }
void SetCloseEnabled(PmWindow* f) { asked.push_back(f->closeEnabled ? "close enabled" : "close disabled"); }
void SetMaxSize(PmWindow* f) {
  asked.push_back("maxSize " + std::to_string(f->maxTrackX) + "x" + std::to_string(f->maxTrackY));
}
void FillBox(PmWindow*, const PmBox& b, std::uint32_t rgb) {
  asked.push_back("fill " + Box(b) + " " + std::to_string(rgb));
}
void InvertBox(PmWindow*, const PmBox& b) { asked.push_back("invert " + Box(b)); }
// Takes count characters and does not look for a terminating zero. The two colours are left out of
// the line, so a test cannot see them here.
void DrawText(PmWindow*, LONG left, LONG top, LONG count, const char* text, const PmBox& clip, std::uint32_t,
              std::uint32_t) {
  asked.push_back("text " + std::string(text, static_cast<std::size_t>(count)) + " at " + std::to_string(left) + "," +
                  std::to_string(top) + " clip " + Box(clip));
}
void CopyBox(PmWindow*, const PmBox& from, LONG dx, LONG dy) {
  asked.push_back("copy " + Box(from) + " by " + std::to_string(dx) + "," + std::to_string(dy));
}
void ShowDrawing(bool) {}
void Nothing() {}
int NoFd() { return -1; }
void Bell() { asked.push_back("bell"); }
ULONG MessageBox(PmWindow* owner, const char* text, const char* title, ULONG) {
  asked.push_back(std::string("box ") + title + ": " + text + (owner != nullptr ? " (owned)" : ""));
  return MBID_OK;
}
bool ReadArea(PmWindow*, const PmBox&, std::uint32_t*) { return false; }

// Must outlive the tests, because the layer is given only its address.
constexpr PmBackend kRecording = {
    .hasDisplay = Shows,
    .close = Close,
    .screenSize = ScreenSize,
    .createFrame = CreateFrame,
    .destroyFrame = DestroyFrame,
    .placeFrame = PlaceFrame,
    .showFrame = ShowFrame,
    .setCloseEnabled = SetCloseEnabled,
    .setMaxSize = SetMaxSize,
    .fillBox = FillBox,
    .invertBox = InvertBox,
    .drawText = DrawText,
    .copyBox = CopyBox,
    .showDrawing = ShowDrawing,
    .processEvents = Nothing,
    .connectionFd = NoFd,
    .inputQueued = [] { return false; },
    .flush = Nothing,
    .sync = Nothing,
    .bell = Bell,
    .messageBox = MessageBox,
    .readArea = ReadArea,
    .displayScale = [] { return 1; },
};

class PmBackendCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestLayer(nullptr, &hab));
    // Comes after StartTestLayer, which resets the layer and starts it headless; asked is emptied
    // last, since it is shared by the tests and still holds the lines of the one before.
    layer.backend = &kRecording;
    asked.clear();
  }
  void TearDown() override { PmTestReset(); }
  HAB hab = 0;
};

TEST_F(PmBackendCalls, FramesArePlacedShownLimitedAndDestroyedThroughTheTable) {
  HWND client = nullptr;
  HWND frame = CreateTestFrame(&client);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800) << "the screen is the backend's";
  ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 10, 20, 320, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW));
  WinSendMsg(WinWindowFromID(frame, FID_SYSMENU), MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, 1),
             MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  previousFrameProc = WinSubclassWindow(frame, LimitingFrameProc);
  frameLimit = {400, 300};
  paintWithBeginPaint = false;  // paints are the next test's
  PumpAll(hab);  // the new frame procedure is asked for its limits
  // Only SWP_HIDE is given, so the zero position and size are not applied: the expected list has
  // no second placeFrame.
  ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_HIDE));
  ASSERT_TRUE(WinDestroyWindow(frame));
  const std::vector<std::string> expected = {
      "createFrame",          "placeFrame move size 320x200", "showFrame shown", "close disabled",
      "maxSize 400x300",      "showFrame hidden",             "destroyFrame",
  };
  EXPECT_EQ(asked, expected);
}

TEST_F(PmBackendCalls, DrawingReachesTheBackendInSurfaceCoordinatesOnlyWhileShown) {
  HWND client = nullptr;
  HWND frame = CreateTestFrame(&client);
  ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 0, 0, 320, 200, SWP_SIZE | SWP_MOVE));
  asked.clear();
  PutText(client, 0, 4, "hid", CLR_YELLOW, CLR_DARKBLUE);
  EXPECT_TRUE(asked.empty()) << "a hidden client draws nothing on the display";

  ASSERT_TRUE(WinSetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_SHOW));
  // Keeps the client procedure from filling its update rectangle. Pumping then uses up the paint
  // that showing the window caused, and what is left in asked is dropped before the drawing under
  // test.
  paintWithBeginPaint = false;
  PumpAll(hab);
  asked.clear();
  PutText(client, 8, 4, "AB", CLR_YELLOW, CLR_DARKBLUE);
  HPS ps = WinGetPS(client);
  const RECTL bottom{0, 0, 320, 16};
  WinFillRect(ps, &bottom, CLR_RED);
  WinReleasePS(ps);
  WinScrollWindow(client, 0, 16, nullptr, nullptr, 0, nullptr, 0);
  // The client is 200 high and PM counts y from the bottom, surfaces from the top. The cell from y
  // = 0 to 16 so becomes rows 200 - 16 = 184 to 200, and two characters from x = 8 end at 8 + 2 *
  // 8 = 24. The scroll copies only rows 16 to 200, which still fit after moving up by 16.
  const std::vector<std::string> expected = {
      "text AB at 8,184 clip {8,184,24,200}",  // cells 16 high from PM y 0: surface rows 184..199
      "fill {0,184,320,200} 16711680",
      "copy {0,16,320,200} by 0,-16",  // up one row on screen is up in surface rows too
  };
  EXPECT_EQ(asked, expected);
}

TEST_F(PmBackendCalls, FeedbackGoesToTheBackend) {
  HWND client = nullptr;
  CreateTestFrame(&client);
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "text", "Title", 0, MB_OK), MBID_OK);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, nullptr, "free", "Alone", 0, MB_OK), MBID_OK);
  // The owner is recorded only as present or absent, which tells the two boxes apart.
  const std::vector<std::string> expected = {"createFrame", "bell", "box Title: text (owned)", "box Alone: free"};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(PmTestAlarmCount(), 1) << "the test interface still watches";
  EXPECT_EQ(PmTestLastMessageBox().count, 2);
}

}  // namespace
