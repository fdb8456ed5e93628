// The player's launch hooks: the pre-launch command before the preparation and the post-exit
// command once the game has ended (app/services/launch_hooks.h).
#include "app/services/launch_hooks.h"
#include "app/setup/module.h"

namespace launcher_app::modules::launch_hooks {

Module module() {
  return Module{.name = "launch_hooks", .needs = {"sessions", "launch_records"}, .add_launch_steps = &services::add_hook_steps};
}

}  // namespace launcher_app::modules::launch_hooks
