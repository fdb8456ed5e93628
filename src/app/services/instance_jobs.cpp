#include "app/services/instance_jobs.h"
#include "app/services/start_tasks.h"

#include "app/logging.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/jobs.h"
#include "core/config/settings_store.h"
#include "core/install/vanilla/game_files.h"
#include "core/install/vanilla/merge.h"
#include "core/install/vanilla/resolve.h"
#include "core/instance/config.h"
#include "core/instance/naming.h"
#include "core/instance/retry_recipe.h"
#include "core/java/runtime/install.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/recipe.h"
#include "core/jobs/retry.h"
#include "core/jobs/turns.h"
#include "core/loaders/loader_install.h"
#include "core/meta/rules.h"
#include "core/net/download/failures.h"
#include "core/net/download/refetch.h"
#include "core/net/download_progress.h"
#include "core/net/net_state.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace install = launcher_core::install;
namespace vanilla = launcher_core::install::vanilla;
namespace instance = launcher_core::instance;
namespace jobs = launcher_core::jobs;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kInstanceJobsLog = "launcher_app_lib::game";
launcher_core::ShownText create_receipt_label() {
  return launcher_core::shown_text("下载实例文件", "jobText.step.instanceFiles");
}
launcher_core::ShownText repair_step() { return launcher_core::shown_text("校验并补全游戏文件", "jobText.step.repairFiles"); }

// The error of a job that creates or completes an instance.
struct InstanceJobError {
  std::optional<instance::InstanceError> instance;
  std::optional<install::InstallError> install;
  std::optional<AppError> app{};  // a failure another service already worded (finding Java), passed on as it is
};

bool files_invalid(const install::InstallError& e) {
  using K = install::InstallError::Kind;
  if (e.kind == K::AssetIndex || e.kind == K::Extract) return true;
  return e.kind == K::Meta && e.meta &&
         (e.meta->kind == launcher_core::meta::MetaError::Kind::Parse ||
          e.meta->kind == launcher_core::meta::MetaError::Kind::Checksum);
}

ErrorChain install_chain(const install::InstallError& e) {
  std::vector<std::string> causes;
  if (auto s = e.source_text(); !s.empty()) causes.push_back(std::move(s));
  return ErrorChain::of(e.to_string(), std::move(causes));
}

// Keeps the failed files of the error's download batch for a retry of only those files.
void keep_failed_files(AppState& state, const std::string& job_id, const launcher_core::ShownText& label,
                       const install::InstallError& e) {
  if (!state.jobs || !e.download || e.download->kind != install::DownloadFailure::Kind::Failed) return;
  state.jobs->receipts().store(job_id, label, launcher_core::net::download::failed_items(e.download->failures),
                               launcher_core::net::download::to_failed_files(e.download->failures),
                               state.jobs->clock().now_unix_ms());
}

launcher_core::net::download::DownloadContext download_context(const AppState& state, jobs::JobHandle& job) {
  auto c = download_context_for(state, job);
  c.extra_permit = true;
  return c;
}

launcher_core::net::ClientHandle instance_jobs_client(const AppState& state) {
  return state.net ? state.net->client_pool_handles().general : nullptr;
}

// The wording of a stage of the game files (`vanilla::game_files_stage_label`).
launcher_core::LocalText files_stage_text(vanilla::GameFilesStage stage) {
  switch (stage) {
    case 0: return launcher_core::local_text("jobText.step.assetIndex");
    case 1: return launcher_core::local_text("jobText.step.gameFiles");
    default: return launcher_core::local_text("jobText.step.natives");
  }
}

// The progress of the game-files job under the caller's labels.
vanilla::GameFilesProgressFn files_progress(jobs::JobHandle& job, std::optional<launcher_core::ShownText> one_label) {
  return [&job, one_label](const vanilla::GameFilesProgress& p) {
    job.report(launcher_core::net::download_progress_report(
        one_label ? *one_label
                  : launcher_core::ShownText(std::string(vanilla::game_files_stage_label(p.stage)), files_stage_text(p.stage)),
        launcher_core::net::download::to_download_progress(p.figures)));
  };
}

