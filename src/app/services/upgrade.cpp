/*
 * Previews the switch of an instance to another game version or loader and carries it out as a
 * background job. A finished preview is kept under a token; start_upgrade takes the plan back by
 * that token, reserves the folders and spawns the job. The job installs the target game, clones if
 * asked, updates mods, adds missing dependencies, disables incompatible mods and writes the
 * instance record near the end. An in-place switch also needs a snapshot first and gets a timeline
 * node. Plans and preview requests live in the state's module services and are made on first use.
 */
#include "app/services/upgrade.h"

#include <mutex>

#include "app/services/claims.h"
#include "app/services/content.h"
#include "app/services/content_install.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "core/curseforge/update_check.h"
#include "core/upgrade/preview.h"

#include <algorithm>
#include <set>

#include "app/logging.h"
#include "app/services/downloads.h"
#include "app/services/jobs.h"
#include "app/services/start_tasks.h"
#include "core/barrier.h"
#include "core/claims/scan.h"
#include "core/content/changes.h"
#include "core/content/commit.h"
#include "core/content/install.h"
#include "core/content/snapshot.h"
#include "core/content/timeline.h"
#include "core/content/update/apply.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/curseforge/plan.h"
#include "core/curseforge/prepare.h"
#include "core/instance/copy.h"
#include "core/instance/naming.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/turns.h"
#include "core/kill_point.h"
#include "core/modrinth/plan.h"
#include "core/modrinth/prepare.h"
#include "core/paths.h"
#include "core/net/download/batch.h"
#include "core/net/download/refetch.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"
#include "core/upgrade/dependencies.h"
#include "core/upgrade/installed.h"
#include "core/upgrade/switch.h"

namespace launcher_app::services {

namespace up = launcher_core::upgrade;
namespace ct = launcher_core::content;
using launcher_core::err;
using launcher_core::Result;

namespace {

// Hands out the one T kept in the state's module services, making it on the first call. The mutex
// is static inside a template, so each T has its own and callers for different types do not wait
// on each other.
template <class T>
std::shared_ptr<T> upgrade_service(AppState& state) {
  static std::mutex made_mutex;  // guards: the first put of the service
  // Covers the get and the put together. Otherwise two first callers could both find nothing and
  // put two objects, and a plan inserted into one would be missing from the other.
  std::lock_guard lock(made_mutex);
  auto service = state.module_services.get<T>();
  if (!service) {
    service = std::make_shared<T>();
    state.module_services.put(service);
  }
  return service;
}

}  // namespace

std::shared_ptr<up::PreviewRequests> upgrade_preview_requests(AppState& state) {
  return upgrade_service<up::PreviewRequests>(state);
}
std::shared_ptr<up::UpgradePlans> upgrade_plans(AppState& state) { return upgrade_service<up::UpgradePlans>(state); }

// Kinds that wrap an error of another layer pass it to that layer's mapper, so the player sees the
// same code as outside a switch. When the wrapped value is absent, the case breaks out to the
// internal error at the end, which still carries the text.
AppError app_error_from_upgrade_error(const up::UpgradeError& e) {
  using K = up::UpgradeError::Kind;
  switch (e.kind) {
    // The variant's text is the message and the chain the detail, logged as every mapped error.
    case K::Linked: return AppError::from_error("upgrade.linked", ErrorChain::of(e.to_string()));
    case K::Unchanged: return AppError::from_error("upgrade.unchanged", ErrorChain::of(e.to_string()));
    case K::NotFound: return AppError::from_error("instance.not_found", ErrorChain::of(e.to_string()));
    case K::NameEmpty: return AppError::from_error("instance.name_empty", ErrorChain::of(e.to_string()));
    case K::Cancelled: return AppError::make("upgrade.cancelled", "已取消");
    case K::Instance: if (e.instance) return instance_failed(*e.instance); break;
    case K::Copy: if (e.copy) return app_error_from_copy_error(*e.copy); break;
    case K::Install: if (e.install) return app_error_from_install_error(*e.install); break;
    case K::Content: if (e.content) return app_error_from_content_error(*e.content); break;
    case K::UnsafePath: if (e.unsafe) return AppError::from_error("path.unsafe", *e.unsafe); break;
  }
  return app_error_internal(ErrorChain::of(e.to_string()));
}

// Loads the instance first, so an unknown id fails before any request is registered. The work runs
// on the calling thread until preview_upgrade returns; on success the plan stays in the store and
// the caller gets the preview with the token that start_upgrade asks for.
Result<UpgradeChoice, AppError> run_upgrade_preview(AppState& state, const std::string& instance_id,
                                                    const std::string& game_version,
                                                    const std::optional<launcher_core::instance::LoaderRef>& loader,
                                                    const std::optional<std::string>& request_id) {
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  // One token serves the registry, the preview's own checks and the Modrinth client, so a single
  // cancel reaches all three. This relies on copies of a token sharing their state.
  launcher_core::jobs::CancelToken token;
  auto requests = upgrade_preview_requests(state);
  const auto registration = requests->add(request_id, token);
  up::PreviewRequest request;
  request.instance = launcher_core::instance::Instance{instance_id, std::move(config)};
  request.target_game_version = game_version;
  request.target_loader = loader;
  request.game_root = current_game_dir(state);
  request.cancelled = [token] { return token.is_cancelled(); };
  auto modrinth = modrinth_client_for(state);
  modrinth.cancelled = request.cancelled;
  const auto curseforge = curseforge_client(state);
  // Captures the clients and the game version by reference, so the callback must not be kept
  // beyond this call. The identity lock is chosen by the store folder.
  request.update_check = [&](const ct::ContentPaths& paths, const std::string& loader_name) {
    const launcher_core::curseforge::UpdateCheckTarget target{ct::ContentKind::Mod, loader_name, game_version};
    auto lock = content(state)->identity_lock(paths.store);
    return launcher_core::curseforge::check_content_updates(paths, modrinth, &curseforge, target, *lock);
  };
  auto plan = up::preview_upgrade(request);
  // Comes before the result is looked at, so a failed preview leaves no registration behind
  // either.
  requests->remove(registration);
  if (!plan) return err(app_error_from_upgrade_error(plan.error()));
  UpgradeChoice choice;
  // Copied out before the plan is moved into the store; the other way round this would read a
  // moved-from plan.
  choice.preview = plan->preview;
  choice.token = upgrade_plans(state)->insert(std::move(plan).value());
  return choice;
}

}  // namespace launcher_app::services

