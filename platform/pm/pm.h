// Window system services with the Presentation Manager calling conventions
// the console is written against: start-up, frame and client windows,
// messages, painting, the text cursor, graphics and feedback. Two backends
// stand behind it: X11 when a display can be opened, and an in-memory one
// (headless) otherwise. Nothing that includes this header knows which runs.
// Called by console/, and by the tests, tools and benchmarks.
//
// Coordinates are window coordinates of the client area: origin at the lower
// left corner, y growing upwards, rectangles exclusive at xRight and yTop.
// Everything runs on the program's single thread.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using BOOL = int;
using MPARAM = std::intptr_t;
using MRESULT = std::intptr_t;

struct PmWindow;
struct PmSpace;
using HWND = PmWindow*;
using HPS = PmSpace*;
using HAB = std::uintptr_t;
using HMQ = std::uintptr_t;
using HMODULE = std::uintptr_t;
using HRGN = std::uintptr_t;

using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

struct RECTL {
  LONG xLeft, yBottom, xRight, yTop;
};
struct POINTL {
  LONG x, y;
};
struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
};
struct SWP {
  ULONG fl;
  LONG cy, cx, y, x;
  HWND hwndInsertBehind;
  HWND hwnd;
};
struct TRACKINFO {
  LONG cxBorder, cyBorder, cxGrid, cyGrid, cxKeyboard, cyKeyboard;
  RECTL rclTrack, rclBoundary;
  POINTL ptlMinTrackSize, ptlMaxTrackSize;
  ULONG fs;
};
struct FATTRS {
  USHORT usRecordLength;
  USHORT fsSelection;
  LONG lMatch;
  char szFacename[32];
  USHORT idRegistry;
  USHORT usCodePage;
  LONG lMaxBaselineExt;  // cell height
  LONG lAveCharWidth;    // cell width
  USHORT fsType;
  USHORT fsFontUse;
};
struct FONTMETRICS {
  char szFacename[32];
  LONG lAveCharWidth;
  LONG lMaxAscender;
  LONG lMaxDescender;
  LONG lMaxBaselineExt;
};

inline constexpr MPARAM MPFROM2SHORT(USHORT low, USHORT high) {
  return static_cast<MPARAM>(static_cast<ULONG>(low) | (static_cast<ULONG>(high) << 16));
}
inline constexpr USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(static_cast<ULONG>(mp) & 0xFFFF); }
inline constexpr USHORT SHORT2FROMMP(MPARAM mp) { return static_cast<USHORT>(static_cast<ULONG>(mp) >> 16); }

inline const HWND HWND_DESKTOP = reinterpret_cast<HWND>(std::uintptr_t{1});

// Messages.
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_ADJUSTWINDOWPOS = 0x0008;
constexpr ULONG WM_SETFOCUS = 0x000F;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_TIMER = 0x0024;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_VSCROLL = 0x0031;
constexpr ULONG WM_HSCROLL = 0x0032;
constexpr ULONG WM_QUERYTRACKINFO = 0x004C;
constexpr ULONG WM_CHAR = 0x007A;
constexpr ULONG MM_SETITEMATTR = 0x0192;
constexpr ULONG SBM_SETSCROLLBAR = 0x01A0;
constexpr ULONG SBM_SETPOS = 0x01A1;
constexpr ULONG SBM_SETTHUMBSIZE = 0x01A6;

// Scroll-bar commands (high word of mp2 of WM_HSCROLL / WM_VSCROLL).
constexpr USHORT SB_LINEUP = 1, SB_LINELEFT = 1, SB_LINEDOWN = 2, SB_LINERIGHT = 2;
constexpr USHORT SB_PAGEUP = 3, SB_PAGELEFT = 3, SB_PAGEDOWN = 4, SB_PAGERIGHT = 4;
constexpr USHORT SB_SLIDERTRACK = 5, SB_SLIDERPOSITION = 6, SB_ENDSCROLL = 7;

