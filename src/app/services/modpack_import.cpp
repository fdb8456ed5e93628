/*
 * Takes a local modpack file from reading to an imported instance. Reading yields a plan; a
 * previewed plan waits in `PendingPacks` under a token until it is imported or discarded, while a
 * retry reads the file again and starts at once. The job runs `run_pack_import`, which holds the
 * stage folder, gets Java ready and hands `execute_pack_plan` the callbacks from
 * `pack_game_steps`. Its result must then go to `finish_pack_job`, which ends the job and, after a
 * success, removes the work folder.
 */
#include "app/services/modpack_import.h"

#include <system_error>

#include "app/logging.h"
#include "core/fs/remove_tree.h"
#include "app/services/claims.h"
#include "app/services/content_install.h"
#include "app/services/downloads.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/jobs.h"
#include "app/services/modpack_errors.h"
#include "app/services/start_tasks.h"
#include "base/uuid.h"
#include "core/barrier.h"
#include "core/install/progress.h"
#include "core/kill_point.h"
#include "core/install/vanilla/game_files.h"
#include "core/install/vanilla/resolve.h"
#include "core/java/runtime/install.h"
#include "core/jobs/recipe.h"
#include "core/loaders/loader_install.h"
#include "core/meta/rules.h"
#include "core/modpack/archive.h"
#include "core/modpack/curseforge_pack.h"
#include "core/modpack/curseforge_resolve.h"
#include "core/modpack/import.h"
#include "core/modpack/mmc_pack_reader.h"
#include "core/modpack/pack_imports.h"
#include "core/modpack/modrinth_pack.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/jobs/holds.h"
#include "core/modpack/readiness.h"
#include "core/modpack/retry_recipes.h"
#include "core/net/download/refetch.h"
#include "core/net/download_progress.h"
#include "core/net/net_state.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace mp = launcher_core::modpack;
namespace vanilla = launcher_core::install::vanilla;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kPackImportLogTarget = "launcher_app_lib::game";
constexpr std::string_view kPackFilesStep = "下载整合包文件";

// Null when the state has no net; the version lookups below answer that with a network_down error
// instead of using the client.
launcher_core::net::ClientHandle pack_import_client(const AppState& state) {
  return state.net ? state.net->client_pool_handles().general : nullptr;
}

// Callers test the pointer: without a store a preview fails as an internal error and an import
// reads as expired.
std::shared_ptr<PendingPacks> pending_packs(const AppState& state) { return state.module_services.get<PendingPacks>(); }

launcher_core::LocalText pack_files_stage_text(vanilla::GameFilesStage stage) {
  switch (stage) {
    case 0: return launcher_core::local_text("jobText.step.assetIndex");
    case 1: return launcher_core::local_text("jobText.step.gameFiles");
    default: return launcher_core::local_text("jobText.step.natives");
  }
}

}  // namespace

// A plan put under a token already in use replaces the earlier one.
void PendingPacks::put(const std::string& token, mp::PackImportPlan plan) {
  std::lock_guard lock(mutex_);
  plans_.insert_or_assign(token, std::move(plan));
}

// Finding, moving out and erasing happen under one lock, so a token gives its plan once: of two
// imports racing with the same token, the second gets nullopt and reports "modpack.expired".
std::optional<mp::PackImportPlan> PendingPacks::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = plans_.find(token);
  if (it == plans_.end()) return std::nullopt;
  auto plan = std::move(it->second);
  plans_.erase(it);
  return plan;
}

namespace {

// What a read of a pack file answers when it fails itself (it threw, or a stopping pool dropped
// it): "modpack.failed" "读取整合包失败", the failure's text as the detail.
AppError pack_read_failed() {
  AppError failed = AppError::make("modpack.failed", "读取整合包失败");
  failed.text_args["context"] = "read";  // reading, not importing: the code's plain text is the import's
  return failed;
}

Result<mp::PackImportPlan, AppError> read_pack_file(const AppState& state, const std::filesystem::path& path) {
  auto format = mp::detect_pack_format(path);
  if (!format) return err(app_error_from_modpack_error(format.error()));
  // Starts as an error, so a format that no case below handles comes back as an invalid pack
  // rather than an empty plan.
  Result<mp::PackImportPlan, mp::ModpackError> plan = err(mp::ModpackError::invalid("读取整合包失败"));
  switch (format.value()) {
    case mp::PackFormat::Modrinth: plan = mp::read_modrinth_pack(path); break;
    case mp::PackFormat::MultiMc: plan = mp::read_mmc_pack(path); break;
    case mp::PackFormat::CurseForge: {
      // CurseForge packs are read in two steps: a broken manifest fails here, before the platform
      // clients are asked for.
      auto manifest = mp::curseforge::read_curseforge_manifest(path);
      if (!manifest) return err(app_error_from_modpack_error(manifest.error()));
      plan = mp::read_curseforge_pack(std::move(manifest).value(), curseforge_client(state), modrinth_client_for(state));
      break;
    }
  }
  if (!plan) return err(app_error_from_modpack_error(plan.error()));
  return std::move(plan).value();
}

}  // namespace

