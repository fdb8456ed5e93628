#include "app/services/sessions.h"

#include "app/events.h"
#include "core/launch/events.h"
#include "app/logging.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/launch_job.h"
#include "app/services/main_window.h"
#include "core/auth/accounts.h"
#include "core/instance/config.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace jobs = launcher_core::jobs;
namespace session = launcher_core::launch::session;
using launcher_core::err;
using launcher_core::launch::AuthorizationFailure;
using launcher_core::launch::LaunchError;

namespace {

// Release 1.N with N of 20 or more, a first number other than 0 and 1, or a weekly snapshot from 23w14a on.
bool supports_quick_play(std::string_view v) {
  auto number = [](std::string_view s, size_t& i) -> std::optional<int> {
    size_t start = i;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) n = n * 10 + (s[i++] - '0');
    if (i == start) return std::nullopt;
    return n;
  };
  if (v.size() == 6 && v[2] == 'w' && v[5] >= 'a' && v[5] <= 'z') {
    size_t i = 0;
    auto year = number(v.substr(0, 2), i);
    i = 0;
    auto week = number(v.substr(3, 2), i);
    if (!year || !week) return false;
    return *year > 23 || (*year == 23 && *week >= 14);
  }
  size_t i = 0;
  auto major = number(v, i);
  if (!major) return false;
  if (*major != 1 && *major != 0) return true;
  if (*major == 0 || i >= v.size() || v[i] != '.') return false;
  ++i;
  auto minor = number(v, i);
  return minor && *minor >= 20;
}

stdfs::path canonical_or_same(const stdfs::path& p) {
  std::error_code ec;
  auto c = stdfs::canonical(p, ec);
  return ec ? p : c;
}

// A running job that works on this instance's files.
bool blocking_job_for_instance(const AppState& state, const std::string& id) {
  if (!state.jobs) return false;
  for (const auto& job : state.jobs->active_job_snapshots()) {
    if (job.state != jobs::JobState::Running) continue;
    for (const char* prefix : {"content:", "drop:", "map-install:", "backup:"}) {
      if (job.key.starts_with(std::string(prefix) + id + ":")) return true;
    }
  }
  return false;
}

ErrorChain chain_of(const LaunchError& e) { return ErrorChain::of(e.to_string(), e.causes()); }

void keep_running_dirs(AppState& state) {
  if (state.sessions) state.running_game_dirs.set(state.sessions->table.live_dirs());
}

}  // namespace

void push_session(const AppState& state, const session::SessionSnapshot& snapshot) {
  if (state.events) state.events->emit(launcher_core::launch::SessionUpdated{snapshot});
}

void open_game_sessions(AppState& state) {
  if (!state.sessions) state.sessions = std::make_shared<GameSessions>();
  auto* sessions = state.sessions.get();
  AppState* app = &state;
  sessions->seams.restore_window = [app] {
    if (app->window) show_main_window(*app);
  };
  sessions->seams.minimize_window = [app] {
    if (app->window) minimize_main_window(*app);
  };
  state.game_running = [sessions] { return !sessions->table.live_dirs().empty(); };
}

AppError app_error_from_launch_error(const LaunchError& e) {
  if (const auto* f = e.get<AuthorizationFailure>()) {
    switch (*f) {
      case AuthorizationFailure::Expired: return AppError::make("auth.expired", e.to_string());
      case AuthorizationFailure::Revoked: return AppError::make("auth.account_changed", e.to_string());
      case AuthorizationFailure::Cancelled: return AppError::make("auth.cancelled", e.to_string());
    }
  }
  if (e.get<launcher_core::launch::ParameterViolation>()) return AppError::make("launch.auth_parameters", e.to_string());
  if (e.get<launcher_core::instance::InstanceError>()) return AppError::from_error("instance.failed", chain_of(e));
  // Game files and Java keep the codes of their own modules ("install.files_invalid", "java.missing", ...).
  if (const auto* install = e.get<launcher_core::install::InstallError>()) return app_error_from_install_error(*install);
  if (const auto* java = e.get<launcher_core::java::runtime::JavaRuntimeError>()) return app_error_from_java_error(*java);
  return AppError::from_error("launch.failed", chain_of(e));
}

