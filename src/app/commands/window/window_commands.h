// The window commands: the task progress on the window's icon, and bringing the window to the
// front (services/main_window.h).
#pragma once

#include <optional>

namespace launcher_app {
struct AppState;
}

namespace launcher_app::commands::window {

// Shows a fraction (0..1) of the running work on the window's icon; none clears it.
void set_window_progress(AppState& state, std::optional<double> progress);

}  // namespace launcher_app::commands::window