// The version JSON of `id` is on disk afterwards: a missing or unreadable document is fetched.
launcher_core::Status<install::InstallError> ensure_version_json(const stdfs::path& game_dir, const std::string& id,
                                                                 const launcher_core::net::HttpClient& client) {
  auto read = vanilla::read_version_json(game_dir, id);
  if (read) return launcher_core::ok_unit();
  using K = launcher_core::meta::MetaError::Kind;
  if (read.error().kind != K::NotFound && read.error().kind != K::Parse) return err(install::InstallError::from_meta(read.error()));
  return vanilla::fetch_official_version_json(game_dir, id, client);
}

// The loader step of create and repair: the loader's version (profile or installer) under the
// game directory, with its progress in the job. An installer works in `stage/<folder>`, reached
// only through the hold (held when the loader needs one). The installed version id.
Result<std::string, install::InstallError> install_loader_step(AppState& state, jobs::JobHandle& job,
                                                               const stdfs::path& game_dir,
                                                               const std::string& game_version,
                                                               const instance::LoaderRef& loader,
                                                               const stdfs::path& java,
                                                               const launcher_core::fs::HeldStage& stage,
                                                               std::string_view folder, bool thorough) {
  namespace loaders = launcher_core::loaders;
  loaders::InstallContext ctx = loader_install_context(state, job, instance_jobs_client(state), download_context(state, job));
  ctx.game_dir = game_dir;
  ctx.java = java;
  if (!stage.path().empty()) launcher_core::loaders::work_through(ctx, stage, stage.path() / folder);
  auto progress = [&job](const install::InstallProgress& p) { job.report(install::install_progress_report(p)); };
  return loaders::install_mod_loader(ctx, game_version, loader, progress, thorough);
}

// Ends a failed create or repair job: receipt, mapping, then cancelled or failed.
AppError job_error(AppState& state, jobs::JobHandle& job, const launcher_core::ShownText& label,
                   const InstanceJobError& e) {
  if (e.app) return *e.app;
  if (e.install) {
    keep_failed_files(state, job.id(), label, *e.install);
    return app_error_from_install_error(*e.install);
  }
  return instance_failed(*e.instance);
}

// The failed request under an install error, when the network failed it.
const launcher_core::net::NetError* request_error(const InstanceJobError& e) {
  if (!e.install) return nullptr;
  if (e.install->http) return &*e.install->http;
  if (e.install->meta && e.install->meta->http) return &*e.install->meta->http;
  return nullptr;
}

// Fails a create or repair job with `error`. A request that failed outside a download batch (the
// version document, the loader's files) gives the job its diagnosis and quick fixes, and the
// wording names the cause; a failed batch leaves both to its receipt.
void fail_instance_job(AppState& state, jobs::JobHandle& job, const AppError& error, const InstanceJobError& e) {
  const auto* request = request_error(e);
  auto diagnosis = request ? launcher_core::net::download::diagnose_request_error(*request, state.net.get()) : std::nullopt;
  if (!diagnosis || (state.jobs && state.jobs->receipts().get(job.id()))) return job.fail(error);
  const std::string cause(launcher_core::net::diagnosis::to_string(diagnosis->cause));
  auto text = launcher_core::local_text("jobText.error.installNetwork", {{"causeKey", "tasks.diagnosis." + cause + ".summary"}});
  job.finish(jobs::JobState::Failed, launcher_core::ShownText(error.message, std::move(text)), 0, std::move(diagnosis));
}

// A cancelled download, as the game-files step reports it.
install::InstallError cancelled_install() {
  return install::InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}});
}

// ---- create ----

struct CreateRequest {
  std::string name;
  std::string game_version;
  std::optional<instance::LoaderRef> loader;
};

