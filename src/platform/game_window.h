// The game's own windows, as the launcher touches them while a game runs: the custom window
// title and the maximised window mode. Linux implementation: X11 through Xlib when DISPLAY names a
// display. A window of the process is a top-level window (the window manager's client list, else
// the root's children) whose _NET_WM_PID is the process id and which is shown (mapped). The title
// goes to _NET_WM_NAME (and WM_NAME for window managers that read only that); maximising asks the
// window manager with the _NET_WM_STATE client message adding both maximised states.
// Under a Wayland-only session (no DISPLAY) nothing can be done: both calls do nothing and say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace launcher_platform::game_window {

// Whether the game's windows can be reached at all in this session.
bool available();

// Gives every shown top-level window of process `pid` the title `title` (UTF-8); the number of
// windows titled (0: none found, no display, or an empty title). Windows that vanish meanwhile are
// skipped.
size_t set_process_window_title(uint32_t pid, std::string_view title);

// Asks the window manager to maximise the first shown top-level window of process `pid`; false
// when there is none (or no display). Nothing is retried.
bool maximize_process_window(uint32_t pid);

}  // namespace launcher_platform::game_window
