/*
 * Exports an instance as a modpack archive in a background job and keeps the scanned plans and
 * finished paths around it. A plan comes from scan_instance_for_export and can wait in
 * ExportSessions while links are matched on a copy, until take moves it out for the export.
 * start_export_job takes the folder's turn and registers the job with its claim before
 * run_export_job scans, matches and writes on the task pool. That job records its archive in
 * ExportedFiles under the job id. Both stores guard their map with their own mutex and are shared
 * through the state's module_services.
 */
#include "app/services/exports.h"

#include "app/services/folder_inspect.h"

#include <exception>
#include <utility>

#include "app/logging.h"
#include "app/services/claims.h"
#include "app/services/content_install.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/modpack_errors.h"
#include "base/uuid.h"
#include "core/barrier.h"
#include "core/modpack/export/leftovers.h"
#include "core/jobs/job_center.h"
#include "core/jobs/turns.h"
#include "core/kill_point.h"
#include "core/local_text.h"
#include "core/modpack/export/links.h"
#include "core/modpack/export/naming.h"
#include "core/modpack/export/scan.h"
#include "core/modpack/export/writer.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace {

namespace pex = launcher_core::modpack::pack_export;
namespace xjobs = launcher_core::jobs;

constexpr std::string_view kExportsLog = "launcher_app_lib::export";

// A scan of the instance that failed itself (it threw, or a stopping pool dropped it): the modpack
// error "读取实例文件的任务异常结束：<its text>".
AppError export_scan_failed(std::string_view what) {
  // Wrapped as a ModpackError so that a crashed scan goes through the same mapping as an error the
  // scan returns itself.
  const auto failed = launcher_core::modpack::ModpackError::invalid("读取实例文件的任务异常结束：" + std::string(what));
  return app_error_from_modpack_error(failed, ModpackAction::Export);
}

// Runs on the task pool with the folder's turn held by the caller. Each return path ends the job
// explicitly, as failed, cancelled or succeeded; an exception is left to the barrier in
// start_export_job.
void run_export_job(AppState& state, xjobs::JobHandle& job, ExportJobRequest request) {
  std::optional<pex::ExportPlan> plan;
  bool matched = false;
  // A handed-over session skips the scan, and its matched flag decides whether the links still
  // need matching. Without one the plan is fresh and matched stays false.
  if (request.session) {
    plan = std::move(request.session->plan);
    matched = request.session->matched;
  } else {
    job.begin_step(launcher_core::shown_text("扫描实例文件", "jobText.step.scanInstance"));
    // There are two layers of result here: ran fails when the scan threw, and the inner scanned
    // fails when the scan finished with an error of its own.
    auto ran = launcher_core::barrier::step("export-scan", launcher_core::log::Level::Warn, kExportsLog, {}, [&] {
      return scan_instance_for_export(state, request.instance_id, request.config);
    });
    if (!ran) return job.fail(export_scan_failed(ran.error().what));
    auto& scanned = *ran;
    if (!scanned) return job.fail(scanned.error());
    plan = std::move(scanned).value();
  }
  // The match report is dropped on purpose of the cast: whatever was matched is in the plan, and
  // the export goes on with that.
  if (pex::export_needs_links(request.options.format) && !matched) {
    job.begin_step(launcher_core::shown_text("正在匹配 Modrinth / CurseForge 外链", "jobText.step.matchLinks"));
    (void)match_links_for_export(state, *plan);
  }
  // Declared before the hooks because the progress hook writes to it by reference. The last total
  // reported is used again below to show the bar as full; it stays 0 if no progress was reported.
  double total = 0;
  pex::ExportHooks hooks;
  hooks.cancelled = [&job] { return job.is_cancelled(); };
  hooks.progress = [&job, &total](uint64_t done, uint64_t all) {
    total = static_cast<double>(all);
    job.set_progress(static_cast<double>(done), total, launcher_core::shown_text("打包", "jobText.message.packArchive"));
  };
  // A named local, so it lasts until the function returns and spans the whole write as well as the
  // recording of the path.
  const pex::RunningExportNote note(state.data_dir, request.target, job.id());
  auto written = pex::write_export_archive(*plan, request.options, request.target, hooks);
  if (!written) {
    // Cancelling comes back from the writer as an error kind. It is sorted out first so that the
    // job reads as cancelled, not failed.
    if (written.error().kind == launcher_core::modpack::ModpackError::Kind::Cancelled) return job.finish_cancelled();
    const AppError failure = app_error_from_modpack_error(written.error(), ModpackAction::Export);
    return job.fail(failure);
  }
  launcher_core::kill_point("export-written");
  // The file is known before the job reads as succeeded, so showing it works at once.
  exported_files(state)->record(job.id(), written->path);
  const std::string linked = std::to_string(written->linked);
  const std::string packed = std::to_string(written->packed);
  // With 12 linked and 3 packed files the message names both counts; with no links it names only
  // the packed ones. It is set before finish, so the job already carries it when it succeeds.
  if (written->linked > 0) {
    job.set_progress(total, total,
                     launcher_core::shown_text("已导出（外链 " + linked + " 项，内嵌 " + packed + " 项）",
                                               "jobText.message.exportedLinked", {{"linked", linked}, {"packed", packed}}));
  } else {
    job.set_progress(total, total,
                     launcher_core::shown_text("已导出（共 " + packed + " 个文件）", "jobText.message.exported", {{"packed", packed}}));
  }
  job.finish(xjobs::JobState::Succeeded);
}

}  // namespace