Result<mp::PackImportPlan, AppError> read_local_pack(const AppState& state, const std::filesystem::path& path) {
  try {
    // The test build may make the read throw where it begins.
    launcher_core::barrier::step_fault_point("pack-read");
    // A throw from a reader becomes an ordinary error here. The retry starter calls this overload
    // directly, with no blocking pool around it, and relies on getting a result.
    return read_pack_file(state, path);
  } catch (...) {
    return err(task_failure_from_current(pack_read_failed()));
  }
}

// The returned lookup owns copies of the client, the folder and the token, so it can be kept after
// this call returns. Without a token, as in the preview, there is nothing to cancel it by.
mp::VersionLookup pack_version_lookup(const AppState& state, const std::filesystem::path& game_dir,
                                      std::optional<launcher_core::jobs::CancelToken> cancel) {
  auto client = pack_import_client(state);
  return [client, game_dir, cancel](const std::string& id) -> Result<launcher_core::meta::VersionJson, launcher_core::install::InstallError> {
    if (!client)
      return err(launcher_core::install::InstallError::io_error(game_dir, std::make_error_code(std::errc::network_down)));
    // The pointer leads to the token copy inside the lambda, so it stays valid for as long as the
    // lookup itself does.
    return vanilla::resolve_version_json(game_dir, id, *client, cancel ? &*cancel : nullptr);
  };
}

// Builds the three callbacks an import needs for its loader, version and game files. They keep
// references to `state`, `job` and `stage`, so those must outlive them; the other values are
// copied. `cancel_with` replaces the job's own token in all three, and `quiet` mutes their
// progress for a time.
PackGameSteps pack_game_steps(AppState& state, launcher_core::jobs::JobHandle& job, const std::filesystem::path& game_dir,
                              const std::filesystem::path& java_exe, const launcher_core::fs::HeldStage& stage,
                              std::shared_ptr<const std::atomic<bool>> quiet,
                              std::optional<launcher_core::jobs::CancelToken> cancel_with) {
  const auto client = pack_import_client(state);
  const auto cancel = cancel_with ? *cancel_with : job.cancel_token();
  // Without a flag, progress is reported from the start. With one, it is dropped while the flag is
  // true; the flag is read again at each report, so clearing it takes effect in the middle of an
  // install.
  const auto heard = [quiet] { return !quiet || !quiet->load(); };
  PackGameSteps steps;
  steps.install_loader = [&state, &job, &stage, client, cancel, game_dir, java_exe, heard](
                             const std::string& game_version, const launcher_core::instance::LoaderRef& loader,
                             const std::filesystem::path& scratch) {
    launcher_core::loaders::InstallContext lc = loader_install_context(state, job, client, download_context_for(state, job));
    // The caller's stop, not only the job's: a pack file that failed ends the loader's install too.
    lc.cancel = cancel;
    lc.game_dir = game_dir;
    lc.java = java_exe;
    launcher_core::loaders::work_through(lc, stage, scratch);
    auto progress = [&job, heard](const launcher_core::install::InstallProgress& p) {
      if (heard()) job.report(launcher_core::install::install_progress_report(p));
    };
    return launcher_core::loaders::install_mod_loader(lc, game_version, loader, progress, false);
  };
  steps.resolve_version = pack_version_lookup(state, game_dir, cancel);
  steps.install_game_files = [&state, &job, cancel, game_dir, heard](launcher_core::meta::VersionJson version)
      -> launcher_core::Status<launcher_core::install::InstallError> {
    auto files = vanilla::install_vanilla_files(std::move(version), game_dir, launcher_core::meta::rule_env_host(),
                                                download_context_for(state, job), cancel,
                                                [&job, heard](const vanilla::GameFilesProgress& p) {
      // Only the report is skipped while muted; the install itself goes on.
      if (!heard()) return;
      job.report(launcher_core::net::download_progress_report(
          launcher_core::ShownText(std::string(vanilla::game_files_stage_label(p.stage)), pack_files_stage_text(p.stage)),
          launcher_core::net::download::to_download_progress(p.figures)));
    });
    // What the install returns on success is not passed on: the caller learns only that the files
    // went in or why they did not.
    if (!files) return err(std::move(files).error());
    return launcher_core::ok_unit();
  };
  return steps;
}