Result<std::string, InstanceJobError> create_instance(AppState& state, jobs::JobHandle& job, const CreateRequest& req,
                                                      const stdfs::path& game_dir,
                                                      const launcher_core::net::HttpClient& client,
                                                      const stdfs::path& java, const launcher_core::fs::HeldStage& stage) {
  const auto cancel = job.cancel_token();
  // The loader's libraries and the game files are shared with every instance of the folder; the
  // download engine writes each file in its own turn, so a repair or a launch may work beside.
  auto version = vanilla::resolve_version_json(game_dir, req.game_version, client, &cancel);
  if (!version) return err(InstanceJobError{std::nullopt, std::move(version).error()});
  std::string installed_id = version->id;
  if (req.loader) {
    auto loader_id = install_loader_step(state, job, game_dir, req.game_version, *req.loader, java, stage, "create", false);
    if (!loader_id) return err(InstanceJobError{std::nullopt, std::move(loader_id).error()});
    installed_id = loader_id.value();
    version = vanilla::resolve_version_json(game_dir, installed_id, client);
    if (!version) return err(InstanceJobError{std::nullopt, std::move(version).error()});
  }
  auto holds = state.holds;
  std::optional<jobs::PathHolds::Hold> hold_game, hold_installed;
  if (holds) {
    hold_game = holds->hold(game_dir / "versions" / req.game_version);
    hold_installed = holds->hold(game_dir / "versions" / installed_id);
  }
  auto files = vanilla::install_vanilla_files(std::move(version).value(), game_dir, launcher_core::meta::rule_env_host(),
                                              download_context(state, job), job.cancel_token(),
                                              files_progress(job, std::nullopt));
  if (!files) return err(InstanceJobError{std::nullopt, std::move(files).error()});

  auto id = instance::reserve_instance_folder(game_dir, req.name);
  if (!id) return err(InstanceJobError{std::move(id).error(), std::nullopt});
  // The job is noted before the record, the creation's last write: a kill once the instance is
  // whole leaves the note, and the next start reads the job done. A note counts only for a job the
  // saved history names for that instance: the history names it first.
  if (auto home = launcher_core::paths::instance_dir(game_dir, id.value())) {
    const auto notes = jobs::instance_job_notes(home.value());
    job.set_instance_saved(id.value());
    jobs::note_job(notes, job.id());
    jobs::drop_job_note_at_end(job, notes);
  }
  instance::InstanceConfig config = instance::new_instance_config(req.name, req.game_version, req.loader);
  config.version_id = installed_id;
  auto written = instance::write_new_instance_config(game_dir, id.value(), config);
  if (!written) return err(InstanceJobError{std::move(written).error(), std::nullopt});
  return id.value();
}

void run_create_job(AppState& state, jobs::JobHandle job, CreateRequest req) {
  const stdfs::path game_dir = current_game_dir(state);
  // The versions it fetches and installs belong to no instance until it ends: cleaning unused
  // versions leaves the whole folder be from the first fetch on.
  jobs::PathHolds::Hold versions_held;
  if (state.holds) versions_held = state.holds->hold(game_dir / "versions");
  // A loader's installer works in the game folder's own work folder: held as the launcher's own
  // for the whole job, or the job is refused before anything is fetched.
  launcher_core::fs::HeldStage stage;
  if (req.loader && launcher_core::loaders::loader_install_needs_java(req.loader->kind))
    if (auto refused = hold_game_stage(game_dir, stage)) return job.fail(*refused);
  auto client = instance_jobs_client(state);
  // Java first: the version JSON names the major it needs.
  stdfs::path java_exe;
  if (client) {
    auto version = vanilla::resolve_version_json(game_dir, req.game_version, *client);
    if (version) {
      const auto& jv = version->java_version;
      auto java = ensure_java_for_install(
          state, job,
          launcher_core::java::runtime::java_request_for(jv ? std::optional<uint32_t>(jv->major_version) : std::nullopt,
                                                         jv ? jv->component : std::nullopt));
      if (!java) {
        if (java.error().code == "job.cancelled" || job.is_cancelled()) return job.finish_cancelled();
        return job.fail(java.error());
      }
      java_exe = java.value().java_exe;
    }
  }
  Result<std::string, InstanceJobError> created =
      client ? create_instance(state, job, req, game_dir, *client, java_exe, stage)
             : Result<std::string, InstanceJobError>(err(InstanceJobError{
                   std::nullopt, install::InstallError::io_error(game_dir, std::make_error_code(std::errc::network_down))}));
  if (created) {
    log_info(kInstanceJobsLog, "实例已创建", {{"instance", created.value()}});
    job.set_instance(created.value());
    return job.finish(jobs::JobState::Succeeded);
  }
  AppError error = job_error(state, job, create_receipt_label(), created.error());
  if (job.is_cancelled() || error.code == "job.cancelled") {
    log_info(kInstanceJobsLog, "新建实例已取消", {debug_field("error", error.message)});
    return job.finish_cancelled();
  }
  fail_instance_job(state, job, error, created.error());
}

