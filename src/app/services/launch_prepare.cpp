#include "app/services/launch_prepare.h"

#include <algorithm>

#include "app/logging.h"
#include "app/services/downloads.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/network.h"
#include "app/services/sessions.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/install/progress.h"
#include "core/jobs/job_center.h"
#include "core/launch/gpu.h"
#include "core/launch/prepare.h"
#include "core/loaders/loader_install.h"
#include "core/loaders/rules.h"
#include "core/net/download_progress.h"
#include "core/net/download/refetch.h"
#include "core/net/net_state.h"

namespace launcher_app::services {
namespace {

// The wording of a preparation's step.
launcher_core::LocalText prepare_step_text(const launcher_core::launch::PrepareProgress& p) {
  switch (p.kind) {
    case launcher_core::launch::PrepareProgress::Kind::GameFiles: return launcher_core::local_text("jobText.step.checkGameFiles");
    case launcher_core::launch::PrepareProgress::Kind::JavaDownload: return launcher_core::local_text("jobText.step.downloadJava");
    case launcher_core::launch::PrepareProgress::Kind::LoaderStep: break;
  }
  return launcher_core::local_text("jobText.step.loaderStep", {{"name", p.step}});
}

namespace launch = launcher_core::launch;
namespace loaders = launcher_core::loaders;
namespace stdfs = std::filesystem;

// The mod-loader installer preparation calls: the loader module, with this job's downloads. A
// work folder the installer cannot have is kept in `refusal` in its own words (the launch ends
// with them, not with the install error that stops the preparation). The installer works in the
// game folder's own work folder, held in `stage` (the caller keeps it until the preparation's
// failed files are kept, so their retry holds the folder again).
launch::LoaderInstaller loader_installer(AppState& state, launcher_core::jobs::JobHandle* job,
                                         const stdfs::path& game_root, std::optional<AppError>& refusal,
                                         launcher_core::fs::HeldStage& stage) {
  launch::LoaderInstaller out;
  out.check = [](const launch::LoaderTarget& t) {
    return loaders::check_loader_for_game(t.game_version, loaders::LoaderRef{t.kind, t.loader_version});
  };
  out.installed = [](const stdfs::path& root, const launch::LoaderTarget& t) {
    return loaders::loader_installed(root, t.game_version, loaders::LoaderRef{t.kind, t.loader_version});
  };
  out.neoforge_game_version = [](std::string_view v) { return loaders::neoforge_game_version(v); };
  if (!job) return out;
  out.install = [&state, job, game_root, &refusal, &stage](const launch::LoaderTarget& t,
                                         const std::optional<launcher_core::java::JavaInstall>& java,
                                         const launch::PrepareProgressFn&)
      -> launcher_core::Status<launcher_core::install::InstallError> {
    loaders::InstallContext ctx = loader_install_context(state, *job, shared_client(state), download_context_for(state, *job));
    ctx.game_dir = game_root;
    if (java) ctx.java = java->java_exe;
    // The installer works in the game folder's own work folder, held as the launcher's own and
    // reached only through the hold.
    if (loaders::loader_install_needs_java(t.kind) && stage.path().empty())
      if (auto refused = hold_game_stage(game_root, stage)) {
        // Taken by a link or a mount, or not made (a full disk): the launch says which, as every
        // other flow that stages there does.
        std::string detail = refused->detail.value_or(refused->message);
        refusal = std::move(*refused);
        return launcher_core::err(launcher_core::install::InstallError::io_error(
            game_root / std::string(launcher_core::fs::kStageFolderName), {}, std::move(detail)));
      }
    if (!stage.path().empty()) loaders::work_through(ctx, stage, stage.path() / "loaders");
    // The loader's downloads and processors report their own figures to the job.
    auto sink = [job](const launcher_core::install::InstallProgress& p) {
      job->report(launcher_core::install::install_progress_report(p));
    };
    auto installed = loaders::install_mod_loader(ctx, t.game_version, loaders::LoaderRef{t.kind, t.loader_version}, sink);
    if (!installed) return launcher_core::err(std::move(installed).error());
    return launcher_core::ok_unit();
  };
  return out;
}

launch::LaunchSettings launch_settings(const LaunchRun& r) {
  launch::LaunchSettings s;
  // A fixed size asked with the launch, else the instance's unless automatic.
  if (r.request.memory_mb) s.memory = std::clamp<uint32_t>(*r.request.memory_mb, 512, 65536);
  else if (!r.game_settings.memory_auto) s.memory = r.game_settings.max_memory_mb;
  s.jvm_args = r.game_settings.jvm_args;
  s.game_args = r.game_settings.game_args;
  s.env_vars = r.game_settings.env_vars;
  s.java_id = r.game_settings.pinned_java_id;
  s.default_language = r.language;
  s.window = r.game_settings.window;
  s.gc_preset = r.game_settings.gc_preset;
  s.hooks = r.game_settings.hooks;
  return s;
}

// With the high-performance GPU setting on, the chosen Java is marked for the discrete GPU and the
// game gets the offload variables; a failure only costs the preference.
void apply_gpu_preference(const AppState& state, launch::PreparedLaunch& prepared) {
  const bool wanted = state.settings && state.settings->snapshot().game.high_performance_gpu;
  if (!wanted || !state.gpu_preferences) return;
  namespace gpu = launch::gpu;
  gpu::FilePreferenceStore store(state.data_dir / gpu::kStoreFileName);
  auto applied = gpu::apply_gpu_preference(*state.gpu_preferences, store, prepared.java);
  if (!applied) {
    log_warn("launcher_app_lib::launch", "设置高性能显卡失败", {{"error", applied.error().to_string()}});
    return;
  }
  for (auto& pair : gpu::offload_environment(store, prepared.java)) prepared.env.push_back(std::move(pair));
}

// A preparation that failed on some files keeps them for a retry of only those files, under the
// step of the game files' check ("检查游戏文件"); a cancelled download keeps nothing.
void keep_failed_files(const AppState& state, const launcher_core::jobs::JobHandle& job, const launch::LaunchError& e) {
  namespace download = launcher_core::net::download;
  const std::vector<download::FileFailure>* failures = nullptr;
  if (const auto* install = e.get<launcher_core::install::InstallError>()) {
    if (install->download && install->download->kind == launcher_core::install::DownloadFailure::Kind::Failed) {
      failures = &install->download->failures;
    }
  } else if (const auto* java = e.get<launcher_core::java::runtime::JavaRuntimeError>()) {
    const auto* d = java->get<launcher_core::java::runtime::JavaRuntimeError::Download>();
    if (d && d->failure.kind == download::DownloadFailure::Kind::Failed) failures = &d->failure.failures;
  }
  if (!failures || !state.jobs) return;
  state.jobs->receipts().store(job.id(), launcher_core::shown_text("检查游戏文件", "jobText.step.checkGameFiles"),
                               download::failed_items(*failures), download::to_failed_files(*failures),
                               state.jobs->clock().now_unix_ms());
}

PrepareResult prepare(AppState& state, LaunchRun& r) {
  launcher_core::jobs::JobHandle* job = r.job.get();
  // Where a loader's installer works, held from its install until the failed files are kept.
  launcher_core::fs::HeldStage loader_stage;
  launch::LaunchContext ctx;
  ctx.game_root = r.game_root;
  ctx.client = shared_client(state);
  if (job) {
    ctx.download = download_context_for(state, *job);
    ctx.cancellation = job->cancel_token();
  }
  ctx.authorization = *r.authorization;
  ctx.java_scan = java_scan_config(state);
  ctx.java_gate = state.java_installs;
  if (job) {
    // As the Java jobs say it: the launch waits for the download another job runs.
    ctx.on_java_wait = [job] {
      job->begin_step(launcher_core::shown_text("等待同一个 Java 下载完成", "jobText.step.waitJavaDownload"));
    };
  }
  ctx.settings = launch_settings(r);
  ctx.launcher_version = state.version;
  r.prepare_refusal.reset();
  ctx.loaders = loader_installer(state, job, r.game_root, r.prepare_refusal, loader_stage);
  launch::PrepareRequest request;
  if (r.request.world) request.quick_play = {launch::QuickPlayTarget::Kind::World, *r.request.world};
  else if (r.request.server) request.quick_play = {launch::QuickPlayTarget::Kind::Server, *r.request.server};
  request.context = &ctx;
  request.instance_id = r.request.instance_id;
  request.progress = [job](const launch::PrepareProgress& p) {
    if (!job || p.step.empty()) return;
    if (p.kind == launch::PrepareProgress::Kind::LoaderStep) {
      job->set_step(launcher_core::ShownText(p.step, prepare_step_text(p)));
      return;
    }
    // The game files' and Java's downloads: the step with its byte and file figures.
    job->report(launcher_core::net::download_progress_report(launcher_core::ShownText(p.step, prepare_step_text(p)),
                                                             launcher_core::net::download::to_download_progress(p.figures)));
  };
  auto prepared = launch::prepare_launch(request);
  if (prepared) apply_gpu_preference(state, *prepared);
  else if (job) keep_failed_files(state, *job, prepared.error());
  return prepared;
}

}  // namespace

launcher_core::Status<std::string> add_preparation_step(AppState& state) {
  AppState* app = &state;
  if (!state.sessions || !state.sessions->plan.replace(preparation_step([app](LaunchRun& r) { return prepare(*app, r); }))) {
    return launcher_core::err(std::string("the game sessions keep no place for preparation"));
  }
  return launcher_core::ok_unit();
}

}  // namespace launcher_app::services
