// The game sessions: the session table, the launch's own steps (the checks, the sign-in, the game
// and its output) and the preparation that fills their place for it (app/services/launch_prepare.h).
#include "app/services/launch_prepare.h"
#include "app/services/left_games.h"
#include "app/services/sessions.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/launch/gpu.h"
#include "core/launch/left_games.h"

namespace launcher_app::modules::sessions {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  services::open_game_sessions(s.state);
  services::find_left_games(s.state);
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "sessions",
                .setup = &setup,
                .needs = {"launcher", "settings", "network", "accounts", "java", "instances", "jobs"},
                .add_launch_steps = &services::add_preparation_step,
                // The games left running, and the GPU choice each launch applies for its Java.
                .own_files = {.data = {launcher_core::launch::kLeftGamesFileName, launcher_core::launch::gpu::kStoreFileName}}};
}

}  // namespace launcher_app::modules::sessions
