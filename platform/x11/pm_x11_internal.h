// What the X11 backend's files share: the connection and its atoms in one
// struct, and the calls between the connection and frames (pm_x11.cpp),
// window properties (pm_x11_properties.cpp), keys (pm_x11_keys.cpp), events
// (pm_x11_events.cpp), placement (pm_x11_place.cpp), the selection
// (pm_x11_select.cpp), drawing and the colour conversion (pm_x11_paint.cpp)
// and the message box with the bell (pm_x11_box.cpp). Only those files
// include it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pm/pm_internal.h"
#include "platform/x11/pm_x11_deferred.h"

struct X11Connection {
  Display* display = nullptr;
  Display* lostDisplay = nullptr;  // a connection that died, freed at close
  bool connectionLost = false;
  bool lossReported = false;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  Atom atomProtocols = 0, atomDeleteWindow = 0, atomNetWmName = 0, atomUtf8 = 0, atomNetWmIcon = 0,
       atomNetWmState = 0, atomNetWmStateAbove = 0, atomNetWmStateModal = 0, atomMotifHints = 0, atomWindowType = 0,
       atomWindowTypeDialog = 0, atomNetWmPid = 0, atomFrameExtents = 0, atomClipboard = 0,
       atomTargets = 0, atomNetWmUserTime = 0, atomRequestFrameExtents = 0, atomSupportingWmCheck = 0,
       atomNetSupported = 0, atomMaximizedVert = 0, atomMaximizedHorz = 0;
  LONG screenWidth = 0, screenHeight = 0;  // followed as the screen changes size
  DeferredDrawing drawing;
  // The connection is read for events at most once a drawing period while
  // the program writes, and always before it waits.
  std::int64_t lastReadMs = 0;
  std::int64_t lastFlushMs = 0;
  bool readDue = true;
};
extern X11Connection x11;

// The ground a frame window shows before its client paints: the console's
// dark blue.
constexpr std::uint32_t kFrameGround = 0x000080;

// --- pm_x11.cpp ---
// True while the connection can be used.
bool X11Active();
// Reports a lost connection once (WM_QUIT); false when it cannot be used.
bool CheckConnection();
// Takes a top-level window off the screen as ICCCM asks (unmapped, with the
// synthetic UnmapNotify a window manager waits for), and destroys it once the
// window manager has let it go: after it finished taking over a window just
// mapped, and after it withdrew it (WM_STATE changed), each wait bounded.
// A window manager that is still managing a window when its client's
// connection ends can keep an empty frame for it.
void WithdrawAndDestroy(Window window);
// An event looked for in the queue: of window and type (and, for a
// PropertyNotify, of atom).
struct AwaitedEvent {
  Window window;
  int type;
  Atom atom;  // PropertyNotify: the property
};
// Waits up to ms for the event awaited and takes it (alone) from the queue,
// into *taken when that is given; the other events stay queued. False when
// it did not come.
bool AwaitEvent(AwaitedEvent awaited, int ms, XEvent* taken = nullptr);
// The X y of a frame's top edge from its PM position (origin lower left).
int TopOf(const PmWindow* frame);
// The screen's size in pixels into cx, cy; left as they are without a connection.
void X11ScreenSize(LONG* cx, LONG* cy);

// --- pm_x11_properties.cpp ---
// Names window and its icon title (Latin-1 as STRING, and as UTF-8).
void SetTitle(Window window, const std::string& title);
// Sets the program's class, WM_DELETE_WINDOW, machine, process id and command on window.
void SetClassAndProtocols(Window window);
// Sets the program's icon on window (_NET_WM_ICON at several sizes) and, with
// hints, as their icon pixmap, which is returned to be freed with the
// window; 0 without hints.
Pixmap SetIcon(Window window, XWMHints* hints);
// Gives the window manager a frame's place, its resize steps of whole cells and its largest size.
void SetSizeHints(PmWindow* frame);

// --- pm_x11_keys.cpp ---
// Turns a key pressed or released over client into the layer's key (or a copy of the selection).
void TranslateKeyEvent(PmWindow* client, XKeyEvent* event, bool release);

// --- pm_x11_events.cpp ---
// Reads the connection (at most once a drawing period between waits) and handles the events queued.
void X11ProcessEvents();