Result<mp::PackImportPlan, AppError> read_local_pack(const CommandContext& ctx, const std::filesystem::path& path) {
  // The overload called here already turns a throw into an error, so the fallback is left for a
  // read that the pool drops.
  auto read = ctx.run_blocking_or(pack_read_failed(), [&] { return read_local_pack(ctx.state, path); });
  if (!read) return err(std::move(read).error());
  return std::move(read).value();
}

Result<PackChoice, AppError> prepare_pack_choice(const CommandContext& ctx, const std::filesystem::path& path) {
  AppState& state = ctx.state;
  ORVI_TRY(plan, read_local_pack(ctx, path));
  const auto javas = scan_javas(ctx);
  const auto game_dir = current_game_dir(state);
  PackChoice choice;
  // A fresh token for each choice: picking the same file twice gives two entries, and importing or
  // discarding one leaves the other in the store.
  choice.token = launcher_core::uuid::new_simple();
  choice.preview = plan.preview;
  choice.readiness = mp::preview_readiness(game_dir, pack_version_lookup(state, game_dir), plan.preview, javas);
  auto store = pending_packs(state);
  if (!store) return err(app_error_internal(ErrorChain::of("整合包服务还没有准备好")));
  // Moved last, because the preview and the readiness above still read the plan. An earlier
  // failure returns before this and leaves no entry behind.
  store->put(choice.token, std::move(plan));
  return choice;
}

mp::PackReadiness game_version_readiness(const CommandContext& ctx, const std::string& game_version) {
  const AppState& state = ctx.state;
  const auto javas = scan_javas(ctx);
  const auto game_dir = current_game_dir(state);
  // Asking writes nothing: a version not on disk is read from the official list into memory.
  auto client = pack_import_client(state);
  // A lookup of its own instead of `pack_version_lookup`, which goes through
  // `resolve_version_json`; this one has to stay with the call that only reads.
  const mp::VersionLookup look_up = [client, game_dir](const std::string& id)
      -> Result<launcher_core::meta::VersionJson, launcher_core::install::InstallError> {
    if (!client)
      return err(launcher_core::install::InstallError::io_error(game_dir, std::make_error_code(std::errc::network_down)));
    return vanilla::look_up_version_json(game_dir, id, *client);
  };
  return mp::pack_readiness(game_dir, look_up, game_version, std::nullopt, javas);
}

// The plan leaves the store before the job starts, so a start that is refused, for instance
// because the pack is already being imported, uses up the token too. An unknown token, a used one
// and a missing store all read as expired.
Result<std::string, AppError> modpack_import(AppState& state, const std::string& token,
                                             const std::optional<std::string>& name) {
  auto store = pending_packs(state);
  auto plan = store ? store->take(token) : std::nullopt;
  if (!plan) return err(AppError::make("modpack.expired", "请重新选择整合包"));
  return modpack_import_start(state, std::move(*plan), name);
}

void modpack_discard(AppState& state, const std::string& token) {
  // Taking the plan and dropping the result is the discard; an unknown token changes nothing.
  if (auto store = pending_packs(state)) store->take(token);
}

