// The instance services: the game-directory turns, the path holds, the image tokens, the sync
// library locks, and the retry of instance jobs.
#include "app/services/instance_jobs.h"
#include "app/setup/game_directory.h"
#include "app/setup/module.h"

namespace launcher_app::modules::instances {

Module module() {
  return Module{.name = "instances",
                .setup = &setup::instance_services_step,
                .needs = {"game_directory"},
                .add_retry_starters = &services::register_instance_starters};
}

}  // namespace launcher_app::modules::instances