// ---- the switch job ----

namespace launcher_app::services {

namespace {

namespace jobs = launcher_core::jobs;
namespace mr = launcher_core::modrinth;
namespace cf = launcher_core::curseforge;
namespace dl = launcher_core::net::download;
namespace inst = launcher_core::instance;
namespace stdfs = std::filesystem;

constexpr std::string_view kUpgradeLog = "launcher_app_lib::instances";
using launcher_core::shown_text;
using launcher_core::ShownText;
// The failed-files receipt of the game files.
ShownText upgrade_label() { return shown_text("升级实例", "jobText.step.upgradeInstance"); }
// Serves both as the step's heading and as the label of its download progress, so the two stay
// alike.
ShownText mod_step() { return shown_text("升级适配模组", "jobText.step.upgradeMods"); }
ShownText deps_check_step() { return shown_text("检查新增前置", "jobText.step.checkNewDeps"); }
ShownText deps_step() { return shown_text("补装前置依赖", "jobText.step.installDeps"); }

// What the job needs, held by value because start_upgrade returns long before the job ends. The
// turns are moved in, so the folders stay taken without a gap between the request and the job's
// start.
struct UpgradeWork {
  up::UpgradePlan plan;
  up::UpgradeOptions options;
  // Read once at the start. The paths built from it stay in one game directory even if the setting
  // changes while the job runs.
  stdfs::path game_root;
  // The folder name picked for the clone before the job started; for an in-place switch it equals
  // the source's id.
  std::string target_id;
  // Empty for an in-place switch, which takes its display name from the source's record instead.
  std::string copy_name;
  jobs::TurnGuard turn;
  std::optional<jobs::TurnGuard> copy_turn;  // a clone's folder, held from before it exists
};

// Cache cleaning spares a staging folder while it is held.
struct StagingHold {
  jobs::PathHolds::Hold hold;
  // Without a holds registry the member keeps its default value and the folder is simply not
  // marked as in use.
  StagingHold(AppState& state, const stdfs::path& folder) {
    if (state.holds) hold = state.holds->hold(folder);
  }
};

// Turns an update into a plan item, so updates and new dependencies go through the same fetch. A
// missing project id becomes an empty string. The file name is not carried over, because in an
// update it names the installed file that is to be replaced.
mr::PlanItem plan_item_of(const ct::UpdateInfo& u) {
  mr::PlanItem item;
  item.project_id = u.project_id.value_or("");
  item.version_id = u.version_id;
  item.title = u.title;
  item.version_number = u.version_number;
  item.kind = u.kind;
  item.source = u.source;
  item.delivery = u.delivery;
  item.page_url = u.page_url;
  return item;
}

// The plan items made concrete and fetched: downloads into `staging`, hand-fetched files through a
// claim (those the player skipped are left out and counted). Each result keeps its plan index.
struct Fetched {
  // The number is an index into the caller's items. A value equal to items.size() means no item
  // matched, so check it before indexing.
  std::vector<std::pair<size_t, ct::PreparedInstall>> ready;
  // Has an empty entry where nothing was downloaded, and must keep the same length as `ready`.
  std::vector<std::optional<stdfs::path>> staged;  // beside `ready`: where each download went
  uint32_t skipped = 0;
};

Result<Fetched, AppError> fetch_plan_items(AppState& state, jobs::JobHandle& job, const InstanceFolders& folders,
                                           const std::vector<mr::PlanItem>& items, const stdfs::path& staging,
                                           const ShownText& step, const ShownText& claim_title, bool by_position) {
  auto modrinth = modrinth_client_for(state);
  modrinth.cancelled = [&job] { return job.is_cancelled(); };
  // Remember where each item stood before the split by platform. Items CurseForge a, Modrinth b,
  // CurseForge c give mr_index 1 and cf_index 0, 2. The results then come Modrinth first, so with
  // one install for each item their indexes read 1, 0, 2 and not the caller's order.
  std::vector<size_t> mr_index, cf_index;
  std::vector<mr::PlanItem> from_mr, from_cf;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].source == ct::ContentSource::CurseForge) {
      cf_index.push_back(i);
      from_cf.push_back(items[i]);
    } else {
      mr_index.push_back(i);
      from_mr.push_back(items[i]);
    }
  }
  Fetched out;
  std::vector<launcher_core::claims::ManualFile> by_hand;
  std::vector<size_t> manual_slots;
  if (!from_mr.empty()) {
    auto prepared = mr::prepare_modrinth_installs(modrinth, from_mr);
    // A cancel makes the client fail like a lost connection would, so the job is asked first and
    // the player sees a cancel instead of a platform error.
    if (!prepared) return err(job.is_cancelled() ? cancelled_error() : app_error_from_content_error(prepared.error()));
    for (auto& p : *prepared) {
      // Starts out of range as the mark for no match. Results are matched to items by project id
      // rather than by position.
      size_t at = items.size();
      for (size_t k = 0; k < from_mr.size(); ++k)
        if (from_mr[k].project_id == p.record.project_id) at = mr_index[k];
      out.ready.emplace_back(at, std::move(p));
    }
  }
  if (!from_cf.empty()) {
    auto prepared = cf::prepare_curseforge_installs(curseforge_client(state), modrinth, from_cf);
    if (!prepared) return err(job.is_cancelled() ? cancelled_error() : app_error_from_content_error(prepared.error()));
    for (const auto& h : prepared->by_hand) {
      by_hand.push_back(manual_file_for(folders, from_cf[h.item], prepared->installs[h.install], h));
      // The place this install will have in `ready`. It holds only because the CurseForge installs
      // are not appended yet: with 3 Modrinth entries present, install 1 lands at 3 + 1 = 4. The
      // loop also has to come first because the next one moves the installs away.
      manual_slots.push_back(out.ready.size() + h.install);
    }
    // Two lookups lead back to the caller: prepared->items gives the place in from_cf, and
    // cf_index turns that into the place in items.
    for (size_t k = 0; k < prepared->installs.size(); ++k)
      out.ready.emplace_back(cf_index[prepared->items[k]], std::move(prepared->installs[k]));
  }
  std::vector<dl::DownloadItem> downloads;
  // By position: each file below the folder named by its place in the prepared list, so two files
  // of one name never meet; otherwise below the folder of its kind.
  for (size_t i = 0; i < out.ready.size(); ++i) {
    const auto& p = out.ready[i].second;
    // Added before any skip below, so `staged` stays in step with `ready` for entries that have
    // nothing to download.
    out.staged.emplace_back();
    if (!p.urls) continue;
    // With by_position, entry 2 goes below staging/2. The number is the place before skipped files
    // are dropped, so a caller must take the path from `staged` and not rebuild it from an index
    // in the returned list.
    auto target = ct::staged_file_path(by_position ? staging / std::to_string(i) : staging, p);
    if (!target) return err(app_error_from_content_error(target.error()));
    out.staged.back() = target.value();
    // A size of 0 is passed on as no known size, not as an expected empty file.
    downloads.push_back(dl::DownloadItem{*p.urls, std::move(target).value(), p.sha1,
                                         p.size != 0 ? std::optional<uint64_t>(p.size) : std::nullopt});
  }
  std::optional<launcher_core::claims::ClaimGuard> claim;
  if (!by_hand.empty()) {
    // Opened before the downloads and waited for after them, so the player can fetch files by hand
    // while the rest comes in. The guard lives until this function returns.
    claim = start_claim(state, job, claim_title, by_hand);
    if (!claim) return err(app_error_internal(ErrorChain::of("补件服务还没有准备好")));
  }
  if (!downloads.empty()) {
    job.set_progress(0, 0, step);
    auto fetched = dl::download_all(downloads, download_context_for(state, job), job.cancel_token(),
                                    dl::job_progress(job, step));
    // No receipt: the staging folder goes with the job and the used-up plan starts nothing, so
    // fetching only the failed files again would succeed without switching anything.
    if (!fetched) return err(content_download_failure(job, fetched.error()));
  }
  if (claim) {
    auto claimed = launcher_core::claims::wait_for_claims(*claim->claim(), job.cancel_token());
    if (!claimed) return err(job.is_cancelled() ? cancelled_error() : app_error_from_content_error(claimed.error()));
    // Claimed files are recognised by their SHA-1, not by name or order.
    std::set<std::string> got;
    for (const auto& c : *claimed) got.insert(c.sha1);
    std::vector<std::pair<size_t, ct::PreparedInstall>> kept;
    std::vector<std::optional<stdfs::path>> kept_staged;
    // Builds new lists instead of erasing in place: manual_slots refers to positions in the
    // unfiltered list, and erasing would shift them. Only manual slots can be dropped. If slots 0
    // to 3 exist and manual slot 2 was skipped, the result holds the old 0, 1 and 3.
    for (size_t i = 0; i < out.ready.size(); ++i) {
      const bool manual = std::find(manual_slots.begin(), manual_slots.end(), i) != manual_slots.end();
      if (manual && !got.contains(out.ready[i].second.sha1)) {
        ++out.skipped;
        continue;
      }
      kept.push_back(std::move(out.ready[i]));
      kept_staged.push_back(std::move(out.staged[i]));
    }
    out.ready = std::move(kept);
    out.staged = std::move(kept_staged);
  }
  return out;
}

