// The X11 backend's deferred drawing on its own: what reaches the server (a
// recording sink stands in for it) after bursts of drawing and scrolling,
// and where exposures are repainted while a scroll is still collected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/pm_x11_deferred.h"

namespace {

// The client is 24 rows of 16 pixels high (384 / 16). The boxes and scroll counts below are worked
// out from these constants, with y counted from the top as X does.
constexpr LONG kWidth = 640, kHeight = 384, kRow = 16;

// One call the sink got, in a form easy to compare.
struct SinkCall {
  std::string what;  // "copy", "fill", "invert", "text:<text>"
  PmBox box;         // copy: the source; draws: the box (text: the clip)
  LONG dy = 0;       // copy: the move; text: the top of its cells
  bool operator==(const SinkCall& o) const {
    return what == o.what && box.x0 == o.box.x0 && box.y0 == o.box.y0 && box.x1 == o.box.x1 && box.y1 == o.box.y1 &&
           dy == o.dy;
  }
};

std::ostream& operator<<(std::ostream& os, const SinkCall& c) {
  return os << c.what << " {" << c.box.x0 << "," << c.box.y0 << "," << c.box.x1 << "," << c.box.y1 << "} "
            << c.dy;
}

// The two vectors run in parallel: callClients[i] is the window that calls[i] was made for. SetUp
// empties both, so a test that clears calls alone must not pair them by index afterwards.
std::vector<SinkCall> calls;
std::vector<PmWindow*> callClients;

void RecordCopy(PmWindow* client, const PmBox& from, LONG dx, LONG dy) {
  // SinkCall has no field for dx, so a sideways move would be lost from the comparisons; it is
  // checked here instead.
  EXPECT_EQ(dx, 0) << "only vertical moves are collected";
  calls.push_back({"copy", from, dy});
  callClients.push_back(client);
}

void RecordDraw(PmWindow* client, const DrawOp& op) {
  switch (op.kind) {
    case DrawOp::Kind::fill: calls.push_back({"fill", op.box, 0}); break;
    case DrawOp::Kind::invert: calls.push_back({"invert", op.box, 0}); break;
    // The top is kept apart from the clip box, since cutting a line at the client's edge may
    // change the box while its cells still start where they did.
    case DrawOp::Kind::text: calls.push_back({"text:" + op.text, op.box, op.top}); break;
  }
  callClients.push_back(client);
}

constexpr DrawSink kRecorder = {RecordCopy, RecordDraw};

// A line of text on the bottom row, as the console draws a new line.
DrawOp BottomLine(const std::string& text) {
  DrawOp op;
  op.kind = DrawOp::Kind::text;
  op.top = kHeight - kRow;
  // Cells are 8 pixels wide, so "three" gives a box 40 wide, from y 368 to 384. The expected boxes
  // of the text calls follow from this.
  op.box = {0, kHeight - kRow, static_cast<LONG>(text.size()) * 8, kHeight};
  op.text = text;
  return op;
}

DrawOp Fill(const PmBox& box) {
  // The kind is left at DrawOp's default, which the expected "fill" calls below rely on.
  DrawOp op;
  op.box = box;
  return op;
}

// Everything moves up one row, as WinScrollWindow gives it for a new line.
void ScrollUpOneRow(DeferredDrawing* drawing, PmWindow* client) {
  // The source leaves out the top row: y 16 to 384 lands on 0 to 368, and the bottom row is free
  // for the next line.
  DeferCopy(drawing, kRecorder, client, {0, kRow, kWidth, kHeight}, 0, -kRow);
}

class DeferredDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    callClients.clear();
    // These windows are not made by the layer. They get just the surface size, from which the
    // extent of the client is known.
    for (PmWindow* w : {&client, &other}) {
      w->surface.width = kWidth;
      w->surface.height = kHeight;
    }
  }

  PmWindow client, other;
  DeferredDrawing drawing;
};

