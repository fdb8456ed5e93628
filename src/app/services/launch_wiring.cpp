/*
 * Connects the game sessions' seams to the services that do the work: preparation, the launch
 * record, the sync around play and the hook commands. `wire_launch_seams` installs callbacks that
 * hold a plain pointer to the `AppState`, so the state must outlive them. A launch's preparation
 * builds a context from the request, runs the core preparation, then either applies the GPU
 * preference or keeps the failed files for a retry. The record callbacks share one locked map of
 * open records: opening adds an entry and returns its id, log lines look that id up, and finishing
 * removes it.
 */
#include "app/services/launch_wiring.h"

#include <map>
#include <mutex>

#include "app/logging.h"
#include "app/services/downloads.h"
#include "app/services/java.h"
#include "app/services/network.h"
#include "app/services/records.h"
#include "app/services/sessions.h"
#include "app/services/sync.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/jobs/job_center.h"
#include "core/launch/gpu.h"
#include "core/launch/hooks.h"
#include "core/launch/prepare.h"
#include "core/launch/record/record.h"
#include "core/launch/record/slot.h"
#include "core/loaders/loader_install.h"
#include "core/loaders/rules.h"
#include "core/net/download/refetch.h"

namespace launcher_app::services {
namespace {

namespace launch = launcher_core::launch;
namespace loaders = launcher_core::loaders;
namespace stdfs = std::filesystem;

// The mod-loader installer preparation calls: the loader module, with this job's downloads.
launch::LoaderInstaller loader_installer(const AppState& state, launcher_core::jobs::JobHandle* job,
                                         const stdfs::path& game_root) {
  launch::LoaderInstaller out;
  out.check = [](const launch::LoaderTarget& t) {
    return loaders::check_loader_for_game(t.game_version, loaders::LoaderRef{t.kind, t.loader_version});
  };
  out.installed = [](const stdfs::path& root, const launch::LoaderTarget& t) {
    return loaders::loader_installed(root, t.game_version, loaders::LoaderRef{t.kind, t.loader_version});
  };
  out.neoforge_game_version = [](std::string_view v) { return loaders::neoforge_game_version(v); };
  // Without a job there is no download context or cancel token to install with, so `install` stays
  // unset; the three lookups above need neither.
  if (!job) return out;
  // `state` is held by reference and `job` as a plain pointer, so the installer must not outlive
  // either. `prepare` keeps it in its local context, which ends with the call.
  out.install = [&state, job, game_root](const launch::LoaderTarget& t,
                                         const std::optional<launcher_core::java::JavaInstall>& java,
                                         const launch::PrepareProgressFn& progress)
      -> launcher_core::Status<launcher_core::install::InstallError> {
    loaders::InstallContext ctx;
    ctx.game_dir = game_root;
    ctx.client = shared_client(state);
    ctx.downloads = download_context_for(state, *job);
    if (java) ctx.java = java->java_exe;
    ctx.temp_root = game_root / ".orvi-temp" / "loaders";
    ctx.cancel = job->cancel_token();
    ctx.locks = state.loader_install_locks;
    ctx.spawn = state.spawn;
    // Only the step's name goes on, with empty figures. An event without a name, or a caller
    // without a progress function, is skipped, so the job keeps the step text it already shows.
    auto sink = [&progress](const launcher_core::install::InstallProgress& p) {
      if (progress && !p.name.empty()) progress(launch::PrepareProgress{launch::PrepareProgress::Kind::LoaderStep, p.name, {}});
    };
    auto installed = loaders::install_mod_loader(ctx, t.game_version, loaders::LoaderRef{t.kind, t.loader_version}, sink);
    if (!installed) return launcher_core::err(std::move(installed).error());
    return launcher_core::ok_unit();
  };
  return out;
}

launch::LaunchSettings launch_settings(const PrepareRequest& r) {
  // The request's values are carried over unchanged; nothing is clamped or defaulted here.
  launch::LaunchSettings s;
  s.memory = r.memory_mb;
  s.jvm_args = r.game.jvm_args;
  s.game_args = r.game.game_args;
  s.env_vars = r.game.env_vars;
  s.java_id = r.game.pinned_java_id;
  s.default_language = r.default_language;
  s.window = r.game.window;
  s.gc_preset = r.game.gc_preset;
  s.hooks = r.game.hooks;
  return s;
}

// With the high-performance GPU setting on, the chosen Java is marked for the discrete GPU and the
// game gets the offload variables; a failure only costs the preference.
void apply_gpu_preference(const AppState& state, launch::PreparedLaunch& prepared) {
  // Read when preparation has succeeded, so a change made while files were downloading still
  // counts. No settings store means the preference is off.
  const bool wanted = state.settings && state.settings->snapshot().game.high_performance_gpu;
  if (!wanted || !state.gpu_preferences) return;
  namespace gpu = launch::gpu;
  gpu::FilePreferenceStore store(state.data_dir / gpu::kStoreFileName);
  auto applied = gpu::apply_gpu_preference(*state.gpu_preferences, store, prepared.java);
  if (!applied) {
    log_warn("launcher_app_lib::launch", "设置高性能显卡失败", {{"error", applied.error().to_string()}});
    // Leaving here keeps the offload variables out as well: the game gets them only when marking
    // its Java worked. The launch itself goes on.
    return;
  }
  for (auto& pair : gpu::offload_environment(store, prepared.java)) prepared.env.push_back(std::move(pair));
}

// A preparation that failed on some files keeps them for a retry of only those files, under the
// step of the game files' check ("检查游戏文件"); a cancelled download keeps nothing.
void keep_failed_files(const AppState& state, const launcher_core::jobs::JobHandle& job, const launch::LaunchError& e) {
  namespace download = launcher_core::net::download;
  // Points into `e` instead of copying the list, so it is good only while the error lives. Still
  // null after the checks below means there is nothing to retry.
  const std::vector<download::FileFailure>* failures = nullptr;
  if (const auto* install = e.get<launcher_core::install::InstallError>()) {
    // An install error may have no download part, and a download may have ended in another way
    // than failed files; both leave the pointer null.
    if (install->download && install->download->kind == launcher_core::install::DownloadFailure::Kind::Failed) {
      failures = &install->download->failures;
    }
  } else if (const auto* java = e.get<launcher_core::java::runtime::JavaRuntimeError>()) {
    const auto* d = java->get<launcher_core::java::runtime::JavaRuntimeError::Download>();
    if (d && d->failure.kind == download::DownloadFailure::Kind::Failed) failures = &d->failure.failures;
  }
  if (!failures || !state.jobs) return;
  state.jobs->receipts().store(job.id(), "检查游戏文件", download::failed_items(*failures), download::to_failed_files(*failures),
                               state.jobs->clock().now_unix_ms());
}

// Works with or without a job. Without one there is no download context, cancel token, loader
// install, step text or kept list of failed files; the rest of the context is filled the same way.
launcher_core::Result<launch::PreparedLaunch, launch::LaunchError> prepare(AppState& state, const PrepareRequest& r) {
  launch::LaunchContext ctx;
  ctx.game_root = r.game_root;
  ctx.client = shared_client(state);
  if (r.job) {
    ctx.download = download_context_for(state, *r.job);
    ctx.cancellation = r.job->cancel_token();
  }
  ctx.authorization = r.authorization;
  ctx.java_scan = java_scan_config(state);
  ctx.settings = launch_settings(r);
  ctx.launcher_version = state.version;
  ctx.loaders = loader_installer(state, r.job, r.game_root);
  launch::PrepareRequest request;
  // The world wins: a request naming both a world and a server starts in the world, and one naming
  // neither leaves quick play unset.
  if (r.world) request.quick_play = {launch::QuickPlayTarget::Kind::World, *r.world};
  else if (r.server) request.quick_play = {launch::QuickPlayTarget::Kind::Server, *r.server};
  // The request only points at the local context, so `ctx` has to stay in scope until
  // `prepare_launch` returns.
  request.context = &ctx;
  request.instance_id = r.instance_id;
  launcher_core::jobs::JobHandle* job = r.job;
  request.progress = [job](const launch::PrepareProgress& p) {
    if (job && !p.step.empty()) job->set_step(p.step);
  };
  auto prepared = launch::prepare_launch(request);
  // The GPU preference needs the Java that preparation chose, so it can only follow a success.
  // After a failure the error is returned unchanged, whether or not files were kept.
  if (prepared) apply_gpu_preference(state, *prepared);
  else if (job) keep_failed_files(state, *job, prepared.error());
  return prepared;
}

// The open records of the running sessions, by record id.
struct OpenRecords {
  std::mutex mutex;  // guards: slots
  // Each value pairs the instance's id with its recorder slot. The slot is shared, so a caller
  // that has fetched it can go on using it after the entry is erased.
  std::map<std::string, std::pair<std::string, std::shared_ptr<launch::record::RecorderSlot>>> slots;

