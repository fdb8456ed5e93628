// Automatic covers around a game session: a launch step of the worlds module follows the game's
// state and, from the moment the process has started, runs one background task per session
// (launch::autocover::run_auto_cover on the task pool) that captures the game window as the played
// world's cover while the setting autoCover is on. The task ends with the game (its last state,
// or the launch letting its followers go).
#pragma once

#include <string>

#include "app/state.h"
#include "base/result.h"

namespace launcher_app::modules::worlds {

launcher_core::Status<std::string> add_auto_cover_step(AppState& state);

}  // namespace launcher_app::modules::worlds
