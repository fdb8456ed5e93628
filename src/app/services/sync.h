// The automatic cross-instance sync as the game sessions call it: the pull before a launch and
// the write-back after a run whose game exited with code 0. Both are blocking (call them from a
// job body or the blocking pool), take the game directory in use and the library lock of the
// application state, never fail and log their own failures; the launch goes on in every case.
#pragma once

#include <string_view>

#include "app/state.h"
#include "core/config/settings.h"
#include "base/result.h"
#include "core/instance/config.h"

namespace launcher_app::services {

// `settings`: the sync settings the launch read at its start.
void sync_before_launch(AppState& state, const launcher_core::instance::Instance& instance,
                        const launcher_core::config::SyncSettings& settings);
// Reads the settings and the instance's record afresh.
void sync_after_exit(AppState& state, std::string_view instance_id);

// The launch's "sync" step, before preparation: the pull when the launch's settings ask for it;
// after a clean exit, the write-back when the settings (read afresh) still ask for it. The launch
// holds the game directory's turn until both are done.
launcher_core::Status<std::string> add_sync_steps(AppState& state);

}  // namespace launcher_app::services
