/*
 * Plans a modpack update, keeps the plan in memory under a token, and later applies it to the
 * instance as a background job. A preview ends in store_pending_pack_update; start_pack_update
 * trades the token for the plan, takes the turn of the instance's game directory and hands both to
 * run_update on a task. Discarding, rolling back and settling interrupted updates are separate
 * entries, and rollback takes the same turn as the job. At start-up hold_unsettled_pack_updates
 * has to run before settle_pack_updates_at_start, which consumes the turns it took. The pending
 * plans and the unsettled instance ids are module services shared between threads, each behind its
 * own mutex.
 */
#include "app/services/modpack_update.h"

#include <system_error>

#include "app/logging.h"
#include "app/services/claims.h"
#include "app/services/dialogs.h"
#include "app/services/downloads.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/jobs.h"
#include "app/services/modpack_errors.h"
#include "app/services/modpack_import.h"
#include "app/services/start_tasks.h"
#include "base/uuid.h"
#include "core/fs/beneath.h"
#include "core/fs/set_aside.h"
#include "core/instance/copy.h"
#include "core/instance/leftovers.h"
#include "core/modpack/pack_imports.h"
#include "core/java/runtime/install.h"
#include "core/jobs/claims.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_notes.h"
#include "core/jobs/turns.h"
#include "core/modpack/update/apply.h"
#include "core/modpack/update/rollback.h"
#include "core/net/download/refetch.h"
#include "core/net/download_progress.h"
#include "core/net/net_state.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_app::services {

namespace mp = launcher_core::modpack;
namespace mpu = launcher_core::modpack::update;
namespace jobs = launcher_core::jobs;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kPackUpdateLog = "launcher_app_lib::pack_update";
constexpr std::string_view kTurnHeld = "这个实例正在装东西，等装完再改（任务中心里能看到进度）";

// Null when the service is not registered, so each caller tests the pointer before using it.
std::shared_ptr<PendingPackUpdates> pending_updates(const AppState& state) {
  return state.module_services.get<PendingPackUpdates>();
}

// Deletes on a background task so the caller need not wait for the disk. The paths are moved into
// the task, but state is captured by reference and has to outlive it.
void remove_folders_later(AppState& state, std::vector<std::filesystem::path> folders) {
  if (folders.empty()) return;
  spawn_task(state, [&state, folders = std::move(folders)] {
    for (const auto& f : folders) remove_work_folder(f, quitting(state));
  });
}

// What the job body needs once start_pack_update has returned. game_dir is the launcher's game
// folder, while turn guards the instance's own game directory, which can be a different path. The
// turn stays taken until the task resets it.
struct UpdateWork {
  PendingPackUpdate entry;
  mpu::PackUpdateOptions options;
  std::string instance_id;
  std::filesystem::path game_dir;
  launcher_core::jobs::TurnGuard turn;
};

// "新增 3 · 保留修改 1": the counts that are not zero.
launcher_core::ShownText outcome_summary(const mpu::PackUpdateOutcome& o) {
  struct Part {
    const char* label;
    uint32_t n;
    const char* key;
    const char* arg;
  };
  // The order of this table is the order of the words in the summary. A new counter in the outcome
  // needs its own row here, or it is never shown.
  const Part parts[] = {{"新增", o.added, "jobText.part.added", "added"},
                        {"更新", o.updated, "jobText.part.updated", "updated"},
                        {"移除", o.removed, "jobText.part.removed", "removed"},
                        {"保留自加", o.player_added, "jobText.part.playerAdded", "playerAdded"},
                        {"保留修改", o.kept, "jobText.part.kept", "kept"},
                        {"跳过补件", o.skipped, "jobText.part.skipped", "skipped"}};
  std::vector<launcher_core::ShownText> shown;
  for (const auto& p : parts) {
    // With every count at zero nothing is collected, and the job's task leaves the summary step
    // out when the text is empty.
    if (p.n == 0) continue;
    const std::string count = std::to_string(p.n);
    shown.push_back(launcher_core::shown_text(std::string(p.label) + " " + count, p.key, {{p.arg, count}}));
  }
  return launcher_core::joined_text(shown);
}