// --- pm_x11_place.cpp ---
// What a window manager's frame adds around a window, in pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
// The frame the window manager puts, or will put, around window: its
// _NET_FRAME_EXTENTS; with ask, a window not yet framed asks a manager that
// offers it for them first (waiting a bounded while). None without a window
// manager that tells.
FrameExtents FrameExtentsOf(Window window, bool ask);
// Where a window is with the window manager's frame around it: the frame's
// top left and outer size (X coordinates), and the frame's extents.
struct FramedPlace {
  int x = 0, y = 0, width = 0, height = 0;
  FrameExtents frame;
};
// Where window's top left is on the screen (X coordinates).
void RootPositionOf(Window window, int* x, int* y);
// Whether window is viewable: mapped, and so are all its ancestors.
bool WindowIsViewable(Window window);
// The framed place of a viewable window; false while it is not viewable (a
// window manager still taking it over has it at a place of its own).
bool FramePlaceOf(Window window, FramedPlace* place);
// The part of the screen the window manager leaves to windows (X
// coordinates); the whole screen without one.
PmBox X11WorkArea();
// The work area on the monitor that holds (x, y) (X coordinates), or on the
// nearest one.
PmBox MonitorWorkArea(int x, int y);
// A new window of width x height that asks for the centre of the whole
// screen goes, with its frame, to the centre of the monitor that holds the
// pointer, where the user looks: (x, y) becomes its frame's top left.
// False when it asked for a place of its own.
bool CentreOnPointerMonitor(int* x, int* y, int width, int height, const FrameExtents& frame);
// Makes a window of width x height at (x, y) (its top left, X coordinates)
// fit into the work area of the monitor its centre is on: smaller where it
// is larger, moved in where it sticks out.
void ClampToWorkArea(int* x, int* y, int* width, int* height);
// Moves (x, y) on by a title bar's height while another shown window of the
// program asked for exactly that place.
void AvoidOwnWindows(Window self, int* x, int* y);
// Moves a shown frame back into the work area where it sticks out (and
// centres it with its frame when it was centred before the frame was
// known); false when it could not look (the window not viewable yet).
bool KeepOnScreen(PmWindow* frame);
// A frame the window manager maximised leaves that state again, back at the
// place and size it had.
void RefuseMaximise(PmWindow* frame);

// --- pm_x11_select.cpp ---
// What the drawing puts into a client's cells, for the text a selection
// takes; the selected cells inside what was drawn are inverted through
// invert.
void NoteText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
              void (*invert)(PmWindow*, const PmBox&));
void NoteFill(PmWindow* client, const PmBox& box, void (*invert)(PmWindow*, const PmBox&));
void NoteCopy(PmWindow* client, const PmBox& from, LONG dx, LONG dy);
void ForgetClientText(const PmWindow* client);
void ForgetSelection();
// The first button pressed or released, and the pointer moved with it held,
// over a client.
void SelectionButton(PmWindow* client, const XButtonEvent& event, bool press);
void SelectionMotion(PmWindow* client, const XMotionEvent& event);
// Ctrl+Shift+C and Ctrl+Insert: the selection is offered as CLIPBOARD too.
bool IsCopyKey(KeySym keysym, unsigned int state);
// Offers the selection as CLIPBOARD, owned by owner; false without one.
bool CopySelection(Window owner, Time time);
// The frame window of the selection's client (0: none).
Window SelectionOwnerWindow();
void SelectionRequested(const XSelectionRequestEvent& request);
void SelectionCleared(const XSelectionClearEvent& clear);

// --- pm_x11_paint.cpp ---
// 0x00RRGGBB to the visual's pixel value and back, for any channel size.
unsigned long PixelOf(std::uint32_t rgb);
std::uint32_t RgbOf(unsigned long pixel);
// Puts width x height pixels (rows of stride) at (x, y) of a window or pixmap.
void PutPixels(Drawable target, LONG x, LONG y, LONG width, LONG height, const std::uint32_t* pixels, LONG stride);
void X11FillBox(PmWindow* client, const PmBox& box, std::uint32_t rgb);
void X11InvertBox(PmWindow* client, const PmBox& box);
void X11DrawText(PmWindow* client, LONG left, LONG top, LONG count, const char* text, const PmBox& clip,
                 std::uint32_t fg, std::uint32_t bg);
void X11CopyBox(PmWindow* client, const PmBox& from, LONG dx, LONG dy);
void X11ShowDrawing(bool force);
bool X11ReadArea(PmWindow* client, const PmBox& box, std::uint32_t* out);

// --- pm_x11_box.cpp ---
// Shows a modal box with text over owner's frame until it is dismissed (or a quit comes); MBID_OK.
ULONG X11MessageBox(PmWindow* owner, const char* text, const char* title, ULONG style);
// Handles an event of the message box's window; false when it is not one.
bool ProcessBoxEvent(XEvent* event);
// Forgets the box (the connection closes).
void ForgetMessageBox();
// Moves a box that is up back into the work area where it sticks out (the
// screen became smaller).
void KeepBoxOnScreen();
// Moves a box that is up over ownerFrame as far as the middle of the
// owner's frame moved from where the box was centred over it to (middleX,
// middleY), kept to the work area: the owner was put into its place once
// its frame was known.
void MoveBoxWithOwner(const PmWindow* ownerFrame, int middleX, int middleY);
// While a box is up, gives the keyboard focus back to it (a click on a
// frame).
void KeepFocusOnBox();
void X11Bell();
// Lets DosBeep sound through the server's bell at its pitch and length.
void InstallBeep();
