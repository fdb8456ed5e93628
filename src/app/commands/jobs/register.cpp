// The task-center commands: listing, pausing, resuming, cancelling and removing jobs, clearing the
// download history, and retrying a job (or only its failed files).
#include "app/registry/command.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/network.h"
#include "app/services/start_tasks.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/state.h"
#include "base/clock.h"
#include "core/jobs/history.h"
#include "core/modpack/archive.h"
#include "core/modpack/pack_imports.h"

namespace launcher_app::commands::jobs {

using launcher_core::err;
using launcher_core::Result;
using launcher_core::jobs::JobError;
using launcher_core::jobs::JobSnapshot;
using registry::ExecMode;
using registry::make_command;

namespace {

// The handlers below reach the job center through this; state.jobs must be set before any of them
// runs.
launcher_core::jobs::JobCenter& center(CommandContext& ctx) { return *ctx.state.jobs; }

// The network status shows the failure of a job; once no listed job explains it, it goes, and
// the interface hears the new status.
void clear_network_failure(AppState& state) {
  // With no network object the diagnosis step is skipped, and the telemetry event is still sent.
  if (state.net) state.net->telemetry().set_active_diagnosis(std::nullopt);
  services::emit_transfer_telemetry_updated(state);
}

// Looks for a job that is both failed and diagnosed. One that was cancelled, or that failed
// without a diagnosis, does not keep the network failure on display.
bool failure_still_listed(launcher_core::jobs::JobCenter& jobs) {
  for (const auto& job : jobs.active_job_snapshots()) {
    if (job.state == launcher_core::jobs::JobState::Failed && job.diagnosis) return true;
  }
  return false;
}

// Shared by both retry commands: an error is translated into a command error, and the string of a
// successful retry is moved out unchanged.
Result<std::string, AppError> mapped(Result<std::string, JobError> r) {
  if (!r) return err(services::app_error_from_job_error(r.error()));
  return std::move(*r);
}

// With the history gone no failed pack import can be retried: its downloaded files go now, in the
// background; the folders of pack jobs still running or paused stay, however old.
void clean_pack_imports_after_clear(AppState& state) {
  namespace mp = launcher_core::modpack;
  // Taken as a value here because the background task runs after this function may have returned.
  const std::filesystem::path game_dir = state.game_dir.get();
  // With no game folder set there is no place to clean, and an empty path must not reach the
  // cleaning.
  if (game_dir.empty()) return;
  // The folders to keep are worked out now, before the task is spawned, from the jobs the center
  // holds at this moment. Each pack path is matched to its job through pack_file_job_key.
  auto keep = mp::pending_pack_import_folders(
      *state.jobs, [](const std::filesystem::path& pack) -> std::optional<std::string> { return mp::pack_file_job_key(pack); });
  // The task owns copies of the folder, the keep list and the quitting signal, and holds no
  // reference to the state. That signal is handed to the cleaning so that it can be told when the
  // launcher is closing.
  services::spawn_task(state, [game_dir, keep = std::move(keep), stopping = services::quitting(state)] {
    mp::clean_unfinished_pack_imports(game_dir, keep, true, launcher_core::system_clock(), stopping);
  });
}

}  // namespace

// The two retry commands are Task and the others Inline. The handlers share the helpers above, so
// the network status is cleared in one way whether a job is retried or removed or the history is
// cleared.
void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("jobs_list", ExecMode::Inline, {}, "", [](CommandContext& ctx) {
    return center(ctx).active_job_snapshots();
  }));
  // Passes the job center's answer straight on: false for an unknown id or a job that no longer
  // runs.
  reg.add(make_command("jobs_cancel", ExecMode::Inline, {"id"}, " 请求取消任务；返回任务是否存在且仍在运行。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).cancel(id); }));

  reg.add(make_command("jobs_history", ExecMode::Inline, {},
                       " 下载历史：正在进行的在前，然后新的在前（关掉启动器再打开还在）",
                       [](CommandContext& ctx) { return center(ctx).job_history_snapshots(); }));
  // A retry that is refused returns an error.
  reg.add(make_command("jobs_retry", ExecMode::Task, {"id"},
                       " 重试一个失败或取消的任务，返回新任务的编号。新任务接替历史里的旧记录",
                       [](CommandContext& ctx, std::string id) -> Result<std::string, AppError> {
                         // The old failure's card goes once the new job runs, and the interface hears it.
                         return mapped(launcher_core::jobs::retry_job(center(ctx), *ctx.state.retry_starters, id,
                                                                      [&] { clear_network_failure(ctx.state); }));
                       }));
  reg.add(make_command(
      "jobs_retry_failed", ExecMode::Task, {"id"},
      " 仅重试上次失败的条目（依赖后端 `PartialFailureReceipt`；无回执时自动回退整单重试）。",
      [](CommandContext& ctx, std::string id) -> Result<std::string, AppError> {
        // A reference into AppState, used both as the starter table and to get the runner that
        // fetches files again.
        const auto& starters = *ctx.state.retry_starters;
        // Takes the same callback as jobs_retry, so a retry of just the failed files clears the
        // old network failure too.
        return mapped(launcher_core::jobs::retry_failed_files(center(ctx), starters, starters.refetch_runner(), id,
                                                              [&] { clear_network_failure(ctx.state); }));
      }));
  reg.add(make_command("jobs_pause", ExecMode::Inline, {"id"},
                       " 暂停正在进行的任务（立即释放网络与磁盘并发许可，保留已下分片供恢复）。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).pause(id); }));
  reg.add(make_command("jobs_resume", ExecMode::Inline, {"id"}, " 恢复已暂停的任务。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).resume(id); }));
  reg.add(make_command("jobs_remove", ExecMode::Inline, {"id"},
                       " 从下载历史里删掉一条已结束的（正在进行或已暂停的删不掉）",
                       [](CommandContext& ctx, std::string id) {
                         // Stops at a refused removal, so a running or paused job keeps its
                         // receipt and the network status stays as it is.
                         if (!center(ctx).remove_job_entry(id)) return false;
                         center(ctx).receipts().remove(id);
                         // Asked after the removal, so that the entry just removed does not count.
                         // If another diagnosed failure is still listed, the status stays.
                         if (!failure_still_listed(center(ctx))) clear_network_failure(ctx.state);
                         return true;
                       }));
  reg.add(make_command("jobs_clear_history", ExecMode::Inline, {},
                       " 清空下载历史（正在进行的不动）。没做完的整合包导入的临时文件一起删掉（没法重试了）",
                       [](CommandContext& ctx) {
                         // The history goes first: the pack cleaning at the end asks the job
                         // center which folders are still needed, and finished entries should no
                         // longer be among them.
                         center(ctx).clear_job_history();
                         // Receipts serve retries of failed files, and the entries they belong to
                         // have just been cleared.
                         center(ctx).receipts().clear();
                         clear_network_failure(ctx.state);
                         // Spawns its work and returns, so the command does not wait for files to
                         // be deleted.
                         clean_pack_imports_after_clear(ctx.state);
                       }));
}

}  // namespace launcher_app::commands::jobs
