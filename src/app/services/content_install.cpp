/*
 * Turns a request for a Modrinth or CurseForge project into an install plan and runs that plan as
 * a background job. Planning works out which projects the instance already has, from its records,
 * file hashes and the names table, and hands them to the platform's resolver. The job prepares
 * both platforms' files, opens a claim for those the player must fetch by hand, downloads the rest
 * into a staging folder, and waits for the claim. Only then does it take the folder's turn and the
 * instance lock, recover, snapshot and place the files. A retry rebuilds the plan from its recipe
 * and enters through the same start function, so it passes the same checks.
 */
#include "app/services/content_install.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "app/logging.h"
#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/downloads.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/start_tasks.h"
#include "core/content/identify/names_table.h"
#include "core/content/install.h"
#include "core/content/listing.h"
#include "core/barrier.h"
#include "core/claims/scan.h"
#include "core/content/side_files.h"
#include "core/curseforge/files.h"
#include "core/curseforge/installed.h"
#include "core/curseforge/lookups.h"
#include "core/curseforge/plan.h"
#include "core/curseforge/prepare.h"
#include "core/jobs/holds.h"
#include "core/jobs/recipe.h"
#include "core/kill_point.h"
#include "core/jobs/retry.h"
#include "core/modrinth/lookups.h"
#include "core/modrinth/prepare.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"
#include "core/net/net_state.h"