// ---- repair ----

struct RepairWork {
  std::string id;
  instance::InstanceConfig config;
  stdfs::path game_dir;
  jobs::TurnGuard files_lock;
  jobs::TurnGuard instance_turn;
};

// `staged`: the job names each stage of the game files (an upgrade, an import) instead of the
// repair's one step. A loader's installer works in the game folder's own work folder, held in
// `stage` as the launcher's own: the caller keeps the hold until the job's error is kept, so the
// failed files it names are written again through the folder held again.
Result<launcher_core::Unit, InstanceJobError> repair_files(AppState& state, jobs::JobHandle& job, const RepairWork& w,
                                                           const launcher_core::net::HttpClient& client,
                                                           launcher_core::fs::HeldStage& stage, bool staged = false) {
  auto fail = [](install::InstallError e) { return err(InstanceJobError{std::nullopt, std::move(e)}); };
  if (job.is_cancelled()) return fail(cancelled_install());
  if (auto ensured = ensure_version_json(w.game_dir, w.config.game_version, client); !ensured) return fail(ensured.error());
  const std::string vid = instance::instance_version_id(w.config);
  if (w.config.loader && instance::loader_version_id(*w.config.loader, w.config.game_version) == vid) {
    stdfs::path java_exe;
    if (launcher_core::loaders::loader_install_needs_java(w.config.loader->kind)) {
      if (auto refused = hold_game_stage(w.game_dir, stage)) return err(InstanceJobError{std::nullopt, std::nullopt, *refused});
      auto base = vanilla::resolve_version_json(w.game_dir, w.config.game_version, client);
      if (!base) return fail(std::move(base).error());
      const auto& jv = base->java_version;
      auto java = ensure_java_for_install(
          state, job,
          launcher_core::java::runtime::java_request_for(jv ? std::optional<uint32_t>(jv->major_version) : std::nullopt,
                                                         jv ? jv->component : std::nullopt));
      if (!java) return err(InstanceJobError{std::nullopt, std::nullopt, std::move(java).error()});
      java_exe = java.value().java_exe;
    }
    auto loader_id =
        install_loader_step(state, job, w.game_dir, w.config.game_version, *w.config.loader, java_exe, stage, "repair", true);
    if (!loader_id) return fail(std::move(loader_id).error());
  }
  auto version = vanilla::resolve_version_json(w.game_dir, vid, client);
  if (!version) return fail(std::move(version).error());
  std::optional<jobs::PathHolds::Hold> hold;
  if (state.holds) hold = state.holds->hold(w.game_dir / "versions" / vid);
  if (!staged) job.begin_step(repair_step());
  auto files = vanilla::install_vanilla_files(
      std::move(version).value(), w.game_dir, launcher_core::meta::rule_env_host(), download_context(state, job),
      job.cancel_token(), staged ? files_progress(job, std::nullopt) : files_progress(job, repair_step()));
  if (!files) return fail(std::move(files).error());
  return launcher_core::Unit{};
}

