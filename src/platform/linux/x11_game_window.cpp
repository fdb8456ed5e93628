/*
 * Retitles or maximises the windows of a process given by its id, over an X11 connection opened
 * for that one call. Both operations take shown windows from x11::process_windows and hold an
 * x11::ErrorTrap from before that lookup until the result is read. Xlib delivers request errors
 * late, so XSync must come before the trap is asked.
 */
#include "platform/game_window.h"

#include <X11/Xatom.h>

#include "platform/linux/x11_windows.h"

namespace launcher_platform::game_window {

bool available() { return x11::display_named(); }

size_t set_process_window_title(uint32_t pid, std::string_view title) {
  if (title.empty() || !available()) return 0;
  x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  Display* d = display.get();
  x11::ErrorTrap trap;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  size_t titled = 0;
  for (Window w : x11::process_windows(d, pid, true)) {
    // Drops errors left by the lookup or the previous window: if the second of three windows
    // vanishes, the count is 2.
    trap.clear();
    XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    XSync(d, False);
    if (trap.error() == 0) ++titled;
  }
  return titled;
}

bool maximize_process_window(uint32_t pid) {
  if (!available()) return false;
  x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* d = display.get();
  x11::ErrorTrap trap;
  const auto windows = x11::process_windows(d, pid, true);
  if (windows.empty()) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = windows.front();
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;  // a request from an application
  // Window managers listen on the root window with these masks, so the message goes there while
  // naming the target window. Success means the server took the request, not that the window is
  // already maximised.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d, False);
  return trap.error() == 0;
}

}  // namespace launcher_platform::game_window
