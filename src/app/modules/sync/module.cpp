// Cross-instance sync: the pull before the preparation and the write-back after the game
// (app/services/sync.h), and the start's clean-up of the shared packs a stopped or killed removal
// left set aside (in the background).
#include "app/services/start_tasks.h"
#include "app/services/sync.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/state.h"
#include "core/sync/packs.h"

namespace launcher_app::modules::sync {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  // Listed before any command runs, so no removal of this run is among them.
  auto trees = launcher_core::sync::set_aside_shared_packs(s.state.game_dir.get());
  if (!trees.empty())
    services::run_blocking_after_start(s.state, [trees = std::move(trees)](const services::Stopping& stopping) {
      launcher_core::fs::remove_set_aside(trees, stopping);
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() {
  return Module{.name = "sync",
                .setup = &setup,
                .needs = {"sessions", "game_directory"},
                .add_launch_steps = &services::add_sync_steps};
}

}  // namespace launcher_app::modules::sync
