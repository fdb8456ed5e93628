/*
 * Finds a process's top-level windows and records X errors while callers work on them. The error
 * handler gets no caller data, so the code goes through a global that ErrorTrap guards by holding
 * the mutex for its whole life. process_windows filters the list from top_level_windows by the
 * process id read with cardinal_property.
 */
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>

#include <cstdlib>

namespace launcher_platform::x11 {

namespace {

std::mutex g_x11_trap_mutex;  // guards: g_x11_last_error, the handler Xlib holds
int g_x11_last_error = 0;

int record_x11_error(Display*, XErrorEvent* e) {
  g_x11_last_error = e->error_code;
  return 0;
}

}  // namespace

bool display_named() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The lock is taken before the code is reset and the handler swapped. The mutex is not recursive,
// so a thread must not nest traps.
ErrorTrap::ErrorTrap() : lock_(g_x11_trap_mutex) {
  g_x11_last_error = 0;
  previous_ = XSetErrorHandler(record_x11_error);
}

// The old handler returns while lock_ is still held, since members are destroyed after this body.
ErrorTrap::~ErrorTrap() { XSetErrorHandler(previous_); }

int ErrorTrap::error() const { return g_x11_last_error; }

void ErrorTrap::clear() { g_x11_last_error = 0; }

std::optional<unsigned long> cardinal_property(Display* d, Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success) return std::nullopt;
  std::optional<unsigned long> out;
  // Xlib hands format 32 items over as longs, 8 bytes each on 64-bit Linux, hence the cast to
  // unsigned long.
  if (data && actual == type && format == 32 && count == 1) out = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return out;
}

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
    // A property of the wrong type or format still allocates data, so it is freed before falling
    // back to the root's children.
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

std::vector<Window> process_windows(Display* d, uint32_t pid, bool shown_only) {
  std::vector<Window> out;
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return out;
  auto windows = top_level_windows(d);
  if (!windows) return out;
  for (Window w : *windows) {
    // A window without a readable process id yields nullopt, which differs from every pid and is
    // skipped.
    if (cardinal_property(d, w, pid_atom, XA_CARDINAL) != pid) continue;
    if (shown_only) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) continue;
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace launcher_platform::x11
