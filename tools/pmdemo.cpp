// A look at the window layer: opens an 80 x 24 text window (yellow on dark
// blue, 8 x 16 cells), prints numbered lines into it, scrolling like a
// console once the window is full, shows a message box, and waits for the
// window to be closed. Without a display it runs through and says so.
//
//   pmdemo [lines] [delay-ms] [screenshot.png]
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/testing/pm_test.h"

namespace {

constexpr LONG kCols = 80, kRows = 24;
constexpr LONG kTextColor = CLR_YELLOW, kBackColor = CLR_DARKBLUE;

HAB anchor = 0;
HWND frameWindow = nullptr, clientWindow = nullptr;
std::vector<std::string> screenLines(kRows);
LONG nextRow = 0;  // the row the next line goes to
LONG charWidth = 8, charHeight = 16, charDescent = 4, clientHeight = 0;
bool closed = false;

void SetUpSpace(HPS ps) {
  FATTRS attrs{};
  attrs.usRecordLength = sizeof attrs;
  std::snprintf(attrs.szFacename, sizeof attrs.szFacename, "System VIO");
  attrs.lMaxBaselineExt = 16;
  attrs.lAveCharWidth = 8;
  GpiCreateLogFont(ps, nullptr, 1, &attrs);
  GpiSetCharSet(ps, 1);
  GpiSetBackMix(ps, BM_OVERPAINT);
  GpiSetColor(ps, kTextColor);
  GpiSetBackColor(ps, kBackColor);
}

void DrawRow(HPS ps, LONG row) {
  std::string text = screenLines[static_cast<std::size_t>(row)];
  text.resize(kCols, ' ');
  POINTL at{0, clientHeight - (row + 1) * charHeight + charDescent};
  GpiCharStringAt(ps, &at, kCols, text.c_str());
}

MRESULT DemoWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      HPS ps = WinGetPS(hwnd);
      SetUpSpace(ps);
      FONTMETRICS fm{};
      GpiQueryFontMetrics(ps, sizeof fm, &fm);
      charWidth = fm.lAveCharWidth;
      charHeight = fm.lMaxAscender + fm.lMaxDescender;
      charDescent = fm.lMaxDescender;
      WinReleasePS(ps);
      return 0;
    }
    case WM_SIZE:
      clientHeight = SHORT2FROMMP(mp2);
      return 0;
    case WM_PAINT: {
      RECTL update{};
      HPS ps = WinBeginPaint(hwnd, nullptr, &update);
      SetUpSpace(ps);
      WinFillRect(ps, &update, kBackColor);
      for (LONG row = 0; row < kRows; ++row) {
        LONG bottom = clientHeight - (row + 1) * charHeight;
        if (bottom < update.yTop && bottom + charHeight > update.yBottom) DrawRow(ps, row);
      }
      WinEndPaint(ps);
      return 0;
    }
    case WM_CLOSE:
      closed = true;
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_CHAR:
      if ((SHORT1FROMMP(mp1) & KC_KEYUP) == 0 && SHORT1FROMMP(mp2) == 27) WinPostMsg(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Dispatches what is waiting; false once the program is asked to quit.
bool PumpMessages() {
  QMSG m;
  while (WinPeekMsg(anchor, &m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.msg == WM_QUIT) return false;
    WinDispatchMsg(anchor, &m);
  }
  return true;
}

// Prints a line at the bottom, scrolling the window up a row when it is full.
void PrintLine(const std::string& text) {
  if (nextRow == kRows) {
    screenLines.erase(screenLines.begin());
    screenLines.emplace_back();
    WinScrollWindow(clientWindow, 0, charHeight, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
    nextRow = kRows - 1;
  }
  screenLines[static_cast<std::size_t>(nextRow)] = text;
  RECTL row{0, clientHeight - (nextRow + 1) * charHeight, kCols * charWidth, clientHeight - nextRow * charHeight};
  WinInvalidateRect(clientWindow, &row, 0);
  WinUpdateWindow(clientWindow);
  ++nextRow;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 60;
  const int delayMs = argc > 2 ? std::atoi(argv[2]) : 40;
  const char* shot = argc > 3 ? argv[3] : nullptr;

  anchor = WinInitialize(0);
  if (WinCreateMsgQueue(anchor, 0) == 0) return 254;
  if (WinRegisterClass(anchor, "PmDemo", DemoWindowProc, CS_SIZEREDRAW, 0) == 0) return 254;
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON;
  frameWindow = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PmDemo", "Trevox window layer demo", 0, 0, 11000,
                                   &clientWindow);
  const LONG cx = kCols * charWidth, cy = kRows * charHeight;
  const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  WinSetWindowPos(frameWindow, nullptr, (sx - cx) / 2, (sy - cy) / 2, cx, cy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  std::printf("pmdemo: %s, %d lines\n", PmHasDisplay() ? "on the display" : "headless (no display)", lines);

  PrintLine(" Trevox window layer demo: 80 x 24 cells of 8 x 16, code page 437");
  PrintLine(" Box: \xC9\xCD\xCD\xCD\xCD\xBB  shades: \xB0\xB1\xB2\xDB  suits: \x03\x04\x05\x06  \x80\x81\x82\x83");
  bool running = true;
  for (int i = 1; i <= lines && running; ++i) {
    char text[96];
    std::snprintf(text, sizeof text, " : Processing poll for 2:5020/%d.0 - line %d of %d", 1000 + i, i, lines);
    PrintLine(text);
    running = PumpMessages();
    if (PmHasDisplay() && delayMs > 0) poll(nullptr, 0, delayMs);
  }
  PrintLine(" Done.");
  if (shot != nullptr) PmTestSaveScreenshot(clientWindow, shot);
  if (running)
    WinMessageBox(HWND_DESKTOP, clientWindow, "All lines printed.\rClose the window (or press Esc) to end the demo.",
                  "Trevox demo", 0xFFFF, MB_ICONASTERISK | MB_MOVEABLE);
  // Wait for the window to be closed; headless there is nobody to close it.
  while (running && PmHasDisplay() && !closed) {
    WinWaitMsg(anchor, 0, 0);
    running = PumpMessages();
  }
  std::printf("pmdemo: %s\n", closed ? "window closed" : "finished");
  return 0;
}
