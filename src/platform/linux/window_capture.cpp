#include "platform/window_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace launcher_platform::window_capture {

namespace {

using launcher_core::err;
using Kind = CaptureError::Kind;

// Xlib reports protocol errors through one process-wide handler; a window that vanishes between
// the lookup and the capture must not end the program.
std::mutex g_x_errors_mutex;  // guards: g_x_error
int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

std::optional<unsigned long> cardinal_property(Display* d, Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success) return std::nullopt;
  std::optional<unsigned long> out;
  if (data && actual == type && format == 32 && count == 1) out = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return out;
}

// Top-level windows: the window manager's client list when there is one, else the root's children.
std::optional<std::vector<Window>> top_level_windows(Display* d) {
  const Window root = DefaultRootWindow(d);
  const Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", True);
  if (client_list != None) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, client_list, 0, 65536, False, XA_WINDOW, &actual, &format, &count, &after, &data) ==
            Success && data && actual == XA_WINDOW && format == 32) {
      std::vector<Window> out(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
      XFree(data);
      return out;
    }
    if (data) XFree(data);
  }
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root_back, &parent, &children, &n)) return std::nullopt;
  std::vector<Window> out(children, children + n);
  if (children) XFree(children);
  return out;
}

}  // namespace

bool available() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

launcher_core::Result<Picture, CaptureError> capture_process_window(uint32_t pid) {
  if (!available()) return err(CaptureError{Kind::Unavailable, "没有 X11 显示（只有 Wayland 时截不了窗口）"});
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return err(CaptureError{Kind::Unavailable, "连不上 X11 显示"});
  Display* d = display.get();
  std::lock_guard errors(g_x_errors_mutex);
  g_x_error = 0;
  auto previous = XSetErrorHandler(record_x_error);
  struct Restore {
    XErrorHandler h;
    ~Restore() { XSetErrorHandler(h); }
  } restore{previous};

  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return err(CaptureError{Kind::NoWindow, "没有窗口标出进程号"});
  auto windows = top_level_windows(d);
  if (!windows) return err(CaptureError{Kind::NoWindowList, "读不到窗口列表"});
  std::optional<Window> found;
  for (Window w : *windows) {
    if (cardinal_property(d, w, pid_atom, XA_CARDINAL) == pid) {
      found = w;
      break;
    }
  }
  if (!found) return err(CaptureError{Kind::NoWindow, "找不到游戏窗口"});
  const Atom active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (active_atom != None) {
    if (auto active = cardinal_property(d, DefaultRootWindow(d), active_atom, XA_WINDOW); active && *active != *found) {
      return err(CaptureError{Kind::NoWindow, "游戏窗口不在前台"});
    }
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, *found, &attrs) || g_x_error) return err(CaptureError{Kind::NoWindow, "游戏窗口已经关了"});
  if (attrs.map_state != IsViewable) return err(CaptureError{Kind::Minimised, "游戏窗口没有显示"});
  XImage* image = XGetImage(d, *found, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  XSync(d, False);
  if (!image || g_x_error) {
    if (image) XDestroyImage(image);
    return err(CaptureError{Kind::Failed, "读不到窗口画面"});
  }
  Picture pic;
  pic.width = static_cast<uint32_t>(image->width);
  pic.height = static_cast<uint32_t>(image->height);
  pic.rgb.reserve(size_t(pic.width) * pic.height * 3);
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      pic.rgb.push_back(channel(p, image->red_mask));
      pic.rgb.push_back(channel(p, image->green_mask));
      pic.rgb.push_back(channel(p, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return pic;
}

}  // namespace launcher_platform::window_capture