Result<std::string, AppError> modpack_import_start(AppState& state, mp::PackImportPlan plan,
                                                   const std::optional<std::string>& name) {
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  // The recipe keeps the file's path and the requested name, not the plan, so a retry reads the
  // file anew. It is filled, like the key and the name below, before the plan is moved into the
  // task.
  mp::RetryModpackFile recipe{plan.archive_path.string(), name};
  // Made from the archive's path, so a retry of the same file comes to the same work folder and
  // can go on with what an unfinished import left there.
  const std::string work_key = mp::pack_file_job_key(plan.archive_path);
  const std::string pack_name = plan.preview.name;
  launcher_core::jobs::JobStartOptions options;
  options.source = launcher_core::jobs::JobSource::Local;
  options.retry = launcher_core::jobs::store_job_retry_recipe(mp::kModpackFileRecipe, recipe);
  // No claim: the instance does not exist until the import moves its folder in at the end.
  auto started = state.jobs->start_job(
      "modpack-import:file:" + pack_name,
      launcher_core::shown_text("导入整合包 " + pack_name, "jobText.title.importPack", {{"name", pack_name}}),
      launcher_core::jobs::ProgressUnit::Bytes, std::move(options));
  // The job key above holds the pack's name, not its path: two different files whose packs are
  // both named "Sky" cannot be imported at the same time, and the second is refused here.
  if (!started) return err(app_error_from_job_error(launcher_core::jobs::JobError::already_running(started.error())));
  // Read now, because the handle is moved into the task on the next line.
  const std::string id = started.value().id();
  auto body = std::make_shared<launcher_core::jobs::JobHandle>(std::move(started).value());
  // The task can run after this function has returned, so it shares ownership of the plan and the
  // handle instead of referring to locals.
  auto shared_plan = std::make_shared<mp::PackImportPlan>(std::move(plan));
  spawn_task(state, [&state, body, shared_plan, work_key, name] {
    // The null stage makes the import hold the stage folder itself.
    auto done = run_pack_import(state, *body, *shared_plan, work_key, name, nullptr);
    finish_pack_job(state, std::move(*body), done);
  });
  return id;
}

// Opens the stage folder of the game directory and returns it shared, so that the job's result can
// keep it open as well. An empty error code means it is held; otherwise `stage_taken` separates a
// folder replaced by something else from one that could not be made or opened, and each gets its
// own error.
Result<std::shared_ptr<const launcher_core::fs::HeldStage>, AppError> hold_pack_stage(const std::filesystem::path& game_dir) {
  const auto work = game_dir / std::string(launcher_core::fs::kStageFolderName);
  auto held = std::make_shared<launcher_core::fs::HeldStage>();
  const std::error_code failed = launcher_core::fs::hold_stage_folder(work, game_dir / "instances", *held);
  if (!failed) return std::shared_ptr<const launcher_core::fs::HeldStage>(std::move(held));
  // Used for the messages only; the folder is reached through `held`.
  const auto stage = mp::pack_import_root(game_dir);
  if (!stage_taken(failed)) return err(pack_stage_failed(stage, failed, ModpackAction::Import));
  return err(pack_stage_taken(ModpackAction::Import).with_detail(launcher_core::fs::display_path(stage)));
}