// Key flags (low word of mp1 of WM_CHAR), virtual keys (high word of mp2).
constexpr USHORT KC_CHAR = 0x0001, KC_VIRTUALKEY = 0x0002, KC_SCANCODE = 0x0004;
constexpr USHORT KC_SHIFT = 0x0008, KC_CTRL = 0x0010, KC_ALT = 0x0020, KC_KEYUP = 0x0040;
constexpr USHORT VK_BREAK = 0x04, VK_BACKSPACE = 0x05, VK_TAB = 0x06, VK_NEWLINE = 0x08;
constexpr USHORT VK_ESC = 0x0F, VK_SPACE = 0x10, VK_PAGEUP = 0x11, VK_PAGEDOWN = 0x12;
constexpr USHORT VK_END = 0x13, VK_HOME = 0x14, VK_LEFT = 0x15, VK_UP = 0x16, VK_RIGHT = 0x17;
constexpr USHORT VK_DOWN = 0x18, VK_INSERT = 0x1A, VK_DELETE = 0x1B, VK_ENTER = 0x1E;

// Frame creation flags.
constexpr ULONG FCF_TITLEBAR = 0x0001, FCF_SYSMENU = 0x0002, FCF_MENU = 0x0004;
constexpr ULONG FCF_SIZEBORDER = 0x0008, FCF_MINBUTTON = 0x0010, FCF_MAXBUTTON = 0x0020;
constexpr ULONG FCF_VERTSCROLL = 0x0040, FCF_HORZSCROLL = 0x0080;
constexpr ULONG FCF_TASKLIST = 0x0800, FCF_NOBYTEALIGN = 0x1000, FCF_ICON = 0x4000;
constexpr ULONG FCF_SHELLPOSITION = 0x0400;

// Window styles, class styles.
constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_ANIMATE = 0x00400000;
constexpr ULONG CS_SIZEREDRAW = 0x0004;

// WinSetWindowPos / SWP flags.
constexpr ULONG SWP_SIZE = 0x0001, SWP_MOVE = 0x0002, SWP_ZORDER = 0x0004, SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010, SWP_ACTIVATE = 0x0080, SWP_MINIMIZE = 0x0400, SWP_MAXIMIZE = 0x0800;

// WinQueryWindow, frame control ids, system menu.
constexpr LONG QW_PARENT = 5;
constexpr ULONG FID_SYSMENU = 0x8002, FID_TITLEBAR = 0x8003, FID_MENU = 0x8005;
constexpr ULONG FID_VERTSCROLL = 0x8006, FID_HORZSCROLL = 0x8007, FID_CLIENT = 0x8008;
constexpr USHORT SC_CLOSE = 0x8004;
constexpr USHORT MIA_DISABLED = 0x4000;

// System values.
constexpr LONG SV_CXSCREEN = 20, SV_CYSCREEN = 21, SV_CXVSCROLL = 22, SV_CYTITLEBAR = 30;
constexpr LONG SV_CYVSLIDER = 31, SV_CXSIZEBORDER = 4, SV_CYSIZEBORDER = 5, SV_ANIMATION = 112;

// Message pump.
constexpr ULONG PM_REMOVE = 0x0001, PM_NOREMOVE = 0x0000;

// WinScrollWindow, cursor, alarm.
constexpr ULONG SW_INVALIDATERGN = 0x0002;
constexpr ULONG CURSOR_SOLID = 0x0000, CURSOR_FLASH = 0x0004;
constexpr ULONG WA_WARNING = 0, WA_NOTE = 1, WA_ERROR = 2;

// Graphics.
constexpr LONG BM_OVERPAINT = 2, LCID_DEFAULT = 0;
constexpr LONG CLR_WHITE = -2, CLR_BLACK = -1, CLR_BACKGROUND = 0, CLR_BLUE = 1, CLR_RED = 2;
constexpr LONG CLR_PINK = 3, CLR_GREEN = 4, CLR_CYAN = 5, CLR_YELLOW = 6, CLR_NEUTRAL = 7;
constexpr LONG CLR_DARKGRAY = 8, CLR_DARKBLUE = 9, CLR_DARKRED = 10, CLR_DARKPINK = 11;
constexpr LONG CLR_DARKGREEN = 12, CLR_DARKCYAN = 13, CLR_BROWN = 14, CLR_PALEGRAY = 15;

