// Looks at the X server from outside, as a window manager or a user would:
//   x11-probe find <title>        one line per top-level window with that title:
//                                 "<id> <mapped|unmapped> <x> <y> <width> <height> <pid>"
//   x11-probe close <id>          sends WM_DELETE_WINDOW (the close button)
//   x11-probe minsize <id>        "<min width> <min height>" from WM_NORMAL_HINTS
//   x11-probe screenshot <file>   the whole screen as PNG
//   x11-probe forget-a11y-bus -   removes the root window's AT_SPI_BUS (the accessibility bus
//                                 the last program's session announced)
//   x11-probe wheel <x>,<y>,<n>   moves the pointer to screen point x,y and turns the mouse wheel
//                                 n notches (down for n > 0, up for n < 0), through the X server's
//                                 test extension: the program gets the events a real mouse sends
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A window can vanish between listing it and reading it (its owner ending meanwhile). Xlib's
// default handler would end the probe on the resulting BadWindow and hide every window listed
// after it: such a window is skipped instead.
int ignore_x_error(Display* /*display*/, XErrorEvent* /*event*/) {
  return 0;
}

long window_pid(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    if (n == 1) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    XFree(data);
  }
  return pid;
}

std::string window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return title;
}

// Top-level windows may sit below the root directly (no window manager under Xvfb).
void find(Display* d, Window parent, const std::string& title, int depth) {
  Window root = 0;
  Window par = 0;
  Window* kids = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, parent, &root, &par, &kids, &count) == 0) {
    return;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (window_title(d, kids[i]) == title) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, kids[i], &a) == 0) {
        continue;  // gone meanwhile
      }
      int x = 0;
      int y = 0;
      Window child = 0;
      XTranslateCoordinates(d, kids[i], DefaultRootWindow(d), 0, 0, &x, &y, &child);
      std::printf("%lu %s %d %d %d %d %ld\n", kids[i],
                  a.map_state == IsViewable ? "mapped" : "unmapped", x, y, a.width, a.height,
                  window_pid(d, kids[i]));
    } else if (depth < 2) {
      find(d, kids[i], title, depth + 1);
    }
  }
  if (kids != nullptr) {
    XFree(kids);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: x11-probe find|close|minsize|screenshot|forget-a11y-bus|wheel ARG\n");
    return 2;
  }
  std::string verb = argv[1];
  if (verb == "screenshot") {
    gdk_init(&argc, &argv);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
    if (pb == nullptr || !gdk_pixbuf_save(pb, argv[2], "png", nullptr, nullptr)) {
      return 1;
    }
    return 0;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  if (verb == "find") {
    find(d, DefaultRootWindow(d), argv[2], 0);
  } else if (verb == "close") {
    Window w = std::strtoul(argv[2], nullptr, 10);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  } else if (verb == "minsize") {
    Window w = std::strtoul(argv[2], nullptr, 10);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0) {
      std::printf("none\n");
    } else {
      std::printf("%d %d\n", hints.min_width, hints.min_height);
    }
  } else if (verb == "forget-a11y-bus") {
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "AT_SPI_BUS", False));
    XSync(d, False);
  } else if (verb == "wheel") {
    int x = 0;
    int y = 0;
    int notches = 0;
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (std::sscanf(argv[2], "%d,%d,%d", &x, &y, &notches) != 3) {
      std::fprintf(stderr, "wheel wants x,y,notches\n");
      return 2;
    }
    if (XTestQueryExtension(d, &event_base, &error_base, &major, &minor) == 0) {
      std::fprintf(stderr, "the X server has no XTEST extension\n");
      return 1;
    }
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    // Buttons 4 and 5 are the wheel's notches up and down.
    unsigned int button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
      XSync(d, False);
    }
  } else {
    std::fprintf(stderr, "unknown verb %s\n", verb.c_str());
    return 2;
  }
  XCloseDisplay(d);
  return 0;
}
