/*
 * Searches the online platforms for modpacks, lists a pack's versions, and installs a chosen
 * version as a background job. An install start checks the ids, reserves a key for the pack
 * version, registers a job with a retry recipe and returns the job id, while the spawned task does
 * the work. That task holds one stage folder, downloads the pack into it, reads the pack into a
 * plan and hands the plan to the shared import body. The cover and the join server are added once
 * the instance exists, and their failures do not fail the install. The reserved key is shared
 * through the application state and must be released on each way out after it was taken.
 */
#include "app/services/modpack_install.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/logging.h"
#include "app/services/claims.h"
#include "app/services/content_install.h"
#include "app/services/discover.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/modpack_errors.h"
#include "app/services/modpack_import.h"
#include "core/curseforge/lookups.h"
#include "core/curseforge/search.h"
#include "core/discover/content_search.h"
#include "core/discover/curseforge_detail.h"
#include "core/discover/modrinth_detail.h"
#include "core/discover/search_cache.h"
#include "core/fs/beneath.h"
#include "core/instance/edit.h"
#include "core/jobs/recipe.h"
#include "core/local_text.h"
#include "core/modpack/archive.h"
#include "core/modpack/pack_imports.h"
#include "core/modpack/remote.h"
#include "core/modrinth/search.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"
#include "core/sync/servers.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace {

namespace mp = launcher_core::modpack;
namespace dl = launcher_core::net::download;
namespace ds = launcher_core::discover;
namespace jobs = launcher_core::jobs;
using launcher_core::content::ContentSource;
using launcher_core::err;
using launcher_core::Result;

constexpr std::string_view kInstallLog = "launcher_app_lib::game";
// One source for this text, because the job's step, the download progress and the stored receipt
// all have to carry the same label.
launcher_core::ShownText pack_download_step() { return launcher_core::shown_text("下载整合包", "jobText.step.downloadPack"); }

// Creates the key set on first use and stores it in the state, so later installs test against the
// same set. The shared pointer also lets a running task keep the set alive until it has released
// its key.
std::shared_ptr<LivePackKeys> live_pack_keys(AppState& state) {
  if (auto keys = state.module_services.get<LivePackKeys>()) return keys;
  auto keys = std::make_shared<LivePackKeys>();
  state.module_services.put(keys);
  return keys;
}

