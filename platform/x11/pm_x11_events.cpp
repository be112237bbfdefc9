// The X11 backend's events: the connection read at most once a drawing
// period, and each event turned into the layer's input (exposures, sizes,
// focus, keys, the wheel, close requests, selections) or handed to the
// message box.
#include <vector>

#include "platform/x11/pm_x11_internal.h"

namespace {

PmWindow* FrameOf(Window window) {
  for (PmWindow* f : LiveFrames())
    if (f->xWindow == window) return f;
  return nullptr;
}

// The first time the window is viewable (at its map, its first exposure,
// or when the window manager tells its frame, whichever finds it viewable
// first), it is fitted to the screen with the frame the manager gave it:
// a manager puts a window at its user position as asked, even where the
// frame then sticks out. Later changes of the frame (a manager redecorates
// a window that loses the focus) move nothing: the user may have put the
// window where it is.
void FitOnceViewable(PmWindow* frame) {
  if (!frame->xFramed) {
    frame->xFramed = KeepOnScreen(frame);
  } else if (frame->xCentreWhenFramed) {
    KeepOnScreen(frame);  // centred before its frame was known: centred once it is
  }
}

// Takes the place and size the window has (X coordinates of its top left;
// the place only when moved) into the program's frame; a size beyond the
// frame's limits is asked back to the size the frame took.
void TakeFrameGeometry(PmWindow* frame, int x, int y, int width, int height, bool moved) {
  LONG takenCx, takenCy;
  HandleFrameConfigure(frame, x, x11.screenHeight - y - height, width, height, moved, &takenCx, &takenCy);
  if (frame->alive && frame->xWindow != 0 && (takenCx != width || takenCy != height))
    XResizeWindow(x11.display, frame->xWindow, static_cast<unsigned>(takenCx), static_cast<unsigned>(takenCy));
}

// The window is mapped: from now on the sizes the window manager reports
// are the window's. Before, a manager may report the size the window was
// made with (when it frames the window before it carries out the program's
// own request for its size): such sizes are not taken, nor answered with a
// request of the program's that would overtake its own. The window's
// geometry now is taken instead.
void TakeMappedGeometry(PmWindow* frame) {
  if (frame->xMapped) return;
  frame->xMapped = true;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x11.display, frame->xWindow, &attributes) == 0) return;
  int x = 0, y = 0;
  RootPositionOf(frame->xWindow, &x, &y);
  TakeFrameGeometry(frame, x, y, attributes.width, attributes.height, true);
}

void ProcessEvent(XEvent* event) {
  if (event->xany.window == RootWindow(x11.display, x11.screen)) {
    if (event->type == ConfigureNotify) {
      // The screen changed its size (RandR): windows that stick out of it
      // come back.
      x11.screenWidth = event->xconfigure.width;
      x11.screenHeight = event->xconfigure.height;
      const auto frames = LiveFrames();
      for (PmWindow* f : std::vector<PmWindow*>(frames.begin(), frames.end())) KeepOnScreen(f);
      KeepBoxOnScreen();
    }
    return;
  }
  if (ProcessBoxEvent(event)) return;
  PmWindow* frame = FrameOf(event->xany.window);
  if (frame == nullptr) return;
  PmWindow* client = frame->client;
  switch (event->type) {
    case Expose:
    case GraphicsExpose: {
      FitOnceViewable(frame);
      if (client == nullptr) break;
      const bool expose = event->type == Expose;
      int x = expose ? event->xexpose.x : event->xgraphicsexpose.x;
      int y = expose ? event->xexpose.y : event->xgraphicsexpose.y;
      int w = expose ? event->xexpose.width : event->xgraphicsexpose.width;
      int h = expose ? event->xexpose.height : event->xgraphicsexpose.height;
      // The server keeps no pixels of ours: the program repaints, where the
      // exposed pixels will be once a scroll still collected is shown.
      const PmBox exposed = BoxFromRect(client, RectFromBox(client, {x, y, x + w, y + h}));
      HandleExpose(client, ExposedBox(x11.drawing, client, exposed));
      break;
    }
    case ConfigureNotify: {
      if (!frame->xMapped) break;
      const XConfigureEvent& c = event->xconfigure;
      // Real (not synthetic) events from a reparenting window manager carry
      // coordinates relative to its frame; only the size is taken from them.
      TakeFrameGeometry(frame, c.x, c.y, c.width, c.height, c.send_event != 0);
      break;
    }
    case MapNotify:
      TakeMappedGeometry(frame);
      if (!frame->alive || frame->xWindow == 0) break;
      FitOnceViewable(frame);
      break;
    case FocusIn:
    case FocusOut:
      if (client != nullptr && event->xfocus.detail != NotifyPointer && event->xfocus.detail != NotifyInferior)
        HandleFocus(client, event->type == FocusIn);
      break;
    case KeyPress:
    case KeyRelease:
      if (client != nullptr) TranslateKeyEvent(client, &event->xkey, event->type == KeyRelease);
      break;
    case ClientMessage:
      // Close is off during the run, but some window managers still offer
      // it: a click on it then rings the bell, as a refused action does.
      if (event->xclient.message_type == x11.atomProtocols &&
          static_cast<Atom>(event->xclient.data.l[0]) == x11.atomDeleteWindow && !HandleCloseRequest(frame))
        X11Bell();
      break;
    // A window shown again (restored, say) stays where the user and the
    // window manager put it: it is never moved for that.
    case ButtonPress:
      // A click on a window behind a message box gives the keyboard back to
      // the box (a window manager may have given it to the window).
      KeepFocusOnBox();
      if (client != nullptr && (event->xbutton.button == Button4 || event->xbutton.button == Button5))
        HandleWheel(client, event->xbutton.button == Button4 ? -kWheelRows : kWheelRows);
      if (client != nullptr) SelectionButton(client, event->xbutton, true);
      break;
    case ButtonRelease:
      if (client != nullptr) SelectionButton(client, event->xbutton, false);
      break;
    case MotionNotify:
      if (client != nullptr) SelectionMotion(client, event->xmotion);
      break;
    case SelectionRequest:
      SelectionRequested(event->xselectionrequest);
      break;
    case SelectionClear:
      SelectionCleared(event->xselectionclear);
      break;
    case PropertyNotify:
      if (event->xproperty.atom == x11.atomFrameExtents) FitOnceViewable(frame);
      if (event->xproperty.atom == x11.atomNetWmState) RefuseMaximise(frame);
      break;
    case DestroyNotify:
      // Our own destruction clears xWindow first; this is someone else's.
      HandleConnectionLost();
      break;
    default:
      break;
  }
}

}  // namespace

void X11ProcessEvents() {
  if (!CheckConnection()) return;
  X11ShowDrawing(false);
  // Reading the connection costs system calls: between waits it is read at
  // most once a drawing period; events read already are handled every time.
  const std::int64_t now = NowMs();
  const bool read = x11.readDue || now - x11.lastReadMs >= kShowPeriodMs;
  if (read) {
    x11.lastReadMs = now;
    x11.readDue = false;
  }
  while ((read ? XPending(x11.display) : XEventsQueued(x11.display, QueuedAlready)) > 0 && CheckConnection()) {
    XEvent event;
    XNextEvent(x11.display, &event);
    ProcessEvent(&event);
    if (!CheckConnection()) return;
  }
  CheckConnection();
}
