#include "app/modules/worlds/launch_steps.h"

#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/launch_run.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "core/barrier.h"
#include "core/config/settings_store.h"
#include "core/jobs/job_center.h"
#include "core/local_text.h"
#include "core/saves/backup_create.h"
#include "core/saves/backup_owed.h"
#include "core/saves/events.h"
#include "core/saves/level.h"
#include "core/saves/world_files.h"

namespace launcher_app::modules::worlds {

namespace {

namespace lsaves = launcher_core::saves;
constexpr std::string_view kWorldStepsLog = "launcher_app_lib::backups";
// A world counts as played when its level.dat was written from this long before the game started.
constexpr uint64_t kWorldStepsSlackMs = 60000;

launcher_core::config::WorldSettings fresh_world_settings(const AppState& state) {
  return state.settings ? state.settings->snapshot().worlds : launcher_core::config::WorldSettings{};
}

// Before play: a hard step, the game must not start on half a restore.
launcher_core::Status<AppError> settle_restore(services::LaunchRun& r) {
  return services::recover_interrupted_restore(r.state, r.instance_dir, nullptr, services::quitting(r.state));
}

void backup_before_play(services::LaunchRun& r) {
  const auto settings = fresh_world_settings(r.state);
  if (!r.request.world || !settings.auto_backup) return;
  const std::string& folder = *r.request.world;
  const auto root = services::backup_root_for(r.state, r.instance_dir);
  // Each of the two steps may fail itself (it threw): the launch goes on without the backup.
  auto decided = launcher_core::barrier::step("world-backup-decision", launcher_core::log::Level::Warn, kWorldStepsLog,
                                              "看世界要不要备份的后台线程出错，照样启动",
                                              [&] {
    return lsaves::automatic_backup_decision(r.instance_dir, root, folder, [&r] { return r.stop.is_cancelled(); });
  });
  if (!decided) return;
  auto& decision = *decided;
  if (!decision) {
    const auto kind = decision.error().kind;
    if (kind != lsaves::BackupError::Kind::WorldNotFound && kind != lsaves::BackupError::Kind::Cancelled) {
      log_warn(kWorldStepsLog, "看世界要不要备份时出错，照样启动", {{"error", decision.error().to_string()}});
      services::report_automatic_backup_failure(r.state, r.request.instance_id, r.instance_dir, folder, decision.error());
    }
    return;
  }
  // Unchanged, a large world not yet answered (asked after the run) and a declined one: no backup.
  if (decision->kind != lsaves::BackupDecision::Kind::Backup) return;
  if (r.job) r.job->begin_step(launcher_core::shown_text("进世界前先备份一份", "jobText.step.backupBeforePlay"));
  lsaves::BackupHooks hooks;
  hooks.cancelled = [&r] { return r.stop.is_cancelled(); };
  auto created = launcher_core::barrier::step(
      "world-backup-before-play", launcher_core::log::Level::Warn, kWorldStepsLog, "进世界前备份的后台线程出错，照样启动", [&] {
        return lsaves::create_backup(
            {r.instance_dir, root, folder, lsaves::BackupReason::BeforePlay, settings.keep_backups}, hooks);
      });
  if (!created) return;
  auto& made = *created;
  if (made) {
    log_info(kWorldStepsLog, "进世界前备份好了", {{"instance", r.request.instance_id}});
  } else {
    log_warn(kWorldStepsLog, "进世界前备份失败，照样启动", {{"error", made.error().to_string()}});
    if (!r.stop.is_cancelled())
      services::report_automatic_backup_failure(r.state, r.request.instance_id, r.instance_dir, folder, made.error());
  }
}

// The worlds a clean run that reached a world may have changed.
std::vector<std::string> played_worlds(const services::LaunchRun& r) {
  const uint64_t cutoff = r.stage_started_ms > kWorldStepsSlackMs ? r.stage_started_ms - kWorldStepsSlackMs : 0;
  return lsaves::worlds_changed_since(r.instance_dir / "saves", cutoff);
}

bool backups_owed_after(const services::LaunchRun& r, const AppError* failure) {
  return !failure && r.reached_world && r.ended_cleanly() && fresh_world_settings(r.state).auto_backup;
}

// After a clean run that reached a world: the played worlds are backed up (a job each, which waits
// for the game directory's turn the launch still holds, and drops its world from the owed note
// once made) or their player is asked.
void check_played_worlds(services::LaunchRun& r) {
  services::hold_start_work_for_test("ORVI_TEST_HOLD_AFTER_PLAY");
  if (!services::load_instance_and_dir_or_app_error(r.state, r.request.instance_id)) return;
  for (const auto& folder : played_worlds(r))
    services::back_up_played_world(r.state, r.request.instance_id, r.instance_dir, folder);
}

}  // namespace

launcher_core::Status<std::string> add_world_launch_steps(AppState& state) {
  services::LaunchStep restore;
  restore.name = "world restore recovery";
  restore.phase = services::LaunchPhase::Prepare;
  restore.run = &settle_restore;
  if (auto added = services::add_launch_step(state, std::move(restore), services::LaunchPosition::before("sync")); !added)
    return added;

  // Placed before the sync (and so before the content steps placed there later): its finish runs
  // after the sync's write-back and the playable-state mark.
  services::LaunchStep backup;
  backup.name = "world backup";
  backup.phase = services::LaunchPhase::Prepare;
  backup.run = [](services::LaunchRun& r) -> launcher_core::Status<AppError> {
    backup_before_play(r);
    return launcher_core::ok_unit();
  };
  backup.finish = [](services::LaunchRun& r, const AppError* failure) {
    if (backups_owed_after(r, failure)) check_played_worlds(r);
  };
  if (auto added = services::add_launch_step(state, std::move(backup), services::LaunchPosition::before("sync")); !added)
    return added;

  // The backups a clean play owes are written down before its record and its published end (so
  // finished before "record end"): a kill or a quit in the work after play leaves them for the
  // next start.
  services::LaunchStep owed;
  owed.name = "backups owed";
  owed.phase = services::LaunchPhase::Run;
  owed.finish = [](services::LaunchRun& r, const AppError* failure) {
    if (!backups_owed_after(r, failure)) return;
    if (!lsaves::note_owed_backups(r.instance_dir, r.request.instance_id, played_worlds(r)))
      log_warn(kWorldStepsLog, "记不下这次游玩欠的自动备份", {{"instance", r.request.instance_id}});
  };
  return services::add_launch_step(state, std::move(owed), services::LaunchPosition::after("log batches"));
}

}  // namespace launcher_app::modules::worlds
