/*
 * Copies the picture of a process's window from the X server into packed 8-bit RGB. The window
 * must belong to the given process, be viewable and, where the active window can be read, be that
 * one. The error trap spans all X calls, because the window can close between any two steps.
 */
#include "platform/window_capture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/x11_windows.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace launcher_platform::window_capture {

namespace {

using launcher_core::err;
using Kind = CaptureError::Kind;

}  // namespace

bool available() { return x11::display_named(); }

launcher_core::Result<Picture, CaptureError> capture_process_window(uint32_t pid) {
  if (!available()) return err(CaptureError{Kind::Unavailable, "没有 X11 显示（只有 Wayland 时截不了窗口）"});
  x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return err(CaptureError{Kind::Unavailable, "连不上 X11 显示"});
  Display* d = display.get();
  x11::ErrorTrap trap;

  // True means look up only: if the atom does not exist, no window can carry the property.
  if (XInternAtom(d, "_NET_WM_PID", True) == None) return err(CaptureError{Kind::NoWindow, "没有窗口标出进程号"});
  if (!x11::top_level_windows(d)) return err(CaptureError{Kind::NoWindowList, "读不到窗口列表"});
  const auto windows = x11::process_windows(d, pid, false);
  if (windows.empty()) return err(CaptureError{Kind::NoWindow, "找不到游戏窗口"});
  const std::optional<Window> found = windows.front();
  const Atom active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (active_atom != None) {
    // If the property cannot be read, the foreground test is skipped rather than failed.
    if (auto active = x11::cardinal_property(d, DefaultRootWindow(d), active_atom, XA_WINDOW); active && *active != *found) {
      return err(CaptureError{Kind::NoWindow, "游戏窗口不在前台"});
    }
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, *found, &attrs) || trap.error()) return err(CaptureError{Kind::NoWindow, "游戏窗口已经关了"});
  if (attrs.map_state != IsViewable) return err(CaptureError{Kind::Minimised, "游戏窗口没有显示"});
  XImage* image = XGetImage(d, *found, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  // Makes the server's outstanding errors arrive before the trap is read.
  XSync(d, False);
  if (!image || trap.error()) {
    if (image) XDestroyImage(image);
    return err(CaptureError{Kind::Failed, "读不到窗口画面"});
  }
  Picture pic;
  pic.width = static_cast<uint32_t>(image->width);
  pic.height = static_cast<uint32_t>(image->height);
  pic.rgb.reserve(size_t(pic.width) * pic.height * 3);
  // Scales a colour field of any width to 0..255. For mask 0xf800 the shift is 11 and max is 31,
  // so a field value of 16 gives 16 * 255 / 31 = 131. The zero-mask test also keeps the shift loop
  // from running forever.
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
