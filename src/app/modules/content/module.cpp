// The content library: its service (app/services/content.h), the removal at start of what earlier
// runs left in the content store (staging folders in the background, temporaries), the start-up recovery of
// unfinished content changes in the background, and the launch step that rolls back an unfinished change of
// the instance before its game starts (a failure stops the launch: the game would run on half a
// change), and the starter of "contentUpdate" retry recipes (app/services/content_update.h).
#include "app/services/content.h"
#include "app/services/content_recovery.h"
#include "app/services/content_update.h"
#include "app/services/verified_play.h"
#include "app/services/launch_run.h"
#include "app/services/start_tasks.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/content/install.h"
#include "core/content/store.h"
#include "core/fs/set_aside.h"

namespace launcher_app::modules::content {

namespace {

launcher_core::Status<std::string> setup(SetupContext& s) {
  (void)services::content(s.state);
  // No job of this run has started yet: every staging folder is an earlier run's. It is set aside
  // now and deleted in the background.
  auto trees = launcher_core::content::set_aside_store_leftovers(
      launcher_core::content::store::store_for_game_dir(s.state.game_dir.get()).root);
  if (!trees.empty())
    services::run_blocking_after_start(s.state, [trees = std::move(trees)](const services::Stopping& stopping) {
      launcher_core::fs::remove_set_aside(trees, stopping);
    });
  services::spawn_startup_recovery(s.state);
  return launcher_core::ok_unit();
}

launcher_core::Status<std::string> add_steps(AppState& state) {
  services::LaunchStep recover;
  recover.name = "content recovery";
  recover.phase = services::LaunchPhase::Prepare;
  recover.wording = launcher_core::shown_text("检查上次没做完的改动", "jobText.step.recoverChanges");
  recover.run = [](services::LaunchRun& r) -> launcher_core::Status<AppError> {
    // The launch holds the game directory's turn from its checks on.
    auto paths = services::instance_content_paths(r.game_root, r.request.instance_id, r.instance_dir);
    if (!paths) return launcher_core::ok_unit();  // no such instance folder: nothing was changed there
    return services::recover_instance_before_launch({paths->root, paths->store, paths->home}, r.request.instance_id);
  };
  // Right after an interrupted world restore is settled and before the world is backed up, so a
  // backup before play never holds half a change.
  if (auto added = services::add_launch_step(state, std::move(recover), services::LaunchPosition::after("world restore recovery"));
      !added)
    return added;
  return services::add_verified_play_step(state);
}

}  // namespace

Module module() {
  return Module{.name = "content",
                .setup = &setup,
                .needs = {"instances", "jobs", "sessions", "sync", "worlds"},
                .add_retry_starters = &services::register_content_update_starter,
                .add_launch_steps = &add_steps};
}

}  // namespace launcher_app::modules::content