// The job's body. It checks for a cancel between the long steps and returns at the first error
// that matters. The record is switched only after game, mods and dependencies are done, so an
// early return happens before the instance is pointed at the new version. Ending the job is left
// to run_upgrade_job.
Result<up::UpgradeOutcome, AppError> run_switch(AppState& state, jobs::JobHandle& job, UpgradeWork& w) {
  const up::UpgradePreview& preview = w.plan.preview;
  const std::string& source_id = preview.instance_id;
  // Read again because the record may have changed since the preview. The outer result tells of a
  // failed read, the inner value of an instance that is gone.
  auto loaded = inst::load_instance_config(w.game_root, source_id);
  if (!loaded) return err(instance_failed(loaded.error()));
  if (!*loaded) return err(app_error_from_upgrade_error(up::UpgradeError::of(up::UpgradeError::Kind::NotFound)));
  const inst::InstanceConfig source = (*loaded)->config;
  // Only an in-place switch is refused for a linked instance; a clone gets a folder of its own.
  if (w.options.mode == up::UpgradeMode::InPlace && source.link)
    return err(app_error_from_upgrade_error(up::UpgradeError::of(up::UpgradeError::Kind::Linked)));
  // The target version and loader, in the shared folders.
  inst::InstanceConfig target = source;
  target.game_version = preview.target_game_version;
  target.loader = preview.target_loader;
  // Cleared before the id is asked for, so the old version's stored id cannot slip into the
  // answer.
  target.version_id.clear();
  const std::string version_id = inst::instance_version_id(target);
  // The versions it installs belong to no instance until its record is saved: cleaning unused
  // versions leaves the folder be until then.
  jobs::PathHolds::Hold versions_held;
  if (state.holds) versions_held = state.holds->hold(w.game_root / "versions");
  // Comes before the clone and the mod changes, so when the game cannot be installed neither of
  // them has begun.
  ORVI_TRY(installed, install_instance_game(state, job, source_id, target, upgrade_label()));
  (void)installed;
  if (job.is_cancelled()) return err(cancelled_error());
  std::string target_id = source_id;
  std::vector<std::string> clone_links_left_out;
  if (w.options.mode == up::UpgradeMode::Clone) {
    job.begin_step(shown_text("克隆实例", "jobText.step.cloneInstance"));
    // Copies into the folder name whose turn start_upgrade already holds; another name would leave
    // the copy without that turn.
    inst::copy::CopyRequest request{source_id, w.copy_name, w.target_id, w.options.include_worlds};
    request.stopping = quitting(state);
    request.own = state.own_work.get();
    // A copy that fails itself (it threw) ends the switch with the instance error of its text.
    auto ran = launcher_core::barrier::step("upgrade-copy", launcher_core::log::Level::Error, kUpgradeLog,
                                            "克隆实例的任务异常结束", [&] {
      return inst::copy::copy_instance(
          w.game_root, request, [&job] { return job.is_cancelled(); },
          copy_progress_of(job));
    });
    if (!ran) return err(instance_failed(inst::InstanceError::io(std::move(ran.error().what))));
    // Two layers of failure: `ran` tells whether the copy threw, `copied` holds the copy's own
    // result.
    auto& copied = *ran;
    if (!copied) return err(app_error_from_copy_error(copied.error()));
    target_id = copied->instance.id;
    clone_links_left_out = std::move(copied->links_left_out);
  }
  // The clone is looked up with an empty config, so nothing in the source's record, such as its
  // link, can steer its path.
  auto dir = inst::instance_game_dir(inst::Instance{target_id, w.options.mode == up::UpgradeMode::Clone ? inst::InstanceConfig{} : source}, w.game_root);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  auto paths = instance_content_paths(w.game_root, target_id, *dir);
  if (!paths) return err(AppError::make("path.unsafe", "实例文件夹名不安全"));
  const InstanceFolders folders{paths->root, paths->store, paths->home};
  auto service = content(state);
  // One cache serves the snapshot, the commit and the timeline, so hashes learned in one step are
  // at hand in the next. It is saved near the end; an early return skips that save.
  ct::IdentityCache identities = service->load_identities(folders.store_dir);
  // Stays empty for a clone, and the timeline steps at the end hang on it.
  std::optional<ct::snapshot::Snapshot> before;
  if (w.options.mode == up::UpgradeMode::InPlace) {
    // Goes before the snapshot, which would otherwise capture the folder as it stood before the
    // recovery.
    ORVI_TRY(recovered, recover_instance_before_change(folders));
    (void)recovered;
    snapshot_instance_before_change(folders, identities.file_hashes);
    std::error_code ec;
    // The snapshot call gives no result here, so the presence of its file decides whether the
    // switch goes on. With the error code passed, exists does not throw, and a failed check reads
    // as no file.
    if (!stdfs::exists(ct::snapshot::snapshot_file_path(folders.home_dir), ec)) {
      return err(AppError::make("content.failed", "没能保存切换前的快照，已停止切换（否则无法一键退回）"));
    }
    before = ct::timeline::timeline_capture_before(folders.paths(), identities.file_hashes);
  }
  // Not const: mods that the commit leaves out are erased from upgrades, and the dependency step
  // works on what remains.
  up::ModActions actions = up::choose_mod_actions(w.plan, w.options);
  up::UpgradeOutcome outcome;
  outcome.instance_id = target_id;
  outcome.links_left_out = std::move(clone_links_left_out);
  std::string name = w.options.mode == up::UpgradeMode::Clone ? w.copy_name : source.name;
  if (!actions.upgrades.empty()) {
    job.begin_step(mod_step());
    std::vector<mr::PlanItem> items;
    for (const auto& u : actions.upgrades) items.push_back(plan_item_of(u));
    // The files as they are now: one changed outside the launcher during the downloads is left out.
    // A cancel or a quit ends the reading of large files at once.
    const Stopping stopping = [&job, quit = quitting(state)] { return job.is_cancelled() || quit(); };
    const auto asked = ct::old_file_hashes(folders.game_dir, actions.upgrades, stopping);
    // Hashing that was stopped may have covered only some of the files, so this is asked before
    // the map is used.
    if (stopping()) return err(cancelled_error());
    // The prepared updates point at files in this folder, so they have to be applied before the
    // block ends.
    ct::StagingFolder staging(folders.store_dir, quitting(state));
    const StagingHold held(state, staging.path());
    ORVI_TRY(fetched, fetch_plan_items(state, job, folders, items, staging.path(), mod_step(),
                                       shown_text("版本切换补件 · " + name, "jobText.title.upgradeClaim", {{"name", name}}),
                                       true));
    outcome.manual_files += fetched.skipped;
    std::vector<up::PreparedUpdate> updates;
    for (size_t i = 0; i < fetched.ready.size(); ++i) {
      auto& [at, p] = fetched.ready[i];
      // Drops results that matched no item; without one there is no installed file to replace.
      if (at >= actions.upgrades.size()) continue;
      const auto& u = actions.upgrades[at];
      // A file without a hash in the map goes on with no expected hash instead of ending the
      // switch.
      const auto hash = asked.find(ct::item_key(u.kind, u.file_name));
      updates.push_back(up::PreparedUpdate{u.file_name, std::move(p), fetched.staged[i],
                                           hash != asked.end() ? std::optional<std::string>(hash->second) : std::nullopt});
    }
    // Taken only once the downloads are done, so the instance's content is not locked during the
    // slow network part. The later steps take the lock again for themselves.
    const auto lock = service->instance_lock(target_id);
    std::lock_guard locked(*lock);
    ct::CommitOptions commit;
    commit.hashes = &identities.file_hashes;
    commit.journal.own = state.own_work.get();
    auto applied = up::apply_content_updates(folders.paths(), updates, staging.path(), commit, launcher_core::system_clock(), stopping);
    // Asked first because a stopped commit also comes back as an error. A commit that finished in
    // spite of a late cancel is kept and the switch goes on.
    if (!applied && stopping()) return err(cancelled_error());
    if (!applied) return err(app_error_from_content_error(applied.error()));
    outcome.upgraded_mods = up::saturating_count(applied->replaced);
    // A mod left out is not upgraded: its new version's libraries are not looked for either.
    const std::set<std::string> left_out(applied->left_out.begin(), applied->left_out.end());
    // The predicate also fills the outcome's list as it removes. Of a.jar and b.jar with b.jar
    // left out, a.jar remains in upgrades and b's title, or its file name when the title is empty,
    // is reported.
    std::erase_if(actions.upgrades, [&](const ct::UpdateInfo& u) {
      if (!left_out.contains(u.file_name)) return false;
      outcome.left_out.push_back(u.title.empty() ? u.file_name : u.title);
      return true;
    });
  }
  // With no mod replaced there are no new requirements to look for. The loader has to be present
  // because it is dereferenced below.
  if (w.options.install_dependencies && outcome.upgraded_mods > 0 && preview.target_loader) {
    job.begin_step(deps_check_step());
    job.set_progress(0, 0, shown_text("正在检查新版模组需要的前置依赖", "jobText.message.checkingDeps"));
    // A switched-on mod's file name is not taken by a new library (a switched-off one does not count).
    std::set<std::string> names;
    // Names are lower-cased so that Foo.jar and foo.jar count as one. If the list cannot be built,
    // the set stays empty and the step goes on.
    if (auto items = ct::build_content_items(folders.paths(), ct::ContentKind::Mod))
      for (const auto& i : *items)
        if (i.enabled) names.insert(launcher_core::text::to_lower_full(i.file_name));
    auto modrinth = modrinth_client_for(state);
    modrinth.cancelled = [&job] { return job.is_cancelled(); };
    const auto curseforge = curseforge_client(state);
    std::set<std::string> mr_installed;
    // A failed lookup is only logged. Dependencies already present may then be planned, and the
    // comparison with the mods folder further down is what still sorts them out.
    if (auto known = up::identify_by_hash(folders.paths(), identities, modrinth)) {
      mr_installed = std::move(known).value();
    } else {
      log_warn(kUpgradeLog, "读取已安装 Modrinth 项目列表失败，继续解析前置", {{"error", known.error().to_string()}});
    }
    std::set<uint32_t> cf_installed;
    // Without a key the CurseForge lookups are left out, here and for each mod below.
    if (curseforge.key) {
      if (auto known = up::identify_by_fingerprint(folders.paths(), identities, curseforge)) {
        cf_installed = std::move(known).value();
      } else {
        log_warn(kUpgradeLog, "读取已安装 CurseForge 项目列表失败，继续解析前置", {{"error", known.error().to_string()}});
      }
    }
    // Adds the upgraded mods themselves, so one that depends on another does not plan it again,
    // even if the lookups above failed. CurseForge ids are kept as numbers; one that does not
    // parse is passed over.
    for (const auto& u : actions.upgrades) {
      if (!u.project_id) continue;
      if (u.source == ct::ContentSource::Modrinth) mr_installed.insert(*u.project_id);
      else if (auto id = cf::parse_u32_decimal(*u.project_id)) cf_installed.insert(*id);
    }
    const std::string loader_name(launcher_core::instance::platform_loader_name(preview.target_loader->kind));
    std::vector<mr::PlanItem> deps;
    // Project ids are separate on each platform, so the source is part of the key. The same
    // library on the other platform is caught by its file name instead.
    std::set<std::pair<ct::ContentSource, std::string>> seen;
    for (const auto& u : actions.upgrades) {
      if (job.is_cancelled()) return err(cancelled_error());
      // An empty plan as a starting value; both branches either assign it or go on to the next
      // mod.
      Result<std::vector<mr::PlanItem>, ct::ContentError> plan = std::vector<mr::PlanItem>{};
      if (u.source == ct::ContentSource::CurseForge) {
        auto pid = u.project_id ? cf::parse_u32_decimal(*u.project_id) : std::nullopt;
        auto fid = cf::parse_u32_decimal(u.version_id);
        // The lookup needs a key and numeric project and file ids. If one is missing, this mod's
        // dependencies are not looked up and the others still are.
        if (!curseforge.key || !pid || !fid) continue;
        cf::PlanContext context{cf::curseforge_loader_type(loader_name), preview.target_game_version, cf_installed};
        plan = cf::curseforge_resolve_plan(curseforge, modrinth, context, *pid, fid, ct::ContentKind::Mod);
        if (!plan) {
          log_warn(kUpgradeLog, "解析 CurseForge 模组新增前置失败，已跳过", {{"error", plan.error().to_string()}, {"mod_title", u.title}});
          // One mod whose requirements cannot be resolved does not end the switch; its
          // dependencies are just not added.
          continue;
        }
      } else {
        if (!u.project_id) continue;
        mr::PlanTarget target{preview.target_game_version, mr_installed, loader_name};
        plan = mr::modrinth_resolve_plan(modrinth, target, *u.project_id, u.version_id, ct::ContentKind::Mod);
        if (!plan) {
          log_warn(kUpgradeLog, "解析 Modrinth 模组新增前置失败，已跳过", {{"error", plan.error().to_string()}, {"mod_title", u.title}});
          continue;
        }
      }
      for (auto& item : *plan) {
        // The plan can also hold the mod itself, which has already been replaced.
        if (item.reason != mr::PlanReason::Dependency) continue;
        // One mod found on both platforms, or already in the folder under its file name, is planned once.
        const std::string lower = launcher_core::text::to_lower_full(item.file_name);
        // If mods A and B both need library L, A's plan inserts its key and queues it; for B the
        // insert fails and L is skipped. The file name is recorded next, so a later item of that
        // name from either platform is skipped too.
        if (!seen.insert({item.source, item.project_id}).second || names.contains(lower)) continue;
        names.insert(lower);
        deps.push_back(std::move(item));
      }
    }
    if (!deps.empty()) {
      job.begin_step(deps_step());
      ct::StagingFolder staging(folders.store_dir, quitting(state));
      const StagingHold held(state, staging.path());
      // Passing false puts files below the folder of their kind, since install_content_files gets
      // only the staging root and no list of paths.
      ORVI_TRY(fetched, fetch_plan_items(state, job, folders, deps, staging.path(), deps_step(),
                                         shown_text("前置依赖补件 · " + name, "jobText.title.depsClaim", {{"name", name}}),
                                         false));
      outcome.manual_files += fetched.skipped;
      // One library from both platforms, or already there under another name, is installed once.
      std::vector<up::FetchedDependency> marks;
      for (const auto& [at, p] : fetched.ready) {
        std::optional<stdfs::path> file;
        if (p.urls)
          if (auto staged = ct::staged_file_path(staging.path(), p)) file = std::move(staged).value();
        // One mark for each fetched entry and in the same order, because the picked numbers are
        // used as indexes into `ready`. A file without urls has no path here and is known by its
        // SHA-1 alone.
        marks.push_back(up::FetchedDependency{p.sha1, std::move(file)});
      }
      std::vector<ct::PreparedInstall> installs;
      const auto picked = up::new_dependencies(folders.game_dir / "mods", marks, [&job] { return job.is_cancelled(); });
      // The comparison can be cut short by a cancel, so its picks are not used before this check.
      if (job.is_cancelled()) return err(cancelled_error());
      for (size_t k : picked) {
        // The entry is moved out, so an index must not occur twice among the picks.
        auto& p = fetched.ready[k].second;
        p.record.auto_dependency = true;
        installs.push_back(std::move(p));
      }
      const auto lock = service->instance_lock(target_id);
      std::lock_guard locked(*lock);
      // Must run while the staging folder of this block still exists.
      auto placed = ct::install_content_files(folders.paths(), installs, staging.path());
      if (!placed) return err(app_error_from_content_error(placed.error()));
      outcome.installed_deps = up::saturating_count(installs.size());
    }
  }
  if (!actions.disables.empty()) {
    job.begin_step(shown_text("停用不兼容模组", "jobText.step.disableMods"));
    job.set_progress(0, 0, shown_text("正在停用不兼容模组", "jobText.message.disablingMods"));
    const auto lock = service->instance_lock(target_id);
    std::lock_guard locked(*lock);
    auto disabled = ct::set_content_enabled(folders.paths(), ct::ContentKind::Mod, actions.disables, false);
    if (!disabled) return err(app_error_from_content_error(disabled.error()));
    // Counts what the call reports as disabled, not what was asked for.
    outcome.disabled_mods = up::saturating_count(disabled->size());
  }
  job.begin_step(shown_text("保存实例配置", "jobText.step.saveInstance"));
  job.set_progress(0, 0, shown_text("正在更新版本设置", "jobText.message.updatingVersion"));
  // A writer registered in the module services is handed on; otherwise an empty one is passed.
  const auto writer = state.module_services.get<UpgradeRecordWriter>();
  // The node is noted before the record is written: a switch a kill cuts between the two gets it
  // at the next start, and its job reads done, once the record names the new version.
  const std::string summary = up::switch_history_summary(target);
  if (before) ct::write_pending_timeline_node(folders.home_dir, {summary, before, job.id(), version_id});
  auto record = up::switch_instance_record(w.game_root, target_id, folders.game_dir, preview,
                                           up::RecordSwitch{version_id, w.options.mode, w.options.new_name},
                                           writer ? writer->write : up::RecordWriter{});
  if (!record) {
    // The switch did not go through, so the node noted for it has to go as well.
    if (before) ct::drop_pending_timeline_node(folders.paths());
    return err(app_error_from_upgrade_error(record.error()));
  }
  // A copy's switch is whole once its record names the new version: its job's note goes now (an
  // in-place switch's goes with its timeline node).
  if (!before) jobs::note_job(jobs::instance_job_notes(folders.home_dir), job.id());
  if (before) {
    // Lies between the written record and the recorded node; the pending node above is what covers
    // a process that ends here.
    launcher_core::kill_point("switch-node-pending");
    // The timeline is recorded before the pending node is finished. In the other order, a kill
    // between the two would lose the entry.
    ct::timeline::timeline_record_after_change(folders.paths(), identities.file_hashes, before, summary);
    ct::finish_pending_timeline_node(folders.paths(), job.id());  // the job's note stays until its end is saved
  }
  service->save_identities(identities, folders.store_dir);
  log_info(kUpgradeLog, "实例版本切换完成",
           {{"instance", target_id}, {"mode", w.options.mode == up::UpgradeMode::InPlace ? "InPlace" : "Clone"},
            {"game_version", preview.target_game_version},
            {"loader", preview.target_loader ? inst::loader_log_form(*preview.target_loader) : "None"},
            {"upgraded_mods", std::to_string(outcome.upgraded_mods)},
            {"installed_deps", std::to_string(outcome.installed_deps)},
            {"disabled_mods", std::to_string(outcome.disabled_mods)}});
  return outcome;
}

