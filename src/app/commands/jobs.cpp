/*
 * Connects the interface to the job center: one group of commands lists and cancels jobs, one
 * works on the history, and one handles the claim folder kept in the settings. open_job_services
 * fills state.jobs and state.retry_starters, which the job handlers dereference, so it has to run
 * before the first of those commands. Removing or clearing history entries also drops their
 * receipts and may take the failure off the network status.
 */
#include "app/commands/jobs.h"

#include "app/commands/network.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/jobs/claim_folder.h"
#include "core/jobs/history.h"
#include "platform/dialogs.h"

namespace launcher_app::commands {

using launcher_core::err;
using launcher_core::Result;
using launcher_core::jobs::JobError;
using launcher_core::jobs::JobSnapshot;
using registry::ExecMode;
using registry::make_command;

// Keeps the job error's code and message as they are and adds a detail only when there is one.
AppError app_error_from_job_error(const JobError& e) {
  AppError out = AppError::make(e.code, e.message);
  if (e.detail) out = std::move(out).with_detail(*e.detail);
  return out;
}

namespace {

// Dereferences without a test: open_job_services must already have set state.jobs.
launcher_core::jobs::JobCenter& center(CommandContext& ctx) { return *ctx.state.jobs; }

// The network status shows the failure of a job; once no listed job explains it, it goes, and
// the interface hears the new status.
void clear_network_failure(AppState& state) {
  // Without a network object there is no diagnosis to clear, but the update still goes out.
  if (state.net) state.net->telemetry().set_active_diagnosis(std::nullopt);
  emit_transfer_telemetry_updated(state);
}

// True while some listed job has both failed and kept a diagnosis; a failed job without one does
// not count. With two such jobs listed, removing one leaves the network status alone, and removing
// the second clears it.
bool failure_still_listed(launcher_core::jobs::JobCenter& jobs) {
  for (const auto& job : jobs.active_job_snapshots()) {
    if (job.state == launcher_core::jobs::JobState::Failed && job.diagnosis) return true;
  }
  return false;
}

// Turns the job center's error into a command error and passes the string through, so the two
// retry commands answer in the same way.
Result<std::string, AppError> mapped(Result<std::string, JobError> r) {
  if (!r) return err(app_error_from_job_error(r.error()));
  return std::move(*r);
}

}  // namespace

void register_job_list_commands(registry::CommandRegistry& reg) {
  // Answers with the job center's active snapshots, the same list that failure_still_listed
  // searches.
  reg.add(make_command("jobs_list", ExecMode::Inline, {}, "", [](CommandContext& ctx) {
    return center(ctx).active_job_snapshots();
  }));
  reg.add(make_command("jobs_cancel", ExecMode::Inline, {"id"}, "请求取消任务；返回任务是否存在且仍在运行。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).cancel(id); }));
}

void register_job_history_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("jobs_history", ExecMode::Inline, {},
                       "下载历史：正在进行的在前，然后新的在前（关掉启动器再打开还在）",
                       [](CommandContext& ctx) { return center(ctx).job_history_snapshots(); }));
  reg.add(make_command("jobs_retry", ExecMode::Task, {"id"},
                       "重试一个失败或取消的任务，返回新任务的编号。新任务接替历史里的旧记录",
                       [](CommandContext& ctx, std::string id) -> Result<std::string, AppError> {
                         // The starters come from the registry in AppState. A refused retry comes
                         // back as a command error through mapped.
                         return mapped(launcher_core::jobs::retry_job(center(ctx), *ctx.state.retry_starters, id));
                       }));
  reg.add(make_command(
      "jobs_retry_failed", ExecMode::Task, {"id"},
      "仅重试上次失败的条目（依赖后端 `PartialFailureReceipt`；无回执时自动回退整单重试）。",
      [](CommandContext& ctx, std::string id) -> Result<std::string, AppError> {
        // The same registry is used twice: as the table of starters and as the source of the
        // runner that fetches files again.
        const auto& starters = *ctx.state.retry_starters;
        return mapped(launcher_core::jobs::retry_failed_files(center(ctx), starters, starters.refetch_runner(), id));
      }));
  reg.add(make_command("jobs_pause", ExecMode::Inline, {"id"},
                       "暂停正在进行的任务（立即释放网络与磁盘并发许可，保留已下分片供恢复）。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).pause(id); }));
  reg.add(make_command("jobs_resume", ExecMode::Inline, {"id"}, "恢复已暂停的任务。",
                       [](CommandContext& ctx, std::string id) { return center(ctx).resume(id); }));
  reg.add(make_command("jobs_remove", ExecMode::Inline, {"id"},
                       "从下载历史里删掉一条已结束的（正在进行或已暂停的删不掉）",
                       [](CommandContext& ctx, std::string id) {
                         // A refused removal ends here with false, before the receipt or the
                         // network status is touched.
                         if (!center(ctx).remove_job_entry(id)) return false;
                         // The receipt lists what a retry of failed files would need; with its job
                         // gone from the history, it goes too.
                         center(ctx).receipts().remove(id);
                         // Has to follow the removal: tested earlier, the failed job being removed
                         // could itself count as still listed and keep its own failure on display.
                         if (!failure_still_listed(center(ctx))) clear_network_failure(ctx.state);
                         return true;
                       }));
  reg.add(make_command("jobs_clear_history", ExecMode::Inline, {},
                       "清空下载历史（正在进行的不动）。没做完的整合包导入的临时文件一起删掉（没法重试了）",
                       [](CommandContext& ctx) {
                         // Entries and receipts are dropped together, as in jobs_remove. Here the
                         // network failure is cleared without asking failure_still_listed first.
                         center(ctx).clear_job_history();
                         center(ctx).receipts().clear();
                         clear_network_failure(ctx.state);
                       }));
}

namespace {

// Passes on both the chosen folder, which may be unset, and the system downloads folder, so the
// three claim-folder commands describe the result by one rule.
launcher_core::jobs::ClaimFolderInfo claim_folder_info(const AppState& state) {
  return launcher_core::jobs::build_claim_folder_info(state.settings->snapshot().download.claim_folder,
                                                      state.system_downloads_dir);
}

// Runs the folder picker (blocking) and stores the chosen folder; none when the user cancelled.
Result<std::optional<launcher_core::jobs::ClaimFolderInfo>, AppError> claim_folder_choose(AppState& state) {
  // Three outcomes: an error when the dialog could not be shown, an empty value when the player
  // cancelled, or a path. They are told apart in that order, and the path is read only after both
  // tests.
  auto chosen = launcher_platform::dialogs::pick_folder("选择补件时盯的文件夹（手动下载的文件放这里）");
  if (!chosen) return err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(chosen.error()));
  if (!chosen.value()) return std::optional<launcher_core::jobs::ClaimFolderInfo>{};
  const std::filesystem::path& dir = *chosen.value();
  // Tested before the save, so a relative path such as downloads is refused and the old setting
  // stays.
  if (!dir.is_absolute()) {
    return err(AppError::make("dialog.failed", "选中的路径无法使用").with_detail("不是绝对路径：" + dir.string()));
  }
  // One text serves both the setting and the log line, so the two cannot differ.
  const std::string text = dir.string();
  auto saved = state.settings->update([&](launcher_core::config::Settings& s) { s.download.claim_folder = text; });
  if (!saved) return err(app_error_from_settings_error(saved.error()));
  log_info("launcher_app_lib::downloads", "补件改盯这个文件夹", {LogField{"dir", text}});
  // Built from the settings after the update, so the answer describes what was stored.
  return std::optional<launcher_core::jobs::ClaimFolderInfo>{claim_folder_info(state)};
}

}  // namespace

void register_claim_folder_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("claim_folder_info", ExecMode::Inline, {}, "",
                       [](CommandContext& ctx) { return claim_folder_info(ctx.state); }));
  reg.add(make_command("claim_folder_choose", ExecMode::Task, {},
                       "弹出「选择文件夹」换补件盯的文件夹；用户取消时返回 `None`", [](CommandContext& ctx) {
                         // The picker blocks until the player answers, so it runs on the blocking
                         // pool.
                         return ctx.run_blocking([&] { return claim_folder_choose(ctx.state); });
                       }));
  reg.add(make_command("claim_folder_reset", ExecMode::Inline, {}, "改回系统的「下载」文件夹",
                       [](CommandContext& ctx) -> Result<launcher_core::jobs::ClaimFolderInfo, AppError> {
                         // Reset empties the optional setting, which leaves the system downloads
                         // folder as the one given to claim_folder_info. A failed save returns the
                         // error instead of the folder info.
                         auto saved = ctx.state.settings->update(
                             [](launcher_core::config::Settings& s) { s.download.claim_folder.reset(); });
                         if (!saved) return err(app_error_from_settings_error(saved.error()));
                         return claim_folder_info(ctx.state);
                       }));
}

// The history is loaded before the job center is created, so the center starts with the restored
// entries.
void open_job_services(AppState& state, const std::filesystem::path& data_dir, const launcher_core::Clock& clock) {
  launcher_core::jobs::JobCenterConfig config;
  // Only the address is kept: the clock must outlive the job center.
  config.clock = &clock;
  config.history_path = data_dir / launcher_core::jobs::kHistoryFileName;
  // Reads through the path set on the line above, so the two must stay in this order; loading and
  // later saving then use the same file.
  config.restored = launcher_core::jobs::load_jobs_history(*config.history_path);
  // The configuration, with the restored history inside, is moved into the center and must not be
  // read after this line.
  state.jobs = launcher_core::jobs::JobCenter::create(std::move(config));
  state.retry_starters = std::make_shared<launcher_core::jobs::RetryStarters>();
}

}  // namespace launcher_app::commands