  std::shared_ptr<launch::record::RecorderSlot> find(const std::string& id) {
    // The lock covers the lookup only; the caller works on the returned slot without holding up
    // other sessions. An unknown id gives null.
    std::lock_guard lock(mutex);
    auto it = slots.find(id);
    return it == slots.end() ? nullptr : it->second.second;
  }
};

launch::record::LaunchOutcome outcome_of(RecordFinish::Outcome o) {
  switch (o) {
    case RecordFinish::Outcome::Exited: return launch::record::LaunchOutcome::Exited;
    case RecordFinish::Outcome::Crashed: return launch::record::LaunchOutcome::Crashed;
    case RecordFinish::Outcome::Stopped: return launch::record::LaunchOutcome::Stopped;
    case RecordFinish::Outcome::Failed: return launch::record::LaunchOutcome::Failed;
  }
  // Reached only for a value outside the enumerators; it counts as a failed launch.
  return launch::record::LaunchOutcome::Failed;
}

// Gives the loader's display name followed by its version, or nothing for an instance without a
// loader. A kind with no display name is shown as its raw text: kind "abc" with version "1.2"
// would give "abc 1.2", and with an empty version just "abc".
std::optional<std::string> loader_label(const launcher_core::instance::InstanceConfig& c) {
  if (!c.loader) return std::nullopt;
  std::string_view kind = launcher_core::json::enum_to_string(c.loader->kind);
  std::string name(launch::record::loader_display_name(kind).value_or(kind));
  if (!c.loader->version.empty()) name += " " + c.loader->version;
  return name;
}

void wire_records(AppState& state, LaunchSeams& seams) {
  // Owned jointly by the callbacks below, so the map lives as long as the last of them.
  auto open = std::make_shared<OpenRecords>();
  seams.record_open = [open](const std::string& instance_id, const launcher_core::instance::InstanceConfig& instance,
                             const stdfs::path& instance_dir) -> std::optional<std::string> {
    auto slot = std::make_shared<launch::record::RecorderSlot>();
    const uint64_t now_ms = launcher_core::system_clock().now_unix_ms();
    auto record = launch::record::new_launch_record(now_ms, instance.game_version, loader_label(instance), std::nullopt, {});
    // A record that cannot be opened, or has no id, never enters the map; the caller gets no id.
    if (!open_launch_record(instance_id, instance_dir, std::move(record), *slot)) return std::nullopt;
    auto id = slot->record_id();
    if (!id) return std::nullopt;
    // Locked only now, so that opening the record does not block the other sessions' lines.
    std::lock_guard lock(open->mutex);
    open->slots[*id] = {instance_id, slot};
    return id;
  };
  seams.record_lines = [open](const std::string& record_id, const std::vector<launch::log::LogLine>& lines) {
    // Lines for an id that is unknown or already finished are dropped.
    if (auto slot = open->find(record_id)) slot->with([&](launch::record::LaunchRecorder& r) { r.record_log_lines(lines); });
  };
  AppState* app = &state;
  seams.record_finish = [open, app](const std::string& record_id, const launch::PreparedLaunch* prepared,
                                    const RecordFinish& finish) {
    std::pair<std::string, std::shared_ptr<launch::record::RecorderSlot>> entry;
    {
      // The entry is taken out under the lock and finished outside it. A second finish for the
      // same id finds nothing and returns, and `running_record_id` stops naming the record before
      // it is finished.
      std::lock_guard lock(open->mutex);
      auto it = open->slots.find(record_id);
      if (it == open->slots.end()) return;
      entry = std::move(it->second);
      open->slots.erase(it);
    }
    // Null when there is no prepared launch to describe; the record's Java and memory fields then
    // stay as they are.
    if (prepared) {
      entry.second->with([&](launch::record::LaunchRecorder& r) {
        r.record().java_path = prepared->java.string();
        r.record().java_version = prepared->java_version;
        r.record().memory_mb = prepared->memory_mb;
      });
    }
    launch::record::RecordEnding ending;
    ending.outcome = outcome_of(finish.outcome);
    ending.exit_code = finish.exit_code;
    ending.error = finish.error;
    ending.crash_report = finish.crash_report;
    ending.reached_world = finish.reached_world;
    if (prepared) ending.session_token = prepared->authorization.access_token;
    // Set on the record itself, since the ending is not given the code here. It has to come before
    // `finish_launch_record` so that the code is in place when the record is ended.
    if (finish.error_code) entry.second->with([&](launch::record::LaunchRecorder& r) { r.record().error_code = finish.error_code; });
    finish_launch_record(*app, entry.first, *entry.second, ending);
  };
  state.running_record_id = [open](std::string_view instance_id) -> std::optional<std::string> {
    std::lock_guard lock(open->mutex);
    // The map is keyed by record id, so finding an instance means walking it. Were two records
    // open for one instance, the one whose id sorts first would be returned.
    for (const auto& [id, entry] : open->slots) {
      if (entry.first == instance_id) return id;
    }
    return std::nullopt;
  };
}

}  // namespace

void wire_launch_seams(AppState& state) {
  // The sessions must exist before this call; otherwise nothing is wired, `running_record_id`
  // included.
  if (!state.sessions) return;
  auto& seams = state.sessions->seams;
  AppState* app = &state;
  seams.prepare = [app](const PrepareRequest& r) { return prepare(*app, r); };
  wire_records(state, seams);
  seams.sync_pull = [app](const launcher_core::instance::InstanceConfig& instance, const std::string& instance_id,
                          const stdfs::path&) -> std::optional<std::string> {
    // A fresh snapshot for each pull, so changed sync settings apply from the next launch. Without
    // a settings store the defaults are used.
    const auto settings = app->settings ? app->settings->snapshot() : launcher_core::config::Settings{};
    sync_before_launch(*app, launcher_core::instance::Instance{instance_id, instance}, settings.sync);
    return std::nullopt;
  };
  seams.sync_write_back = [app](const launcher_core::instance::InstanceConfig&, const std::string& instance_id,
                                const stdfs::path&) -> std::optional<std::string> {
    sync_after_exit(*app, instance_id);
    return std::nullopt;
  };
  seams.run_hook = [](const std::string& text, const HookEnv& env) -> std::optional<std::string> {
    // Filled by position, so the values must keep the order of the members of `launch::HookEnv`.
    // An empty loader text becomes no value.
    launch::HookEnv hook{env.instance_id, env.instance_name, env.game_version, env.game_dir,
                         env.loader.empty() ? std::nullopt : std::optional<std::string>(env.loader)};
    auto ran = launch::run_hook_command(text, hook);
    // The returned text is the error; no value means the command ran without one.
    if (!ran) return ran.error().to_string();
    return std::nullopt;
  };
}

}  // namespace launcher_app::services