// When the store is full, all waiting sessions go, not just the oldest. Callers must therefore
// expect copy_plan and take to find nothing for a token they were given earlier.
std::string ExportSessions::insert(std::string instance_id, pex::ExportPlan plan) {
  std::string token = launcher_core::uuid::new_simple();
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= kMaxSessions) sessions_.clear();
  sessions_[token] = ExportSession{std::move(instance_id), std::move(plan), false};
  return token;
}

// Gives a copy so that the slow link match can run without the lock; store_matched later puts the
// result back.
std::optional<pex::ExportPlan> ExportSessions::copy_plan(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.plan;
}

void ExportSessions::store_matched(const std::string& token, pex::ExportPlan plan) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  // The session may have been taken, discarded or cleared while the links were matched. Using
  // operator[] here would bring it back with an empty instance id.
  if (it == sessions_.end()) return;
  it->second.plan = std::move(plan);
  it->second.matched = true;
}

// The lookup, the instance check and the removal share one lock, so of two calls with the same
// token only one gets the session.
std::optional<ExportSession> ExportSessions::take(const std::string& token, std::string_view instance_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end() || it->second.instance_id != instance_id) return std::nullopt;
  // Moved out before the erase, which destroys the entry and invalidates the iterator.
  ExportSession session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

void ExportSessions::discard(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

size_t ExportSessions::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void ExportedFiles::record(const std::string& job_id, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // Recording the same job id again replaces the earlier path.
  files_[job_id] = std::move(path);
}

std::optional<std::filesystem::path> ExportedFiles::find(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(job_id);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

// The lock covers both the lookup and the put. Otherwise two first callers could each make a
// store, and a token put in one would be unknown in the other.
std::shared_ptr<ExportSessions> export_sessions(AppState& state) {
  static std::mutex made_mutex;  // guards: the first put of the service
  std::lock_guard lock(made_mutex);
  auto service = state.module_services.get<ExportSessions>();
  if (!service) {
    service = std::make_shared<ExportSessions>();
    state.module_services.put(service);
  }
  return service;
}

// Works like export_sessions with a mutex of its own, so the job that records a path and a later
// find meet in the same map.
std::shared_ptr<ExportedFiles> exported_files(AppState& state) {
  static std::mutex made_mutex;  // guards: the first put of the service
  std::lock_guard lock(made_mutex);
  auto service = state.module_services.get<ExportedFiles>();
  if (!service) {
    service = std::make_shared<ExportedFiles>();
    state.module_services.put(service);
  }
  return service;
}

launcher_core::Result<pex::ExportPlan, AppError> scan_instance_for_export(const AppState& state,
                                                                          std::string_view instance_id,
                                                                          const launcher_core::instance::InstanceConfig& config) {
  // A mounted folder is read only as it was checked: never a home or system folder it has become.
  if (config.link) {
    auto usable = linked_use_notice(state, *config.link);
    if (!usable) return launcher_core::err(std::move(usable).error());
  }
  auto plan = pex::build_export_plan(current_game_dir(state), instance_id, config);
  if (!plan) return launcher_core::err(app_error_from_modpack_error(plan.error(), ModpackAction::Export));
  return std::move(plan).value();
}

launcher_core::Result<pex::ExportPlan, AppError> scan_instance_for_export(const CommandContext& ctx,
                                                                          std::string_view instance_id,
                                                                          const launcher_core::instance::InstanceConfig& config) {
  // The outer result tells whether the blocking work ran through, and its detail becomes the error
  // text. The inner one is the scan's own result and is returned unchanged, error or plan.
  auto scanned = ctx.run_blocking_or(AppError{}, [&] { return scan_instance_for_export(ctx.state, instance_id, config); });
  if (!scanned) return launcher_core::err(export_scan_failed(scanned.error().detail.value_or("")));
  return std::move(scanned).value();
}

pex::ExportMatchReport match_links_for_export(const AppState& state, pex::ExportPlan& plan) {
  return pex::match_export_links(modrinth_client_for(state), curseforge_client(state), plan, state.spawn);
}

pex::ExportMatchReport match_links_for_export(const CommandContext& ctx, pex::ExportPlan& plan) {
  // Replaces only the way fingerprints are run. Empty fingerprints stand in for failed work, so
  // the matcher still gets a value and can continue.
  const pex::FingerprintRunner on_pool = [&ctx](const std::function<pex::Fingerprints()>& work) {
    auto prints = ctx.run_blocking_or(AppError{}, work);
    if (prints) return std::move(prints).value();
    log_warn(kExportsLog, "算 CurseForge 指纹的任务异常结束", {{"error", prints.error().detail.value_or("")}});
    return pex::Fingerprints{};
  };
  return pex::match_export_links(modrinth_client_for(ctx.state), curseforge_client(ctx.state), plan, ctx.state.spawn,
                                 on_pool);
}

bool curseforge_available(const AppState& state) { return curseforge_client(state).key.has_value(); }

// Errors up to the job's start are returned to the caller. Later ones show only in the job, so a
// returned id means started, not exported.
launcher_core::Result<std::string, AppError> start_export_job(AppState& state, ExportJobRequest request) {
  if (!state.jobs) return launcher_core::err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  ORVI_TRY(game_dir, load_instance_and_dir_or_app_error(state, request.instance_id));
  // The directory's turn for the whole run: a content job of this instance, or of another one
  // sharing the folder, queues until the archive is written instead of changing scanned files.
  std::optional<xjobs::TurnGuard> turn;
  if (state.turns) {
    // Tries once instead of waiting: a busy folder is reported at once. If a later step here
    // fails, the guard goes out of scope and the turn is free again.
    turn = state.turns->get(game_dir)->try_lock();
    if (!turn) return launcher_core::err(turn_held_error(state, game_dir, request.config.name, "导出"));
  }
  // The lossy conversion affects only the name shown in the title; the archive is written to
  // request.target as given.
  const std::string file_name = launcher_core::text::from_utf8_lossy(request.target.filename().native());
  xjobs::JobStartOptions options;
  options.source = xjobs::JobSource::Local;
  options.instance_id = request.instance_id;
  // The instance is read throughout: nothing may change it meanwhile, neither as a whole nor
  // by a game that saves its worlds or a change of its content, in any instance of its folder.
  options.claim = xjobs::JobClaim{.instance_id = request.instance_id, .game_dir = game_dir,
                                  .blocks = xjobs::kExportBlocks, .activity = "导出"};
  // The key holds the instance id, so exports of different instances have different keys, while a
  // second one of the same instance gets the error built from started.error().
  auto started = state.jobs->start_job("instance-export:" + request.instance_id,
                                       launcher_core::shown_text("导出整合包 " + file_name, "jobText.title.exportPack",
                                                                 {{"name", file_name}}),
                                       xjobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return launcher_core::err(app_error_from_job_error(xjobs::JobError::already_running(started.error())));
  // Copied before started is moved from, since the handle belongs to the task afterwards.
  std::string id = started->id();
  // The job, request and turn are put behind shared_ptr so that the lambda stays copyable even if
  // they are not. Copies of it share the same three objects.
  auto job = std::make_shared<xjobs::JobHandle>(std::move(started).value());
  auto body = std::make_shared<ExportJobRequest>(std::move(request));
  auto held = std::make_shared<std::optional<xjobs::TurnGuard>>(std::move(turn));
  spawn_task(state, [&state, job, body, held] {
    // Given back when the body ends, however it ends.
    const auto turn_given_back = std::move(*held);
    // The handle ends the job by its own rule for unfinished jobs when it is dropped.
    (void)launcher_core::barrier::step("instance-export", launcher_core::log::Level::Error, kExportsLog,
                                       "导出整合包的任务异常结束", [&] { run_export_job(state, *job, std::move(*body)); });
  });
  return id;
}

}  // namespace launcher_app::services