// Does the job's work and returns an outcome or an error; it never finishes the job itself, which
// is left to the task in start_pack_update. The stage is held first, then Java is prepared, the
// record read and the staging folder made, so each refusal comes before apply_pack_update changes
// the instance.
Result<mpu::PackUpdateOutcome, AppError> run_update(AppState& state, jobs::JobHandle& job, UpdateWork& work) {
  const auto& plan = work.entry.plan;
  const auto cancel = job.cancel_token();
  // A new loader or game version belongs to no instance until the update saves the record:
  // cleaning unused versions leaves the folder be until then.
  jobs::PathHolds::Hold versions_held;
  // The hold is declared outside this condition so that it lasts until the function returns.
  // Without a holds service the update simply runs without one.
  if (state.holds) versions_held = state.holds->hold(work.game_dir / "versions");
  // The update stages in the game folder's own work folder, held as the launcher's own for the
  // whole job and reached only through what was opened, or refused before anything is fetched or
  // staged.
  launcher_core::fs::HeldStage stage;
  if (auto refused = hold_update_stage(work.game_dir, stage)) return err(std::move(*refused));
  // The test build may hold the job here, its stage held, while the test swaps the folder.
  hold_start_work_for_test("ORVI_TEST_HOLD_PACK_STAGE");
  auto lookup = pack_version_lookup(state, work.game_dir, cancel);
  std::filesystem::path java_exe;
  const auto& loader = plan.pack.preview.loader;
  // Java is prepared only when a Forge or NeoForge loader is going to be installed. In the other
  // cases java_exe stays empty and is passed on that way to pack_game_steps.
  if (loader && !plan.pack.skip_loader_install &&
      (loader->kind == launcher_core::instance::LoaderKind::Forge || loader->kind == launcher_core::instance::LoaderKind::NeoForge)) {
    // The Java request follows the game version the pack moves to, not the one the instance has
    // now.
    auto base = lookup(plan.pack.preview.game_version);
    if (!base) return err(app_error_from_install_error(base.error()));
    const auto& jv = base.value().java_version;
    // Version data without a java_version entry gives a request with neither a major version nor a
    // component. With an entry, say major version 17, both the 17 and its component are passed on.
    ORVI_TRY(java, ensure_java_for_install(state, job,
                                           launcher_core::java::runtime::java_request_for(
                                               jv ? std::optional<uint32_t>(jv->major_version) : std::nullopt,
                                               jv ? jv->component : std::nullopt)));
    java_exe = java.java_exe;
  }
  // The record is read from disk here, after a possibly long Java step, so the update works on its
  // present state and not on the one start_pack_update saw. A failed read and a missing record are
  // separate cases: the result can succeed and still hold no instance.
  auto loaded = launcher_core::instance::load_instance_config(work.game_dir, work.instance_id);
  if (!loaded) return err(app_error_from_modpack_error(mp::ModpackError::from_instance(loaded.error()), ModpackAction::Update));
  if (!loaded.value()) return err(app_error_from_modpack_error(mp::ModpackError::invalid("找不到这个实例，可能已经被删除"), ModpackAction::Update));
  const auto instance = *loaded.value();
  // start_pack_update does not look at the link, so this is where a job for an externally linked
  // instance stops, still before any staging folder is made.
  if (instance.config.link) return err(app_error_from_modpack_error(mp::ModpackError::invalid(std::string(kLinkedPackRefusal)), ModpackAction::Update));
  // The prefix is a contract with set_aside_pack_update_leftovers, which finds folders left by an
  // interrupted job by "pack-update-". The fresh id keeps two jobs out of each other's folder. The
  // name is kept apart from the full path because the removal below takes it relative to the held
  // stage.
  const std::filesystem::path staged_name = "pack-update-" + launcher_core::uuid::new_simple();
  const auto staging = stage.path() / staged_name;
  const std::error_code ec = launcher_core::fs::beneath::make_folders(staging / "files");
  if (ec)
    return err(named_in(stage, app_error_from_modpack_error(mp::ModpackError::io(staging / "files", ec), ModpackAction::Update)));

  mpu::PackUpdateContext ctx;
  ctx.downloads = download_context_for(state, job);
  ctx.cancel = cancel;
  ctx.job_id = job.id();
  // A quit stops the file phase between files; the next start's settle puts the instance back.
  ctx.quitting = quitting(state);
  // This callback and the sink's capture locals by reference. That holds because ctx and sink live
  // in this function and apply_pack_update is called from it; storing them for later would leave
  // dangling references.
  ctx.open_claim = [&](launcher_core::ShownText title, std::vector<launcher_core::claims::ManualFile> files) {
    return start_claim(state, job, std::move(title), std::move(files));
  };
  auto steps = pack_game_steps(state, job, work.game_dir, java_exe, stage);
  ctx.install_loader = std::move(steps.install_loader);
  ctx.resolve_version = std::move(steps.resolve_version);
  ctx.install_game_files = std::move(steps.install_game_files);
  // The sink turns the phases of the update into job progress: the download phase reports running
  // numbers, and each other phase begins a new named step.
  mpu::PackUpdateSink sink;
  sink.pack_files = [&job](const launcher_core::net::download::ProgressSnapshot& s) {
    job.report(launcher_core::net::download_progress_report(
        launcher_core::shown_text("下载新版整合包文件", "jobText.step.newPackFiles"),
        launcher_core::net::download::to_download_progress(s)));
  };
  sink.waiting_claims = [&job](uint32_t n) {
    job.begin_step(launcher_core::shown_text("等待手动补件", "jobText.step.waitHandFiles"),
                   launcher_core::shown_text("等你补齐 " + std::to_string(n) + " 个文件（作者不允许第三方启动器下载）",
                                             "jobText.step.waitClaims", {{"count", std::to_string(n)}}));
  };
  sink.overrides = [&job] {
    job.begin_step(launcher_core::shown_text("解压新版配置", "jobText.step.extractNewPack"),
                   launcher_core::shown_text("正在解压新版覆盖文件", "jobText.message.extractingNewPack"));
  };
  sink.applying = [&job] {
    job.begin_step(launcher_core::shown_text("应用无损更新", "jobText.step.applyPackUpdate"),
                   launcher_core::shown_text("正在备份旧文件并应用整合包更新", "jobText.message.applyingPackUpdate"));
  };

  auto done = mpu::apply_pack_update(plan, staging, work.game_dir, instance, work.options, ctx, sink);
  // Removed before the result is looked at, so success, failure and cancellation all clean up the
  // same way. What stays behind after a quit is picked up by the next start's clean-up.
  remove_work_folder(stage, staged_name, quitting(state));
  if (!done) return err(named_in(stage, app_error_from_modpack_error(done.error(), ModpackAction::Update)));
  return std::move(done).value();
}

}  // namespace

