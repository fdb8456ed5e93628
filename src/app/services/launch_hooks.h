// The launch hooks in a launch: the pre-launch hook before preparation (its failure stops the
// launch with "launch.hook_failed") and the post-exit hook once the game has run (not awaited).
#pragma once

#include <string>

#include "base/result.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

// Adds "pre-launch hook" (prepare, before "prepare") and "post-exit hook" (run, before "log batches").
launcher_core::Status<std::string> add_hook_steps(AppState& state);

}  // namespace launcher_app::services