launcher_core::Status<AppError> start_launch(AppState& state, const LaunchRequest& request) {
  if (!state.sessions) open_game_sessions(state);
  // 1-4: the account, sign-in available, the generation, a cached session or a stored token.
  if (!state.accounts) return err(AppError::make("auth.no_account", "请先使用 Microsoft 账号登录"));
  auto account = state.accounts->active_account();
  if (!account) return err(AppError::make("auth.no_account", "请先使用 Microsoft 账号登录"));
  if (state.accounts->options().client_id.empty()) {
    return err(AppError::make("auth.app_unavailable", "Orvi 的 Minecraft 登录服务暂未开放"));
  }
  const uint64_t generation = state.accounts->generation();
  if (!state.accounts->cached_session(account->id, generation)) {
    auto stored = state.accounts->vault().read(account->id);
    if (!stored) {
      log_warn("launcher_app_lib::accounts", "Microsoft 登录凭据读写失败", {{"error", stored.error().text}});
      return err(AppError::make("auth.vault", "无法保存或读取登录信息，请重启启动器后重试"));
    }
    if (!stored.value()) return err(AppError::make("auth.relogin", "登录信息已失效，请重新登录 Microsoft 账号"));
  }
  // 5-8: the instance and its game directory.
  auto instance = load_instance_or_app_error(state, request.instance_id);
  if (!instance) return err(std::move(instance).error());
  const stdfs::path root = current_game_dir(state);
  auto dir = launcher_core::instance::instance_game_dir(
      launcher_core::instance::Instance{request.instance_id, *instance}, root);
  if (!dir) return err(AppError::from_error("path.unsafe", ErrorChain::of(dir.error().to_string())));
  const stdfs::path canonical = canonical_or_same(*dir);
  // 9: no launch while the shared game files are repaired.
  std::optional<jobs::TurnGuard> files_turn;
  if (!instance->link && state.turns) {
    files_turn = state.turns->get(game_files_marker_path(root))->try_lock();
    if (!files_turn) return err(AppError::make("install.repair_busy", "正在修复游戏文件。请等任务完成后再启动游戏"));
  }
  // 11: quick play.
  std::optional<std::string> world, server;
  if (request.world) {
    if (supports_quick_play(instance->game_version)) world = request.world;
  } else {
    server = request.server;
  }
  // 12-14: nothing else on this folder.
  if (state.sessions->table.has_live_session_in(canonical)) {
    return err(AppError::make("launch.already_running", "同一个游戏目录已有实例在运行"));
  }
  std::optional<jobs::TurnGuard> turn;
  if (state.turns) {
    auto lock = state.turns->get(*dir);
    bool free = lock->try_lock().has_value();
    if (!free || blocking_job_for_instance(state, request.instance_id)) {
      return err(AppError::make("launch.instance_busy", "「" + instance->name +
                                                            "」所在的游戏目录有任务进行中，等做完再启动（任务中心里能看到进度）"));
    }
    turn = lock->try_lock();
    if (!turn) return err(AppError::make("instance.busy", "这个实例正在装东西，等装完再改（任务中心里能看到进度）"));
  }
  // 15: the job.
  if (!state.jobs) return err(AppError::make("launch.failed", "任务中心还没有准备好"));
  jobs::JobStartOptions options;
  options.instance_id = request.instance_id;
  options.source = jobs::JobSource::Game;
  const std::string key = "launch:" + request.instance_id;
  auto started = state.jobs->start_job(key, "准备启动 " + instance->name, jobs::ProgressUnit::Items, std::move(options));
  if (!started) {
    return err(AppError::make("job.already_running", "这件事已经在进行中了，可以在任务中心查看进度")
                   .with_detail("同一个任务正在进行中（" + key + "）"));
  }
  auto job = std::make_shared<jobs::JobHandle>(std::move(started).value());
  // 16-17: the session, pushed before the reply.
  const auto* clock = state.sessions->clock ? state.sessions->clock : &launcher_core::system_clock();
  auto stop = state.sessions->table.begin(request.instance_id, canonical,
                                          session::now_millis_f64(clock->now_unix_ms()));
  if (!stop) {
    job.reset();  // ends the job as failed
    return err(AppError::make("launch.already_running", "同一个游戏目录已有实例在运行"));
  }
  keep_running_dirs(state);
  if (auto snap = state.sessions->table.snapshot(request.instance_id)) push_session(state, *snap);
  // 18: the job body.
  auto input = std::make_shared<LaunchJobInput>();
  input->request = request;
  input->request.world = world;
  input->request.server = server;
  input->instance = std::move(*instance);
  input->account_id = account->id;
  input->account_name = account->name;
  input->generation = generation;
  input->job = job;
  input->stop = *stop;
  input->game_root = root;
  input->instance_dir = *dir;
  input->turn = turn ? std::make_shared<jobs::TurnGuard>(std::move(*turn)) : nullptr;
  AppState* app = &state;
  spawn_task(state, [app, input] {
    run_launch_job(*app, *input);
    keep_running_dirs(*app);
  });
  return launcher_core::ok_unit();
}

}  // namespace launcher_app::services
