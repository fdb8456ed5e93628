// The game directory: the installer's choice, the choice itself, the move of old instances into
// instances/ (app/setup/game_directory.h), and the clean-up of what a crash left there.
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
  // Writes and copies a crash or a kill interrupted; nothing works in the folder yet.
  launcher_core::instance::sweep_interrupted_work(s.state.game_dir.get());
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "game_directory", .setup = &setup, .needs = {"settings"}}; }

}  // namespace launcher_app::modules::game_directory
