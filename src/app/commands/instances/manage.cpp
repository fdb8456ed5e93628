// Deleting and copying instances: instances_delete (the recycle bin, or unmounting a linked
// instance) and instances_copy (a job on the task pool).
#include "app/commands/instances/instances.h"
#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/linked_roots.h"
#include "app/services/start_tasks.h"
#include "core/barrier.h"
#include "core/external/roots_file.h"
#include "core/linked/sync.h"
#include "core/instance/copy.h"
#include "core/instance/naming.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/retry.h"
#include "core/loaders/rules.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_app::commands::instances {

namespace instance = launcher_core::instance;
namespace copy = launcher_core::instance::copy;
namespace jobs = launcher_core::jobs;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

Result<Unit, AppError> instances_delete(CommandContext& ctx, const std::string& id) {
  AppState& state = ctx.state;
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  ORVI_TRY(idle, services::ensure_instance_idle(state, id, config.name, jobs::BusyAction::Delete, "删除"));
  (void)idle;
  const stdfs::path game_dir = services::current_game_dir(state);
  if (!config.link) {
    auto moved = ctx.run_blocking([&] { return copy::move_instance_to_recycle_bin(game_dir, id); });
    if (!moved) return err(services::app_error_from_copy_error(moved.error()));
    return Unit{};
  }
  {
    auto roots = services::linked_roots(state);
    std::lock_guard lock(roots->file_lock());
    auto saved = launcher_core::external::hide_linked_version(roots->file(), config.link->root, config.link->version);
    if (!saved) return err(AppError::make("linked.save_failed", "保存挂上的目录失败").with_detail(saved.error()));
  }
  auto removed = launcher_core::linked::remove_linked_instance(game_dir, id);
  if (!removed) return err(services::instance_failed(removed.error()));
  return Unit{};
}

// The copy job's body: copies with progress and cancellation, then ends the job. The copy comes
// with the job's note, which goes once the job's end is saved.
void run_copy_job(jobs::JobHandle job, stdfs::path game_dir, copy::CopyRequest request) {
  const jobs::JobHandle* handle = &job;
  request.job_id = job.id();
  if (auto home = launcher_core::paths::instance_dir(game_dir, request.new_id))
    jobs::drop_job_note_at_end(job, jobs::instance_job_notes(home.value()));
  auto ran = launcher_core::barrier::step("instance-copy", launcher_core::log::Level::Error, "launcher_core::instance::copy",
                                          "复制实例的任务异常结束", [&] {
    return copy::copy_instance(
        game_dir, request, [handle] { return handle->is_cancelled(); },
        services::copy_progress_of(job));
  });
  // A copy that failed itself (it threw) ends by its handle's rule for unfinished work: failed as
  // interrupted, or cancelled after a cancel.
  if (!ran) return;
  auto& copied = *ran;
  if (copied) {
    // The links the copy left out (a `saves` linked elsewhere: no worlds in the copy) are told
    // at the job's end.
    if (auto left_out = copy::links_left_out_notice(copied->links_left_out)) job.begin_step(*left_out);
    return job.finish(jobs::JobState::Succeeded);
  }
  if (copied.error().kind == copy::CopyError::Kind::Cancelled) return job.finish_cancelled();
  const AppError failure = services::app_error_from_copy_error(copied.error());
  job.fail(failure);
}

Result<CopyStarted, AppError> instances_copy(CommandContext& ctx, const std::string& id, const std::string& name,
                                             bool include_worlds) {
  AppState& state = ctx.state;
  ORVI_TRY(config, services::load_instance_or_app_error(state, id));
  ORVI_TRY(idle, services::ensure_instance_idle(state, id, config.name, jobs::BusyAction::Copy, "复制"));
  (void)idle;
  // A linked copy gets the launcher's own version folder, installed with its loader at the first
  // play or repair: refused only when the launcher cannot install that loader for the version.
  if (config.link && config.loader &&
      !launcher_core::loaders::loader_supports_game_version(config.loader->kind, config.game_version)) {
    return err(AppError::make("instance.copy_unsupported",
                              "暂时无法复制 Minecraft " + config.game_version + " 的 " +
                                  std::string(instance::loader_display_name(config.loader->kind)) + " 为 Orvi 实例"));
  }
  const std::string trimmed(launcher_core::text::trim(name));
  if (trimmed.empty()) return err(AppError::make("instance.name_empty", "请给实例起个名字"));
  const stdfs::path game_dir = services::current_game_dir(state);
  const std::string new_id = instance::unique_instance_folder(game_dir, trimmed);
  jobs::JobStartOptions options;
  options.instance_id = new_id;
  options.source = jobs::JobSource::Local;
  // The source is read throughout: nothing may change it as a whole meanwhile.
  options.claim = jobs::JobClaim{.instance_id = id, .game_dir = std::nullopt,
                                 .blocks = jobs::kWholeInstanceActions, .activity = "复制"};
  auto started = state.jobs->start_job(
      "instance-copy:" + id, launcher_core::shown_text("复制实例 " + trimmed, "jobText.title.copyInstance", {{"name", trimmed}}),
      jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(services::app_error_from_job_error(jobs::JobError::already_running(started.error())));
  CopyStarted answer{started.value().id(), new_id};
  copy::CopyRequest request{id, trimmed, new_id, include_worlds};
  request.stopping = services::quitting(state);
  request.own = state.own_work.get();
  auto body = [job = std::move(started).value(), game_dir, request = std::move(request)]() mutable {
    run_copy_job(std::move(job), game_dir, request);
  };
  services::spawn_task(state, [body = std::make_shared<decltype(body)>(std::move(body))] { (*body)(); });
  return answer;
}

}  // namespace

void register_manage_commands(registry::CommandRegistry& reg) {
  reg.add(registry::fails_as("instance.trash_failed", "移到回收站失败", "task", make_command("instances_delete", ExecMode::Task, {"instance_id"},
                       " 把实例移到系统回收站（存档、模组、配置都在里面，回收站里还能找回来）。",
                       [](CommandContext& ctx, std::string id) { return instances_delete(ctx, id); })));
  reg.add(make_command("instances_copy", ExecMode::Inline, {"instance_id", "name", "include_worlds"},
                       " 复制实例（后台任务，任务中心有进度）。",
                       [](CommandContext& ctx, std::string id, std::string name, bool include_worlds) {
                         return instances_copy(ctx, id, name, include_worlds);
                       }));
}

}  // namespace launcher_app::commands::instances
