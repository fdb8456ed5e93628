// The game directory: the installer's choice, the choice itself, the move of old instances into
// instances/ (app/setup/game_directory.h), and the clean-up of what a crash left there (the large
// part of it in the background).
#include "app/services/start_tasks.h"
#include "app/setup/game_directory.h"
#include "app/setup/module.h"
#include "app/state.h"
#include "core/instance/leftovers.h"

namespace launcher_app::modules::game_directory {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (auto done = setup::installer_marker_step(s); !done) return done;
  if (auto done = setup::game_directory_step(s); !done) return done;
  if (auto done = setup::instance_layout_step(s); !done) return done;
  // Writes and copies a crash or a kill interrupted; nothing works in the folder yet. A copy's
  // staging folder is only set aside now (one rename): deleting it, however large, is left to the
  // blocking pool, and a quit stops it (the next start finds the rest).
  auto swept = launcher_core::instance::sweep_interrupted_work(s.state.game_dir.get());
  if (!swept.unfinished_copies.empty())
    services::run_blocking_after_start(s.state, [trees = std::move(swept.unfinished_copies)](const services::Stopping& stopping) {
      launcher_core::fs::remove_set_aside(trees, stopping);
    });
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "game_directory", .setup = &setup, .needs = {"settings"}}; }

}  // namespace launcher_app::modules::game_directory