// The first attempt has three outcomes. No error means the stage is held. An error that is not
// about the folder being taken, such as a full disk, becomes the update's own failure text. A
// taken folder goes on to hold_game_stage, whose answer is returned as it is.
std::optional<AppError> hold_update_stage(const std::filesystem::path& game_dir, launcher_core::fs::HeldStage& held) {
  const auto stage = game_dir / std::string(launcher_core::fs::kStageFolderName);
  const std::error_code failed = launcher_core::fs::hold_stage_folder(stage, stage, held);
  if (!failed) return std::nullopt;
  if (!stage_taken(failed)) return pack_stage_failed(stage, failed, ModpackAction::Update);
  return hold_game_stage(game_dir, held);
}

// The dropped folders are only listed here, because deleting them under mutex_ would make every
// other preview call wait for the disk. The caller has to remove them.
std::string PendingPackUpdates::put(PendingPackUpdate entry, std::vector<std::filesystem::path>& dropped_folders) {
  std::string token = launcher_core::uuid::new_simple();
  std::lock_guard lock(mutex_);
  // Reaching the limit clears the whole map: with 12 entries stored, the next put leaves just the
  // new one. The test is >= and not == because give_back does not check the limit. If a put fills
  // the place of a taken entry before that entry comes back, the map holds 13.
  if (entries_.size() >= kLimit) {
    for (auto& [_, e] : entries_)
      if (e.staging_folder) dropped_folders.push_back(*e.staging_folder);
    entries_.clear();
  }
  entries_.insert_or_assign(token, std::move(entry));
  return token;
}

