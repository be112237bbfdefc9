/*
 * Turns the client window's messages into console actions and draws the screen buffer into the
 * window. WM_CREATE makes the buffer and measures the font; painting and the caret then work from
 * those cell sizes. Drawing shares one presentation space, opened by BeginDrawing and closed by
 * EndDrawing. Window y coordinates grow upwards from the bottom while buffer rows count from the
 * top, so row positions are subtracted from the client height. Closing the window only posts
 * WM_QUIT, and the message pump then ends the run.
 */
#include "console/window.h"

#include <algorithm>

#include "console/scrolling.h"
#include "console/state.h"
#include "platform/os/runtime.h"

namespace {

void CreateConsole() {
  console.win.consoleReady = true;
  // The frame handle comes first, because the system menu and the scroll bars are looked up as its
  // children.
  console.win.frameWindow = WinQueryWindow(console.win.clientWindow, QW_PARENT);
  AllocateScreen();
  if (!console.settings.breakAllowed) EnableSystemMenuItem(SC_CLOSE, false);
  console.win.vScrollBar = WinWindowFromID(console.win.frameWindow, FID_VERTSCROLL);
  console.win.hScrollBar = WinWindowFromID(console.win.frameWindow, FID_HORZSCROLL);
  MeasureFont();
}

// The caret exists only while the window has the focus and WaitKey is waiting. This handles
// changes of focus; WaitKey handles the start and end of the wait.
void ChangeFocus(bool gained) {
  console.win.hasFocus = gained;
  if (!console.win.awaitingKey) return;
  if (gained) {
    ShowTextCursor();
  } else {
    RemoveTextCursor();
  }
}

void RouteKey(MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT charCode = SHORT1FROMMP(mp2);
  const USHORT virtualKey = SHORT2FROMMP(mp2);
  if (flags & KC_KEYUP) return;
  if (console.settings.breakAllowed &&
      (virtualKey == VK_BREAK || ((flags & KC_CTRL) && (charCode == 'C' || charCode == 'c')))) {
    ConsoleQuit();
  }
  // Code 0 means the key has no character. Such keys, and those pressed with Ctrl or Alt, go to
  // ScrollKey; with breaks disallowed that includes Ctrl+C.
  if (charCode >= 1 && charCode <= 255 && (flags & (KC_CTRL | KC_ALT)) == 0) {
    QueueKey(static_cast<char>(charCode & 0xFF));
    return;
  }
  ScrollKey(virtualKey, (flags & KC_CTRL) != 0);
}

}  // namespace

MRESULT ConsoleWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // WM_CREATE arrives before the window's creator has the handle, and CreateConsole already needs
  // it.
  console.win.clientWindow = hwnd;
  switch (msg) {
    case WM_CREATE:
      CreateConsole();
      return 0;
    case WM_SIZE: {
      // The caret's place depends on the client height and the view, so it is made anew after a
      // resize.
      const bool caret = console.win.hasFocus && console.win.awaitingKey;
      if (caret) RemoveTextCursor();
      ResizeClient(static_cast<SHORT>(SHORT1FROMMP(mp2)), static_cast<SHORT>(SHORT2FROMMP(mp2)));
      if (caret) ShowTextCursor();
      return 0;
    }
    case WM_SETFOCUS:
      ChangeFocus(SHORT1FROMMP(mp2) != 0);
      return 0;
    case WM_PAINT:
      PaintConsole();
      return 0;
    case WM_TIMER:
      return 0;
    case WM_CLOSE:
      TeardownConsole();
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      ScrollCommand(msg == WM_VSCROLL ? kVerticalBar : kHorizontalBar, static_cast<SHORT>(SHORT2FROMMP(mp2)),
                    static_cast<SHORT>(SHORT1FROMMP(mp2)));
      return 0;
    case WM_CHAR:
      RouteKey(mp1, mp2);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT ConsoleFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ConsoleView& view = console.view;
  ConsoleWin& win = console.win;
  // Runs first so that the limits below are written over the values it leaves in the structures.
  MRESULT result = win.prevFrameProc(hwnd, msg, mp1, mp2);
  if (msg == WM_ADJUSTWINDOWPOS) {
    auto* swp = reinterpret_cast<SWP*>(mp1);
    if (swp->fl & SWP_SIZE) {
      swp->cx = std::min(swp->cx, view.maxFrameWidth);
      swp->cy = std::min(swp->cy, view.maxFrameHeight);
      if (swp->fl & SWP_MAXIMIZE) {
        // A maximised frame can be smaller than the desktop, so it is centred: desktop width 1024
        // and cx 700 give x = 162.
        swp->x = (win.desktopWidth - swp->cx) / 2;
        swp->y = (win.desktopHeight - swp->cy) / 2;
      }
    }
  } else if (msg == WM_QUERYTRACKINFO) {
    auto* track = reinterpret_cast<TRACKINFO*>(mp2);
    track->ptlMaxTrackSize = POINTL{view.maxFrameWidth, view.maxFrameHeight};
  }
  return result;
}