// Does the import's work but does not end the job: every return, good or bad, is for the caller to
// pass to `finish_pack_job`. The order matters: the stage and the versions are held before
// anything is installed, the base version tells which Java is needed, and the loader step needs
// that Java's path. `stage` may be null, or one the caller already holds.
Result<PackImportDone, AppError> run_pack_import(AppState& state, launcher_core::jobs::JobHandle& job,
                                                 const mp::PackImportPlan& plan, const std::string& work_key,
                                                 const std::optional<std::string>& requested_name,
                                                 std::shared_ptr<const launcher_core::fs::HeldStage> stage) {
  const auto game_dir = current_game_dir(state);
  // Held for the whole job: everything of the pack is staged through what was opened.
  if (!stage) {
    ORVI_TRY(held, hold_pack_stage(game_dir));
    stage = std::move(held);
  }
  // The test build may hold the job here, its stage held, while the test swaps the folder.
  hold_start_work_for_test("ORVI_TEST_HOLD_PACK_STAGE");
  const auto cancel = job.cancel_token();
  // The versions it installs have no instance yet: cleaning unused versions leaves them be.
  launcher_core::jobs::PathHolds::Hold versions_held;
  // The hold sits in a local declared outside the `if`, so it lasts until this function returns.
  // Without `holds` it stays empty and the import goes on.
  if (state.holds) versions_held = state.holds->hold(game_dir / "versions");
  auto lookup = pack_version_lookup(state, game_dir, cancel);
  // Java first: the installers of some loaders run it, and the game needs it anyway.
  auto base = lookup(plan.preview.game_version);
  if (!base) return err(app_error_from_install_error(base.error()));
  // A version that names no Java gives nullopt for both the major version and the component, which
  // leaves the choice to `java_request_for`.
  const auto& jv = base.value().java_version;
  ORVI_TRY(java, ensure_java_for_install(state, job,
                                         launcher_core::java::runtime::java_request_for(
                                             jv ? std::optional<uint32_t>(jv->major_version) : std::nullopt,
                                             jv ? jv->component : std::nullopt)));
  auto claim = start_claim(
      state, job, launcher_core::shown_text(plan.preview.name, "jobText.title.named", {{"name", plan.preview.name}}),
      plan.manual_files);
  std::optional<std::string> name;
  // A blank name counts as none: "  " leaves `name` empty, while " My Pack " becomes "My Pack".
  if (requested_name) {
    std::string trimmed(launcher_core::text::trim(*requested_name));
    if (!trimmed.empty()) name = std::move(trimmed);
  }
  // Built on the stage's opened path, not its real one, so a folder swapped in under the same name
  // does not receive the import's files. Paths derived from it must be translated before they are
  // shown.
  const auto work = mp::pack_import_work_dir(stage->path(), work_key);

  mp::PackImportContext ctx;
  ctx.downloads = download_context_for(state, job);
  // The import's own token, cancelled with the job's: a failure of one side ends the other
  // without the job reading as cancelled.
  const launcher_core::jobs::CancelToken sides;
  // Cancelling runs one way, from the job to `sides`. The destructor takes the callback off the
  // job's token on every return from here on, so the token, which outlives this call, keeps no
  // callback of an import that is over.
  struct Linked {
    const launcher_core::jobs::CancelToken& job;
    uint64_t id;
    ~Linked() { job.remove_callback(id); }
  } linked{cancel, cancel.on_cancel([sides] { sides.cancel(); })};
  // The same token goes to the plan's context here and to the game steps below; that shared token
  // is what lets a failed pack download stop a loader install still running.
  ctx.cancel = sides;
  if (claim) ctx.claim = claim->claim();
  // The loader and the game files run beside the pack's downloads: those have the job's progress
  // until their batch ends.
  auto downloading = std::make_shared<std::atomic<bool>>(true);
  auto steps = pack_game_steps(state, job, game_dir, java.java_exe, *stage, downloading, sides);
  ctx.install_loader = std::move(steps.install_loader);
  ctx.resolve_version = std::move(steps.resolve_version);
  ctx.install_game_files = std::move(steps.install_game_files);
  mp::PackImportSink sink;
  sink.pack_download = [&job](const launcher_core::net::download::ProgressSnapshot& s) {
    job.report(launcher_core::net::download_progress_report(
        launcher_core::shown_text(std::string(kPackFilesStep), "jobText.step.packFiles"),
        launcher_core::net::download::to_download_progress(s)));
  };
  // Lets the other side speak: until this store, `heard` in `pack_game_steps` answers false and
  // loader and game file reports are dropped; after it they reach the job.
  sink.pack_download_done = [downloading] { downloading->store(false); };
  sink.waiting_for_claims = [&job](uint32_t n) {
    job.begin_step(launcher_core::shown_text("等你补齐 " + std::to_string(n) + " 个文件（作者不允许第三方启动器下载）",
                                             "jobText.step.waitClaims", {{"count", std::to_string(n)}}));
  };
  sink.extracting = [&job] { job.begin_step(launcher_core::shown_text("解压配置文件", "jobText.step.extractPack")); };

  auto done = mp::execute_pack_plan(plan, work, game_dir, name, ctx, sink);
  // The work folder is deliberately not removed on failure, as a retry with the same key continues
  // from it. Both the log line and the error are translated by `named_in`, since they would
  // otherwise show the opened path.
  if (!done) {
    log_info(kPackImportLogTarget, "导入没做完，临时目录留着，重试时接着用", {debug_field("dir", named_in(*stage, work).string())});
    return err(named_in(*stage, app_error_from_modpack_error(done.error())));
  }
  // The stage travels with the result, so it stays open until the cleanup in `finish_pack_job` is
  // done with it. Only the folder's name goes along, to be joined to the stage's path again there.
  PackImportDone out{std::move(done.value().instance), std::nullopt, stage, work.filename()};
  // A baseline that could not be written does not undo the import: the instance is in place, so
  // the failure becomes a note on a job that succeeds.
  if (done.value().baseline_failure)
    out.note = "整合包基线清单没写成（" + *done.value().baseline_failure + "），以后更新这个整合包时按兼容模式处理";
  return out;
}

