// The worlds' part of a launch: an interrupted world restore of the instance is settled before
// anything else touches its files (a failure stops the launch), the world a launch goes straight
// into is backed up first when automatic backup is on (a failure does not stop the launch), and
// after a clean exit that reached a world every world whose level.dat was written during the run
// is backed up, or its player asked first when it is over 1 GiB and has no answer yet. An
// automatic backup that cannot be made or decided on shows as a failed backup job of its world.
#pragma once

#include <string>

#include "app/state.h"
#include "base/result.h"

namespace launcher_app::modules::worlds {

launcher_core::Status<std::string> add_world_launch_steps(AppState& state);

}  // namespace launcher_app::modules::worlds
