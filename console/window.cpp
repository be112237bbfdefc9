#include "console/window.h"

#include <algorithm>

#include "console/scrolling.h"
#include "console/state.h"
#include "platform/runtime.h"

namespace {

void CreateConsole() {
  console.win.consoleReady = true;
  console.win.frameWindow = WinQueryWindow(console.win.clientWindow, QW_PARENT);
  AllocateScreen();
  if (!console.settings.breakAllowed) EnableSystemMenuItem(SC_CLOSE, false);
  console.win.vScrollBar = WinWindowFromID(console.win.frameWindow, FID_VERTSCROLL);
  console.win.hScrollBar = WinWindowFromID(console.win.frameWindow, FID_HORZSCROLL);
  MeasureFont();
}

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
  if (charCode >= 1 && charCode <= 255 && (flags & (KC_CTRL | KC_ALT)) == 0) {
    QueueKey(static_cast<char>(charCode & 0xFF));
    return;
  }
  ScrollKey(virtualKey, (flags & KC_CTRL) != 0);
}

}  // namespace

MRESULT ConsoleWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  console.win.clientWindow = hwnd;
  switch (msg) {
    case WM_CREATE:
      CreateConsole();
      return 0;
    case WM_SIZE: {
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
  MRESULT result = console.win.prevFrameProc(hwnd, msg, mp1, mp2);
  if (msg == WM_ADJUSTWINDOWPOS) {
    auto* swp = reinterpret_cast<SWP*>(mp1);
    if (swp->fl & SWP_SIZE) {
      swp->cx = std::min(swp->cx, console.view.maxFrameWidth);
      swp->cy = std::min(swp->cy, console.view.maxFrameHeight);
      if (swp->fl & SWP_MAXIMIZE) {
        swp->x = (console.win.desktopWidth - swp->cx) / 2;
        swp->y = (console.win.desktopHeight - swp->cy) / 2;
      }
    }
  } else if (msg == WM_QUERYTRACKINFO) {
    auto* track = reinterpret_cast<TRACKINFO*>(mp2);
    track->ptlMaxTrackSize = POINTL{console.view.maxFrameWidth, console.view.maxFrameHeight};
  }
  return result;
}

void BeginDrawing() {
  console.win.presSpace = console.win.inPaint
                              ? WinBeginPaint(console.win.clientWindow, nullptr, &console.win.updateRect)
                              : WinGetPS(console.win.clientWindow);
  GpiCreateLogFont(console.win.presSpace, nullptr, console.settings.fontId, &console.settings.fontAttrs);
  GpiSetCharSet(console.win.presSpace, console.settings.fontId);
  GpiSetBackMix(console.win.presSpace, BM_OVERPAINT);
  GpiSetColor(console.win.presSpace, console.settings.textColor);
  GpiSetBackColor(console.win.presSpace, console.settings.backColor);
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
  WinCreateCursor(
      console.win.clientWindow, (console.screen.cursorCol - console.view.viewCol) * console.view.charWidth,
      console.view.clientHeight - (console.screen.cursorRow - console.view.viewRow + 1) * console.view.charHeight,
      console.view.charWidth, 2, CURSOR_FLASH, nullptr);
  WinShowCursor(console.win.clientWindow, 1);
}

void RemoveTextCursor() { WinDestroyCursor(console.win.clientWindow); }

void TeardownConsole() {
  if (!console.win.consoleReady) return;
  ReleaseScreen();
  WinPostMsg(console.win.clientWindow, WM_QUIT, 0, 0);
  console.win.consoleReady = false;
}

void MeasureFont() {
  BeginDrawing();
  const LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  FONTMETRICS metrics{};
  GpiQueryFontMetrics(console.win.presSpace, static_cast<LONG>(sizeof metrics), &metrics);
  console.view.charWidth = metrics.lAveCharWidth;
  console.view.charHeight = metrics.lMaxAscender + metrics.lMaxDescender;
  console.view.charDescent = metrics.lMaxDescender;
  console.view.maxFrameWidth = console.screen.screenCols * console.view.charWidth +
                               WinQuerySysValue(HWND_DESKTOP, SV_CYVSLIDER) +
                               2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  console.view.maxFrameHeight = console.screen.screenRows * console.view.charHeight +
                                WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                                2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  console.view.maxFrameHeight = std::min(console.view.maxFrameHeight, screenHeight);
  console.view.maxFrameWidth = std::min(console.view.maxFrameWidth, screenWidth);
  EndDrawing();
}

void PaintConsole() {
  console.win.inPaint = true;
  BeginDrawing();
  const std::int32_t cw = console.view.charWidth;
  const std::int32_t ch = console.view.charHeight;
  const std::int32_t h = console.view.clientHeight;
  if (!console.win.consoleReady) {
    // Taken down already: the buffer is gone, only the background is left.
    WinFillRect(console.win.presSpace, &console.win.updateRect, console.settings.backColor);
    EndDrawing();
    console.win.inPaint = false;
    return;
  }
  const std::int32_t colFirst = std::max(0, console.win.updateRect.xLeft / cw + console.view.viewCol);
  const std::int32_t colEnd =
      std::min(console.screen.screenCols, (console.win.updateRect.xRight + cw - 1) / cw + console.view.viewCol);
  const std::int32_t rowFirst = std::max(0, (h - console.win.updateRect.yTop) / ch + console.view.viewRow);
  const std::int32_t rowEnd =
      std::min(console.screen.screenRows, (h - console.win.updateRect.yBottom + ch - 1) / ch + console.view.viewRow);
  if (colEnd > colFirst) {
    for (std::int32_t r = rowFirst; r < rowEnd; ++r) {
      POINTL start{(colFirst - console.view.viewCol) * cw,
                   h - (r - console.view.viewRow + 1) * ch + console.view.charDescent};
      GpiCharStringAt(console.win.presSpace, &start, colEnd - colFirst, CellAddress(colFirst, r));
    }
  }
  RECTL below = console.win.updateRect;
  below.yTop = h - (rowEnd - console.view.viewRow) * ch;
  if (below.yTop > below.yBottom) WinFillRect(console.win.presSpace, &below, console.settings.backColor);
  RECTL right = console.win.updateRect;
  right.xLeft = (colEnd - console.view.viewCol) * cw;
  if (right.xLeft < right.xRight) WinFillRect(console.win.presSpace, &right, console.settings.backColor);
  EndDrawing();
  console.win.inPaint = false;
}

void DrawRowSpan(std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  BeginDrawing();
  POINTL start{(left - console.view.viewCol) * console.view.charWidth,
               console.view.clientHeight -
                   (console.screen.cursorRow - console.view.viewRow + 1) * console.view.charHeight +
                   console.view.charDescent};
  GpiCharStringAt(console.win.presSpace, &start, right - left, CellAddress(left, console.screen.cursorRow));
  EndDrawing();
}

void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight) {
  DrawRowSpan(pendingLeft, pendingRight);
  pendingLeft = 0;
  pendingRight = 0;
  if (!ScreenNewLine()) return;
  // The buffer scrolled: the window contents move up by one row, and the
  // uncovered strip shows the new blank row.
  WinScrollWindow(console.win.clientWindow, 0, console.view.charHeight, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
  WinUpdateWindow(console.win.clientWindow);
}

void EnableSystemMenuItem(USHORT item, bool enable) {
  HWND menu = WinWindowFromID(console.win.frameWindow, FID_SYSMENU);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, 1), MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}

void ConsoleQuit() {
  if (console.win.hasFocus && console.win.awaitingKey) RemoveTextCursor();
  RunError(kErrorConsoleQuit, kAddrConsoleQuit);
}