// Finding and erasing happen under one lock, so of two callers with the same token only one gets
// the plan. An unknown or already used token gives none.
std::optional<PendingPackUpdate> PendingPackUpdates::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  auto out = std::move(it->second);
  entries_.erase(it);
  return out;
}

// Returns a copy of the id, since the entry can be taken or dropped as soon as the lock is
// released.
std::optional<std::string> PendingPackUpdates::instance_of(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  return it->second.plan.preview.instance_id;
}

// Restores the entry under its old token, so the one the interface already has works again.
void PendingPackUpdates::give_back(const std::string& token, PendingPackUpdate entry) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(token, std::move(entry));
}

// A linked instance is refused before the dialog opens, so the player does not pick a file for
// nothing. Reading and planning follow, and nothing is stored until the plan has succeeded.
Result<std::optional<PackUpdateChoice>, AppError> preview_update_from_file(const CommandContext& ctx,
                                                                          const std::string& instance_id) {
  AppState& state = ctx.state;
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  if (config.link) return err(AppError::make("modpack.linked_instance", std::string(kLinkedPackRefusal)));
  ORVI_TRY(chosen, await_dialog_path(ctx, DialogKind::Modpack));
  // Closing the dialog is a success without a value, not an error.
  if (!chosen) return std::optional<PackUpdateChoice>{};
  auto pack = read_local_pack(ctx, *chosen);
  if (!pack) return err(as_action_failure(std::move(pack).error(), ModpackAction::Update));
  const auto game_dir = current_game_dir(state);
  // The lambda moves pack and config out of this function, so neither may be used after this call.
  auto plan = ctx.run_blocking([&] {
    return mpu::plan_pack_update({std::move(pack).value(), std::nullopt, mp::BodyFormat::Markdown, std::nullopt, game_dir,
                                  launcher_core::instance::Instance{instance_id, std::move(config)}, state.spawn});
  });
  if (!plan) return err(app_error_from_modpack_error(plan.error(), ModpackAction::Update));
  // A picked file has no download folder, so the entry carries none and discarding or dropping it
  // leaves nothing to delete.
  ORVI_TRY(choice, store_pending_pack_update(state, PendingPackUpdate{std::move(plan).value(), std::nullopt}));
  return std::optional<PackUpdateChoice>(std::move(choice));
}

Result<PackUpdateChoice, AppError> store_pending_pack_update(AppState& state, PendingPackUpdate entry) {
  auto store = pending_updates(state);
  if (!store) return err(app_error_internal(ErrorChain::of("整合包服务还没有准备好")));
  // The preview is copied into the answer before the entry is moved into the store; the other way
  // round it would be read from a moved-from plan.
  PackUpdateChoice choice{{}, entry.plan.preview};
  std::vector<std::filesystem::path> dropped;
  choice.token = store->put(std::move(entry), dropped);
  remove_folders_later(state, std::move(dropped));
  return choice;
}

// An unknown or already used token is ignored, so discarding twice does no harm. Once the job has
// started, the entry is gone from the store and its folder is the job's to remove.
void discard_pack_update(AppState& state, const std::string& token) {
  auto store = pending_updates(state);
  if (!store) return;
  auto entry = store->take(token);
  if (entry && entry->staging_folder) remove_folders_later(state, {*entry->staging_folder});
}

