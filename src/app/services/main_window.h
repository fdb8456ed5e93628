// The main window as the command areas see it: bring it to the front, or minimise it. Each
// request is made whatever became of the one before; failures are logged, never raised.
#pragma once

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Brings the main window to the front (unminimise, show, focus; each failure logged).
void show_main_window(AppState& state);
void minimize_main_window(AppState& state);

}  // namespace launcher_app::services
