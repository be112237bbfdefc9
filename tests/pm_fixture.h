// Shared by the window layer's tests: a client window class that records
// the messages it gets and paints its update rectangle in one colour, and
// helpers to pump the queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <cstdlib>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/testing/pm_test.h"

struct RecordedMessage {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  HWND parentAtCreate = nullptr;  // WM_CREATE: the parent the client already has
  RECTL update{};                 // WM_PAINT: the update rectangle
};

inline std::vector<RecordedMessage> recorded;
inline LONG paintColor = CLR_DARKBLUE;
inline bool paintWithBeginPaint = true;

inline MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RecordedMessage r{hwnd, msg, mp1, mp2};
  if (msg == WM_CREATE) r.parentAtCreate = WinQueryWindow(hwnd, QW_PARENT);
  if (msg == WM_PAINT && paintWithBeginPaint) {
    HPS ps = WinBeginPaint(hwnd, nullptr, &r.update);
    WinFillRect(ps, &r.update, paintColor);
    WinEndPaint(ps);
  }
  recorded.push_back(r);
  if (msg == WM_PAINT || msg == WM_CLOSE) return 0;
  return msg == WM_CHAR ? 1 : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline int CountRecorded(ULONG msg) {
  int n = 0;
  for (const RecordedMessage& r : recorded) n += r.msg == msg ? 1 : 0;
  return n;
}

inline const RecordedMessage* LastRecorded(ULONG msg) {
  for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
    if (it->msg == msg) return &*it;
  return nullptr;
}

// Dispatches everything waiting; returns how many messages that were.
inline int PumpAll(HAB hab) {
  QMSG m;
  int n = 0;
  while (WinPeekMsg(hab, &m, nullptr, 0, 0, PM_REMOVE)) {
    WinDispatchMsg(hab, &m);
    ++n;
  }
  return n;
}

constexpr ULONG kTestFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_TASKLIST | FCF_ICON;

// Creates the registered test class's frame; *client receives the client.
inline HWND CreateTestFrame(HWND* client, ULONG flags = kTestFrameFlags, const char* title = "Trevox test") {
  ULONG f = flags;
  return WinCreateStdWindow(HWND_DESKTOP, 0, &f, "TestWindow", title, 0x20, 0, 11000, client);
}

inline void PutText(HWND client, LONG x, LONG baseline, const char* text, LONG fg, LONG bg) {
  HPS ps = WinGetPS(client);
  GpiSetBackMix(ps, BM_OVERPAINT);
  GpiSetColor(ps, fg);
  GpiSetBackColor(ps, bg);
  POINTL at{x, baseline};
  GpiCharStringAt(ps, &at, static_cast<LONG>(std::char_traits<char>::length(text)), text);
  WinReleasePS(ps);
}

inline PmRgb Rgb(std::uint32_t v) {
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}
inline const PmRgb kYellow = Rgb(0xFFFF00), kDarkBlue = Rgb(0x000080);

inline PmRgb PixelAt(HWND client, LONG x, LONG y) {
  PmRgb p{-1, -1, -1};
  EXPECT_TRUE(PmTestReadPixel(client, x, y, &p)) << "pixel " << x << "," << y;
  return p;
}

inline std::ostream& operator<<(std::ostream& os, const PmRgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The glyph "A" of the PC font: its widest row (the bar, 0xFE) is row 7 from
// the top of the cell, so with the baseline at y = 4 (cell bottom at 0, top
// at 16) the bar is the row y = 8, lit from x = 0 to 6, dark at x = 7; the
// cell's top row (y = 15) is blank.
constexpr LONG kBarRowY = 8;

// Glyphs of the PC font (code page 437) as any font of the layer must draw
// them: rows from the top, the leftmost pixel in bit 7. The box drawing
// characters are what other encodings lose; "R" loses its top rows when a
// glyph is drawn too low in its cell.
struct PcGlyph {
  unsigned char code;
  std::uint8_t rows[16];
};
inline constexpr PcGlyph kPcGlyphs[] = {
    {0xC4, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},  // horizontal line
    {0xB3, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
    {0xC9, {0, 0, 0, 0, 0, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36}},  // double corner
    {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {'R', {0, 0, 0xFC, 0x66, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0x66, 0x66, 0xE6, 0, 0, 0, 0}},
};

// Draws kPcGlyphs yellow on dark blue from the client's left edge (baseline
// 4: the cells from y = 0 to 15) and reads back the rows of glyph i.
inline void PutPcGlyphs(HWND client) {
  std::string text;
  for (const PcGlyph& g : kPcGlyphs) text += static_cast<char>(g.code);
  PutText(client, 0, 4, text.c_str(), CLR_YELLOW, CLR_DARKBLUE);
}
inline std::vector<std::uint8_t> DrawnGlyphRows(HWND client, int i) {
  std::vector<std::uint8_t> rows;
  for (LONG row = 0; row < 16; ++row) {
    std::uint8_t bits = 0;
    for (LONG col = 0; col < 8; ++col)
      if (PixelAt(client, i * 8 + col, 15 - row) == kYellow) bits |= static_cast<std::uint8_t>(0x80u >> col);
    rows.push_back(bits);
  }
  return rows;
}

// A frame subclass that limits every size change to frameLimit and reports
// it as the largest tracking size, as the console's frame does.
inline PFNWP previousFrameProc = nullptr;
inline POINTL frameLimit{0, 0};
inline MRESULT LimitingFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = previousFrameProc(hwnd, msg, mp1, mp2);
  if (msg == WM_ADJUSTWINDOWPOS) {
    auto* swp = reinterpret_cast<SWP*>(mp1);
    if ((swp->fl & SWP_SIZE) != 0) {
      swp->cx = std::min<LONG>(swp->cx, frameLimit.x);
      swp->cy = std::min<LONG>(swp->cy, frameLimit.y);
    }
  } else if (msg == WM_QUERYTRACKINFO) {
    reinterpret_cast<TRACKINFO*>(mp2)->ptlMaxTrackSize = frameLimit;
  }
  return result;
}

// Starts the layer afresh for a test, on the X display named (headless when
// null), with the recording window class "TestWindow" registered.
inline bool StartTestLayer(const char* display, HAB* hab) {
  PmTestReset();
  PmTestForceHeadless(display == nullptr);
  if (display != nullptr) setenv("DISPLAY", display, 1);
  recorded.clear();
  paintColor = CLR_DARKBLUE;
  paintWithBeginPaint = true;
  *hab = WinInitialize(0);
  return WinCreateMsgQueue(*hab, 0) != 0 && WinRegisterClass(*hab, "TestWindow", RecordingProc, CS_SIZEREDRAW, 0);
}