// The pack file of the chosen version in `<work>/pack` of the held `stage`, fetched (or found whole
// from an earlier run) by the download engine; the failed file is kept as the job's receipt, by
// the folder's real path, for a retry that holds the folder again.
Result<std::filesystem::path, AppError> download_pack(AppState& state, jobs::JobHandle& job,
                                                     const ModpackInstallArgs& args, std::optional<uint32_t> file_id,
                                                     const launcher_core::fs::HeldStage& stage,
                                                     const std::filesystem::path& folder) {
  job.begin_step(pack_download_step());
  // Starts out as an error only because a Result needs a value; each branch below either replaces
  // it or returns.
  Result<dl::DownloadItem, mp::ModpackError> item = err(mp::ModpackError::invalid("这个版本没有文件"));
  if (args.source == ContentSource::Modrinth) {
    const auto client = modrinth_client_for(state);
    auto version = mp::modrinth_pack_version_of(client, args.project_id, args.version_id);
    if (!version) return err(app_error_from_modpack_error(version.error()));
    item = mp::modrinth_pack_download(client.endpoints, version.value(), folder);
  } else {
    // The fallback to 0 is not reached from modpack_install_start, which refuses a project id that
    // does not parse. The same check guarantees that file_id is set whenever the source is
    // CurseForge, so it can be dereferenced.
    const auto mod_id = launcher_core::curseforge::parse_u32_decimal(args.project_id).value_or(0);
    auto file = mp::curseforge_pack_file_of(curseforge_client(state), mod_id, *file_id);
    if (!file) return err(app_error_from_modpack_error(file.error()));
    item = mp::curseforge_pack_download(file.value(), folder);
  }
  if (!item) return err(app_error_from_modpack_error(item.error()));
  // The look-up above may have taken a while, so a cancellation is noticed here, before the folder
  // is made.
  if (job.is_cancelled()) return err(cancelled_error());
  const std::error_code ec = launcher_core::fs::beneath::make_folders(folder);
  if (ec) return err(named_in(stage, app_error_from_modpack_error(mp::ModpackError::io(folder, ec))));
  // A batch of one item. The job's token lets a cancellation stop the transfer itself, not just
  // the steps between.
  auto fetched = dl::download_all({item.value()}, download_context_for(state, job), job.cancel_token(),
                                  dl::job_progress(job, pack_download_step()));
  if (!fetched) {
    auto failure = fetched.error();
    // Cancellation shows either as the failure's own kind or as the job's flag. Both are tested
    // before the receipt is stored, so a cancelled job leaves no receipt of failed files and ends
    // as cancelled rather than failed.
    if (failure.kind == dl::DownloadFailure::Kind::Cancelled || job.is_cancelled()) return err(cancelled_error());
    // Kept while the stage is held: the receipt names each file by its real path together with
    // the folder a retry holds again before it writes there (core/net/download/refetch.h).
    if (state.jobs)
      state.jobs->receipts().store(job.id(), pack_download_step(), dl::failed_items(failure.failures),
                                   dl::to_failed_files(failure.failures), state.jobs->clock().now_unix_ms());
    // What is told outlives the hold: it names the folder's real path.
    for (auto& f : failure.failures) {
      f.path = named_in(stage, f.path);
      if (f.item) f.item->path = named_in(stage, f.item->path);
    }
    return err(named_in(stage, app_error_from_modpack_error(mp::ModpackError::from_download(failure))));
  }
  log_info(kInstallLog, args.source == ContentSource::Modrinth ? "整合包已下载" : "CurseForge 整合包已下载",
           {LogField{"version", args.version_id}, debug_field("file", named_in(stage, item.value().path).string())});
  // Returned as the path used for writing, not the real one that the log names: the caller opens
  // the archive through it while the stage is still held.
  return item.value().path;
}

// The project's picture as the new instance's cover; every problem is only logged.
void set_pack_cover(AppState& state, const ModpackInstallArgs& args, const std::string& instance_id) {
  Result<ds::ProjectDetail, launcher_core::content::ContentError> detail =
      err(launcher_core::content::ContentError{});
  if (args.source == ContentSource::Modrinth) {
    detail = ds::modrinth_project_detail(modrinth_client_for(state), args.project_id, state.spawn);
    if (!detail) {
      log_debug(kInstallLog, "拉取 Modrinth 整合包封面信息失败，已忽略",
                {debug_field("error", detail.error().to_string()), LogField{"project_id", args.project_id}});
      return;
    }
  } else {
    const auto id = launcher_core::curseforge::parse_u32_decimal(args.project_id);
    if (!id) return;
    detail = ds::curseforge_project_detail(curseforge_client(state), *id, state.spawn);
    if (!detail) {
      log_debug(kInstallLog, "拉取 CurseForge 整合包封面信息失败，已忽略",
                {debug_field("error", detail.error().to_string()), LogField{"mod_id", args.project_id}});
      return;
    }
  }
  const auto& d = detail.value();
  // The gallery may be empty, so front() is taken only after the check. The icon and the first
  // gallery picture are both offered to pack_cover_url, and when it yields nothing the instance's
  // config is left untouched.
  std::optional<std::string> first_gallery;
  if (!d.gallery.empty()) first_gallery = d.gallery.front().url;
  const auto cover = mp::pack_cover_url(d.hit.icon_url, first_gallery);
  if (!cover) return;
  // Read afresh and changed in one step, so a rename made meanwhile is kept.
  auto edited = launcher_core::instance::edit_instance_config(current_game_dir(state), instance_id,
                                                              [&](launcher_core::instance::InstanceConfig& c) {
    // The address is stored in the instance's source record; an instance without one keeps its
    // config as it is.
    if (c.source) c.source->cover_url = *cover;
  });
  if (!edited)
    log_debug(kInstallLog, "写入整合包默认封面地址失败，已忽略",
              {debug_field("error", edited.error().to_string()), LogField{"instance", instance_id}});
}