void BeginDrawing() {
  ConsoleSettings& settings = console.settings;
  ConsoleWin& win = console.win;
  win.presSpace = win.inPaint ? WinBeginPaint(win.clientWindow, nullptr, &win.updateRect) : WinGetPS(win.clientWindow);
  GpiCreateLogFont(win.presSpace, nullptr, settings.fontId, &settings.fontAttrs);
  GpiSetCharSet(win.presSpace, settings.fontId);
  // Characters paint their cell background too, so a blank erases the old text without a separate
  // fill.
  GpiSetBackMix(win.presSpace, BM_OVERPAINT);
  GpiSetColor(win.presSpace, settings.textColor);
  GpiSetBackColor(win.presSpace, settings.backColor);
}

void EndDrawing() {
  GpiSetCharSet(console.win.presSpace, LCID_DEFAULT);
  if (console.win.inPaint) {
    WinEndPaint(console.win.presSpace);
  } else {
    WinReleasePS(console.win.presSpace);
  }
}

void ShowTextCursor() {
  ConsoleView& view = console.view;
  WinCreateCursor(console.win.clientWindow, (console.screen.cursorCol - view.viewCol) * view.charWidth,
                  view.clientHeight - (console.screen.cursorRow - view.viewRow + 1) * view.charHeight, view.charWidth,
                  2, CURSOR_FLASH, nullptr);
  WinShowCursor(console.win.clientWindow, 1);
}

void RemoveTextCursor() { WinDestroyCursor(console.win.clientWindow); }

// Clearing consoleReady keeps a second close from posting WM_QUIT again and tells PaintConsole
// that the buffer is gone.
void TeardownConsole() {
  if (!console.win.consoleReady) return;
  ReleaseScreen();
  WinPostMsg(console.win.clientWindow, WM_QUIT, 0, 0);
  console.win.consoleReady = false;
}

void MeasureFont() {
  ConsoleView& view = console.view;
  BeginDrawing();
  const LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  FONTMETRICS metrics{};
  GpiQueryFontMetrics(console.win.presSpace, static_cast<LONG>(sizeof metrics), &metrics);
  view.charWidth = metrics.lAveCharWidth;
  view.charHeight = metrics.lMaxAscender + metrics.lMaxDescender;
  view.charDescent = metrics.lMaxDescender;
  view.maxFrameWidth = console.screen.screenCols * view.charWidth + WinQuerySysValue(HWND_DESKTOP, SV_CYVSLIDER) +
                       2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  view.maxFrameHeight = kDesignedRows * view.charHeight + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                        2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  view.maxFrameHeight = std::min(view.maxFrameHeight, screenHeight);
  view.maxFrameWidth = std::min(view.maxFrameWidth, screenWidth);
  EndDrawing();
}

