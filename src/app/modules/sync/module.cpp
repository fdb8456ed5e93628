// Cross-instance sync: the pull before the preparation and the write-back after the game
// (app/services/sync.h).
#include "app/services/sync.h"
#include "app/setup/module.h"

namespace launcher_app::modules::sync {

Module module() {
  return Module{.name = "sync", .needs = {"sessions"}, .add_launch_steps = &services::add_sync_steps};
}

}  // namespace launcher_app::modules::sync
