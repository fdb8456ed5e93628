#include "app/services/content_recovery.h"

#include <mutex>

#include "app/dropped_work.h"
#include "app/logging.h"
#include "app/services/content.h"
#include "app/services/instances.h"
#include "core/barrier.h"
#include "core/content/commit.h"
#include "app/services/start_tasks.h"
#include "app/services/worlds.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;

namespace {
constexpr std::string_view kRecoveryTarget = "launcher_app_lib::recovery";

// The jobs noted in an instance (`core/jobs/job_notes.h`) made it what it is, and it is whole (it
// is listed, its record there): one the last run was cut off in reads done when the history names
// this instance for it, and the note goes. A job of this run keeps its note until its own end.
void settle_noted_jobs(AppState& state, const std::string& instance_id, const stdfs::path& home_dir) {
  if (!state.jobs) return;
  launcher_core::jobs::OpenedJobNotes notes(launcher_core::jobs::instance_job_notes(home_dir));
  for (const auto& job : notes.ids()) {
    if (auto entry = state.jobs->find_job_entry(job); entry && launcher_core::jobs::is_live(entry->job.state)) continue;
    if (launcher_core::jobs::settle_noted_job(*state.jobs, job, instance_id))
      log_info(kRecoveryTarget, "上次的任务其实做完了，任务记为完成", {{"job", job}, {"instance", instance_id}});
    notes.drop(job);
  }
  notes.drop_folder_if_empty();
}

}  // namespace

std::vector<UnfinishedChange> scan_unfinished_changes(const stdfs::path& game_root) {
  std::vector<UnfinishedChange> out;
  for (const auto& instance : launcher_core::instance::list_instances(game_root)) {
    auto dir = launcher_core::instance::instance_game_dir(instance, game_root);
    if (!dir) continue;
    auto paths = instance_content_paths(game_root, instance.id, dir.value());
    if (!paths) continue;
    std::error_code ec;
    // A notes folder counts even when empty: a job cut off between its note's removal and the
    // folder's left it so, and its settling takes the folder.
    const bool note = std::filesystem::exists(ct::timeline_pending_path(paths->home_dir()), ec) ||
                      launcher_core::jobs::OpenedJobNotes(launcher_core::jobs::instance_job_notes(paths->home_dir())).opened();
    if (!ct::journal_pending(paths->home_dir()) && !note) continue;
    out.push_back({instance.id, instance.config.name, std::move(*paths)});
  }
  return out;
}

namespace {

// The scan's answer for this start, once it is made.
struct StartScan {
  std::mutex mutex;  // guards: made, found (and makes a second asker wait for the first's scan)
  bool made = false;
  std::shared_ptr<const UnfinishedWork> found;
};

std::shared_ptr<StartScan> start_scan(AppState& state) {
  static std::mutex creating;  // guards: the first put of a state's StartScan
  std::lock_guard lock(creating);
  auto scan = state.module_services.get<StartScan>();
  if (!scan) {
    scan = std::make_shared<StartScan>();
    state.module_services.put(scan);
  }
  return scan;
}

}  // namespace

std::shared_ptr<const UnfinishedWork> unfinished_work(AppState& state) {
  auto scan = start_scan(state);
  std::lock_guard lock(scan->mutex);
  if (scan->made) return scan->found;
  const stdfs::path game_root = current_game_dir(state);
  auto found = launcher_core::barrier::step("recovery-scan", launcher_core::log::Level::Error, kRecoveryTarget,
                                            "查找没做完的改动失败", [&] {
                                              UnfinishedWork work;
                                              work.game_dirs = game_dirs_with_spellings(game_root);
                                              launcher_core::barrier::step_fault_point("recovery-scan-changes");
                                              work.changes = scan_unfinished_changes(game_root);
                                              return work;
                                            });
  if (found) scan->found = std::make_shared<const UnfinishedWork>(std::move(found).value());
  scan->made = true;
  return scan->found;
}

void run_startup_recovery(AppState& state) {
  hold_start_work_for_test("ORVI_TEST_HOLD_CONTENT_RECOVERY");
  auto service = content(state);
  struct EndRecovery {
    ContentService& s;
    ~EndRecovery() { s.end_recovery(); }
  } end{*service};
  const auto scanned = unfinished_work(state);
  const std::vector<UnfinishedChange> found = scanned ? scanned->changes : std::vector<UnfinishedChange>{};
  for (const auto& change : found) {
    launcher_core::jobs::TurnGuard turn;
    if (state.turns) turn = state.turns->get(change.paths.root)->lock();
    auto recovered = ct::recover_journal_change(change.paths);
    {
      const auto instance_guard = service->instance_lock(change.instance_id);
      std::lock_guard instance_locked(*instance_guard);
      if (recovered) {
        // A change that finished before a kill took its timeline node gets it now; the job of one
        // found made (a pack update, a version switch) is noted with the instance's other jobs.
        ct::FileHashes hashes;
        ct::settle_pending_timeline_node(change.paths, hashes);
      }
      settle_noted_jobs(state, change.instance_id, change.paths.home_dir());
    }
    if (recovered && !recovered.value()) continue;  // nothing to roll back (any more)
    RecoveryNote note{change.instance_id, change.instance_name, "", recovered.has_value(), std::nullopt, std::nullopt,
                      std::nullopt};
    if (recovered) {
      note.summary = recovered.value()->summary;
      note.what = recovered.value()->what;
    } else {
      const AppError failed = app_error_from_content_error(recovered.error().error);
      note.message = failed.message;
      note.message_text = failed.local_text();
      note.what = recovered.error().what;
    }
    log_info(kRecoveryTarget, "启动时处理了没做完的改动",
             {{"instance", change.instance_name}, {"ok", note.ok ? "true" : "false"}});
    service->add_recovered(std::move(note));
  }
  // What is in place now is what the cut installs did; `content_recovered` waits for this too.
  settle_finished_installs(state);
}

void spawn_startup_recovery(AppState& state) {
  content(state)->begin_recovery();
  // Queued for after the start; a pool that stops before the recovery started drops it, and
  // nobody waits for its notes then.
  run_after_start(state, with_drop_notice([&state] { run_startup_recovery(state); },
                                          [service = content(state)] { service->end_recovery(); }));
}

}  // namespace launcher_app::services