// Message boxes.
constexpr ULONG MB_OK = 0x0000, MB_ICONQUESTION = 0x0010, MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_ICONASTERISK = 0x0030, MB_ICONHAND = 0x0040, MB_SYSTEMMODAL = 0x1000;
constexpr ULONG MB_MOVEABLE = 0x4000;
constexpr ULONG MB_ICONMASK = 0x00F0;  // the bits of a style that choose the icon
constexpr ULONG MBID_OK = 1;

// Start-up. WinInitialize opens the display when one can be had and falls
// back to the headless backend otherwise; it never ends the program.
HAB WinInitialize(ULONG options);
// 0 when no message queue can be created.
HMQ WinCreateMsgQueue(HAB hab, LONG queueSize);
BOOL WinRegisterClass(HAB hab, const char* className, PFNWP windowProc, ULONG classStyle, ULONG windowData);

// Windows. WinCreateStdWindow creates the frame and its client hidden and
// sends WM_CREATE to the client before it returns. WinSetWindowPos moves,
// sizes and shows in one call and sends WM_SIZE to the client within it.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HMODULE resources, ULONG resourceId,
                        HWND* client);
BOOL WinSetWindowPos(HWND hwnd, HWND insertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
PFNWP WinSubclassWindow(HWND hwnd, PFNWP windowProc);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromID(HWND parent, ULONG id);  // null when there is no such control
BOOL WinQueryWindowPos(HWND hwnd, SWP* swp);
LONG WinQuerySysValue(HWND desktop, LONG index);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND hwnd);

// Messages. WinPeekMsg never blocks; WinWaitMsg sleeps until a message can
// be had (the caret keeps flashing meanwhile). WinSendMsg calls the window
// procedure at once and has no effect on a null handle; WinPostMsg queues.
BOOL WinPeekMsg(HAB hab, QMSG* msg, HWND hwndFilter, ULONG first, ULONG last, ULONG options);
MRESULT WinDispatchMsg(HAB hab, const QMSG* msg);
BOOL WinWaitMsg(HAB hab, ULONG first, ULONG last);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Painting.
HPS WinBeginPaint(HWND hwnd, HPS ps, RECTL* updateRect);
BOOL WinEndPaint(HPS ps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS ps);
BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL includeChildren);
LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL* scroll, const RECTL* clip, HRGN update,
                     RECTL* updateRect, ULONG options);
BOOL WinUpdateWindow(HWND hwnd);
BOOL WinFillRect(HPS ps, const RECTL* rect, LONG color);

// Text cursor: a bar at (x, y) of cx by cy pixels; CURSOR_FLASH flashes it.
BOOL WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG options, const RECTL* clip);
BOOL WinShowCursor(HWND hwnd, BOOL show);
BOOL WinDestroyCursor(HWND hwnd);

// Graphics.
LONG GpiCreateLogFont(HPS ps, const char* name, LONG localId, const FATTRS* attrs);
BOOL GpiSetCharSet(HPS ps, LONG localId);
BOOL GpiSetBackMix(HPS ps, LONG mix);
BOOL GpiSetColor(HPS ps, LONG color);
BOOL GpiSetBackColor(HPS ps, LONG color);
BOOL GpiQueryFontMetrics(HPS ps, LONG length, FONTMETRICS* metrics);
LONG GpiCharStringAt(HPS ps, const POINTL* start, LONG count, const char* text);

// Feedback.
BOOL WinAlarm(HWND desktop, ULONG style);
ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* title, ULONG id, ULONG style);

// Beyond PM: true when windows are shown on a real display, false when the
// headless backend runs (no display could be opened).
bool PmHasDisplay();
