#include "app/services/map_install.h"

#include <memory>
#include <vector>

#include "app/logging.h"
#include "core/fs/beneath.h"
#include "core/fs/json_read.h"
#include "core/fs/remove_tree.h"
#include "core/fs/sha1.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/start_tasks.h"
#include "core/barrier.h"
#include "core/content/retry_recipes.h"
#include "core/curseforge/lookups.h"
#include "core/discover/maps.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/recipe.h"
#include "core/kill_point.h"
#include "core/jobs/retry.h"
#include "core/local_text.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace {

namespace ds = launcher_core::discover;
namespace dl = launcher_core::net::download;
namespace jobs = launcher_core::jobs;
using launcher_core::err;
using launcher_core::Result;

constexpr std::string_view kMapJobLog = "launcher_app_lib::discover";
launcher_core::ShownText map_download_step() { return launcher_core::shown_text("下载地图", "jobText.step.downloadMap"); }

// A failure of the map domain: the table's message, the cause chain (redacted) as the detail, and
// for "map.install_failed" the reason as its wording's context (the code's own text says only
// that the map did not go in).
AppError map_failure(const char* code, std::optional<std::string_view> reason, ErrorChain chain) {
  AppError e = AppError::from_error(code, chain);
  if (reason) e.text_args["context"] = std::string(*reason);
  return e;
}

AppError map_error(const launcher_core::content::archives::MapError& e) {
  using K = launcher_core::content::archives::MapError::Kind;
  ErrorChain chain = ErrorChain::of(e.to_string());
  switch (e.kind) {
    case K::NoWorld: return map_failure("map.no_world", std::nullopt, std::move(chain));
    case K::TooLarge: return map_failure("map.too_large", std::nullopt, std::move(chain));
    case K::Unsafe: chain.causes.push_back(e.unsafe.to_string()); return map_failure("map.install_failed", "unsafe", std::move(chain));
    case K::BadArchive: return map_failure("map.install_failed", "damaged", std::move(chain));
    case K::Io:
      chain.causes.push_back(e.io ? e.io.message() : e.detail);
      return map_failure("map.install_failed", "saves", std::move(chain));
    case K::Stopped: break;
  }
  return map_failure("map.install_failed", std::nullopt, std::move(chain));
}

AppError map_download_error(AppState& state, jobs::JobHandle& job, const dl::DownloadFailure& failure) {
  if (failure.kind == dl::DownloadFailure::Kind::Cancelled || job.is_cancelled()) return cancelled_error();
  if (state.jobs)
    state.jobs->receipts().store(job.id(), map_download_step(), dl::failed_items(failure.failures),
                                 dl::to_failed_files(failure.failures), state.jobs->clock().now_unix_ms());
  ErrorChain chain = ErrorChain::of("下载地图失败", {failure.display()});
  std::vector<FileFailureView> views;
  for (const auto& f : failure.failures) views.push_back({f.path.string(), f.reason, f.disk_error});
  // A folder of the job's work folder taken by something else meanwhile: told as its retry tells it.
  if (auto taken = download_stage_taken(views, chain)) return std::move(*taken);
  return map_failure("map.install_failed", "download", std::move(chain));
}

// Removes the job's work folder (in the game folder's `.qorn-tmp/maps`) however the job ends,
// unless it is `kept`: the archive of an unpacking that failed itself stays for a look until the
// next start's sweep. A quit stops the removal between entries; the next start's sweep takes the
// rest.
struct MapWorkFolder {
  std::filesystem::path within;  // the held work folder it lies in
  std::filesystem::path path;
  Stopping stopping;
  bool kept = false;
  ~MapWorkFolder() {
    if (kept) return;
    if (const auto rm = launcher_core::fs::remove_tree(path, {.within = within, .stopping = stopping}); rm.error)
      log_warn(kMapJobLog, "删除地图临时文件失败", {LogField{"path", launcher_core::fs::display_path(path)}, LogField{"error", rm.error.message()}});
  }
};

// The work folder in the held `stage` of the map install whose job key is `key`, named from that
// key: one install of a map into an instance runs at a time, and the retry of its failed file
// writes that file where the install the retry then starts from its recipe looks for it, so that
// install finds it whole and leaves no second copy behind.
std::filesystem::path map_work_folder(const std::filesystem::path& stage, std::string_view key) {
  launcher_core::fs::Sha1 sha;
  sha.update(key);
  return stage / "maps" / ("job-" + sha.finish_hex().substr(0, 32));
}