// Turns a server list error into text for the log. Only the address error quotes the input,
// trimmed, so " abc " is reported as "abc". A save error leaves the switch and takes the last
// return, which also gives the function a result for a kind not listed.
std::string server_failure_text(const launcher_core::sync::ServersError& e, const std::string& address) {
  using K = launcher_core::sync::ServersError::Kind;
  switch (e.kind) {
    case K::AddressInvalid: return "服务器地址不对：" + std::string(launcher_core::text::trim(address));
    case K::Read: return "读服务器列表失败";
    case K::Unreadable: return "服务器列表文件读不懂，没有改动它";
    case K::Save: break;
  }
  return "保存服务器列表失败";
}

// The asking server at the top of the new instance's multiplayer list; a failure is only logged.
void add_join_server(AppState& state, const launcher_core::instance::Instance& instance,
                     const mp::ServerJoin& server) {
  auto dir = launcher_core::instance::instance_game_dir(instance, current_game_dir(state));
  if (!dir) {
    log_warn(kInstallLog, "整合包装好了，但加服务器失败",
             {debug_field("error", dir.error().to_string()), LogField{"instance", instance.id}});
    return;
  }
  auto added = launcher_core::sync::add_server_to_servers_dat(dir.value(), server.name, server.address);
  if (!added) {
    log_warn(kInstallLog, "整合包装好了，但加服务器失败",
             {debug_field("error", server_failure_text(added.error(), server.address)), LogField{"instance", instance.id}});
    return;
  }
  log_info(kInstallLog, "服务器已加进多人游戏列表", {LogField{"instance", instance.id}, LogField{"server", server.address}});
}

// The body of the job, run on the spawned task. Each step needs the one before: the stage before
// the download, the archive before the plan, and the finished instance before the cover and the
// server. An error returns at once, and the caller passes it to finish_pack_job.
Result<PackImportDone, AppError> install_remote_pack(AppState& state, jobs::JobHandle& job,
                                                     const ModpackInstallArgs& args, std::optional<uint32_t> file_id,
                                                     const std::string& pack_key) {
  // The download and the import share one stage, held from before the first byte to the job's end.
  ORVI_TRY(stage, hold_pack_stage(current_game_dir(state)));
  // The folder follows from the pack key, not from the job, so another attempt at the same version
  // gets the same folder and can find what an earlier run downloaded.
  const auto work = mp::pack_import_work_dir(stage->path(), pack_key);
  ORVI_TRY(archive, download_pack(state, job, args, file_id, *stage, work / "pack"));
  if (job.is_cancelled()) return err(cancelled_error());
  job.begin_step(launcher_core::shown_text("检查整合包", "jobText.step.checkPack"));
  auto read = read_local_pack(state, archive);
  // The reading error may name a path inside the held stage; it is rewritten to the real path
  // because the message outlives the hold.
  if (!read) return err(named_in(*stage, std::move(read).error()));
  auto plan = std::move(read).value();
  // Must be set before the import, which takes the plan as const. A file id means CurseForge and
  // is written back as decimal text; without one the Modrinth version id is used.
  plan.remote = mp::PackRemoteRef{args.project_id, file_id ? std::to_string(*file_id) : args.version_id};
  ORVI_TRY(done, run_pack_import(state, job, plan, pack_key, args.name, stage));
  // Both calls return nothing and log their own problems, so an installed pack still counts as
  // done when its picture or server entry could not be added.
  set_pack_cover(state, args, done.instance.id);
  if (args.join_server) add_join_server(state, done.instance, *args.join_server);
  return done;
}

// Lower-case word for the search cache key and the job key. The retry recipe spells CurseForge
// differently ("curseForge"), so this function must not be used to fill it.
std::string source_word(ContentSource source) { return source == ContentSource::Modrinth ? "modrinth" : "curseforge"; }

}  // namespace

AppError bad_curseforge_id() { return AppError::make("curseforge.bad_id", "CurseForge 项目编号不对"); }

// True only for the caller that actually inserted the key. Test and insertion happen under one
// lock, so of two simultaneous starts of the same version exactly one gets true.
bool LivePackKeys::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(key).second;
}