// Checks run from cheap to binding: token, record, idle state, services, path, turn, and only then
// the entry and the job. Each return before the entry is taken leaves the preview in the store,
// and a turn already taken is released by its guard.
Result<std::string, AppError> start_pack_update(AppState& state, const std::string& token,
                                                const mpu::PackUpdateOptions& options) {
  auto store = pending_updates(state);
  const auto expired = [] { return AppError::make("modpack.update_expired", "更新预览已过期，请重新检查整合包更新"); };
  // The entry is taken only once nothing refuses the start, so a refused start can be retried.
  auto instance = store ? store->instance_of(token) : std::nullopt;
  // Covers a missing store as well as an unknown token, so store is not null from here on.
  if (!instance) return err(expired());
  const std::string id = *instance;
  ORVI_TRY(config, load_instance_or_app_error(state, id));
  if (auto idle = ensure_instance_idle(state, id, config.name, jobs::BusyAction::UpdateModpack, "更新整合包"); !idle)
    return err(std::move(idle).error());
  if (!state.jobs || !state.turns) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  const auto game_dir = current_game_dir(state);
  auto dir = launcher_core::instance::instance_game_dir(launcher_core::instance::Instance{id, config}, game_dir);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  // Tries the turn instead of waiting for it, so the command answers at once with "instance.busy"
  // while something else works in that directory.
  auto turn = state.turns->get(dir.value())->try_lock();
  if (!turn) return err(AppError::make("instance.busy", std::string(kTurnHeld)));
  // The token was looked up under an earlier lock. A second start, a discard or a put at the limit
  // may have removed the entry since, so it can still be missing here.
  auto entry = store->take(token);
  if (!entry) return err(expired());
  // A reference into entry: it is valid for building the title, but not after the entry is moved
  // into the work or back into the store.
  const auto& pack = entry->plan.preview;
  const auto title = launcher_core::shown_text("更新整合包 " + pack.pack_name + " → " + pack.target_pack_version,
                                               "jobText.title.updatePack",
                                               {{"name", pack.pack_name}, {"version", pack.target_pack_version}});
  jobs::JobStartOptions start;
  start.source = jobs::JobSource::Game;
  start.instance_id = id;
  // The job rewrites the instance's files and record: no launch, no content change and no other
  // whole-instance operation while it runs.
  start.claim = jobs::JobClaim{.instance_id = id, .game_dir = dir.value(),
                               .blocks = jobs::kWholeInstanceActions | jobs::kGameFilesActions, .activity = "更新整合包"};
  // The key contains the instance id, so a second update of the same instance is refused as
  // already running while other instances can update.
  auto started = state.jobs->start_job("modpack-update:" + id, title, jobs::ProgressUnit::Bytes, std::move(start));
  if (!started) {
    // The entry was taken a moment ago, so without this a refused job would cost the player the
    // preview and leave its download folder without an owner.
    store->give_back(token, std::move(*entry));
    return err(app_error_from_job_error(jobs::JobError::already_running(started.error())));
  }
  // The id is copied out first, because the handle is moved into the shared body on the next line.
  const std::string job_id = started.value().id();
  auto body = std::make_shared<jobs::JobHandle>(std::move(started).value());
  if (auto home = launcher_core::paths::instance_dir(game_dir, id))
    jobs::drop_job_note_at_end(*body, jobs::instance_job_notes(home.value()));
  // Body and work are shared with the task's closure, so they live on after this function returns
  // the job id. The turn moves along with them and stays taken without a gap between the check and
  // the job.
  auto work = std::make_shared<UpdateWork>(UpdateWork{std::move(*entry), options, id, game_dir, std::move(*turn)});
  spawn_task(state, [&state, body, work] {
    auto done = run_update(state, *body, *work);
    // The preview is used up whatever the outcome, so its downloaded pack goes with it.
    if (work->entry.staging_folder) remove_work_folder(*work->entry.staging_folder, quitting(state));
    // Released before the job is finished on any path, so whoever reacts to the job's end finds
    // the directory's turn free.
    work->turn.reset();
    if (!done) {
      // Both tests count. After a cancel, the step that was cut off may report some other error,
      // such as a failed download, and the token still marks it as cancelled; the code covers a
      // cancellation that comes back only as an error.
      if (body->is_cancelled() || done.error().code == "job.cancelled") {
        log_info(kPackUpdateLog, "整合包更新已取消", {{"error", done.error().message}});
        return body->finish_cancelled();
      }
      return body->fail(done.error());
    }
    // The counts are shown as a last step, begun before the job finishes so that they belong to
    // the finished job.
    if (auto summary = outcome_summary(done.value()); !summary.words.empty()) body->begin_step(summary);
    body->set_instance(done.value().instance_id);
    body->finish(jobs::JobState::Succeeded);
  });
  return job_id;
}

