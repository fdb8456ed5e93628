// Preparation of a launch as the game sessions run it ("prepare", prepare phase): the game files,
// the mod loader (installed with this launch's job), the Java runtime, the arguments, and the
// high-performance GPU preference. A preparation that failed on some files keeps them for a retry.
#pragma once

#include "base/result.h"

#include <string>

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Puts preparation in its place in the sessions' plan (at start-up, after the sessions are open).
launcher_core::Status<std::string> add_preparation_step(AppState& state);

}  // namespace launcher_app::services