namespace launcher_app::services {

namespace ct = launcher_core::content;
namespace mr = launcher_core::modrinth;
namespace cf = launcher_core::curseforge;
namespace jobs = launcher_core::jobs;
namespace dl = launcher_core::net::download;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kInstallJobLog = "launcher_app_lib::content";
constexpr std::string_view kIdentifyLog = "launcher_core::content";

// One function per step text: the download step's start, its progress and its failure receipt all
// name the step, and they must use the same words.
launcher_core::ShownText install_download_step() { return launcher_core::shown_text("下载", "jobText.step.download"); }
launcher_core::ShownText install_place_step() { return launcher_core::shown_text("放进实例", "jobText.step.placeContent"); }
launcher_core::ShownText install_claim_step() { return launcher_core::shown_text("等你手动下载", "jobText.step.waitManual"); }

// A CurseForge id: an optional "+", then digits, at most 4294967295.
bool install_is_curseforge_id(const std::string& text) {
  std::string_view digits(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Catches the empty text and a lone "+".
  if (digits.empty()) return false;
  // Only digits may follow, so a second sign as in "++5" is refused.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  // The parse is there for the range: "+12" gives 12 and passes, while "4294967296" is one too
  // large for 32 bits and comes back as an error.
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// The Modrinth projects the instance has: those its records name, those Modrinth recognises
// among all its content files by SHA-1 (also files another platform's install put there; a file
// the identity cache already knows as a Modrinth project is not asked about; a failed look-up
// only leaves them out, a folder or file that cannot be read fails the plan), and the Modrinth
// twins of the CurseForge projects it holds (a build from CurseForge that Modrinth does not
// carry). What Modrinth recognises is kept in the identity cache; the SHA-1s come from it too, so
// a file seen before is not read again.
Result<std::set<std::string>, ct::ContentError> installed_modrinth_projects(AppState& state,
                                                                           const mr::ModrinthClient& client,
                                                                           const InstanceFolders& folders) {
  std::set<std::string> installed;
  // Collected separately because these numbers mean nothing to Modrinth; they are turned into
  // Modrinth projects through the names table at the end.
  std::set<uint32_t> from_curseforge;
  auto service = content(state);
  ct::IdentityCache identities = service->load_identities(folders.store_dir);
  const ct::ContentRecords records = ct::read_content_records(folders.home_dir);
  for (const auto& [key, record] : records) {
    if (record.source == ct::ContentSource::Modrinth && !record.project_id.empty()) installed.insert(record.project_id);
    // A record whose id is not a decimal number is left out.
    if (record.source == ct::ContentSource::CurseForge)
      if (auto id = cf::parse_u32_decimal(record.project_id)) from_curseforge.insert(*id);
  }
  std::vector<std::string> hashes;
  for (auto kind : {ct::ContentKind::Mod, ct::ContentKind::Shader, ct::ContentKind::ResourcePack}) {
    auto files = ct::capture_content_files(folders.paths(), identities.file_hashes, kind);
    if (!files) {
      // The hashes computed so far are kept even though the plan fails, so a second attempt need
      // not read those files again.
      service->save_identities(identities, folders.store_dir);
      return err(std::move(files).error());
    }
    for (auto& f : *files) {
      // A file known from CurseForge is not skipped: Modrinth may carry the same file, so it can
      // still reach the look-up. Inside this statement `cf` is the iterator, not the namespace
      // alias.
      if (auto cf = identities.curseforge_projects.find(f.sha1); cf != identities.curseforge_projects.end())
        from_curseforge.insert(cf->second);
      // Only an identity with a project id settles the matter; a cached one without it is asked
      // about again.
      if (auto known = identities.by_hash.find(f.sha1); known != identities.by_hash.end() && known->second.project_id) {
        installed.insert(*known->second.project_id);
        continue;
      }
      // The hash is moved out here, after the last use of the file entry.
      hashes.push_back(std::move(f.sha1));
    }
  }
  if (!hashes.empty()) {
    auto known = mr::identify_hashes_on_modrinth(client, hashes);
    // A failed look-up costs completeness only: the projects found so far still count and planning
    // goes on.
    if (!known) {
      log_warn(kIdentifyLog, "按哈希识别已装内容失败", {{"error", known.error().to_string()}});
    } else {
      for (const auto& [sha1, version] : *known) {
        installed.insert(version.project_id);
        ct::Identity id;
        id.title = version.title;
        id.version = version.version_number;
        id.icon_url = version.icon_url;
        id.project_id = version.project_id;
        id.version_id = version.version_id;
        id.source = ct::IdentitySource::Modrinth;
        // Remembered by hash, so the next plan finds the project in the cache and leaves the file
        // out of the look-up.
        ct::remember_identity(identities, sha1, std::move(id));
      }
    }
  }
  // Saved before the twins are added: those come from the names table each time and are not part
  // of what the cache learned.
  service->save_identities(identities, folders.store_dir);
  const auto& names = ct::names::shared_names_table();
  for (uint32_t id : from_curseforge)
    if (auto twin = ct::names::name_twin(names, ct::ContentSource::CurseForge, std::to_string(id)))
      installed.insert(*twin);
  return installed;
}

// The CurseForge projects the instance has: those its records name, and those CurseForge
// recognises among all its content files by fingerprint (the answers kept in the identity cache),
// with the CurseForge twins of its Modrinth projects.
Result<std::set<uint32_t>, ct::ContentError> installed_curseforge_projects(AppState& state,
                                                                          const cf::CurseForgeClient& client,
                                                                          const InstanceFolders& folders) {
  auto service = content(state);
  ct::IdentityCache identities = service->load_identities(folders.store_dir);
  auto installed = cf::identify_by_fingerprint(folders.paths(), ct::read_content_records(folders.home_dir), identities,
                                               client, ct::names::shared_names_table());
  // The cache is saved before the result is looked at, so answers already received are kept when
  // the identification fails.
  service->save_identities(identities, folders.store_dir);
  return installed;
}

launcher_core::ShownText install_job_title(const std::vector<mr::PlanItem>& plan) {
  // The plan must not be empty; `start_content_install` refuses an empty one before it asks for a
  // title. The count includes the named item: three items led by Sodium read "安装 Sodium 等 3 项".
  const std::string& title = plan.front().title;
  if (plan.size() == 1) return launcher_core::shown_text("安装 " + title, "jobText.title.installContent", {{"title", title}});
  const std::string count = std::to_string(plan.size());
  return launcher_core::shown_text("安装 " + title + " 等 " + count + " 项", "jobText.title.installContentMany",
                                   {{"title", title}, {"count", count}});
}


launcher_core::Status<AppError> run_content_install(AppState& state, jobs::JobHandle& job, const InstanceFolders& folders,
                                                    const std::filesystem::path& game_dir,
                                                    const std::vector<mr::PlanItem>& plan, const std::string& instance_id) {
  job.begin_step(install_download_step());
  auto client = modrinth_client_for(state);
  // Lets the client notice a cancel during its requests. It refers to the job, which outlives this
  // local client.
  client.cancelled = [&job] { return job.is_cancelled(); };
  std::vector<mr::PlanItem> from_modrinth;
  std::vector<mr::PlanItem> from_curseforge;
  // Each platform prepares its own items, so a mixed plan is split here. The order within each
  // part stays as in the plan.
  for (const auto& item : plan)
    (item.source == ct::ContentSource::CurseForge ? from_curseforge : from_modrinth).push_back(item);
  std::vector<ct::PreparedInstall> all;
  if (!from_modrinth.empty()) {
    auto prepared = mr::prepare_modrinth_installs(client, from_modrinth);
    if (!prepared) {
      // Cancellation is tested before the error is mapped, so a look-up that was cut short is not
      // shown to the player as a failure.
      if (job.is_cancelled()) return err(cancelled_error());
      return err(app_error_from_content_error(prepared.error()));
    }
    all = std::move(prepared).value();
  }
  std::vector<launcher_core::claims::ManualFile> by_hand;
  if (!from_curseforge.empty()) {
    // The Modrinth client goes along with the CurseForge one, so this preparation has both
    // platforms at hand.
    auto prepared = cf::prepare_curseforge_installs(curseforge_client(state), client, from_curseforge);
    if (!prepared) {
      if (job.is_cancelled()) return err(cancelled_error());
      return err(app_error_from_content_error(prepared.error()));
    }
    // `h.item` counts within the CurseForge part, not the whole plan, and `h.install` within the
    // installs just prepared. This loop has to run before the next one moves those installs away.
    for (const auto& h : prepared->by_hand)
      by_hand.push_back(manual_file_for(folders, from_curseforge[h.item], prepared->installs[h.install], h));
    for (auto& p : prepared->installs) all.push_back(std::move(p));
  }
  const std::vector<ct::PreparedInstall>* prepared = &all;
  // Files the player fetches by hand: the claim shows at once, so the player fetches them while
  // the others download; the job waits after the downloads until each is in the content store.
  std::optional<launcher_core::claims::ClaimGuard> claim;
  // The list is moved into the claim, so whether files are to be fetched by hand is decided later
  // from the installs without URLs.
  if (!by_hand.empty()) {
    claim = start_claim(state, job, install_job_title(plan), std::move(by_hand));
  }
  // Removed on every way out. Named by the plan, so that after `jobs_retry_failed` fetched the
  // failed files into it the retried plan finds them in place; cache cleaning spares it while held.
  ct::RetryStaging staging(folders.store_dir, mr::plan_staging_name(instance_id, plan), quitting(state));
  // Lives until the function ends, so the staging folder is held during the downloads, the waiting
  // and the placing. Without a registry it stays an empty hold.
  jobs::PathHolds::Hold hold;
  if (state.holds) hold = state.holds->hold(staging.path());
  std::vector<dl::DownloadItem> items;
  for (const auto& p : *prepared) {
    // An install without URLs is one the player fetches by hand, so it is not downloaded here.
    if (!p.urls) continue;
    // A file name that gives no valid staged path ends the job here, before any download has
    // begun.
    auto target = ct::staged_file_path(staging.path(), p);
    if (!target) return err(app_error_from_content_error(target.error()));
    // Size 0 stands for "not known" and is passed on as none, so a real file is not measured
    // against zero; 1024 is passed on as 1024.
    items.push_back(dl::DownloadItem{*p.urls, std::move(target).value(), p.sha1,
                                     p.size != 0 ? std::optional<uint64_t>(p.size) : std::nullopt});
  }
  // A plan made up of hand-fetched files alone skips the download and goes on to the claim.
  if (!items.empty()) {
    auto fetched = dl::download_all(items, download_context_for(state, job), job.cancel_token(),
                                    dl::job_progress(job, install_download_step()));
    if (!fetched) return err(content_download_error(state, job, fetched.error(), install_download_step()));
  }
  // Installs without URLs and an open claim belong together. `start_claim` gives none when there
  // is no claim service, and without this stop the job would go on to place files nobody has
  // fetched.
  const bool by_claim =
      std::any_of(prepared->begin(), prepared->end(), [](const ct::PreparedInstall& p) { return !p.urls; });
  if (by_claim && !claim)
    return err(app_error_from_content_error(ct::ContentError::message("有要手动下载的文件，但没有开始补件")));
  if (claim) {
    // The claim has been open since before the downloads; only the step shown to the player
    // changes now.
    job.begin_step(install_claim_step());
    auto claimed = launcher_core::claims::wait_for_claims(*claim->claim(), job.cancel_token());
    // An error from the wait is read as a cancel if the job was cancelled, otherwise as the
    // claim's own failure.
    if (!claimed) {
      if (job.is_cancelled()) return err(cancelled_error());
      return err(app_error_from_content_error(claimed.error()));
    }
  }
  // The claim is complete: it closes before the wait for the folder's turn, as the update's does.
  claim.reset();
  // Declared outside the block so the turn is held to the end of the function. It is taken this
  // late so that long downloads do not keep others from changing the instance.
  std::optional<jobs::TurnGuard> turn;
  if (state.turns) {
    turn = state.turns->take(game_dir, job);
    // No turn means that the job was cancelled while it queued.
    if (!turn) return err(cancelled_error());
  }
  // The check made when the job started is old by now: the player may have launched the game
  // during the downloads or the wait.
  if (instance_game_running(state, instance_id)) return err(content_game_running_error());
  job.begin_step(install_place_step());
  // The test build throws out of the body here when "content-install-place" is armed: the turn,
  // the staged files and the job's claim must come back all the same.
  launcher_core::barrier::step_fault_point("content-install-place");
  // Recovery precedes the snapshot; otherwise the snapshot could keep a half-finished change as
  // the state to go back to.
  ORVI_TRY(recovered, recover_instance_before_change(folders));
  (void)recovered;
  // The shared pointer is declared before the guard that locks it, so it is destroyed after it and
  // the mutex is still alive when it is unlocked. The order is turn first, then instance lock;
  // other code that needs both has to follow it.
  const auto instance_guard = content(state)->instance_lock(instance_id);
  std::lock_guard instance_locked(*instance_guard);
  snapshot_instance_before_change(folders);
  // Gets all the prepared installs, the hand-fetched ones too, which are not in the staging folder
  // but were brought into the content store by the claim.
  auto placed = ct::install_content_files(folders.paths(), *prepared, staging.path());
  if (!placed) return err(app_error_from_content_error(placed.error()));
  log_info(kInstallJobLog, "装好了", {{"job", job.id()}, {"files", std::to_string(*placed)}});
  launcher_core::kill_point("install-placed");
  return launcher_core::ok_unit();
}

}  // namespace

// Joins three views of one file: the plan item gives the title, the prepared install the file's
// name, size, kind, icon and hash, and the hand-fetch entry the CurseForge ids and the page to
// open. The caller must pass entries that belong together.
launcher_core::claims::ManualFile manual_file_for(const InstanceFolders& folders, const mr::PlanItem& item,
                                                  const ct::PreparedInstall& install, const cf::HandFetched& by_hand) {
  launcher_core::claims::ManualFile m;
  m.project_id = by_hand.project_id;
  m.file_id = by_hand.file_id;
  m.project_name = item.title;
  m.display_name = by_hand.display_name;
  m.file_name = install.file_name;
  // A double holds whole byte counts exactly up to 2^53, far above any file handled here.
  m.size = static_cast<double>(install.size);
  m.required = true;
  m.kind = install.kind;
  m.page_url = by_hand.page_url;
  m.icon_url = install.record.icon_url;
  m.sha1 = install.sha1;
  // Relative to the game folder and with forward slashes on every platform: if the kind's folder
  // is `<game>/mods`, then `a.jar` becomes `mods/a.jar`.
  m.path = (ct::content_dir_for_kind(folders.game_dir, install.kind).lexically_relative(folders.game_dir) /
            install.file_name).generic_string();
  return m;
}

AppError content_download_error(AppState& state, jobs::JobHandle& job, const dl::DownloadFailure& failure,
                                const launcher_core::ShownText& step) {
  // Tested before the receipt is stored, so a cancelled download leaves no failed files behind for
  // a retry.
  if (failure.kind == dl::DownloadFailure::Kind::Cancelled || job.is_cancelled()) return cancelled_error();
  if (state.jobs) {
    // The receipt is filed under the job's id with the items and their failures, so the failed
    // files can be fetched again later.
    state.jobs->receipts().store(job.id(), step, dl::failed_items(failure.failures),
                                 dl::to_failed_files(failure.failures), state.jobs->clock().now_unix_ms());
  }
  return content_download_failure(job, failure);
}

AppError content_download_failure(jobs::JobHandle& job, const dl::DownloadFailure& failure) {
  // Repeated here because this function can also be called on its own, without the receipt.
  if (failure.kind == dl::DownloadFailure::Kind::Cancelled || job.is_cancelled()) return cancelled_error();
  std::vector<FileFailureView> views;
  for (const auto& f : failure.failures) views.push_back({f.path.string(), f.reason, f.disk_error});
  return app_error_from_download_error(views, ErrorChain::of(failure.display()));
}

mr::ModrinthClient modrinth_client_for(const AppState& state) {
  mr::ModrinthClient client;
  // Without a network stack the client keeps its default `http`.
  if (state.net) client.http = state.net->client_pool_handles().general;
  return client;
}

Result<std::vector<mr::PlanItem>, AppError> resolve_content_plan(AppState& state, const std::string& instance_id,
                                                                 const std::string& project_id,
                                                                 const std::optional<std::string>& version_id,
                                                                 ct::ContentKind kind, ct::ContentSource source) {
  // Resolved before the platforms part, so an unknown instance or an unsafe path ends the request
  // before anything is asked online.
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  if (source == ct::ContentSource::CurseForge) {
    // Both ids are checked up front, because the parsed project id is dereferenced further down
    // and a text such as "abc" must not get that far. A request without a version id is fine.
    if (!install_is_curseforge_id(project_id) || (version_id && !install_is_curseforge_id(*version_id))) {
      return err(AppError::make("curseforge.bad_id", "CurseForge 项目编号不对"));
    }
    const auto curseforge = curseforge_client(state);
    // Also covers the time before setup, when `curseforge_client` returns an empty client.
    // Stopping here saves hashing the instance's files for a plan that could not be resolved.
    if (!curseforge.key) {
      ct::ContentError no_key;
      no_key.kind = ct::ContentError::Kind::NoCurseForgeKey;
      return err(app_error_from_content_error(no_key));
    }
    ORVI_TRY(cf_config, load_instance_or_app_error(state, instance_id));
    cf::PlanContext context;
    // A loader without a platform name leaves the type unset in the context.
    if (auto name = launcher_core::instance::platform_loader_name(cf_config.loader)) context.loader_type = cf::curseforge_loader_type(*name);
    context.game_version = cf_config.game_version;
    auto installed = installed_curseforge_projects(state, curseforge, folders);
    // The plan mapping is used here because reading the instance's files can fail; such an I/O
    // error then becomes "content.file_failed".
    if (!installed) return err(app_error_from_plan_error(installed.error()));
    context.installed = std::move(installed).value();
    std::optional<uint32_t> file_id;
    // Stays none when no version was asked for, so the resolver gets no fixed file.
    if (version_id) file_id = cf::parse_u32_decimal(*version_id);
    auto plan = cf::curseforge_resolve_plan(curseforge, modrinth_client_for(state), context,
                                            *cf::parse_u32_decimal(project_id), file_id, kind);
    if (!plan) return err(app_error_from_plan_error(plan.error()));
    return std::move(plan).value();
  }
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  const auto client = modrinth_client_for(state);
  mr::PlanTarget target;
  target.game_version = config.game_version;
  // None for a loader without a platform name, as in the CurseForge branch.
  target.loader = launcher_core::instance::platform_loader_name(config.loader);
  auto installed = installed_modrinth_projects(state, client, folders);
  if (!installed) return err(app_error_from_plan_error(installed.error()));
  // The resolver gets the full set, twins included, so a dependency already present as a
  // CurseForge build can be recognised.
  target.installed = std::move(installed).value();
  auto plan = mr::modrinth_resolve_plan(client, target, project_id, version_id, kind);
  if (!plan) return err(app_error_from_plan_error(plan.error()));
  return std::move(plan).value();
}

Result<std::string, AppError> start_content_install(AppState& state, const std::string& instance_id,
                                                    std::vector<mr::PlanItem> plan) {
  // Checked again by the job before it places files; this early check spares the player a download
  // that would end in the same refusal.
  if (instance_game_running(state, instance_id)) return err(content_game_running_error());
  ORVI_TRY(folders, resolve_instance_game_dir(state, instance_id));
  ORVI_TRY(game_dir, load_instance_and_dir_or_app_error(state, instance_id));
  // The code below takes the key, the icon and the source from the first item, so an empty plan
  // must stop here.
  if (plan.empty()) return err(AppError::make("content.empty_plan", "没有要安装的内容"));
  if (!state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  // Only the instance and the first project count: instance "a" with first project "P1" gives
  // "content:a:P1", whichever dependencies follow.
  const std::string key = "content:" + instance_id + ":" + plan.front().project_id;
  auto title = install_job_title(plan);
  for (const auto& snapshot : state.jobs->active_job_snapshots()) {
    // A repeated request gets the id of the job already running, so a double click ends up at the
    // same job and not at an error.
    if (snapshot.key == key && snapshot.state == jobs::JobState::Running) {
      log_info(kInstallJobLog, "已经在装了，不重复开任务", {{"job", snapshot.id}, {"key", key}});
      return snapshot.id;
    }
  }
  jobs::JobStartOptions options;
  // The first item decides, even when the plan also holds items from the other platform.
  options.source = plan.front().source == ct::ContentSource::CurseForge ? jobs::JobSource::CurseForge
                                                                        : jobs::JobSource::Modrinth;
  options.instance_id = instance_id;
  options.icon_url = plan.front().icon_url;
  // Built from the plan while it is still here; the plan is moved into the job's body below.
  options.retry = jobs::store_job_retry_recipe(ct::kContentInstallRecipe, mr::plan_retry_recipe(instance_id, plan));
  // The instance stays whole until the job ends; its content changes only while the files are
  // placed at the end under the turn.
  options.claim = jobs::content_job_claim(instance_id, game_dir);
  auto started = state.jobs->start_job(key, title, jobs::ProgressUnit::Bytes, std::move(options));
  // Starting can still be refused after the scan above, since another request may have opened the
  // same job in between.
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  std::string id = started->id();
  // The handle is shared so that the body stays copyable, and the job lives as long as the body
  // does. The id was read before the move.
  auto handle = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // The folders and the plan are captured by value because this function returns while the job
  // runs. The state is captured by reference and must outlive the job.
  auto body = [&state, handle, folders, game_dir, plan = std::move(plan), instance_id] {
    auto done = run_content_install(state, *handle, folders, game_dir, plan, instance_id);
    if (done) return handle->finish(jobs::JobState::Succeeded);
    // Either sign is enough: the job's own flag, or the cancel error returned by a step. Both end
    // the job as cancelled and not as failed.
    if (handle->is_cancelled() || done.error().code == "job.cancelled") return handle->finish_cancelled();
    log_warn(kInstallJobLog, "安装内容失败", {debug_field("message", done.error().message)});
    handle->fail(done.error());
  };
  // Without a spawner the body runs right here, so the id is returned only after the install has
  // ended.
  if (state.spawn) state.spawn(std::move(body));
  else body();
  return id;
}

void register_content_install_starter(AppState& state) {
  // Without a registry nothing is registered and content installs cannot be started from a recipe.
  if (!state.retry_starters) return;
  state.retry_starters->add<ct::RetryContentInstall>(
      std::string(ct::kContentInstallRecipe),
      [&state](const ct::RetryContentInstall& recipe) -> Result<std::string, jobs::JobError> {
        // The recipe is plain stored data and may no longer form a plan; that gives a starter
        // error and no job is opened.
        auto plan = mr::plan_from_recipe(recipe);
        if (!plan) {
          return err(jobs::JobError{jobs::JobError::Kind::Starter, "content.failed", "重试配方里的安装计划读不出来",
                                    std::nullopt});
        }
        auto started = start_content_install(state, recipe.instance_id, std::move(plan).value());
        // The registry expects a job error, so the command error is converted on the way out.
        if (!started) {
          return err(job_error_from_starter(started.error()));
        }
        return std::move(started).value();
      });
}

}  // namespace launcher_app::services