// To be called only by whoever got true from take; a refused caller that released the key would
// free the reservation of the running install. Releasing an absent key does nothing.
void LivePackKeys::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

// Normalises the filters, builds a cache key from them, then hands the key and the platform's
// request to cached_search.
Result<launcher_core::modrinth::SearchPage, AppError> modpack_search(AppState& state, const ModpackSearchArgs& args) {
  std::optional<std::string> version;
  if (args.game_version) {
    auto trimmed = launcher_core::text::trim(*args.game_version);
    // A blank version counts as no filter: "  " trims to nothing and leaves it unset, while "
    // 1.20.1 " and "1.20.1" end up with the same cache key.
    if (!trimmed.empty()) version = std::string(trimmed);
  }
  std::optional<std::string> loader;
  if (args.loader) loader = std::string(launcher_core::instance::platform_loader_name(*args.loader));
  // CurseForge takes a category as a number, so a text that does not parse is refused before any
  // request. Modrinth receives the category text unchanged.
  std::optional<uint32_t> category_id;
  if (args.source == ContentSource::CurseForge && args.category) {
    category_id = launcher_core::curseforge::parse_curseforge_category(*args.category);
    if (!category_id) return err(AppError::make("curseforge.bad_category", "CurseForge 分类编号不对"));
  }
  // Everything that changes the results has to be in this key, the offset included; a filter added
  // to the requests below but not here would let different searches share one cached page.
  const std::string key = ds::search_cache_key({.platform = source_word(args.source),
                                                .kind = "modpack",
                                                .game_version = version,
                                                .loader = loader,
                                                .sort = args.sort,
                                                .category = args.category,
                                                .offset = args.offset,
                                                .query = args.query});
  if (args.source == ContentSource::Modrinth) {
    auto client = modrinth_client_for(state);
    const auto url = launcher_core::modrinth::modrinth_search_query(
        client.endpoints.api + "/search", launcher_core::modrinth::modpack_search_facets(version, loader, args.category),
        args.query, args.sort, args.offset, ds::kContentPageSize);
    return cached_search(state, key, [&] { return launcher_core::modrinth::modrinth_search(client, url); });
  }
  launcher_core::curseforge::CurseForgeSearchQuery request{
      .class_id = launcher_core::curseforge::kClassModpacks,
      .query = args.query,
      .offset = args.offset,
      .limit = ds::kContentPageSize,
      .sort = args.sort,
      .category_id = category_id,
      .game_version = version,
      .mod_loader_type = args.loader ? launcher_core::curseforge::curseforge_loader_number(*args.loader) : std::nullopt};
  // The loader goes into this request as CurseForge's number, whereas the cache key above holds
  // its name.
  auto client = curseforge_client(state);
  return cached_search(state, key, [&] { return launcher_core::curseforge::curseforge_search(client, request); });
}

Result<std::vector<mp::PackVersion>, AppError> modpack_versions(AppState& state, const std::string& project_id,
                                                                ContentSource source) {
  // Starts as an empty list and is replaced in both branches; a CurseForge id that is not a number
  // returns before any request.
  Result<std::vector<mp::PackVersion>, mp::ModpackError> listed = std::vector<mp::PackVersion>{};
  if (source == ContentSource::Modrinth) {
    listed = mp::modrinth_pack_versions(modrinth_client_for(state), project_id);
  } else {
    const auto id = launcher_core::curseforge::parse_u32_decimal(project_id);
    if (!id) return err(bad_curseforge_id());
    listed = mp::curseforge_pack_versions(curseforge_client(state), *id);
  }
  if (!listed) return err(app_error_from_modpack_error(listed.error()));
  return std::move(listed).value();
}