launcher_core::Status<AppError> run_map_install(AppState& state, jobs::JobHandle& job, const std::string& key,
                                                const std::string& instance_id,
                                                const std::filesystem::path& instance_dir,
                                                const std::string& game_version, uint32_t project_id,
                                                const std::string& title) {
  job.begin_step(map_download_step());
  auto picked = ds::pick_map_file(curseforge_client(state), project_id, game_version);
  if (job.is_cancelled()) return err(cancelled_error());
  if (!picked) return err(app_error_from_content_error(picked.error()));
  const std::filesystem::path game_dir = current_game_dir(state);
  // The download is kept in the game folder's own work folder, held as the launcher's own and
  // reached through what was opened, so a link or a mount put there meanwhile receives nothing.
  // What outlives the job (the receipt of a failed download, the reuse index) names it by its
  // real path, and a retry of the failed files holds it again (core/net/download/refetch.h).
  launcher_core::fs::HeldStage stage;
  if (auto refused = hold_game_stage(game_dir, stage)) return err(std::move(*refused));
  MapWorkFolder work{stage.path(), map_work_folder(stage.path(), key), quitting(state)};
  auto item = ds::map_download_item(picked.value(), project_id, work.path);
  if (!item)
    return err(AppError::make("map.manual", "这张地图的作者不允许第三方启动器下载，请到 CurseForge 页面手动下载"));
  // Never through a link put in place of a folder made in the work folder (core/fs/beneath.h).
  const std::error_code ec = launcher_core::fs::beneath::make_folders(work.path);
  if (launcher_core::fs::beneath::met_link(ec))
    return err(folder_stage_taken());
  if (ec) return err(map_error({launcher_core::content::archives::MapError::Kind::Io, ec.message(), {}, ec}));
  auto fetched = dl::download_all({*item}, download_context_for(state, job), job.cancel_token(),
                                  dl::job_progress(job, map_download_step()));
  if (!fetched) return err(map_download_error(state, job, fetched.error()));
  if (job.is_cancelled()) return err(cancelled_error());
  // The test build can hold the job here, its download whole, so a test can put something else in
  // place of its work folder before the unpacking reads it.
  launcher_core::hold_at_test_gate("ORVI_TEST_HOLD_MAP_UNPACK");
  // The instance folder's turn only for the unpacking and the final rename.
  std::optional<jobs::TurnGuard> turn;
  if (state.turns) {
    turn = state.turns->take(instance_dir, job);
    if (!turn) return err(cancelled_error());
  }
  // The map is the job's last step: it is noted in its instance right before the rename that names
  // the world, so a kill from there on leaves the next start the note or the saved end and the job
  // reads done (app/services/worlds.h, `recover_interrupted_restores`), never offering a second
  // install.
  const auto note_named = [&state, &job, &instance_id] {
    const auto home = launcher_core::paths::instance_dir(current_game_dir(state), instance_id);
    if (!home) return;
    const auto notes = jobs::instance_job_notes(home.value());
    if (jobs::note_job(notes, job.id())) jobs::drop_job_note_at_end(job, notes);
  };
  auto unpacked = launcher_core::barrier::step("map-unpack", launcher_core::log::Level::Error, kMapJobLog,
                                               "解压地图的任务异常结束", [&] {
    return ds::unpack_map(item->path, instance_dir / "saves", title, quitting(state), state.own_work.get(), note_named);
  });
  if (!unpacked) {
    work.kept = true;
    using launcher_core::content::archives::MapError;
    return err(map_error(MapError{MapError::Kind::BadArchive, std::move(unpacked.error().what), {}, {}}));
  }
  auto placed = std::move(unpacked).value();
  if (!placed && placed.error().kind == launcher_core::content::archives::MapError::Kind::Stopped)
    return err(cancelled_error());  // the quit: the next start sweeps what the unpacking left
  // The archive is read through the held work folder: a link or a mount put in place of the job's
  // folder is the work folder taken, as the download tells it.
  if (!placed && placed.error().kind == launcher_core::content::archives::MapError::Kind::Io &&
      launcher_core::fs::beneath::met_link(placed.error().io))
    return err(folder_stage_taken());
  if (!placed) return err(map_error(placed.error()));
  log_info(kMapJobLog, "地图已装好", {LogField{"world", placed.value()}, LogField{"job", job.id()}});
  return launcher_core::ok_unit();
}

}  // namespace

Result<std::string, AppError> start_map_install(AppState& state, const std::string& instance_id,
                                                const std::string& project_id, const std::string& title) {
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  const auto id = launcher_core::curseforge::parse_u32_decimal(project_id);
  if (!id) return err(AppError::make("curseforge.bad_id", "CurseForge 项目编号不对"));
  ORVI_TRY(instance_dir, load_instance_and_dir_or_app_error(state, instance_id));
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  jobs::JobStartOptions options;
  options.source = jobs::JobSource::CurseForge;
  options.instance_id = instance_id;
  options.retry = jobs::store_job_retry_recipe(launcher_core::content::kMapInstallRecipe,
                                               launcher_core::content::RetryMapInstall{instance_id, project_id, title});
  // As a content install: the instance stays whole, its saves change only under the turn.
  options.claim = jobs::content_job_claim(instance_id, instance_dir);
  const std::string key = "map-install:" + instance_id + ":" + project_id;
  auto started = state.jobs->start_job(key,
                                       launcher_core::shown_text("安装地图 " + title, "jobText.title.installMap", {{"title", title}}),
                                       jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  std::string job_id = started->id();
  auto handle = std::make_shared<jobs::JobHandle>(std::move(started).value());
  auto body = [&state, handle, key, instance_id, instance_dir, version = config.game_version, project = *id, title] {
    auto done = run_map_install(state, *handle, key, instance_id, instance_dir, version, project, title);
    if (done) return handle->finish(jobs::JobState::Succeeded);
    if (handle->is_cancelled() || done.error().code == "job.cancelled") return handle->finish_cancelled();
    log_warn(kMapJobLog, "安装地图失败", {debug_field("message", done.error().message)});
    handle->fail(done.error());
  };
  if (state.spawn) state.spawn(std::move(body));
  else body();
  return job_id;
}

void register_map_install_starter(AppState& state) {
  if (!state.retry_starters) return;
  state.retry_starters->add<launcher_core::content::RetryMapInstall>(
      std::string(launcher_core::content::kMapInstallRecipe),
      [&state](const launcher_core::content::RetryMapInstall& recipe) -> Result<std::string, jobs::JobError> {
        auto started = start_map_install(state, recipe.instance_id, recipe.project_id, recipe.title);
        if (!started)
          return err(job_error_from_starter(started.error()));
        return std::move(started).value();
      });
}

}  // namespace launcher_app::services
