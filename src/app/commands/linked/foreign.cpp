/*
 * Finds instances of other launchers and imports one as a background job. Listing scans the known
 * places and hands the result to the linked-roots service, while picking inspects a folder the
 * player chose; an import is then asked for by id and looked up in that same service. The job
 * copies the files, records the new instance, and then prepares Java and installs the game. Once
 * the copy is in place, a later failure no longer undoes the import: the job's error says that the
 * files are there.
 */
#include "app/commands/linked/foreign.h"

#include <string>
#include <vector>

#include "app/logging.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/folder_inspect.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/start_tasks.h"
#include "app/services/java.h"
#include "app/services/jobs.h"
#include "app/services/linked_roots.h"
#include "app/services/network.h"
#include "app/state.h"
#include "core/barrier.h"
#include "core/external/discovery.h"
#include "core/external/game_root.h"
#include "core/external/roots_file.h"
#include "core/install/vanilla/resolve.h"
#include "core/instance/foreign_import.h"
#include "core/java/runtime/install.h"
#include "core/jobs/claims.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/kill_point.h"
#include "core/linked/foreign_scan.h"
#include "core/linked/mmc_pack.h"
#include "core/loaders/rules.h"
#include "core/local_text.h"
#include "core/paths.h"

namespace launcher_app::commands::linked {

namespace ext = launcher_core::external;
namespace lk = launcher_core::linked;
namespace jobs = launcher_core::jobs;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kForeignTarget = "launcher_app_lib::linked";
// Gives the step its text and is also passed to the install, so both show the same label.
launcher_core::ShownText foreign_install_label() { return launcher_core::shown_text("补全游戏文件", "jobText.step.gameFiles"); }

AppError foreign_not_found() {
  return AppError::make("foreign.not_found",
                        "这个文件夹里没认出别的启动器的实例（支持 Prism、MultiMC、CurseForge、ATLauncher、Modrinth App）");
}

// ---- the import job ----

void run_foreign_import(AppState& state, jobs::JobHandle job, lk::ForeignInstance found) {
  namespace inst = launcher_core::instance;
  // Read once, so the copy, the job note and the version lookup use the same folder even if the
  // setting changes while the job runs.
  const stdfs::path game_dir = services::current_game_dir(state);
  inst::ForeignImportRequest req;
  req.game_dir = game_dir;
  req.name = found.name;
  req.game_version = found.game_version;
  req.loader = found.loader;
  req.launcher = found.launcher;
  req.game_folder = found.game_dir;
  req.mmc_folder = found.dir;
  // Separate from the job's cancel token, which is passed to the copy as its own callback.
  req.stopping = services::quitting(state);
  req.own = state.own_work.get();
  // The job's note goes into the instance with the copy, and the job names its instance in the
  // saved history as soon as the instance is in place (the page takes a named import as copied):
  // a kill from then on leaves the next start the note or the saved end, and the import reads done
  // (Play fetches what the game still lacks).
  req.job_id = job.id();

  job.begin_step(launcher_core::shown_text("复制文件", "jobText.step.copyFiles"));
  const auto cancel = job.cancel_token();
  // The barrier turns an exception from the copy into an empty result, so there are two layers to
  // test: ran says whether the step completed, and copied whether the import worked.
  auto ran = launcher_core::barrier::step("foreign-import-copy", launcher_core::log::Level::Error, kForeignTarget,
                                          "导入实例的任务异常结束", [&] {
    return inst::import_foreign_instance(
        req, &lk::import_mmc_instance, [&cancel] { return cancel.is_cancelled(); },
        services::copy_progress_of(job));
  });
  // A copy that failed itself (it threw) ends by its handle's rule for unfinished work: failed as
  // interrupted, or cancelled after a cancel.
  if (!ran) return;
  auto& copied = *ran;
  if (!copied) {
    // A cancel during the copy ends the job as cancelled, not failed; the other kinds of copy
    // error become its failure.
    if (copied.error().kind == inst::copy::CopyError::Kind::Cancelled) return job.finish_cancelled();
    const AppError failure = services::app_error_from_copy_error(copied.error());
    return job.fail(failure);
  }
  // A copy of the instance, used for the job record, the log lines and the install below.
  const inst::Instance imported = copied->instance;
  // Done straight after the copy and before the slow steps, so that a stop during Java or the
  // install still leaves the job tied to its instance.
  job.set_instance_saved(imported.id);
  // The note is tied to the end of the job only if the instance folder can be worked out;
  // otherwise this is skipped and the import goes on.
  if (auto home = launcher_core::paths::instance_dir(game_dir, imported.id))
    jobs::drop_job_note_at_end(job, jobs::instance_job_notes(home.value()));
  launcher_core::kill_point("foreign-imported");
  // Notices do not fail the import. They are logged here and shown to the player at the end, on
  // success as well as on failure.
  for (const auto& notice : copied->notices) log_warn(kForeignTarget, notice.words, {{"instance", imported.id}});

  // Java for the game version, then the game and its loader.
  std::optional<AppError> failure;
  // Preparing Java is optional: without a network client it is skipped, no failure is set, and the
  // install step still runs.
  if (auto client = services::shared_client(state)) {
    job.begin_step(launcher_core::shown_text("准备 Java", "jobText.step.prepareJava"));
    auto version = launcher_core::install::vanilla::resolve_version_json(game_dir, found.game_version, *client, &cancel);
    // An unresolved version is not a failure here either; the install that follows decides how the
    // job ends.
    if (version) {
      const auto& jv = version->java_version;
      // Version data that names no Java gives a request with neither major nor component, leaving
      // the choice to java_request_for.
      auto java = services::ensure_java_for_install(
          state, job,
          launcher_core::java::runtime::java_request_for(jv ? std::optional<uint32_t>(jv->major_version) : std::nullopt,
                                                         jv ? jv->component : std::nullopt));
      if (!java) failure = java.error();
    }
  }
  // Skipped when Java could not be prepared, so that first error is the one reported.
  if (!failure) {
    job.begin_step(foreign_install_label());
    if (auto installed = services::install_instance_game(state, job, imported.id, imported.config, foreign_install_label());
        !installed)
      failure = installed.error();
  }
  if (!failure) {
    // The notices become the text of a last step, so a successful import can still show them.
    if (!copied->notices.empty())
      job.begin_step(launcher_core::joined_text(copied->notices, launcher_core::JoinStyle::List));
    return job.finish(jobs::JobState::Succeeded);
  }
  // Tested before the failure is reported, because a cancel can make Java or the install return an
  // error. The job then ends as cancelled, and the copied instance stays.
  if (job.is_cancelled()) return job.finish_cancelled();
  log_warn(kForeignTarget, "导入后装游戏本体失败，启动时再补", {{"instance", imported.id}, {"error", failure->message}});
  // The failure, then what the player should know of the copy, as one text.
  std::vector<launcher_core::ShownText> parts{launcher_core::shown_text(
      "文件已经导入，游戏本体没装完（启动时会再装）：" + failure->message, "jobText.error.importGameFiles",
      {{"causeKey", failure->local_text().key}, {"cause", failure->message}})};
  // The failure stays first and the notices follow: one failure with two notices gives three
  // parts.
  parts.insert(parts.end(), copied->notices.begin(), copied->notices.end());
  // A lone failure is passed as it is; joining as a list is for two parts or more.
  job.fail(parts.size() == 1 ? parts.front() : launcher_core::joined_text(parts, launcher_core::JoinStyle::List));
}

// ---- commands ----

Result<std::vector<lk::ForeignView>, AppError> foreign_list(CommandContext& ctx) {
  // The scan reads folders, so it runs on the blocking pool. The places to look come from the
  // process environment.
  auto found = ctx.run_blocking([] { return lk::scan_foreign_instances(lk::foreign_places(ext::process_env())); });
  // The service keeps the instances found and returns the views for the page. An import sends back
  // just an id, which foreign_import looks up in this service.
  return services::linked_roots(ctx.state)->remember_instances(found);
}

Result<std::optional<lk::FolderFound>, AppError> foreign_pick(CommandContext& ctx) {
  ORVI_TRY(chosen, services::await_dialog_path(ctx, services::DialogKind::ForeignInstance));
  // Closing the dialog gives an empty success, unlike a folder in which nothing is recognised,
  // which is the error below.
  if (!chosen) return std::optional<lk::FolderFound>{};
  ORVI_TRY(found, inspect_picked_folder(ctx, *chosen));
  if (!found) return err(foreign_not_found());
  return found;
}

Result<std::string, AppError> foreign_import(CommandContext& ctx, const std::string& id) {
  AppState& state = ctx.state;
  // The id alone is trusted to name the instance: paths and versions come from what the service
  // remembered, not from the page. An unknown id asks the player to open the window again.
  auto found = services::linked_roots(state)->found_instance(id);
  if (!found) return err(AppError::make("foreign.not_found", "找不到这个实例，请重新打开导入窗口"));
  // Checked before a job exists, so an unsupported pair leaves no failed entry in the history. An
  // instance without a loader passes.
  if (found->loader && !launcher_core::loaders::loader_supports_game_version(found->loader->kind, found->game_version)) {
    return err(AppError::make("foreign.unsupported_loader",
                              "暂时无法导入 Minecraft " + found->game_version + " 的 " +
                                  std::string(launcher_core::instance::loader_display_name(found->loader->kind)) + " 实例"));
  }
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  jobs::JobStartOptions options;
  options.source = jobs::JobSource::Local;
  // The other launcher's folder is read while the copy runs: nothing may change it from here.
  options.claim = jobs::JobClaim{std::nullopt, found->game_dir, {jobs::BusyAction::EditContent, jobs::BusyAction::Delete}, "导入"};
  // The job key contains the id, so id abc gives instance-create:import:abc. A second import of
  // that instance while the first runs is refused as already running, while imports of other
  // instances have other keys.
  auto started = state.jobs->start_job(
      "instance-create:import:" + id,
      launcher_core::shown_text("导入实例 " + found->name, "jobText.title.importInstance", {{"name", found->name}}),
      jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(services::app_error_from_job_error(jobs::JobError::already_running(started.error())));
  // Must be read before the next line moves the handle out of started.
  const std::string job_id = started.value().id();
  // The shared pointer lets copies of the task's lambda refer to one handle, which the body then
  // moves out once.
  auto body = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // The instance is moved into the task, and mutable lets the body move it on. AppState is
  // captured by reference, so it must outlive the task.
  services::spawn_task(state, [&state, body, instance = std::move(*found)]() mutable {
    run_foreign_import(state, std::move(*body), std::move(instance));
  });
  // Returned while the copy may not have begun; progress and errors from here on are seen through
  // the job.
  return job_id;
}

}  // namespace

launcher_core::Status<AppError> own_game_dir_notice(const AppState& state, const stdfs::path& root) {
  return services::own_game_dir_notice(state, root);
}

// Waits for the inspection on the blocking pool, so capturing the context and the folder by
// reference is fine. An empty result means nothing was recognised, which foreign_pick turns into
// its error.
Result<std::optional<lk::FolderFound>, AppError> inspect_picked_folder(CommandContext& ctx, const stdfs::path& folder) {
  return ctx.run_blocking([&] { return services::inspect_folder(ctx.state, folder, true); });
}

void register_foreign_commands(registry::CommandRegistry& reg) {
  // The wrapper gives failures of the listing the code foreign.list_failed; the other two commands
  // are registered without it.
  reg.add(registry::fails_as("foreign.list_failed", "找别的启动器的实例失败", make_command("foreign_list", ExecMode::Task, {},
                       " 电脑上各家启动器默认位置里的实例（Prism、CurseForge、ATLauncher、Modrinth App）", &foreign_list)));
  reg.add(make_command("foreign_pick", ExecMode::Task, {},
                       " 弹出系统窗口选一个文件夹（一个实例，或者放实例的文件夹），认出来是什么：别家的实例列出来导入；\n PCL、HMCL、官方启动器的游戏目录不用导入，界面问一句直接挂上。用户关了窗口返回空",
                       &foreign_pick));
  // Inline, because the handler does its checks, starts the job and returns the id, while the
  // copying happens in the spawned task.
  reg.add(make_command("foreign_import", ExecMode::Inline, {"id"},
                       " 导入一个别家的实例（后台任务，返回任务 ID）：复制游戏文件 → 装好游戏本体和加载器", &foreign_import));
}

}  // namespace launcher_app::commands::linked