TEST_F(DeferredDrawingTest, BurstOfScrollsIsOneCopyAndTheLinesMoveWithIt) {
  // "one" is drawn at y 368 and then scrolled three times, so it is expected at 368 - 48 = 320.
  // "four" comes after the last scroll and stays at 368. The three moves of 16 become one copy
  // from y 48, which must come before the texts, or it would move them a second time.
  DeferDraw(&drawing, &client, BottomLine("one"));
  ScrollUpOneRow(&drawing, &client);
  DeferDraw(&drawing, &client, BottomLine("two"));
  ScrollUpOneRow(&drawing, &client);
  DeferDraw(&drawing, &client, BottomLine("three"));
  ScrollUpOneRow(&drawing, &client);
  DeferDraw(&drawing, &client, BottomLine("four"));
  EXPECT_TRUE(calls.empty()) << "nothing reaches the server before it is shown";

  ASSERT_TRUE(ShowDeferred(&drawing, kRecorder, 1000, true));
  const std::vector<SinkCall> expected = {
      {"copy", {0, 3 * kRow, kWidth, kHeight}, -3 * kRow},
      {"text:one", {0, kHeight - 4 * kRow, 24, kHeight - 3 * kRow}, kHeight - 4 * kRow},
      {"text:two", {0, kHeight - 3 * kRow, 24, kHeight - 2 * kRow}, kHeight - 3 * kRow},
      {"text:three", {0, kHeight - 2 * kRow, 40, kHeight - kRow}, kHeight - 2 * kRow},
      {"text:four", {0, kHeight - kRow, 32, kHeight}, kHeight - kRow},
  };
  EXPECT_EQ(calls, expected);
  calls.clear();
  // The first showing emptied the collection, so even a forced one has nothing to send and returns
  // false.
  EXPECT_FALSE(ShowDeferred(&drawing, kRecorder, 2000, true)) << "shown once";
  EXPECT_TRUE(calls.empty());
}

TEST_F(DeferredDrawingTest, DrawingThatLeavesTheClientGoesAndDrawingPartlyOutsideIsCut) {
  DeferDraw(&drawing, &client, Fill({0, 0, 8, kRow}));         // the top row: leaves
  DeferDraw(&drawing, &client, Fill({8, 0, 16, 2 * kRow}));    // two rows: the lower one stays
  DeferDraw(&drawing, &client, Fill({16, 0, 24, 0}));          // empty: never collected
  ScrollUpOneRow(&drawing, &client);
  ShowDeferred(&drawing, kRecorder, 1000, true);
  // The first fill would lie at -16 to 0 and is dropped. The second goes from 0..32 to -16..16 and
  // is cut to 0..16.
  const std::vector<SinkCall> expected = {
      {"copy", {0, kRow, kWidth, kHeight}, -kRow},
      {"fill", {8, 0, 16, kRow}, 0},
  };
  EXPECT_EQ(calls, expected);
}

TEST_F(DeferredDrawingTest, ScrollOfMoreThanTheClientCopiesNothing) {
  // 384 / 16 + 2 makes 26 scrolls, or 416 pixels, more than the client's 384. No old pixel stays
  // in sight, so no copy may be sent, just the line drawn afterwards.
  for (int i = 0; i < kHeight / kRow + 2; ++i) ScrollUpOneRow(&drawing, &client);
  DeferDraw(&drawing, &client, BottomLine("last"));
  ShowDeferred(&drawing, kRecorder, 1000, true);
  const std::vector<SinkCall> expected = {{"text:last", {0, kHeight - kRow, 32, kHeight}, kHeight - kRow}};
  EXPECT_EQ(calls, expected);
}