// Turns the result of run_switch into one ending for the job: succeeded, cancelled or failed.
// Success is tested first, so a cancel that arrives after the work is done does not change the
// outcome.
void run_upgrade_job(AppState& state, jobs::JobHandle& job, UpgradeWork& work) {
  auto done = run_switch(state, job, work);
  // The folders' turns go back before the job reads ended: a job that reads done holds nothing.
  work.turn.reset();
  work.copy_turn.reset();
  if (done) {
    // Shown as a last step so the finished job tells what happened. With an empty summary the
    // notice about left-out links stands alone; with both they are joined as a list; with neither
    // no step is added.
    ShownText summary = up::upgrade_summary(*done);
    if (auto links = inst::copy::links_left_out_notice(done->links_left_out))
      summary = summary.words.empty() ? *links : launcher_core::joined_text({summary, *links}, launcher_core::JoinStyle::List);
    if (!summary.words.empty()) job.begin_step(summary);
    job.set_instance(done->instance_id);
    return job.finish(jobs::JobState::Succeeded);
  }
  // Goes by the job and not by the kind of error: any failure after a cancel was asked for ends as
  // cancelled, with the underlying message kept in the log.
  if (job.is_cancelled()) {
    log_info(kUpgradeLog, "切换版本已取消", {debug_field("error", done.error().message)});
    return job.finish_cancelled();
  }
  job.fail(done.error());
}

}  // namespace