// Ends the job in one of three ways: succeeded, cancelled or failed. It takes the handle by value,
// so the caller has no further use of it. On success the instance, the note and the cleanup are
// all set before `finish`, because the cleanup is registered to run as part of that ending.
void finish_pack_job(AppState& state, launcher_core::jobs::JobHandle job, const Result<PackImportDone, AppError>& result) {
  if (result) {
    log_info(kPackImportLogTarget, "整合包已导入", {{"instance", result.value().instance.id}});
    job.set_instance(result.value().instance.id);
    if (result.value().note)
      job.begin_step(launcher_core::shown_text(*result.value().note, "jobText.step.packBaselineMissing"));
    launcher_core::kill_point("import-moved-in");
    // Once the job's end is on disk (until then the folder's note of the instance is what tells
    // the next start that the import was done), and before the job reads done.
    if (result.value().stage && !result.value().work.empty())
      job.before_shown([&state, stage = result.value().stage, work = result.value().work] {
        launcher_core::hold_at_test_gate_until_closed("ORVI_TEST_HOLD_PACK_CLEANUP");
        // The lambda owns its copies of the stage and the name, so the folder is still held when
        // this runs, even if `result` is gone by then.
        remove_work_folder(*stage, work, quitting(state));
      });
    job.finish(launcher_core::jobs::JobState::Succeeded);
    return;
  }
  // Either sign is enough: a cancel can surface as some other error from the step it interrupted,
  // and without the check of the handle that would be shown as a failure.
  if (job.is_cancelled() || result.error().code == "job.cancelled") return job.finish_cancelled();
  job.fail(result.error());
}

// For a folder known by its path alone. The removal is bounded two levels up:
// `game/.qorn-tmp/work` gives `game`. Like the overload below it returns nothing and only logs, so
// leftovers do not change how a job ended.
void remove_work_folder(const std::filesystem::path& folder, const std::function<bool()>& stopping) {
  // Within the folder holding the `.qorn-tmp` it lies in: the game directory's, or that of `instances` (fs/stage.h).
  const std::filesystem::path holder = folder.parent_path().parent_path();
  const auto rm = launcher_core::fs::remove_tree(folder, {.within = holder, .stopping = stopping});
  // Asked before the error, so a removal cut short by a quit is logged as information and not as a
  // failed cleanup.
  if (rm.stopped)
    log_info(kPackImportLogTarget, "启动器要退出，剩下的留到下次启动再清理", {debug_field("dir", folder.string())});
  else if (rm.error)
    log_warn(kPackImportLogTarget, "清理导入临时目录失败", {debug_field("error", rm.error.message()), debug_field("dir", folder.string())});
}

// For a work folder in a held stage: the removal goes through the opened path and is bounded by
// the stage itself.
void remove_work_folder(const launcher_core::fs::HeldStage& stage, const std::filesystem::path& name,
                        const std::function<bool()>& stopping) {
  const auto rm = launcher_core::fs::remove_tree(stage.path() / name, {.within = stage.path(), .stopping = stopping});
  // The log needs the real path, as the opened one means nothing to a reader.
  const auto shown = stage.named() / name;
  if (rm.stopped)
    log_info(kPackImportLogTarget, "启动器要退出，剩下的留到下次启动再清理", {debug_field("dir", shown.string())});
  else if (rm.error)
    log_warn(kPackImportLogTarget, "清理导入临时目录失败", {debug_field("error", rm.error.message()), debug_field("dir", shown.string())});
}

// The starter keeps a reference to `state`, which must therefore outlive the registry's use of it.
// Without a registry nothing is registered.
void register_modpack_starters(AppState& state) {
  if (!state.retry_starters) return;
  mp::add_modpack_file_starter(*state.retry_starters,
                               [&state](const mp::RetryModpackFile& r) -> Result<std::string, launcher_core::jobs::JobError> {
    auto to_job_error = [](const AppError& e) { return job_error_from_starter(e); };
    // Reads the file again at each retry, so a pack moved or damaged since the first try fails
    // here, before a job is started.
    auto plan = read_local_pack(state, std::filesystem::path(r.path));
    if (!plan) return err(to_job_error(plan.error()));
    auto started = modpack_import_start(state, std::move(plan).value(), r.name);
    if (!started) return err(to_job_error(started.error()));
    return std::move(started).value();
  });
}

}  // namespace launcher_app::services
