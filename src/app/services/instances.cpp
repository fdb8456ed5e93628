/*
 * Answers what the other services ask before they touch an instance: which folder it lives in,
 * what its record says, and whether something is using it now. Lookups go from the current game
 * directory to the instance's record and from there to its own game directory, and core errors
 * become command errors on the way. Whether an instance is busy is read from three places in the
 * shared state: the running game directories, the job center's claims, and the turn of the
 * instance's directory. A list of directories whose game has just ended lets a check wait out that
 * short work instead of refusing.
 */
#include "app/services/instances.h"

#include "app/logging.h"
#include "core/fs/json_read.h"
#include "core/fs/stage.h"
#include "core/instance/migrate.h"
#include "core/jobs/job_center.h"
#include "core/jobs/turns.h"
#include "core/paths.h"

namespace launcher_app::services {

namespace inst_core = launcher_core::instance;
namespace copy = launcher_core::instance::copy;
namespace stdfs = std::filesystem;
using launcher_core::err;

namespace {
constexpr std::string_view kTarget = "launcher_app_lib::instances";
}

// Reads the shared value afresh on each call. A create or repair job keeps one result for its
// whole run, so a change of the setting midway does not spread its files over two folders.
stdfs::path current_game_dir(const AppState& state) { return state.game_dir.get(); }

// An empty result means success and leaves the hold in `held`; a value is the refusal, so callers
// write `if (auto refused = ...)`. The folder stays held only as long as the caller keeps `held`,
// which therefore has to outlive the work done inside it.
std::optional<AppError> hold_game_stage(const stdfs::path& game_dir, launcher_core::fs::HeldStage& held) {
  // What is kept there stays there (nothing is renamed out of it onto another mount): the folder
  // itself is the stage.
  const stdfs::path stage = game_dir / std::string(launcher_core::fs::kStageFolderName);
  const std::error_code refused = launcher_core::fs::hold_stage_folder(stage, stage, held);
  if (!refused) return std::nullopt;
  const std::string named = launcher_core::fs::display_path(stage);
  if (launcher_core::fs::stage_taken(refused))
    return folder_stage_taken().with_detail(named);
  // It could not be made or opened (a full disk, no permission, a read-only disk, a quota): the
  // folder and the system's own error, nothing about links.
  log_warn(kTarget, "暂存文件夹建不了", {LogField{"dir", named}, LogField{"error", refused.message()}});
  AppError e = AppError::make("folder.stage_failed", "文件操作失败：" + named).with_detail(named + ": " + refused.message());
  e.text_args["path"] = named;
  return e;
}

ErrorChain instance_error_chain(const inst_core::InstanceError& e) { return ErrorChain::of(e.to_string(), e.causes()); }
ErrorChain copy_error_chain(const copy::CopyError& e) { return ErrorChain::of(e.to_string(), e.causes()); }

AppError instance_failed(const inst_core::InstanceError& e) {
  return AppError::from_error("instance.failed", instance_error_chain(e));
}

// Two failures are kept apart: a record that could not be loaded gives "instance.failed" with its
// causes, while a load that worked but found nothing gives "instance.not_found".
launcher_core::Result<inst_core::InstanceConfig, AppError> load_instance_or_app_error(const AppState& state,
                                                                                     std::string_view id) {
  auto loaded = inst_core::load_instance_config(current_game_dir(state), id);
  if (!loaded) return err(instance_failed(loaded.error()));
  if (!loaded.value()) return err(AppError::make("instance.not_found", "找不到这个实例，可能已经被删除"));
  return std::move(loaded.value()->config);
}

// Only the directory is returned. The record is moved into a temporary Instance to work it out,
// and a directory the core refuses to form becomes "path.unsafe".
launcher_core::Result<stdfs::path, AppError> load_instance_and_dir_or_app_error(const AppState& state,
                                                                                std::string_view id) {
  ORVI_TRY(config, load_instance_or_app_error(state, id));
  auto dir = inst_core::instance_game_dir(inst_core::Instance{std::string(id), std::move(config)}, current_game_dir(state));
  if (!dir) return err(AppError::from_error("path.unsafe", dir.error()));
  return std::move(dir).value();
}

// The bar moves by bytes while the text counts files: with 3 of 10 files done it reads "复制文件
// 3/10", wherever the bytes stand. The sink holds `job` by reference, so the handle must outlive
// the copy.
copy::ProgressSink copy_progress_of(launcher_core::jobs::JobHandle& job) {
  return [&job](const copy::CopyProgress& p) {
    const std::string done = std::to_string(p.files_done), total = std::to_string(p.files_total);
    job.set_progress(static_cast<double>(p.bytes_done), static_cast<double>(p.bytes_total),
                     launcher_core::shown_text("复制文件 " + done + "/" + total, "jobText.message.copyFiles",
                                               {{"done", done}, {"total", total}}));
  };
}

// The Io kind is split by the system's error, and the order matters: a move across mounts and a
// refused call are tested first, because the last wording blames a full disk or a file in use.
// Kinds that break out of the switch share the general "instance.failed" at the end.
AppError app_error_from_copy_error(const copy::CopyError& e) {
  using Kind = copy::CopyError::Kind;
  switch (e.kind) {
    case Kind::NotFound: return AppError::make("instance.not_found", "找不到这个实例，可能已经被删除");
    case Kind::Taken: return AppError::from_error("instance.name_taken", copy_error_chain(e));
    case Kind::Cancelled: return cancelled_error();
    case Kind::Io: {
      const std::string chain = error_chain_text(copy_error_chain(e));
      log_error("launcher_app_lib::instances", "复制实例失败", {debug_field("error", chain)});
      if (launcher_core::fs::is_cross_device(e.source))  // no full disk: a rename that would cross a mount
        return AppError::make("instance.copy_cross_device", "复制失败：新实例要放进的文件夹在另一个磁盘或挂载点上，没法移过去")
            .with_detail(chain);
      // A call the system refused (no permission, a sandbox's filter) is no full disk.
      if (e.source == std::errc::operation_not_permitted || e.source == std::errc::permission_denied)
        return AppError::make("instance.copy_refused", "复制失败：系统不允许这次文件操作（没有权限），没有复制").with_detail(chain);
      return AppError::make("instance.copy_failed", "复制失败：可能是磁盘满了，或者有文件正被别的程序用着").with_detail(chain);
    }
    case Kind::Trash: {
      const std::string chain = error_chain_text(copy_error_chain(e));
      log_error("launcher_app_lib::instances", "移到回收站失败", {debug_field("error", chain)});
      return AppError::make("instance.trash_failed", "没能移到回收站：可能有文件正被别的程序用着，关掉它再试")
          .with_detail(chain);
    }
    case Kind::Link: return AppError::make("instance.copy_link", e.to_string()).with_detail(e.to_string());
    case Kind::Stage:
      return AppError::make("instance.copy_stage_taken",
                            "复制失败：启动器的暂存文件夹被换成了链接或挂载点，没有在里面复制。把它删掉再试")
          .with_detail(e.to_string());
    case Kind::Instance:
    case Kind::UnsafePath: break;
  }
  return AppError::from_error("instance.failed", copy_error_chain(e));
}

bool game_running_in_dir(const AppState& state, const stdfs::path& dir) {
  const auto running = state.running_game_dirs.get();
  return launcher_core::jobs::dir_has_running_game(running, dir);
}

bool any_game_running(const AppState& state) { return !state.running_game_dirs.get().empty(); }

// Callers put "正在" in front of the result themselves, so an activity "正在备份" comes back as "备份",
// and "装东西" comes back unchanged. The cut is the byte length of the prefix literal, which keeps
// the multi-byte characters after it whole.
std::string claim_activity(const launcher_core::jobs::BusyHolder& holder) {
  // Some claims word their activity with its own "正在": said once.
  std::string_view activity = holder.activity;
  if (activity.starts_with("正在")) activity.remove_prefix(std::string_view("正在").size());
  return std::string(activity);
}

// A title without a key leaves the plain message with no arguments. Otherwise the title's
// arguments replace the whole map, so "jobKey" and "context" have to be set after that assignment
// or they would be lost.
AppError claim_refusal_error(const launcher_core::jobs::BusyHolder& holder, std::string message) {
  AppError e = AppError::make("instance.busy", std::move(message));
  if (holder.title.key.empty()) return e;
  // Worded as "instance.busy" in its "job" form: the title's own values, and its key, worded first
  // and put in as "job".
  e.text_args = holder.title.args;
  e.text_args["jobKey"] = holder.title.key;
  e.text_args["context"] = "job";
  return e;
}

// For a caller that has already failed to take the turn, so it returns an error in every case. The
// job center is asked only to name the holder; if no job answers, the general "正在装东西" wording is
// used.
AppError turn_held_error(const AppState& state, const stdfs::path& dir, std::string_view name, std::string_view verb) {
  const std::string n(name), a(verb);
  if (state.jobs) {
    // Asked by directory and not by instance id, since the turn itself belongs to the directory.
    const launcher_core::jobs::BusyQuery query{.instance_id = std::nullopt, .game_dir = dir,
                                               .action = launcher_core::jobs::BusyAction::WaitForTurn};
    if (auto holder = state.jobs->busy_for(query))
      return claim_refusal_error(*holder, "「" + n + "」正在" + claim_activity(*holder) + "，等它做完再" + a);
  }
  // Held by no job (a repair of its files, a content change): the turn alone says it is at work.
  AppError e = AppError::make("instance.busy", "「" + n + "」正在装东西，等它做完再" + a);
  e.text_args = {{"name", n}, {"context", "files"}};
  return e;
}

AppError game_settling_error(std::string_view instance_name) {
  AppError e = AppError::make("launch.instance_busy",
                              "「" + std::string(instance_name) +
                                  "」的游戏刚结束，启动器还在收尾（记录、能玩的状态、备份检查），稍等一下再启动");
  e.text_args = {{"name", std::string(instance_name)}, {"context", "settling"}};
  return e;
}

bool game_settling_in_dir(const AppState& state, const stdfs::path& dir) {
  const auto settling = state.settling_game_dirs.get();
  return launcher_core::jobs::dir_has_running_game(settling, dir);
}

// The old entry is removed before a new one is added, so setting a directory twice leaves one
// entry and a single clear removes it. Entries are compared by `game_dir_key` and not by the path
// as spelt.
void set_game_settling(AppState& state, const stdfs::path& dir, bool settling) {
  const auto key = launcher_core::jobs::game_dir_key(dir);
  state.settling_game_dirs.update([&](std::vector<stdfs::path>& dirs) {
    std::erase_if(dirs, [&](const stdfs::path& d) { return launcher_core::jobs::game_dir_key(d) == key; });
    if (settling) dirs.push_back(dir);
  });
}

// Success describes the moment of the check only: the turn taken below is a local guard, given
// back on return. A caller that must keep others out for longer takes the turn itself, as
// `start_repair_job` does.
launcher_core::Status<AppError> ensure_instance_idle(const AppState& state, std::string_view id,
                                                     std::string_view name, launcher_core::jobs::BusyAction action,
                                                     std::string_view verb) {
  const std::string n(name), a(verb), instance_id(id);
  // The game: an error resolving the instance counts as nothing running.
  auto loaded = inst_core::load_instance_config(current_game_dir(state), id);
  std::optional<stdfs::path> dir;
  if (loaded && loaded.value()) {
    if (auto d = inst_core::instance_game_dir(*loaded.value(), current_game_dir(state))) dir = d.value();
  }
  // A lambda because the same questions may be put twice, the second time after a wait. The
  // running game comes first, so its advice to quit the game wins over a job's claim.
  const auto ask = [&]() -> launcher_core::Status<AppError> {
    if (dir && game_running_in_dir(state, *dir)) {
      return err(AppError::make("instance.busy", "「" + n + "」正在运行，先退出游戏再" + a));
    }
    if (state.jobs) {
      if (auto holder = state.jobs->busy_for({.instance_id = instance_id, .game_dir = std::nullopt, .action = action})) {
        log_info(kTarget, "实例正忙，先不动", {{"instance", instance_id}, {"job", holder->key}, {"action", a}});
        return err(claim_refusal_error(*holder, "「" + n + "」正在" + claim_activity(*holder) + "，等它做完再" + a));
      }
    }
    return launcher_core::ok_unit();
  };
  ORVI_TRY(idle, ask());
  (void)idle;
  // Without a resolved directory there is no turn to try, and the job claims found by instance id
  // decide alone.
  if (dir && state.turns) {
    auto turn = state.turns->get(*dir);
    auto taken = turn->try_lock();
    if (!taken && game_settling_in_dir(state, *dir)) {
      // The game has just ended and its launch finishes its short work after play: waited for,
      // then asked again, since that work starts jobs of its own (the backups after play).
      log_info(kTarget, "游戏刚结束，等它收尾", {{"instance", instance_id}, {"action", a}});
      // Blocks until the holder is done, then gives the turn straight back: only the wait is
      // wanted, not the turn.
      turn->lock().reset();
      return ask();
    }
    if (!taken) return err(turn_held_error(state, *dir, n, a));
  }
  return launcher_core::ok_unit();
}

// The path serves as the key of the game files turn in `start_repair_job`. Resolving it first
// makes a symlink and its target share one turn: if /a/mc links to /data/mc, both give
// /data/mc/.orvi-game-files. A folder that cannot be resolved, such as one that does not exist
// yet, keeps its given spelling.
stdfs::path game_files_marker_path(const stdfs::path& game_dir) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(game_dir, ec);
  return (ec ? game_dir : canonical) / ".orvi-game-files";
}

void migrate_instances_at_startup(const stdfs::path& game_dir, launcher_core::fs::OwnWork* own,
                                  const std::function<bool()>& stopping) {
  const auto report = inst_core::migrate_instance_layout(game_dir, own, stopping);
  // Silent when there was nothing to do; a run with failures alone, say 0 moved and 1 failed, is
  // still logged.
  if (report.moved == 0 && report.renamed == 0 && report.failed == 0) return;
  log_info(kTarget, "实例搬家（老实例搬到 instances/，定名前的设置文件夹改名）",
           {{"moved", std::to_string(report.moved)},
            {"renamed", std::to_string(report.renamed)},
            {"failed", std::to_string(report.failed)},
            debug_field("dir", game_dir.string())});
}

// Without a task pool the work runs on the calling thread and has ended before this returns.
// Either way the job handle is gone from the caller's hands, so the job starters copy the job's id
// before they call this.
void spawn_task(const AppState& state, std::function<void()> work) {
  if (state.spawn) state.spawn(std::move(work));
  else work();
}

}  // namespace launcher_app::services
