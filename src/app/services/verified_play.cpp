/*
 * Registers a launch step whose finish callback snapshots an instance's content after a good play,
 * and separately converts launch records into the timeline's own type; the two functions share no
 * state.
 */
#include "app/services/verified_play.h"

#include "app/services/content.h"
#include "app/services/launch_run.h"
#include "base/log.h"
#include "core/content/verified.h"

namespace launcher_app::services {

namespace content_core = launcher_core::content;

launcher_core::Status<std::string> add_verified_play_step(AppState& state) {
  LaunchStep step;
  step.name = "verified snapshot";
  step.phase = LaunchPhase::Prepare;
  step.finish = [](LaunchRun& r, const AppError* failure) {
    // Any one of these conditions ends the callback before it loads or writes anything, so a
    // failed or crashed play records no snapshot.
    if (failure || !r.reached_world || !r.ended_cleanly()) return;
    auto paths = instance_content_paths(r.game_root, r.request.instance_id, r.instance_dir);
    if (!paths) return;
    auto service = content(r.state);
    const auto store = paths->store;
    auto identities = service->load_identities(store);
    {
      // Declared before the guard because locals are destroyed in reverse order: the unlock runs
      // while this handle still exists.
      auto lock = service->instance_lock(r.request.instance_id);
      std::lock_guard guard(*lock);
      auto recorded = content_core::snapshot::record_verified_snapshot(*paths, identities.file_hashes);
      // A failed recording is only logged, and control goes on to the save below.
      if (!recorded) {
        launcher_core::log::warn("launcher_app::content", "记下能玩的状态失败", {{"error", recorded.error().to_string()}});
      }
    }
    // Runs after the inner block has released the instance lock.
    service->save_identities(identities, store);
  };
  // After the world backup, before the sync: its finish marks the playable state after the shared
  // write-back and before the backup check after play.
  return add_launch_step(state, std::move(step), LaunchPosition::before("sync"));
}

std::vector<content_core::timeline::TimelineLaunch> timeline_launches(
    const std::vector<launcher_core::launch::record::LaunchRecord>& records) {
  using launcher_core::launch::record::LaunchOutcome;
  using content_core::timeline::TimelineLaunchOutcome;
  std::vector<content_core::timeline::TimelineLaunch> out;
  for (const auto& r : records) {
    // The switch has no default, so an outcome it does not list would stay Running.
    TimelineLaunchOutcome outcome = TimelineLaunchOutcome::Running;
    switch (r.outcome) {
      case LaunchOutcome::Running: outcome = TimelineLaunchOutcome::Running; break;
      case LaunchOutcome::Exited: outcome = TimelineLaunchOutcome::Exited; break;
      case LaunchOutcome::Crashed: outcome = TimelineLaunchOutcome::Crashed; break;
      case LaunchOutcome::Stopped: outcome = TimelineLaunchOutcome::Stopped; break;
      case LaunchOutcome::Failed: outcome = TimelineLaunchOutcome::Failed; break;
      case LaunchOutcome::Interrupted: outcome = TimelineLaunchOutcome::Interrupted; break;
    }
    // Values are matched by position, so their order matters; mods shrink to a count, 12 mods
    // giving 12.
    out.push_back({r.id, r.started_at, r.ended_at, outcome, r.reached_world, r.exit_code, r.game_version, r.loader,
                   r.mods.size(), r.has_crash_report, r.error});
  }
  return out;
}

}  // namespace launcher_app::services
