// Connects the game sessions' launch job to the subsystems beside it: preparation (with the mod
// loader installer and the Java runtimes), the launch records, the cross-instance sync pull and
// write-back, and the launch hooks. Called once at start-up, after the session table exists.
#pragma once

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

void wire_launch_seams(AppState& state);

}  // namespace launcher_app::services
