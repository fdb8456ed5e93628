#include "app/services/worlds.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/events.h"
#include "app/logging.h"
#include "app/services/content.h"
#include "app/services/content_recovery.h"
#include "app/services/instances.h"
#include "app/services/jobs.h"
#include "app/services/sessions.h"
#include "app/services/start_tasks.h"
#include "core/barrier.h"
#include "core/config/settings_store.h"
#include "core/content/archives/copy.h"
#include "core/content/archives/world.h"
#include "core/instance/config.h"
#include "core/fs/json_read.h"
#include "core/jobs/job_center.h"
#include "core/jobs/job_notes.h"
#include "core/kill_point.h"
#include "core/local_text.h"
#include "core/paths.h"
#include "core/saves/backup_create.h"
#include "core/saves/backup_dir.h"
#include "core/saves/backup_owed.h"
#include "core/saves/level.h"
#include "core/saves/restore.h"

namespace launcher_app::services {

namespace wjobs = launcher_core::jobs;
namespace wsaves = launcher_core::saves;
namespace wfs = launcher_core::fs;

namespace {

constexpr std::string_view kWorldsLog = "launcher_app_lib::backups";
constexpr std::string_view kBackupKeyPrefix = "backup:";

std::optional<std::filesystem::path> custom_backup_dir(const AppState& state) {
  if (!state.settings) return std::nullopt;
  if (auto dir = state.settings->snapshot().worlds.backup_dir) return std::filesystem::path(*dir);
  return std::nullopt;
}

AppError worlds_dir_busy_error() {
  return AppError::make("backup.busy", "这个游戏目录正在使用，等游戏退出或相关任务做完再改备份");
}

struct BackupJobPlan {
  std::string instance_id;
  std::string folder;
  std::filesystem::path game_dir;
  std::filesystem::path root;
  uint32_t keep = 3;
  bool restore = false;
  wsaves::BackupReason reason = wsaves::BackupReason::Manual;
  std::string backup_id;
};

// The launcher's own folders set aside (a world a restore replaced, what a restore's settling
// renamed aside) are removed on the blocking pool, holding nothing of any instance; a quit stops
// the removal and the next start's sweep takes the rest.
void remove_in_background(AppState& state, std::vector<wfs::SetAsideTree> trees) {
  if (trees.empty()) return;
  run_blocking_after_start(state, [trees = std::move(trees)](const Stopping& stopping) {
    wfs::remove_set_aside(trees, stopping);
  });
}

// `restored`: a restore's world has taken its place; `set_aside`: a work folder renamed aside.
wsaves::BackupStatus run_backup_body(const BackupJobPlan& plan, wjobs::JobHandle& job, const Stopping& stopping,
                                     std::function<void()> restored, std::function<void(wfs::SetAsideTree)> set_aside) {
  wsaves::BackupHooks hooks;
  hooks.cancelled = [&job] { return !job.pause_checkpoint(); };
  hooks.progress = [&job](double done, double total) { job.update_progress(done, total); };
  hooks.quitting = stopping;
  hooks.restored = std::move(restored);
  hooks.set_aside = std::move(set_aside);
  if (plan.restore) {
    job.begin_step(launcher_core::shown_text("恢复世界", "jobText.step.restoreWorld"));
    return wsaves::restore_world({plan.game_dir, plan.root, plan.folder, plan.backup_id, plan.keep}, hooks);
  }
  job.begin_step(launcher_core::shown_text("打包世界", "jobText.step.zipWorld"));
  auto made = wsaves::create_backup({plan.game_dir, plan.root, plan.folder, plan.reason, plan.keep}, hooks);
  if (!made) return launcher_core::err(made.error());
  return launcher_core::ok_unit();
}

launcher_core::Result<std::string, AppError> start_world_job(AppState& state, BackupJobPlan plan) {
  ORVI_TRY(game_dir, load_instance_and_dir_or_app_error(state, plan.instance_id));
  if (!state.jobs) return launcher_core::err(app_error_internal(ErrorChain::of("任务中心还没有准备好")));
  // A restore replaces a world's files: not while another job reads or rewrites them for its whole
  // run (an export). The world jobs themselves wait for the directory's turn.
  if (plan.restore) {
    if (auto holder = content_claim_holder(state, plan.instance_id, game_dir))
      return launcher_core::err(content_claim_refusal(*holder, "恢复世界"));
  }
  plan.game_dir = game_dir;
  const auto settings = state.settings ? state.settings->snapshot().worlds : launcher_core::config::WorldSettings{};
  plan.keep = settings.keep_backups;
  plan.root = backup_root_for(state, game_dir);
  const std::string name = wsaves::read_level_name(game_dir, plan.folder);
  const std::string key = std::string(kBackupKeyPrefix) + plan.instance_id + ":" + plan.folder;
  wjobs::JobStartOptions options;
  options.source = wjobs::JobSource::Local;
  options.instance_id = plan.instance_id;
  // The world's files must stay as they are while it is copied or replaced.
  options.claim = wjobs::JobClaim{plan.instance_id, game_dir, wjobs::kWorldJobBlocks, plan.restore ? "恢复世界" : "备份世界"};
  const auto title = launcher_core::shown_text((plan.restore ? "恢复世界「" : "备份世界「") + name + "」",
                                               std::string(plan.restore ? wjobs::kRestoreWorldTitleKey : std::string_view("jobText.title.backupWorld")),
                                               {{"name", name}});
  auto started = state.jobs->start_job(key, title, wjobs::ProgressUnit::Bytes, std::move(options));
  if (!started) return launcher_core::err(app_error_from_job_error(wjobs::JobError::already_running(started.error())));
  std::string id = started->id();
  auto handle = std::make_shared<wjobs::JobHandle>(std::move(started).value());
  auto body = [&state, handle, plan = std::move(plan)] {
    // An after-play backup made, failed for good (shown as failed) or cancelled by the player is
    // owed no more; one the launcher's quit stopped stays owed for the next start.
    const auto owed_no_more = [&state, &plan] {
      const bool quitting = state.sessions && state.sessions->leaving.is_cancelled();
      if (plan.restore || plan.reason != wsaves::BackupReason::AfterPlay || quitting) return;
      wsaves::drop_owed_backup(plan.game_dir, plan.folder);
    };
    std::optional<wjobs::TurnGuard> turn;
    if (state.turns) {
      turn = state.turns->take(plan.game_dir, *handle);
      if (!turn) {
        owed_no_more();
        return handle->finish_cancelled();
      }
    }
    // A restore cut off last time is settled first (the start settles it in the background, which
    // may not have reached this directory yet), and backups kept under the folder's old key join
    // the others before the index is read.
    const Stopping stopping = quitting(state);
    if (auto settled = recover_interrupted_restore(state, plan.game_dir, nullptr, stopping); !settled)
      return handle->fail(settled.error());
    if (auto custom = custom_backup_dir(state)) adopt_link_named_backups_logged(*custom, plan.game_dir);
    hold_start_work_for_test("ORVI_TEST_HOLD_BACKUP");
    // Once the restored world is in place the job is noted in its instance, so a kill from then on
    // leaves the next start the note or the saved end: the restore reads done either way. The
    // note goes once the end is saved.
    const auto note_restored = [&state, &plan, &handle] {
      const auto home = launcher_core::paths::instance_dir(current_game_dir(state), plan.instance_id);
      if (!home) return;
      const auto notes = wjobs::instance_job_notes(home.value());
      if (wjobs::note_job(notes, handle->id())) wjobs::drop_job_note_at_end(*handle, notes);
    };
    std::vector<wfs::SetAsideTree> aside;
    auto ran = launcher_core::barrier::step("world-backup-job", launcher_core::log::Level::Error, kWorldsLog,
                                            "备份的后台线程出错", [&] {
                                              return run_backup_body(plan, *handle, stopping, note_restored,
                                                                     [&aside](wfs::SetAsideTree tree) { aside.push_back(std::move(tree)); });
                                            });
    // The job ends by its handle's rule for unfinished work when the task lets it go; what was
    // set aside waits for the next start's sweep.
    if (!ran) return;
    auto& done = *ran;
    owed_no_more();
    // A job that reads ended holds nothing: the turn goes first, and the world a restore replaced
    // is removed after the end, in the background.
    turn.reset();
    if (done) {
      log_info(kWorldsLog, plan.restore ? "世界恢复好了" : "世界备份好了", {{"folder", plan.folder}});
      handle->finish(wjobs::JobState::Succeeded);
      if (plan.restore) launcher_core::kill_point("restore-ended");
    } else if (handle->is_cancelled() || done.error().kind == wsaves::BackupError::Kind::Cancelled) {
      handle->finish_cancelled();
    } else {
      handle->fail(app_error_from_backup_error(done.error(), plan.restore ? BackupWork::Other : BackupWork::Make));
    }
    remove_in_background(state, std::move(aside));
  };
  spawn_task(state, std::move(body));
  return id;
}

}  // namespace

std::shared_ptr<std::mutex> WorldsService::files_lock(const std::filesystem::path& game_dir) {
  std::lock_guard lock(mutex_);
  auto& slot = locks_[game_dir.lexically_normal()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

std::shared_ptr<WorldsService> worlds(AppState& state) {
  static std::mutex made_mutex;  // guards: the first put of the service
  std::lock_guard lock(made_mutex);
  auto service = state.module_services.get<WorldsService>();
  if (!service) {
    service = std::make_shared<WorldsService>();
    state.module_services.put(service);
  }
  return service;
}

namespace {

bool worlds_interface_listens(const AppState& state) {
  if (!state.pending_play) return false;
  std::lock_guard lock(state.pending_play->mutex);
  return state.pending_play->listening;
}

}  // namespace

void BackupPrompts::send_waiting_locked(const AppState& state) {
  auto waiting = std::exchange(queue_, {});
  if (!state.events) return;
  for (auto& ask : waiting) state.events->emit(std::move(ask));
}

void BackupPrompts::offer(const AppState& state, wsaves::BackupAsk ask) {
  std::lock_guard lock(mutex_);
  if (!worlds_interface_listens(state)) {
    queue_.push_back(std::move(ask));
    return;
  }
  send_waiting_locked(state);
  if (state.events) state.events->emit(std::move(ask));
}

void BackupPrompts::replay(const AppState& state) {
  std::lock_guard lock(mutex_);
  send_waiting_locked(state);
}

size_t BackupPrompts::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::shared_ptr<BackupPrompts> backup_prompts(AppState& state) {
  static std::mutex made_mutex;  // guards: the first put of the prompts
  std::lock_guard lock(made_mutex);
  auto prompts = state.module_services.get<BackupPrompts>();
  if (!prompts) {
    prompts = std::make_shared<BackupPrompts>();
    state.module_services.put(prompts);
  }
  return prompts;
}

void offer_backup_ask(AppState& state, wsaves::BackupAsk ask) { backup_prompts(state)->offer(state, std::move(ask)); }

void replay_backup_prompts(AppState& state) { backup_prompts(state)->replay(state); }

AppError app_error_from_backup_error(const wsaves::BackupError& e, BackupWork work) {
  using Kind = wsaves::BackupError::Kind;
  std::vector<std::string> causes;
  if (auto cause = e.cause_text(); !cause.empty()) causes.push_back(std::move(cause));
  const auto chain = ErrorChain::of(e.to_string(), std::move(causes));
  switch (e.kind) {
    case Kind::WorldNotFound: return AppError::from_error("world.not_found", chain);
    case Kind::BackupNotFound: return AppError::from_error("backup.not_found", chain);
    case Kind::Cancelled: return AppError::make("job.cancelled", "已取消");
    case Kind::Unstorable: return AppError::from_error("backup.unstorable", chain).with_detail(launcher_core::fs::display_path(e.path));
    case Kind::Incomplete: return AppError::from_error("backup.incomplete", chain).with_detail(e.text);
    case Kind::NoSpace: return AppError::from_error("backup.no_space", chain);
    case Kind::HoldsMount: {
      AppError out = AppError::from_error("backup.holds_mount", chain);
      out.text_args = {{"path", launcher_core::fs::display_path(e.path)}};
      return out;
    }
    // A backup the restore refuses says so in every language, and a failed file is named.
    case Kind::Corrupt: {
      AppError out = AppError::from_error("backup.damaged", chain);
      if (work == BackupWork::Make) out.text_args = {{"context", "made"}};
      return out;
    }
    case Kind::Io: {
      AppError out = AppError::from_error("backup.file_failed", chain);
      out.text_args = {{"path", launcher_core::fs::display_path(e.path)}};
      return out;
    }
    default: return AppError::from_error("backup.failed", chain);
  }
}

launcher_core::Status<AppError> check_game_not_running(const AppState& state, std::string_view instance_id) {
  if (instance_game_running(state, instance_id)) {
    return launcher_core::err(
        AppError::make("backup.game_running", "游戏正在运行，先退出游戏再备份或恢复（游戏开着时存档还在变）"));
  }
  return launcher_core::ok_unit();
}

launcher_core::Status<AppError> check_no_backup_job(const AppState& state) {
  if (state.jobs && state.jobs->busy_for({.instance_id = std::nullopt, .game_dir = std::nullopt,
                                           .action = wjobs::BusyAction::MoveBackups}))
    return launcher_core::err(AppError::make("backup.busy", "正在备份或恢复世界，请等任务完成后再操作"));
  return launcher_core::ok_unit();
}

launcher_core::Result<std::vector<wjobs::TurnGuard>, AppError> try_take_game_dir_turns(
    const AppState& state, const std::vector<std::filesystem::path>& dirs) {
  std::vector<wjobs::TurnGuard> held;
  if (!state.turns) return held;
  for (const auto& dir : dirs) {
    auto turn = state.turns->get(dir)->try_lock();
    if (!turn) return launcher_core::err(worlds_dir_busy_error());  // `held` gives its turns back
    held.push_back(std::move(*turn));
  }
  return held;
}

std::filesystem::path backup_root_for(const AppState& state, const std::filesystem::path& game_dir) {
  return wsaves::backup_base_path(game_dir, custom_backup_dir(state));
}

namespace {

std::filesystem::path backup_dir_resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : resolved;
}

// `inner` is `outer` or lies below it (both resolved).
bool backup_dir_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing separator of a folder path
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool same_backup_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
  return backup_dir_resolved(a) == backup_dir_resolved(b);
}

launcher_core::Status<AppError> check_backup_dir_allowed(const AppState& state, const std::filesystem::path& folder) {
  const auto target = backup_dir_resolved(folder);
  std::optional<std::string> current;
  if (state.settings) current = state.settings->snapshot().worlds.backup_dir;
  bool inside = current && backup_dir_within(target, backup_dir_resolved(*current));
  for (const auto& dir : instance_game_dirs(current_game_dir(state))) inside = inside || backup_dir_within(target, dir);
  if (inside) {
    return launcher_core::err(
        AppError::make("backup.dir_inside", "不能选实例文件夹或现在的备份文件夹里面的文件夹，请换一个地方"));
  }
  return launcher_core::ok_unit();
}

launcher_core::Result<BackupLocation, AppError> backup_location(const AppState& state, std::string_view instance_id) {
  ORVI_TRY(game_dir, load_instance_and_dir_or_app_error(state, instance_id));
  return BackupLocation{game_dir, backup_root_for(state, game_dir)};
}

std::vector<std::filesystem::path> instance_game_dirs(const std::filesystem::path& game_root) {
  std::set<std::filesystem::path> dirs;
  for (const auto& instance : launcher_core::instance::list_instances(game_root)) {
    auto dir = launcher_core::instance::instance_game_dir(instance, game_root);
    if (!dir) continue;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(dir.value(), ec);
    if (!ec) dirs.insert(std::move(canonical));
  }
  return {dirs.begin(), dirs.end()};
}

launcher_core::Result<std::string, AppError> start_backup_job(AppState& state, const std::string& instance_id,
                                                             const std::string& folder, wsaves::BackupReason reason) {
  BackupJobPlan plan;
  plan.instance_id = instance_id;
  plan.folder = folder;
  plan.reason = reason;
  return start_world_job(state, std::move(plan));
}

launcher_core::Result<std::string, AppError> start_restore_job(AppState& state, const std::string& instance_id,
                                                              const std::string& folder, const std::string& backup_id) {
  BackupJobPlan plan;
  plan.instance_id = instance_id;
  plan.folder = folder;
  plan.restore = true;
  plan.backup_id = backup_id;
  return start_world_job(state, std::move(plan));
}

void report_automatic_backup_failure(AppState& state, const std::string& instance_id,
                                     const std::filesystem::path& game_dir, const std::string& folder,
                                     const wsaves::BackupError& error) {
  if (!state.jobs || error.kind == wsaves::BackupError::Kind::Cancelled) return;
  const std::string name = wsaves::read_level_name(game_dir, folder);
  wjobs::JobStartOptions options;
  options.source = wjobs::JobSource::Local;
  options.instance_id = instance_id;
  const auto title = launcher_core::shown_text("自动备份世界「" + name + "」", "jobText.title.autoBackupWorld", {{"name", name}});
  auto started = state.jobs->start_job(std::string(kBackupKeyPrefix) + instance_id + ":" + folder, title,
                                       wjobs::ProgressUnit::Bytes, std::move(options));
  // A job of this world is under way: it meets the same cause and says so itself.
  if (!started) return;
  started->fail(app_error_from_backup_error(error, BackupWork::Make));
}

launcher_core::Status<AppError> recover_interrupted_restore(AppState& state, const std::filesystem::path& game_dir,
                                                            std::string* finished_folder, const Stopping& stopping) {
  if (!wsaves::restore_marker_exists(game_dir)) return launcher_core::ok_unit();
  std::vector<wfs::SetAsideTree> aside;
  launcher_core::Status<AppError> out = launcher_core::ok_unit();
  // The settling may fail itself (it threw): its callers report that as they report its errors.
  auto ran = launcher_core::barrier::step("world-restore-recovery", launcher_core::log::Level::Debug, kWorldsLog, {}, [&] {
    return wsaves::recover_from_restore_marker(game_dir, backup_root_for(state, game_dir), finished_folder, stopping,
                                               [&aside](wfs::SetAsideTree tree) { aside.push_back(std::move(tree)); });
  });
  if (!ran) {
    AppError failed = AppError::make("backup.failed", "处理上次中断的世界恢复失败");
    failed.text_args["context"] = "recover_restore";
    out = launcher_core::err(std::move(failed).with_detail(ran.error().what));
  } else if (!*ran) {
    out = launcher_core::err(app_error_from_backup_error(ran->error()));
  }
  // What the settling renamed aside goes in the background, whatever came of the rest.
  remove_in_background(state, std::move(aside));
  return out;
}

std::map<std::filesystem::path, std::set<std::filesystem::path>> game_dirs_with_spellings(
    const std::filesystem::path& game_root) {
  std::map<std::filesystem::path, std::set<std::filesystem::path>> out;
  for (const auto& instance : launcher_core::instance::list_instances(game_root)) {
    auto dir = launcher_core::instance::instance_game_dir(instance, game_root);
    if (!dir) continue;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(dir.value(), ec);
    if (!ec) out[std::move(canonical)].insert(dir.value());
  }
  return out;
}

namespace {

// A backup or restore job that the last run stopped in the middle of, with where it worked.
struct CutWorldJob {
  std::string id;
  std::filesystem::path game_dir;  // canonical
  std::string folder;
  bool restore = false;
  double started_at = 0;
};

std::vector<CutWorldJob> cut_world_jobs(const AppState& state) {
  std::vector<CutWorldJob> out;
  if (!state.jobs) return out;
  for (const auto& job : state.jobs->cut_short_jobs()) {
    if (!job.instance_id || !job.title_text) continue;
    const std::string prefix = std::string(kBackupKeyPrefix) + *job.instance_id + ":";
    if (!job.key.starts_with(prefix)) continue;
    auto dir = load_instance_and_dir_or_app_error(state, *job.instance_id);
    if (!dir) continue;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(dir.value(), ec);
    if (ec) continue;
    out.push_back({job.id, std::move(canonical), job.key.substr(prefix.size()),
                   job.title_text->key == wjobs::kRestoreWorldTitleKey, job.started_at});
  }
  return out;
}

// A world drop or a map install that the last run stopped in the middle of, with its instance and
// where that instance plays (canonical).
struct CutPlacement {
  std::string id;
  std::string instance_id;
  std::filesystem::path game_dir;
};

std::vector<CutPlacement> cut_placements(const AppState& state) {
  std::vector<CutPlacement> out;
  if (!state.jobs) return out;
  for (const auto& job : state.jobs->cut_short_jobs()) {
    if (!job.instance_id) continue;
    const std::string own_key_drop = "drop:" + *job.instance_id + ":";
    const std::string own_key_map = "map-install:" + *job.instance_id + ":";
    if (!job.key.starts_with(own_key_drop) && !job.key.starts_with(own_key_map)) continue;
    auto dir = load_instance_and_dir_or_app_error(state, *job.instance_id);
    if (!dir) continue;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(dir.value(), ec);
    if (!ec) out.push_back({job.id, *job.instance_id, std::move(canonical)});
  }
  return out;
}

// A placement noted in its instance was noted once its last world was whole, right before the
// rename that names it: unless an incoming world is still in saves, that rename was made and the
// job's work is in place, so it reads done. The note goes either way. Called before the start
// sets aside the incoming folders, under the directory's turn.
void settle_placement(AppState& state, const CutPlacement& job) {
  const auto home = launcher_core::paths::instance_dir(current_game_dir(state), job.instance_id);
  if (!home) return;
  wjobs::OpenedJobNotes notes(wjobs::instance_job_notes(home.value()));
  const auto ids = notes.ids();
  if (!std::ranges::binary_search(ids, job.id)) {
    // Cut before its note was in: the folder made for it may stand empty.
    notes.drop_folder_if_empty();
    return;
  }
  if (launcher_core::content::archives::holds_incoming_world(wsaves::saves_path(job.game_dir)))
    log_info(kWorldsLog, "上次放世界的任务没放完，留作中断", {{"job", job.id}});
  else if (state.jobs->settle_cut_short(job.id))
    log_info(kWorldsLog, "上次放世界的任务其实放好了，任务记为完成", {{"job", job.id}});
  notes.drop(job.id);
  notes.drop_folder_if_empty();
}

// What a stopped backup left, and backups kept under a key the folder no longer has; the caller
// holds the directory's turn.
void tidy_backups(const AppState& state, const std::filesystem::path& dir, const std::set<std::filesystem::path>& spellings) {
  if (auto custom = custom_backup_dir(state)) {
    for (const auto& spelling : spellings) adopt_link_named_backups_logged(*custom, spelling);
  }
  wsaves::sweep_backup_leftovers(backup_root_for(state, dir));
}

// Whether the work of a cut job is on disk now: a restore whose worlds were swapped (the settle
// only cleaned up after it), or a backup the index lists (listing is the step that makes a backup;
// the sweep puts a listed archive in place).
bool cut_job_done(const CutWorldJob& job, const std::set<std::string>& restored_folders,
                  const std::filesystem::path& base) {
  if (job.restore) return restored_folders.contains(job.folder);
  const auto index = wsaves::load_world_index(base);
  const auto world = index.find(job.folder);
  if (world == index.end()) return false;
  return std::ranges::any_of(world->second.entries, [&](const wsaves::BackupEntry& e) { return e.at >= job.started_at; });
}

}  // namespace

void adopt_link_named_backups_logged(const std::filesystem::path& custom_dir, const std::filesystem::path& game_dir) {
  auto moved = wsaves::adopt_link_named_backups(custom_dir, game_dir);
  if (!moved) {
    log_warn(kWorldsLog, "搬回旧名字下的备份失败", {{"error", moved.error().to_string()}});
  } else if (moved->moved_files > 0) {
    log_info(kWorldsLog, "把旧名字下的备份搬到了实例现在的备份文件夹",
             {{"dir", launcher_core::fs::display_path(game_dir)}, {"files", std::to_string(moved->moved_files)}});
  }
}

void adopt_link_named_backups_of(const AppState& state, const std::filesystem::path& game_root) {
  const auto custom = custom_backup_dir(state);
  if (!custom) return;
  for (const auto& [dir, spellings] : game_dirs_with_spellings(game_root)) {
    for (const auto& spelling : spellings) adopt_link_named_backups_logged(*custom, spelling);
  }
}

launcher_core::fs::OwnKind own_incoming_world_kind(AppState& state) {
  return launcher_core::content::archives::incoming_world_kind([&state] {
    std::vector<std::filesystem::path> saves;
    for (const auto& [dir, spellings] : game_dirs_with_spellings(current_game_dir(state))) {
      saves.push_back(wsaves::saves_path(dir));
      for (const auto& spelling : spellings) saves.push_back(wsaves::saves_path(spelling));
    }
    return saves;
  });
}

launcher_core::fs::OwnKind own_dropped_file_kind(AppState& state) {
  return launcher_core::content::archives::dropped_file_kind([&state] {
    std::vector<std::filesystem::path> dirs;
    for (const auto& [dir, spellings] : game_dirs_with_spellings(current_game_dir(state))) {
      dirs.push_back(dir);
      for (const auto& spelling : spellings) dirs.push_back(spelling);
    }
    return dirs;
  });
}

void recover_interrupted_restores(AppState& state) {
  // The start's scan for unfinished work may fail itself (it threw): nothing is settled at this start.
  const auto scanned = unfinished_work(state);
  if (!scanned) return;
  const std::map<std::filesystem::path, std::set<std::filesystem::path>>& found = scanned->game_dirs;
  const auto cut = cut_world_jobs(state);
  const auto placements = cut_placements(state);
  const Stopping stopping = quitting(state);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::vector<wfs::SetAsideTree> leftovers;
  for (const auto& [dir, spellings] : found) {
    if (stopping()) break;
    // The folders of worlds whose copy or unpacking a kill or a quit cut off that no record tells
    // as this launcher's, once they are older than any placement under way can be (a second
    // launcher may be placing one into the same saves): no turn guards them.
    for (auto& tree : launcher_core::content::archives::incoming_world_leftovers(wsaves::saves_path(dir), now))
      leftovers.push_back(std::move(tree));
    const auto here = [&dir](const CutWorldJob& job) { return job.game_dir == dir; };
    // Only a directory with a marker, or with a backup or restore the last run cut off, is waited
    // for; the others are tidied when free now (a backup or launch holding one tidies it itself:
    // every backup sweeps first).
    const bool marked = wsaves::restore_marker_exists(dir);
    const auto placed_here = [&dir](const CutPlacement& job) { return job.game_dir == dir; };
    const bool wait = marked || std::ranges::any_of(cut, here) || std::ranges::any_of(placements, placed_here);
    std::optional<wjobs::TurnGuard> turn;
    if (state.turns) {
      if (wait) turn = state.turns->lock(dir);
      else turn = state.turns->get(dir)->try_lock();
      if (!turn) continue;
    }
    // What restores' clean-ups set aside, listed only under the folder's turn: a restore of this
    // run that holds it may be filling an entry of that name (its copy of the world set aside),
    // and one listed under the turn is no work of this run's. A folder busy now keeps them for
    // the next start.
    for (auto& tree : wsaves::restore_leftovers(dir)) leftovers.push_back(std::move(tree));
    for (const auto& job : placements)
      if (placed_here(job)) settle_placement(state, job);
    std::set<std::string> restored_folders;
    const auto base = backup_root_for(state, dir);
    if (marked) {
      // A restore whose renames stood reads done before its clean-up takes what tells so: a cut in
      // that clean-up leaves nothing the next start could tell it by.
      if (const auto swapped = wsaves::swapped_restore(dir)) {
        const std::set<std::string> done{*swapped};
        for (const auto& job : cut)
          if (here(job) && job.restore && cut_job_done(job, done, base)) state.jobs->settle_cut_short(job.id);
      }
      std::string finished;
      if (auto settled = recover_interrupted_restore(state, dir, &finished, stopping); !settled && !stopping())
        log_warn(kWorldsLog, "启动时收尾上次世界恢复失败", {{"error", settled.error().message}});
      if (!finished.empty()) restored_folders.insert(std::move(finished));
    }
    tidy_backups(state, dir, spellings);
    // What the start-up finished shows as finished: a retry would back up or restore again.
    for (const auto& job : cut)
      if (here(job) && cut_job_done(job, restored_folders, base)) state.jobs->settle_cut_short(job.id);
  }
  // The worlds this launcher's last run was placing when it was cut off go at once, wherever their
  // saves folder is (set aside after the listings above, which would find them again).
  if (state.own_work)
    for (auto& tree : launcher_core::content::archives::own_incoming_world_leftovers(*state.own_work,
                                                                                   own_incoming_world_kind(state)))
      leftovers.push_back(std::move(tree));
  // So do the dropped files whose copy in it cut off.
  if (state.own_work)
    launcher_core::content::archives::take_own_dropped_files(*state.own_work, own_dropped_file_kind(state));
  remove_in_background(state, std::move(leftovers));
}

}  // namespace launcher_app::services