// Returns the job id without waiting for the install. The order matters: ids and the job center
// are checked first, since those early returns have no key to release; from take onwards, each
// exit has to release it.
Result<std::string, AppError> modpack_install_start(AppState& state, ModpackInstallArgs args) {
  std::optional<uint32_t> file_id;
  std::string pack_key;
  if (args.source == ContentSource::CurseForge) {
    file_id = launcher_core::curseforge::parse_u32_decimal(args.version_id);
    if (!file_id || !launcher_core::curseforge::parse_u32_decimal(args.project_id)) return err(bad_curseforge_id());
    pack_key = mp::curseforge_pack_key(*file_id);
  } else {
    if (!mp::is_modrinth_version_id(args.version_id))
      return err(AppError::make("modrinth.bad_id", "Modrinth 版本编号不对"));
    pack_key = mp::modrinth_pack_key(args.version_id);
  }
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  auto keys = live_pack_keys(state);
  // Guards the pack version, and with it the work folder named after it. The job key further down
  // guards the project instead: two versions of one Modrinth project have different pack keys but
  // the same "modpack-import:modrinth:<project>" job key.
  if (!keys->take(pack_key))
    return err(app_error_from_job_error(jobs::JobError::already_running(jobs::JobAlreadyRunning{"modpack-import:" + pack_key, {}})));

  // Holds what a retry needs to rebuild the arguments. The source spelling must match the
  // comparison in the retry starter, where any text other than "curseForge" is taken as Modrinth.
  const mp::RetryModpackInstall recipe{args.project_id, args.version_id, args.title, args.name,
                                       args.source == ContentSource::Modrinth ? "modrinth" : "curseForge",
                                       args.join_server};
  jobs::JobStartOptions options;
  options.source = args.source == ContentSource::Modrinth ? jobs::JobSource::Modrinth : jobs::JobSource::CurseForge;
  options.retry = jobs::store_job_retry_recipe(mp::kModpackInstallRecipe, recipe);
  // No claim: the instance does not exist until the import moves its folder in at the end.
  auto started = state.jobs->start_job("modpack-import:" + source_word(args.source) + ":" + args.project_id,
                                       launcher_core::shown_text("安装整合包 " + args.title, "jobText.title.installPack",
                                                                 {{"title", args.title}}),
                                       jobs::ProgressUnit::Bytes, std::move(options));
  if (!started) {
    // No task exists yet to give the key back, so it is released here; otherwise this version
    // would stay refused as already running.
    keys->release(pack_key);
    return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  }
  // Read now, because the next line moves the handle out of the result.
  const std::string id = started.value().id();
  // Held by pointer because the task's lambda is not mutable: it can still move the handle into
  // finish_pack_job through the pointer, which a handle captured by value would not allow.
  auto handle = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // The state is captured by reference and so must outlive the task. The arguments are moved in,
  // so nothing after this may read them.
  spawn_task(state, [&state, handle, keys, pack_key, file_id, args = std::move(args)] {
    auto done = install_remote_pack(state, *handle, args, file_id, pack_key);
    // Reached after success, failure and cancellation alike, since the install body reports all
    // three through its result.
    keys->release(pack_key);
    finish_pack_job(state, std::move(*handle), done);
  });
  return id;
}

// The pack-file starter is registered through this call as well, so setup needs only this one. It
// comes before the check, so it is called even when there is no starter registry.
void register_modpack_install_starters(AppState& state) {
  register_modpack_starters(state);
  if (!state.retry_starters) return;
  state.retry_starters->add<mp::RetryModpackInstall>(
      std::string(mp::kModpackInstallRecipe),
      [&state](const mp::RetryModpackInstall& r) -> Result<std::string, jobs::JobError> {
        // Rebuilds the arguments in the field order of the recipe written by
        // modpack_install_start; a field added to one has to be added to the other.
        ModpackInstallArgs args{r.project_id, r.version_id, r.title, r.name,
                                r.source == "curseForge" ? ContentSource::CurseForge : ContentSource::Modrinth,
                                r.join_server};
        // A retry takes the same road as a first install, with the same id checks and key
        // reservation, and gets a new job id. A refusal keeps its code, message and detail when it
        // is turned into a job error.
        auto started = modpack_install_start(state, std::move(args));
        if (!started)
          return err(jobs::JobError{jobs::JobError::Kind::Starter, started.error().code, started.error().message,
                                    started.error().detail});
        return std::move(started).value();
      });
}

}  // namespace launcher_app::services