TEST_F(DeferredDrawingTest, OtherCopiesShowWhatWasCollectedFirstThenCopyAtOnce) {
  DeferDraw(&drawing, &client, BottomLine("a"));
  ScrollUpOneRow(&drawing, &client);
  DeferDraw(&drawing, &other, BottomLine("b"));
  struct Case {
    const char* name;
    PmBox from;
    LONG dy;
  };
  // Part of the client only, and a move that keeps no whole-width band.
  const Case partial{"part of the client", {0, kRow, kWidth / 2, kHeight}, -kRow};
  // A copy of half the width can't be added to the collected whole-width scroll. What waits for
  // this client has to go out first, or the copy would move pixels that are not on the server yet:
  // "a", drawn at 368 and scrolled to 352, is among them.
  DeferCopy(&drawing, kRecorder, &client, partial.from, 0, partial.dy);
  const std::vector<SinkCall> expected = {
      {"copy", {0, kRow, kWidth, kHeight}, -kRow},
      {"text:a", {0, kHeight - 2 * kRow, 8, kHeight - kRow}, kHeight - 2 * kRow},
      {"copy", partial.from, partial.dy},
  };
  EXPECT_EQ(calls, expected) << partial.name;
  for (PmWindow* c : callClients) EXPECT_EQ(c, &client) << "the other client's drawing waits";

  calls.clear();
  ShowDeferred(&drawing, kRecorder, 1000, true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "text:b");
}

TEST_F(DeferredDrawingTest, ShowingWaitsForItsPeriodUnlessForced) {
  DeferDraw(&drawing, &client, BottomLine("x"));
  ASSERT_TRUE(ShowDeferred(&drawing, kRecorder, 1000, false)) << "the first showing is due at once";
  DeferDraw(&drawing, &client, BottomLine("y"));
  // The period counts from the last showing at 1000, so one millisecond short of it is still too
  // early. The drawing of "y" is kept, not lost, and goes out in the next call.
  EXPECT_FALSE(ShowDeferred(&drawing, kRecorder, 1000 + kShowPeriodMs - 1, false));
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(ShowDeferred(&drawing, kRecorder, 1000 + kShowPeriodMs, false));
  EXPECT_EQ(calls.size(), 2u);
  DeferDraw(&drawing, &client, BottomLine("z"));
  EXPECT_TRUE(ShowDeferred(&drawing, kRecorder, 1000 + kShowPeriodMs, true)) << "forced";
  EXPECT_EQ(calls.size(), 3u);
}

// The server still has the old pixels while a scroll is collected, so an exposure names a place
// that the later copy will move. Damage at y 100 with two rows collected has to be repainted at
// 100 - 32 = 68.
TEST_F(DeferredDrawingTest, ExposureDuringACollectedScrollIsRepaintedWhereItsPixelsWillBe) {
  struct Case {
    const char* name;
    int scrolls;
    PmBox exposed, repaint;
  };
  // "partly off the top" moves 8..24 to -8..8 and keeps 0..8. A box that leaves wholly must come
  // back as all zeros, not just with no height.
  const Case cases[] = {
      {"no scroll collected", 0, {0, 100, 8, 108}, {0, 100, 8, 108}},
      {"two rows up", 2, {0, 100, 8, 108}, {0, 100 - 2 * kRow, 8, 108 - 2 * kRow}},
      {"partly off the top", 1, {0, 8, 8, 24}, {0, 0, 8, 8}},
      {"wholly off the top", 1, {0, 0, 8, kRow}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new collection for each case, as the scrolls of the case before would otherwise add up.
    DeferredDrawing fresh;
    for (int i = 0; i < c.scrolls; ++i) ScrollUpOneRow(&fresh, &client);
    const PmBox got = ExposedBox(fresh, &client, c.exposed);
    // The boxes are wrapped in SinkCall for its comparison and its printing.
    EXPECT_EQ((SinkCall{"box", got, 0}), (SinkCall{"box", c.repaint, 0})) << c.name;
    EXPECT_EQ(ExposedBox(fresh, &other, c.exposed).y0, c.exposed.y0) << c.name << ": other clients are not moved";
  }
}

TEST_F(DeferredDrawingTest, ForgettingAClientDropsOnlyItsDrawing) {
  DeferDraw(&drawing, &client, BottomLine("gone"));
  DeferDraw(&drawing, &other, BottomLine("kept"));
  // The collection refers to windows by pointer, so a client's entries have to go without touching
  // those of others.
  ForgetDeferred(&drawing, &client);
  ShowDeferred(&drawing, kRecorder, 1000, true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "text:kept");
  EXPECT_EQ(callClients[0], &other);
}

}  // namespace
