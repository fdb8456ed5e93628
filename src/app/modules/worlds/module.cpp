// Worlds and their backups: the worlds service (app/services/worlds.h) and the settling of world
// restores that were cut off (the launcher or the computer stopped between the restore's renames).
// That settling runs in the background after the start (services/start_tasks.h), before the
// content module's start-up recovery, which needs this step: each game directory with a leftover
// restore marker is put right under its turn, which anything that rewrites its files takes first;
// then the after-play backups a cut run still owed are made.
// One without a marker is not waited for: its backup folder is tidied when its turn is free. Its
// launch steps (launch_steps.h) settle such a restore before a launch and back worlds up around
// play, telling the player when an automatic backup cannot be made; its session step
// (auto_cover.h) takes the played world's automatic covers.
#include "app/modules/worlds/auto_cover.h"
#include "app/modules/worlds/launch_steps.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "app/state.h"
#include "core/fs/own_work.h"

namespace launcher_app::modules::worlds {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::worlds(s.state);
  if (s.state.own_work) {
    s.state.own_work->know(services::own_incoming_world_kind(s.state));
    s.state.own_work->know(services::own_dropped_file_kind(s.state));
  }
  services::run_after_start(s.state, [&state = s.state] {
    services::recover_interrupted_restores(state);
    services::make_owed_backups(state);
  });
  return launcher_core::ok_unit();
}

launcher_core::Status<std::string> add_launch_steps(AppState& state) {
  ORVI_TRY(backups, add_world_launch_steps(state));
  (void)backups;
  return add_auto_cover_step(state);
}

}  // namespace

Module module() {
  return Module{.name = "worlds",
                .setup = &setup,
                .needs = {"game_directory", "instances", "jobs", "settings", "sessions", "sync"},
                .add_launch_steps = &add_launch_steps};
}

}  // namespace launcher_app::modules::worlds
