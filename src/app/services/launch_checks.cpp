// The check phase of a launch: what `launch_start` refuses before it answers, in its order (the
// account, the instance and its folder, the shared game files, quick play, nothing else on the
// folder, the job, the session).
#include "app/events.h"
#include "app/logging.h"
#include "app/services/folder_inspect.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/launch_job.h"
#include "app/services/modpack_update.h"
#include "core/auth/accounts.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"
#include "core/launch/events.h"
#include "core/launch/launch_rules.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace jobs = launcher_core::jobs;
namespace session = launcher_core::launch::session;
using launcher_core::err;
using launcher_core::ok_unit;
using launcher_core::Status;

namespace {

stdfs::path canonical_or_same(const stdfs::path& p) {
  std::error_code ec;
  auto c = stdfs::canonical(p, ec);
  return ec ? p : c;
}

// The end of a failed launch's session (a game that ran published its final state when it ended).
void end_session(LaunchRun& r, const AppError* failure) {
  AppState& state = r.state;
  if (failure) {
    if (state.events && launcher_core::launch::blocks_on_sign_in(failure->code)) {
      state.events->emit(launcher_core::launch::LaunchAuthBlocked{r.request.instance_id, r.request.world,
                                                                  r.request.server, r.request.memory_mb,
                                                                  failure->code, failure->message});
    }
    // A refusal before the session was begun leaves the instance's last session as it was.
    auto snap = r.session_open ? state.sessions->table.end_failed(r.request.instance_id, *failure) : std::nullopt;
    if (snap) push_session(state, *snap);
  }
  keep_running_dirs(state);
}

LaunchStep check(std::string name, std::function<Status<AppError>(LaunchRun&)> run,
                 std::function<void(LaunchRun&, const AppError*)> finish = {}) {
  LaunchStep s;
  s.name = std::move(name);
  s.phase = LaunchPhase::Check;
  s.run = std::move(run);
  s.finish = std::move(finish);
  return s;
}

// 1-4: the account, sign-in available, the generation, a cached session or a stored token.
Status<AppError> account(LaunchRun& r) {
  AppState& state = r.state;
  if (!state.accounts) return err(AppError::make("auth.no_account", "请先使用 Microsoft 账号登录"));
  auto active = state.accounts->active_account();
  if (!active) return err(AppError::make("auth.no_account", "请先使用 Microsoft 账号登录"));
  if (state.accounts->client_id().empty()) {
    return err(AppError::make("auth.app_unavailable", "Orvi 的 Minecraft 登录服务暂未开放"));
  }
  const uint64_t generation = state.accounts->generation();
  if (!state.accounts->cached_session(active->id, generation)) {
    auto stored = state.accounts->vault().read(active->id);
    if (!stored) {
      log_warn("launcher_app_lib::accounts", "Microsoft 登录凭据读写失败", {{"error", stored.error().text}});
      return err(AppError::make("auth.vault", "无法保存或读取登录信息，请重启启动器后重试"));
    }
    if (!stored.value()) return err(AppError::make("auth.relogin", "登录信息已失效，请重新登录 Microsoft 账号"));
  }
  r.account_id = active->id;
  r.account_name = active->name;
  r.generation = generation;
  return ok_unit();
}

// 5-8: the instance and its game directory.
Status<AppError> instance_check(LaunchRun& r) {
  auto config = load_instance_or_app_error(r.state, r.request.instance_id);
  if (!config) return err(std::move(config).error());
  r.instance = std::move(config).value();
  // A linked instance launches only into a folder its export could read.
  if (r.instance.link)
    if (auto usable = linked_use_notice(r.state, *r.instance.link); !usable) return usable;
  r.game_root = current_game_dir(r.state);
  auto dir = launcher_core::instance::instance_game_dir(launcher_core::instance::Instance{r.request.instance_id, r.instance},
                                                        r.game_root);
  if (!dir) return err(AppError::from_error("path.unsafe", ErrorChain::of(dir.error().to_string())));
  r.instance_dir = *dir;
  r.canonical_dir = canonical_or_same(*dir);
  return ok_unit();
}

// 9: no launch while the shared game files are repaired (the turn is held until the command answers).
Status<AppError> game_files(LaunchRun& r) {
  if (r.instance.link || !r.state.turns) return ok_unit();
  r.files_turn = r.state.turns->get(game_files_marker_path(r.game_root))->try_lock();
  if (!r.files_turn) return err(AppError::make("install.repair_busy", "正在修复游戏文件。请等任务完成后再启动游戏"));
  return ok_unit();
}

// 11: quick play into a world only where the version has it.
Status<AppError> quick_play(LaunchRun& r) {
  if (r.request.world) {
    r.request.server.reset();
    if (!launcher_core::launch::supports_quick_play(r.instance.game_version)) r.request.world.reset();
  }
  return ok_unit();
}

// 12: no live session on this folder.
Status<AppError> session_free(LaunchRun& r) {
  if (r.state.sessions->table.has_live_session_in(r.canonical_dir)) {
    return err(AppError::make("launch.already_running", "同一个游戏目录已有实例在运行"));
  }
  return ok_unit();
}

// 13-14: no job on this folder; the folder's turn until the launch ends.
Status<AppError> turn(LaunchRun& r) {
  AppState& state = r.state;
  if (!state.turns) return ok_unit();
  auto lock = state.turns->get(r.instance_dir);
  // A running job on this instance, or in its game directory shared with another one.
  const bool job_on_files = state.jobs && state.jobs->busy_for({.instance_id = r.request.instance_id,
                                                                .game_dir = r.instance_dir,
                                                                .action = jobs::BusyAction::Launch});
  // The undo of a cut-off pack update holds the turn until it is done; the job takes it then.
  if (r.after_settle && !job_on_files) return ok_unit();
  bool free = lock->try_lock().has_value();
  if (!free && game_settling_in_dir(state, r.instance_dir)) return err(game_settling_error(r.instance.name));
  if (!free || job_on_files) {
    return err(AppError::make("launch.instance_busy", "「" + r.instance.name +
                                                          "」所在的游戏目录有任务进行中，等做完再启动（任务中心里能看到进度）"));
  }
  r.turn = lock->try_lock();
  if (!r.turn) return err(AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）"));
  return ok_unit();
}

// 15: the job.
Status<AppError> job(LaunchRun& r) {
  AppState& state = r.state;
  if (!state.jobs) return err(AppError::make("launch.failed", "任务中心还没有准备好"));
  jobs::JobStartOptions options;
  options.instance_id = r.request.instance_id;
  options.source = jobs::JobSource::Game;
  // A launch is not a download: it never enters the history, where it would push out real entries.
  options.ephemeral = true;
  options.claim = jobs::JobClaim{.instance_id = r.request.instance_id,
                                 .game_dir = std::nullopt,
                                 .blocks = jobs::kWholeInstanceActions,
                                 .activity = "准备启动"};
  const std::string key = "launch:" + r.request.instance_id;
  auto started = state.jobs->start_job(
      key, launcher_core::shown_text("准备启动 " + r.instance.name, "jobText.title.launch", {{"name", r.instance.name}}),
      jobs::ProgressUnit::Items, std::move(options));
  if (!started) {
    return err(AppError::make("job.already_running", "这件事已经在进行中了，可以在任务中心查看进度")
                   .with_detail("同一个任务正在进行中（" + key + "）"));
  }
  r.job = std::make_shared<jobs::JobHandle>(std::move(started).value());
  return ok_unit();
}

// 16-17: the session, pushed before the reply.
Status<AppError> open_session(LaunchRun& r) {
  AppState& state = r.state;
  const auto& clock = launch_clock(state);
  auto stop = state.sessions->table.begin(r.request.instance_id, r.canonical_dir,
                                          session::now_millis_f64(clock.now_unix_ms()));
  if (!stop) {
    r.job.reset();  // ends the job as failed
    return err(AppError::make("launch.already_running", "同一个游戏目录已有实例在运行"));
  }
  r.stop = *stop;
  r.session_open = true;
  // Until the job ends with the preparation, a stop cancels it too: the account check, the
  // downloads and the preparation end at their next look at the job's token.
  if (state.jobs && r.job) {
    r.stop_to_job = r.stop.on_cancel([jobs = state.jobs, id = r.job->id()] { jobs->cancel(id); });
  }
  keep_running_dirs(state);
  if (auto snap = state.sessions->table.snapshot(r.request.instance_id)) push_session(state, *snap);
  return ok_unit();
}

// The job's first step: the undo of the instance's cut-off pack update, then the turn the checks
// left to it. A stop or a quit ends the wait.
Status<AppError> settle(LaunchRun& r) {
  if (!r.after_settle || !r.job) return ok_unit();
  if (!await_pack_settle(r.state, r.request.instance_id, r.job->cancel_token())) return err(cancelled_error());
  if (!r.state.turns) return ok_unit();
  r.turn = r.state.turns->take(r.instance_dir, *r.job);
  if (!r.turn) return err(cancelled_error());
  return ok_unit();
}

}  // namespace

Status<std::string> add_check_steps(AppState& state) {
  LaunchStep steps[] = {
      check("account", &account),
      check("instance", &instance_check),
      check("game files", &game_files),
      check("quick play", &quick_play),
      check("session", &session_free),
      // Finished last: the game directory's turn goes back once everything else has finished.
      check("turn", &turn,
            [](LaunchRun& r, const AppError*) {
              r.turn.reset();
              set_game_settling(r.state, r.instance_dir, false);
            }),
      // Finished just before the turn goes back: a failed launch's session ends with its error
      // while the folder is still the launch's.
      check("session end", {}, &end_session),
      check("job", &job,
            [](LaunchRun& r, const AppError* failure) {
              unlink_stop_from_job(r);
              if (failure && r.job && !r.job_done) r.job->fail(*failure);
            }),
      check("open session", &open_session),
  };
  LaunchStep settled = check("settle", &settle);
  settled.phase = LaunchPhase::Prepare;  // the first of its phase: nothing else is in it yet
  // Shown only while a cut-off pack update of the instance is still being undone.
  settled.applies = [](const LaunchRun& r) { return r.after_settle && r.job; };
  settled.wording = launcher_core::shown_text("等上次没做完的整合包更新撤销完", "jobText.step.packSettle");
  for (auto& s : steps) {
    auto added = add_launch_step(state, std::move(s));
    if (!added) return added;
  }
  return add_launch_step(state, std::move(settled));
}

}  // namespace launcher_app::services