void run_repair_job(AppState& state, jobs::JobHandle job, RepairWork work) {
  job.begin_step(launcher_core::shown_text("检查版本文件", "jobText.step.checkVersion"));
  auto client = instance_jobs_client(state);
  launcher_core::fs::HeldStage stage;
  Result<launcher_core::Unit, InstanceJobError> repaired =
      client ? repair_files(state, job, work, *client, stage)
             : Result<launcher_core::Unit, InstanceJobError>(err(InstanceJobError{
                   std::nullopt, install::InstallError::io_error(work.game_dir, std::make_error_code(std::errc::network_down))}));
  if (repaired) {
    // The files are whole: the job is noted in its instance at once (the saved history names the
    // instance from the job's start), so a kill from here on leaves the next start the note or
    // the saved end, and the repair reads done either way. The note goes once the end is saved.
    if (auto home = launcher_core::paths::instance_dir(work.game_dir, work.id)) {
      const auto notes = jobs::instance_job_notes(home.value());
      if (jobs::note_job(notes, job.id())) jobs::drop_job_note_at_end(job, notes);
    }
  }
  // A job that reads ended holds nothing: the instance's turn goes first, then the game files lock.
  work.instance_turn.reset();
  work.files_lock.reset();
  if (repaired) return job.finish(jobs::JobState::Succeeded);
  AppError error = job_error(state, job, repair_step(), repaired.error());
  if (error.code == "job.cancelled" || job.is_cancelled()) return job.finish_cancelled();
  log_warn(kInstanceJobsLog, "修复游戏文件失败", {debug_field("message", error.message), debug_field("detail", error.detail.value_or(""))});
  fail_instance_job(state, job, error, repaired.error());
}

}  // namespace

AppError app_error_from_install_error(const install::InstallError& e) {
  if (e.download) {
    if (e.download->kind == install::DownloadFailure::Kind::Cancelled) return cancelled_error();
    std::vector<FileFailureView> views;
    for (const auto& f : e.download->failures) views.push_back({f.path.string(), f.reason, f.disk_error});
    return app_error_from_download_error(views, install_chain(e));
  }
  return AppError::from_error(files_invalid(e) ? "install.files_invalid" : "install.failed", install_chain(e));
}

launcher_core::Status<AppError> install_instance_game(AppState& state, jobs::JobHandle& job, const std::string& id,
                                                      const instance::InstanceConfig& config,
                                                      const launcher_core::ShownText& label) {
  RepairWork work{id, config, current_game_dir(state), {}, {}};
  auto client = instance_jobs_client(state);
  if (!client) {
    return err(app_error_from_install_error(
        install::InstallError::io_error(work.game_dir, std::make_error_code(std::errc::network_down))));
  }
  launcher_core::fs::HeldStage stage;
  auto done = repair_files(state, job, work, *client, stage, true);
  if (done) return launcher_core::ok_unit();
  return err(job_error(state, job, label, done.error()));
}