void PaintConsole() {
  ConsoleView& view = console.view;
  ConsoleSettings& settings = console.settings;
  ConsoleWin& win = console.win;
  // Set before BeginDrawing and cleared after EndDrawing, as both read it. Without WinBeginPaint
  // the update region would stay invalid and WM_PAINT would keep coming.
  win.inPaint = true;
  BeginDrawing();
  const std::int32_t cw = view.charWidth;
  const std::int32_t ch = view.charHeight;
  const std::int32_t h = view.clientHeight;
  if (!win.consoleReady) {
    // Taken down already: the buffer is gone, only the background is left.
    WinFillRect(win.presSpace, &win.updateRect, settings.backColor);
    EndDrawing();
    win.inPaint = false;
    return;
  }
  // The left edge rounds down and the right edge up, so partly covered cells are drawn whole: with
  // cw 8 and viewCol 0, pixels 12 to 30 give columns 1 to 3.
  const std::int32_t colFirst = std::max(0, win.updateRect.xLeft / cw + view.viewCol);
  const std::int32_t colEnd = std::min(console.screen.screenCols, (win.updateRect.xRight + cw - 1) / cw + view.viewCol);
  const std::int32_t rowFirst = std::max(0, (h - win.updateRect.yTop) / ch + view.viewRow);
  const std::int32_t rowEnd =
      std::min(console.screen.screenRows, (h - win.updateRect.yBottom + ch - 1) / ch + view.viewRow);
  if (colEnd > colFirst) {
    for (std::int32_t r = rowFirst; r < rowEnd; ++r) {
      POINTL start{(colFirst - view.viewCol) * cw, h - (r - view.viewRow + 1) * ch + view.charDescent};
      GpiCharStringAt(win.presSpace, &start, colEnd - colFirst, CellAddress(colFirst, r));
    }
  }
  // Fills what lies under the last buffer row. With h 400, ch 16, viewRow 0 and rowEnd 24, the
  // strip's top is 400 - 384 = 16.
  RECTL below = win.updateRect;
  below.yTop = h - (rowEnd - view.viewRow) * ch;
  if (below.yTop > below.yBottom) WinFillRect(win.presSpace, &below, settings.backColor);
  RECTL right = win.updateRect;
  right.xLeft = (colEnd - view.viewCol) * cw;
  if (right.xLeft < right.xRight) WinFillRect(win.presSpace, &right, settings.backColor);
  EndDrawing();
  win.inPaint = false;
}

void DrawRowSpan(std::int32_t left, std::int32_t right) {
  ConsoleView& view = console.view;
  if (left >= right) return;
  BeginDrawing();
  POINTL start{(left - view.viewCol) * view.charWidth,
               view.clientHeight - (console.screen.cursorRow - view.viewRow + 1) * view.charHeight + view.charDescent};
  GpiCharStringAt(console.win.presSpace, &start, right - left, CellAddress(left, console.screen.cursorRow));
  EndDrawing();
}

void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight) {
  // Must precede ScreenNewLine, since DrawRowSpan draws the row the cursor is on.
  DrawRowSpan(pendingLeft, pendingRight);
  pendingLeft = 0;
  pendingRight = 0;
  if (!ScreenNewLine()) return;
  // The buffer scrolled: the window contents move up by one row, and the
  // uncovered strip shows the new blank row.
  WinScrollWindow(console.win.clientWindow, 0, console.view.charHeight, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
  // Paints the uncovered strip at once, before later output scrolls it further. No drawing may be
  // open here, because PaintConsole reuses presSpace.
  WinUpdateWindow(console.win.clientWindow);
}

void EnableSystemMenuItem(USHORT item, bool enable) {
  HWND menu = WinWindowFromID(console.win.frameWindow, FID_SYSMENU);
  // The second pair is a mask and its new value, so only the disabled bit changes.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, 1), MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}

void ConsoleQuit() {
  // RunError does not return, so WaitKey would not get to remove the caret itself.
  if (console.win.hasFocus && console.win.awaitingKey) RemoveTextCursor();
  RunError(kErrorConsoleQuit, kAddrConsoleQuit, QuitReason());
}
