#include "console/window.h"

#include <algorithm>

#include "console/scrolling.h"
#include "console/state.h"
#include "platform/runtime.h"

namespace {

void CreateConsole() {
  consoleReady = true;
  frameWindow = WinQueryWindow(clientWindow, QW_PARENT);
  AllocateScreen();
  if (!breakAllowed) EnableSystemMenuItem(SC_CLOSE, false);
  vScrollBar = WinWindowFromID(frameWindow, FID_VERTSCROLL);
  hScrollBar = WinWindowFromID(frameWindow, FID_HORZSCROLL);
  MeasureFont();
}

void ChangeFocus(bool gained) {
  hasFocus = gained;
  if (!awaitingKey) return;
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
  if (breakAllowed && (virtualKey == VK_BREAK || ((flags & KC_CTRL) && (charCode == 'C' || charCode == 'c')))) {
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
  clientWindow = hwnd;
  switch (msg) {
    case WM_CREATE:
      CreateConsole();
      return 0;
    case WM_SIZE: {
      const bool caret = hasFocus && awaitingKey;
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
  MRESULT result = prevFrameProc(hwnd, msg, mp1, mp2);
  if (msg == WM_ADJUSTWINDOWPOS) {
    auto* swp = reinterpret_cast<SWP*>(mp1);
    if (swp->fl & SWP_SIZE) {
      swp->cx = std::min(swp->cx, maxFrameWidth);
      swp->cy = std::min(swp->cy, maxFrameHeight);
      if (swp->fl & SWP_MAXIMIZE) {
        swp->x = (desktopWidth - swp->cx) / 2;
        swp->y = (desktopHeight - swp->cy) / 2;
      }
    }
  } else if (msg == WM_QUERYTRACKINFO) {
    auto* track = reinterpret_cast<TRACKINFO*>(mp2);
    track->ptlMaxTrackSize = POINTL{maxFrameWidth, maxFrameHeight};
  }
  return result;
}

void BeginDrawing() {
  presSpace = inPaint ? WinBeginPaint(clientWindow, nullptr, &updateRect) : WinGetPS(clientWindow);
  GpiCreateLogFont(presSpace, nullptr, fontId, &fontAttrs);
  GpiSetCharSet(presSpace, fontId);
  GpiSetBackMix(presSpace, BM_OVERPAINT);
  GpiSetColor(presSpace, textColor);
  GpiSetBackColor(presSpace, backColor);
}

void EndDrawing() {
  GpiSetCharSet(presSpace, LCID_DEFAULT);
  if (inPaint) {
    WinEndPaint(presSpace);
  } else {
    WinReleasePS(presSpace);
  }
}

void ShowTextCursor() {
  WinCreateCursor(clientWindow, (cursorCol - viewCol) * charWidth, clientHeight - (cursorRow - viewRow + 1) * charHeight,
                  charWidth, 2, CURSOR_FLASH, nullptr);
  WinShowCursor(clientWindow, 1);
}

void RemoveTextCursor() { WinDestroyCursor(clientWindow); }

void TeardownConsole() {
  if (!consoleReady) return;
  ReleaseScreen();
  WinPostMsg(clientWindow, WM_QUIT, 0, 0);
  consoleReady = false;
}

void MeasureFont() {
  BeginDrawing();
  const LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  FONTMETRICS metrics{};
  GpiQueryFontMetrics(presSpace, static_cast<LONG>(sizeof metrics), &metrics);
  charWidth = metrics.lAveCharWidth;
  charHeight = metrics.lMaxAscender + metrics.lMaxDescender;
  charDescent = metrics.lMaxDescender;
  maxFrameWidth =
      screenCols * charWidth + WinQuerySysValue(HWND_DESKTOP, SV_CYVSLIDER) + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  maxFrameHeight = screenRows * charHeight + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                   2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  maxFrameHeight = std::min(maxFrameHeight, screenHeight);
  maxFrameWidth = std::min(maxFrameWidth, screenWidth);
  EndDrawing();
}

void PaintConsole() {
  inPaint = true;
  BeginDrawing();
  const std::int32_t cw = charWidth;
  const std::int32_t ch = charHeight;
  const std::int32_t h = clientHeight;
  if (!consoleReady) {
    // Taken down already: the buffer is gone, only the background is left.
    WinFillRect(presSpace, &updateRect, backColor);
    EndDrawing();
    inPaint = false;
    return;
  }
  const std::int32_t colFirst = std::max(0, updateRect.xLeft / cw + viewCol);
  const std::int32_t colEnd = std::min(screenCols, (updateRect.xRight + cw - 1) / cw + viewCol);
  const std::int32_t rowFirst = std::max(0, (h - updateRect.yTop) / ch + viewRow);
  const std::int32_t rowEnd = std::min(screenRows, (h - updateRect.yBottom + ch - 1) / ch + viewRow);
  if (colEnd > colFirst) {
    for (std::int32_t r = rowFirst; r < rowEnd; ++r) {
      POINTL start{(colFirst - viewCol) * cw, h - (r - viewRow + 1) * ch + charDescent};
      GpiCharStringAt(presSpace, &start, colEnd - colFirst, CellAddress(colFirst, r));
    }
  }
  RECTL below = updateRect;
  below.yTop = h - (rowEnd - viewRow) * ch;
  if (below.yTop > below.yBottom) WinFillRect(presSpace, &below, backColor);
  RECTL right = updateRect;
  right.xLeft = (colEnd - viewCol) * cw;
  if (right.xLeft < right.xRight) WinFillRect(presSpace, &right, backColor);
  EndDrawing();
  inPaint = false;
}

void DrawRowSpan(std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  BeginDrawing();
  POINTL start{(left - viewCol) * charWidth, clientHeight - (cursorRow - viewRow + 1) * charHeight + charDescent};
  GpiCharStringAt(presSpace, &start, right - left, CellAddress(left, cursorRow));
  EndDrawing();
}

void LineBreak(std::int32_t& pendingLeft, std::int32_t& pendingRight) {
  DrawRowSpan(pendingLeft, pendingRight);
  pendingLeft = 0;
  pendingRight = 0;
  if (!ScreenNewLine()) return;
  // The buffer scrolled: the window contents move up by one row, and the
  // uncovered strip shows the new blank row.
  WinScrollWindow(clientWindow, 0, charHeight, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
  WinUpdateWindow(clientWindow);
}

void EnableSystemMenuItem(USHORT item, bool enable) {
  HWND menu = WinWindowFromID(frameWindow, FID_SYSMENU);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, 1), MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}

void ConsoleQuit() {
  if (hasFocus && awaitingKey) RemoveTextCursor();
  RunError(kErrorConsoleQuit, kAddrConsoleQuit);
}
