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
      LONG takenCx, takenCy;
      const LONG sy = x11.screenHeight;
      const XConfigureEvent& c = event->xconfigure;
      // Real (not synthetic) events from a reparenting window manager carry
      // coordinates relative to its frame; only the size is taken from them.
      bool moved = c.send_event != 0;
      HandleFrameConfigure(frame, c.x, sy - c.y - c.height, c.width, c.height, moved, &takenCx, &takenCy);
      if (frame->alive && frame->xWindow != 0 && (takenCx != c.width || takenCy != c.height))
        XResizeWindow(x11.display, frame->xWindow, static_cast<unsigned>(takenCx), static_cast<unsigned>(takenCy));
      break;
    }
    case MapNotify:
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