// Runs in the caller's thread and not as a job, so the turn is a local guard that is released on
// every return. It is tried and not waited for, as in start_pack_update.
Result<mpu::PackRollbackOutcome, AppError> rollback_pack_update(AppState& state, const std::string& instance_id) {
  ORVI_TRY(config, load_instance_or_app_error(state, instance_id));
  if (auto idle = ensure_instance_idle(state, instance_id, config.name, jobs::BusyAction::RollbackModpack, "回滚整合包"); !idle)
    return err(std::move(idle).error());
  const auto game_dir = current_game_dir(state);
  auto dir = launcher_core::instance::instance_game_dir(launcher_core::instance::Instance{instance_id, config}, game_dir);
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  if (!state.turns) return err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  auto turn = state.turns->get(dir.value())->try_lock();
  if (!turn) return err(AppError::make("instance.busy", std::string(kTurnHeld)));
  // Read again now that the turn is held: the config loaded above served the idle check and the
  // path, and may have changed before the turn was taken.
  auto loaded = launcher_core::instance::load_instance_config(game_dir, instance_id);
  if (!loaded) return err(app_error_from_modpack_error(mp::ModpackError::from_instance(loaded.error()), ModpackAction::Rollback));
  if (!loaded.value()) return err(app_error_from_modpack_error(mp::ModpackError::invalid("找不到这个实例，可能已经被删除"), ModpackAction::Rollback));
  auto done = mpu::rollback_pack_update(game_dir, *loaded.value());
  if (!done) return err(app_error_from_modpack_error(done.error(), ModpackAction::Rollback));
  return std::move(done).value();
}

void PendingPackSettles::add(const std::string& instance_id) {
  std::lock_guard lock(mutex_);
  ids_.insert(instance_id);
}

void PendingPackSettles::settled(const std::string& instance_id) {
  {
    std::lock_guard lock(mutex_);
    ids_.erase(instance_id);
  }
  // All waiters share one condition variable, so each is woken and checks its own id again; waking
  // just one could pick a waiter for another instance.
  changed_.notify_all();
}

bool PendingPackSettles::pending(const std::string& instance_id) {
  std::lock_guard lock(mutex_);
  return ids_.contains(instance_id);
}

bool PendingPackSettles::wait(const std::string& instance_id, const jobs::CancelToken& stop) {
  // The callback takes mutex_ before it notifies. Otherwise a cancel falling between a waiter's
  // check and its sleep would go unheard, and the wait could last until the next settle. It is
  // registered before this function locks mutex_, so a callback that runs right away does not
  // block on it.
  const uint64_t woken = stop.on_cancel([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ids_.contains(instance_id) || stop.is_cancelled(); });
  // Read while the lock is still held, and from the set alone: when the settle and the stop come
  // together, the instance counts as settled.
  const bool settled = !ids_.contains(instance_id);
  // Unlocked before the callback is removed, since a callback running at that moment may be
  // waiting for this mutex.
  lock.unlock();
  stop.remove_callback(woken);
  return settled;
}

namespace {

// The folder's last name serves as the instance id. Marking and settling both go through here, so
// the id erased is the one that was added, and it has to match the id a launch asks about.
std::string instance_id_of(const std::filesystem::path& instance_dir) {
  return launcher_core::text::from_utf8_lossy(instance_dir.filename().string());
}

}  // namespace

