// What the X11 window facilities share (the capture of a game's window, its title and maximise):
// one display connection per use, Xlib's process-wide error handler held while it is used (so a
// window that vanishes between two requests reports an error instead of ending the program), and
// the top-level windows of a process found by _NET_WM_PID.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace launcher_platform::x11 {

// DISPLAY is set (an X server may answer; Wayland alone leaves it unset).
bool display_named();

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Installs a recording error handler for its lifetime; one trap at a time in the process.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // The last error code since the trap was set or cleared (0: none).
  int error() const;
  void clear();

 private:
  std::unique_lock<std::mutex> lock_;
  XErrorHandler previous_;
};

std::optional<unsigned long> cardinal_property(Display* d, Window w, Atom prop, Atom type);

// Top-level windows: the window manager's client list when there is one, else the root's children.
std::optional<std::vector<Window>> top_level_windows(Display* d);

// The top-level windows whose _NET_WM_PID is `pid`, in the list's order; with `shown_only`, only
// the mapped ones.
std::vector<Window> process_windows(Display* d, uint32_t pid, bool shown_only);

}  // namespace launcher_platform::x11
