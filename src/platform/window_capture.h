// Capturing the picture of a process's window (the game's, for automatic world covers). Linux
// implementation: X11 through Xlib when DISPLAY names a display: the window is the top-level
// window whose _NET_WM_PID is the process, it must be mapped (not minimised) and, when the window
// manager publishes _NET_ACTIVE_WINDOW, the active one; its content is read with XGetImage.
// Under a Wayland-only session (no DISPLAY) capture is not available: every attempt answers
// Unavailable, and the automatic covers simply never get a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace launcher_platform::window_capture {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
};

struct CaptureError {
  enum class Kind {
    Unavailable,  // no display to talk to (Wayland alone, or no desktop)
    NoWindowList, // the window list cannot be read
    NoWindow,     // no window of the process, or it is not the foreground window
    Minimised,    // the window is not shown
    Failed,       // the picture could not be read
  };
  Kind kind = Kind::Unavailable;
  std::string text;
};

// Whether capture can work at all in this session.
bool available();

// The current picture of the process's foreground window.
launcher_core::Result<Picture, CaptureError> capture_process_window(uint32_t pid);

}  // namespace launcher_platform::window_capture