std::vector<UnsettledPackUpdate> hold_unsettled_pack_updates(AppState& state, const std::filesystem::path& game_dir) {
  std::vector<UnsettledPackUpdate> out;
  auto pending = state.module_services.get<PendingPackSettles>();
  for (auto& instance_dir : mpu::instances_with_unfinished_pack_update(game_dir)) {
    UnsettledPackUpdate u{std::move(instance_dir), {}};
    // Nothing runs yet: the turn is free.
    if (state.turns) u.turn = state.turns->lock(u.instance_dir);
    // Marked while the turn is already held, so a launch that asks about this instance waits
    // instead of starting on half-updated files.
    if (pending) pending->add(instance_id_of(u.instance_dir));
    out.push_back(std::move(u));
  }
  return out;
}

// Takes the list by value and so owns the turns. After an early break, the turns not reached are
// released when the list is destroyed, while their ids stay pending.
void settle_pack_updates_at_start(AppState& state, const std::filesystem::path& game_dir,
                                  std::vector<UnsettledPackUpdate> unsettled) {
  auto pending = state.module_services.get<PendingPackSettles>();
  hold_start_work_for_test("ORVI_TEST_HOLD_PACK_SETTLE");
  // A quit stops the undo between files (the next start finishes it); what waits for an instance
  // left unsettled hears it from its own stop.
  const Stopping stopping = quitting(state);
  for (auto& u : unsettled) {
    const bool undone = mpu::settle_unfinished_pack_update(game_dir, u.instance_dir, stopping);
    // The turn goes before the instance is reported settled, so a launch woken by that report does
    // not find it still taken.
    u.turn.reset();
    // Only an undo cut off by a quit ends the loop and leaves its instance marked. An undo that
    // returns false without a quit still counts as settled, so launches waiting for it go on.
    if (!undone && stopping()) break;
    if (pending) pending->settled(instance_id_of(u.instance_dir));
  }
}

bool pack_settle_pending(AppState& state, const std::string& instance_id) {
  auto pending = state.module_services.get<PendingPackSettles>();
  return pending && pending->pending(instance_id);
}

bool await_pack_settle(AppState& state, const std::string& instance_id, const jobs::CancelToken& stop) {
  auto pending = state.module_services.get<PendingPackSettles>();
  // Without the service nothing was ever marked, so the answer is yes at once.
  return !pending || pending->wait(instance_id, stop);
}

std::vector<launcher_core::fs::SetAsideTree> set_aside_pack_update_leftovers(const std::filesystem::path& game_dir) {
  namespace lfs = launcher_core::fs;
  static constexpr lfs::RemovalLines kLines{"launcher_core::modpack", "已清理上次留下的临时文件", "清理临时文件失败"};
  const auto tmp = game_dir / ".qorn-tmp";
  if (!lfs::is_real_folder(tmp)) return {};
  // Collects first what an earlier run had set aside but not deleted. The callback gets each
  // folder's old name and picks the log lines: "import-mr-x" gets the import's, "pack-update-x"
  // the ones above.
  auto trees = lfs::set_aside_in(tmp, [](std::string_view old_name) {
    return old_name.starts_with("import-") ? launcher_core::modpack::kPackImportRemoval : kLines;
  });
  // The copies' staging folders and the map and loader work folders are the game directory's
  // sweep's (instance/copy.h, instance/leftovers.h).
  std::erase_if(trees, [](const lfs::SetAsideTree& t) {
    const std::string name = t.folder.filename().string();
    return launcher_core::instance::copy::is_copy_staging_name(name) || launcher_core::instance::is_job_work_name(name);
  });
  // The walk uses error codes and not exceptions. If the folder cannot be opened the loop does not
  // run, and an error midway ends it with what was found so far.
  std::error_code ec;
  std::filesystem::directory_iterator it(tmp, ec);
  std::vector<std::filesystem::path> leftovers{tmp / "packs"};
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The prefix matches both the job's staging folders and the "pack-update-dl-" download
    // folders. Import work folders do not match and stay, since a retry continues in them.
    if (it->path().filename().string().starts_with("pack-update-")) leftovers.push_back(it->path());
  }
  // Done after the walk, so the directory does not change under the iterator. A folder that cannot
  // be set aside is left out of the result.
  for (const auto& p : leftovers)
    if (auto aside = lfs::set_aside(p, kLines)) trees.push_back(std::move(*aside));
  return trees;
}

}  // namespace launcher_app::services
