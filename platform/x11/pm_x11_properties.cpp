// The X11 backend's window properties: the title, class, protocols, machine,
// process and command, the program's icon, and the size hints a frame gives
// the window manager. Set on frames (pm_x11.cpp) and on the message box
// (pm_x11_box.cpp).
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/x11/pm_x11_internal.h"
#include "resources/icon.h"

namespace {

std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The command line that started the process, for WM_COMMAND.
std::vector<std::string> CommandLine() {
  std::vector<std::string> words;
  std::FILE* file = std::fopen("/proc/self/cmdline", "rbe");
  if (file == nullptr) return words;
  std::string word;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return words;
}

// The icon's ARGB pixel at (x, y) of its 32 x 32 picture.
unsigned int IconPixel(int x, int y) {
  for (const IconColor& c : kIconPalette)
    if (c.key == kIconPixels[y][x]) return c.argb;
  return 0;
}

}  // namespace

void SetTitle(Window window, const std::string& title) {
  // The title names the window and its icon alike; STRING is Latin-1, as the
  // program's bytes.
  XStoreName(x11.display, window, title.c_str());
  XSetIconName(x11.display, window, title.c_str());
  std::string utf8 = Utf8FromLatin1(title);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(x11.display, window, XInternAtom(x11.display, name, False), x11.atomUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  }
}

void SetClassAndProtocols(Window window) {
  XClassHint hint;
  char name[] = "trevox", className[] = "Trevox";
  hint.res_name = name;
  hint.res_class = className;
  XSetClassHint(x11.display, window, &hint);
  XSetWMProtocols(x11.display, window, &x11.atomDeleteWindow, 1);
  // _NET_WM_PID counts only together with the machine it names.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char* hosts[] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(hosts, 1, &machine) != 0) {
      XSetWMClientMachine(x11.display, window, &machine);
      XFree(machine.value);
    }
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(x11.display, window, x11.atomNetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  std::vector<std::string> words = CommandLine();
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  if (!argv.empty()) XSetCommand(x11.display, window, argv.data(), static_cast<int>(argv.size()));
}

// Sets the program icon as _NET_WM_ICON, at 32, 16, 48 and 64 pixels (the
// picture sampled at each size, so that no window manager scales it
// itself), and as the WM_HINTS icon pixmap (older window managers read only
// that); returns the pixmap to free later.
Pixmap SetIcon(Window window, XWMHints* hints) {
  // _NET_WM_ICON: per size width, height, then ARGB pixels, each a long
  // (format 32).
  std::vector<long> data;
  std::vector<std::uint32_t> rgb;
  for (const int size : {kIconWidth, 16, 48, 64}) {
    data.push_back(size);
    data.push_back(size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const unsigned int argb = IconPixel(x * kIconWidth / size, y * kIconHeight / size);
        data.push_back(static_cast<long>(argb));
        if (size == kIconWidth) rgb.push_back(argb & 0xFFFFFF);
      }
  }
  XChangeProperty(x11.display, window, x11.atomNetWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  Pixmap pixmap = XCreatePixmap(x11.display, window, kIconWidth, kIconHeight, static_cast<unsigned>(x11.depth));
  PutPixels(pixmap, 0, 0, kIconWidth, kIconHeight, rgb.data(), kIconWidth);
  if (hints == nullptr) {
    XFreePixmap(x11.display, pixmap);
    return 0;
  }
  hints->flags |= IconPixmapHint;
  hints->icon_pixmap = pixmap;
  return pixmap;
}

void SetSizeHints(PmWindow* frame) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  // A position of its own as the user's: a window manager that lets the user
  // place windows that name only a program position (twm) would grab the
  // server until someone clicks, and the run would stand still.
  // The position is that of the manager's frame: north-west gravity.
  hints->flags = PPosition | USPosition | PMinSize | PResizeInc | PBaseSize | PWinGravity;
  hints->win_gravity = NorthWestGravity;
  hints->x = frame->x;
  hints->y = TopOf(frame);
  hints->min_width = 1;
  hints->min_height = 1;
  // A size the user drags changes by whole cells, so that the console shows
  // whole rows; what does not fill cells (a scroll bar, borders) is the base.
  const PmFont& font = QueryFont();
  hints->width_inc = static_cast<int>(font.cellWidth);
  hints->height_inc = static_cast<int>(font.cellHeight);
  hints->base_width = static_cast<int>(frame->cx % font.cellWidth);
  hints->base_height = static_cast<int>(frame->cy % font.cellHeight);
  if (frame->maxTrackX > 0 && frame->maxTrackY > 0) {
    // The limit never excludes the size the frame has: a window manager
    // would otherwise cut a first size that is larger than the limit (the
    // limit applies to what the user makes of the window).
    hints->flags |= PMaxSize;
    hints->max_width = std::max(frame->maxTrackX, frame->cx);
    hints->max_height = std::max(frame->maxTrackY, frame->cy);
  }
  XSetWMNormalHints(x11.display, frame->xWindow, hints);
  XFree(hints);
}

