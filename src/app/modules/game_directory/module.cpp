// The game directory: the installer's choice, the choice itself, and the move of old instances
// into instances/ (app/setup/game_directory.h).
#include "app/setup/game_directory.h"
#include "app/setup/module.h"

namespace launcher_app::modules::game_directory {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (auto done = setup::installer_marker_step(s); !done) return done;
  if (auto done = setup::game_directory_step(s); !done) return done;
  return setup::instance_layout_step(s);
}

}  // namespace

Module module() { return Module{.name = "game_directory", .setup = &setup, .needs = {"settings"}}; }

}  // namespace launcher_app::modules::game_directory