Result<std::string, AppError> start_create_instance_job(AppState& state, const std::string& name,
                                                        const std::string& game_version,
                                                        const std::optional<instance::LoaderRef>& loader) {
  const std::string trimmed(launcher_core::text::trim(name));
  if (trimmed.empty()) return err(AppError::make("instance.name_empty", "请给实例起个名字"));
  if (loader) {
    if (auto checked = launcher_core::loaders::check_loader_for_game(game_version, *loader); !checked)
      return err(app_error_from_install_error(checked.error()));
  }
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  instance::RetryCreateInstance recipe;
  recipe.name = trimmed;
  recipe.game_version = game_version;
  if (loader) recipe.loader = instance::RecipeLoader{std::string(launcher_core::json::enum_to_string(loader->kind)), loader->version};
  jobs::JobStartOptions options;
  options.source = jobs::JobSource::Game;
  options.retry = jobs::store_job_retry_recipe(instance::kCreateInstanceRecipe, recipe);
  // No claim: the instance does not exist until the job reserves its folder at the end.
  auto started = state.jobs->start_job(
      "instance-create:" + trimmed,
      launcher_core::shown_text("新建实例 " + trimmed, "jobText.title.createInstance", {{"name", trimmed}}),
      jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  const std::string id = started.value().id();
  auto body = std::make_shared<jobs::JobHandle>(std::move(started).value());
  spawn_task(state, [&state, body, req = CreateRequest{trimmed, game_version, loader}]() mutable {
    run_create_job(state, std::move(*body), std::move(req));
  });
  return id;
}

Result<std::string, AppError> start_repair_job(AppState& state, const std::string& id) {
  ORVI_TRY(config, load_instance_or_app_error(state, id));
  if (config.link) return err(AppError::make("install.repair_linked", "该实例来自其他启动器，请在原启动器中修复游戏文件"));
  const stdfs::path game_dir = current_game_dir(state);
  auto files_lock = state.turns->get(game_files_marker_path(game_dir))->try_lock();
  if (!files_lock) return err(AppError::make("install.repair_busy", "正在修复游戏文件。请等任务完成后再启动游戏"));
  if (any_game_running(state)) return err(AppError::make("install.repair_game_running", "请先退出正在运行的游戏"));
  auto dir = instance::instance_game_dir(instance::Instance{id, config}, game_dir);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  auto turn = state.turns->get(dir.value())->try_lock();
  if (!turn) return err(AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）"));
  jobs::JobStartOptions options;
  options.source = jobs::JobSource::Game;
  options.instance_id = id;
  // The turns taken above keep the launch and other changes off these files; the claim says a
  // short change is not to wait for them. Worded as a repair reads to the player: "正在装东西".
  options.claim = jobs::JobClaim{id, dir.value(), jobs::kRepairBlocks, "装东西"};
  auto started = state.jobs->start_job(
      "repair:" + id, launcher_core::shown_text("修复游戏文件 · " + config.name, "jobText.title.repair", {{"name", config.name}}),
      jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  const std::string job_id = started.value().id();
  auto body = std::make_shared<jobs::JobHandle>(std::move(started).value());
  auto work = std::make_shared<RepairWork>(RepairWork{id, std::move(config), game_dir, std::move(*files_lock), std::move(*turn)});
  spawn_task(state, [&state, body, work] { run_repair_job(state, std::move(*body), std::move(*work)); });
  return job_id;
}

launcher_core::loaders::InstallContext loader_install_context(AppState& state, jobs::JobHandle& job,
                                                              launcher_core::net::ClientHandle client,
                                                              launcher_core::net::download::DownloadContext downloads) {
  launcher_core::loaders::InstallContext ctx;
  ctx.client = std::move(client);
  ctx.downloads = std::move(downloads);
  ctx.cancel = job.cancel_token();
  ctx.stopping = quitting(state);
  ctx.locks = state.loader_install_locks;
  ctx.spawn = state.spawn;
  ctx.resolver = state.net ? state.net->doh().get() : nullptr;
  ctx.own_work = state.own_work;
  return ctx;
}

void register_instance_starters(AppState& state) {
  if (!state.retry_starters) return;
  state.retry_starters->add<instance::RetryCreateInstance>(
      std::string(instance::kCreateInstanceRecipe),
      [&state](const instance::RetryCreateInstance& r) -> Result<std::string, jobs::JobError> {
    std::optional<instance::LoaderRef> loader;
    if (auto l = r.effective_loader()) {
      auto kind = launcher_core::json::enum_from_string<instance::LoaderKind>(l->kind);
      if (kind) loader = instance::LoaderRef{*kind, l->version};
    }
    auto started = start_create_instance_job(state, r.name, r.game_version, loader);
    if (!started) {
      return err(jobs::JobError{jobs::JobError::Kind::Starter, started.error().code, started.error().message, started.error().detail});
    }
    return std::move(started).value();
  });
}

}  // namespace launcher_app::services