// Checks and reserves on the calling thread, then leaves the work to a spawned task. The order is
// plan, idle check, folder turns, job. The turns are local guards until they move into the work,
// so each refusal on the way gives them back.
Result<UpgradeStarted, AppError> start_upgrade(AppState& state, const std::string& token,
                                               const up::UpgradeOptions& options) {
  // Takes the plan out of the store, so a token starts at most one switch.
  auto plan = upgrade_plans(state)->take(token);
  if (!plan) return err(AppError::make("upgrade.expired", "预检结果已过期，请重新检查版本兼容性"));
  const std::string source_id = plan->preview.instance_id;
  ORVI_TRY(config, load_instance_or_app_error(state, source_id));
  ORVI_TRY(idle, ensure_instance_idle(state, source_id, config.name, jobs::BusyAction::ChangeVersion, "切换版本"));
  (void)idle;
  const stdfs::path game_root = current_game_dir(state);
  auto dir = inst::instance_game_dir(inst::Instance{source_id, config}, game_root);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  // Both are dereferenced below, for the turns and for starting the job.
  if (!state.turns || !state.jobs) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  // Tries once and does not wait, so the caller gets a busy answer at once instead of hanging
  // behind a running install.
  auto turn = state.turns->get(*dir)->try_lock();
  if (!turn) return err(AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）"));
  const std::string label = up::upgrade_target_label(plan->preview.target_game_version, plan->preview.target_loader);
  std::string target_id = source_id;
  std::string copy_name;
  ShownText title = shown_text("切换版本 " + config.name + " → " + label, "jobText.title.upgrade",
                               {{"name", config.name}, {"target", label}});
  if (options.mode == up::UpgradeMode::Clone) {
    copy_name = up::upgrade_copy_name(plan->preview, options.clone_name);
    // The folder name is settled here and not in the job, because the claim, the turn and the
    // answer to the caller need it.
    target_id = inst::unique_instance_folder(game_root, copy_name);
    title = shown_text("克隆并升级 " + config.name + " → " + label, "jobText.title.cloneUpgrade",
                       {{"name", config.name}, {"target", label}});
  }
  jobs::JobStartOptions start;
  start.instance_id = target_id;
  // The claim is on the source even for a clone, so its content is not edited while it is being
  // copied.
  start.claim = jobs::JobClaim{source_id, std::nullopt,
                               jobs::kWholeInstanceActions | jobs::BusyActions{jobs::BusyAction::EditContent},
                               "切换版本"};
  std::optional<jobs::TurnGuard> copy_turn;
  if (options.mode == up::UpgradeMode::Clone) {
    // The copy is listed as soon as it is published, while its mods and record still change: it
    // is held whole, and its folder's turn is taken now (under the name it will have).
    start.claim->new_instance_id = target_id;
    std::error_code ec;
    // The copy's own folder does not exist yet and canonical fails on a missing path, so only the
    // parent is resolved. If instances is a link to /data/inst and the id is pack, the turn is
    // taken for /data/inst/pack. If the parent cannot be resolved, the plain path is used.
    const stdfs::path parent = stdfs::canonical(game_root / "instances", ec);
    auto copy_dir = launcher_core::paths::instance_dir(game_root, target_id);
    if (!copy_dir) return err(AppError::from_error("path.unsafe", copy_dir.error()));
    copy_turn = state.turns->get(ec ? copy_dir.value() : parent / target_id)->try_lock();
    if (!copy_turn) return err(AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）"));
  }
  // The key is built from the source's id, so a second switch of the same instance is refused as
  // already running.
  auto started = state.jobs->start_job("instance-upgrade:" + source_id, title, jobs::ProgressUnit::Bytes, std::move(start));
  if (!started) return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  // Filled in before the handle is moved out of `started`.
  UpgradeStarted answer{started->id(), target_id};
  auto handle = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // Set up before the task is spawned, so it is in place however early the job ends. The note
  // belongs to the target's folder, which for a clone is the new one.
  if (auto home = launcher_core::paths::instance_dir(game_root, target_id))
    jobs::drop_job_note_at_end(*handle, jobs::instance_job_notes(home.value()));
  auto work = std::make_shared<UpgradeWork>(
      UpgradeWork{std::move(*plan), options, game_root, target_id, copy_name, std::move(*turn), std::move(copy_turn)});
  // The handle and the work are shared pointers, so both live until the task is done. The state is
  // only referenced and has to outlive it.
  spawn_task(state, [&state, handle, work] { run_upgrade_job(state, *handle, *work); });
  return answer;
}

}  // namespace launcher_app::services
