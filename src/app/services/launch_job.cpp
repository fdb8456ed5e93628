#include "app/services/launch_job.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/events.h"
#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/network.h"
#include "core/auth/errors.h"
#include "core/auth/session.h"
#include "core/config/launch_text.h"
#include "core/config/settings_store.h"
#include "core/fs/atomic.h"
#include "core/instance/overrides.h"
#include "core/jobs/job_center.h"
#include "core/launch/discord.h"
#include "core/launch/events.h"
#include "core/launch/log/events.h"
#include "core/launch/running.h"
#include "platform/process.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace launch = launcher_core::launch;
namespace session = launcher_core::launch::session;
namespace auth = launcher_core::auth;
using launch::log::LogLine;
using launcher_core::err;

namespace {

constexpr std::string_view kGame = "launcher_app_lib::game";

const launcher_core::Clock& clock_of(const AppState& state) {
  return state.sessions && state.sessions->clock ? *state.sessions->clock : launcher_core::system_clock();
}

AppError auth_error(const auth::AuthError& e) {
  using V = auth::AuthError::Variant;
  switch (e.variant) {
    case V::NoAccount: return AppError::make("auth.no_account", "请先使用 Microsoft 账号登录");
    case V::Relogin: return AppError::make("auth.relogin", std::string(auth::kReloginText));
    case V::AccountChanged: return AppError::make("auth.account_changed", "启动账户已更改，请重新启动");
    case V::Failure: return AppError::make(std::string(auth::kind_code(e.kind)), std::string(auth::kind_message(e.kind)));
    case V::Vault: return AppError::make("auth.vault", "无法保存或读取登录信息，请重启启动器后重试");
    case V::Store: break;
  }
  return AppError::make(std::string(auth::kind_code(auth::AuthErrorKind::VerifyFailed)),
                        std::string(auth::kind_message(auth::AuthErrorKind::VerifyFailed)));
}

// The account check before launch: a fresh online verification (or one made moments before) of
// the account `launch_start` chose, still the selected one under the same generation.
launcher_core::Result<launch::LaunchAuthorization, AppError> check_account(AppState& state, const LaunchJobInput& in) {
  const auto& clock = clock_of(state);
  const auto verification_start = clock.now_steady();
  if (in.job->is_cancelled()) return err(app_error_from_launch_error(launch::auth_error(launch::AuthorizationFailure::Cancelled)));
  auto session = auth::ensure_minecraft_session(
      *state.accounts, in.account_id,
      state.sessions->seams.sign_in_client ? state.sessions->seams.sign_in_client() : shared_client(state),
      in.job->cancel_token());
  if (!session) {
    if (in.job->is_cancelled()) return err(app_error_from_launch_error(launch::auth_error(launch::AuthorizationFailure::Cancelled)));
    return err(auth_error(session.error()));
  }
  auto active = state.accounts->active_account();
  if (!active || active->id != in.account_id || state.accounts->generation() != in.generation) {
    return err(app_error_from_launch_error(launch::auth_error(launch::AuthorizationFailure::Revoked)));
  }
  launch::LaunchAuthorization a;
  // Who plays is who was just verified: the game gets this profile's name and id with the token.
  a.player_name = session->name;
  a.uuid = session->uuid;
  a.access_token = session->access_token;
  a.valid_until = std::min(verification_start + std::chrono::seconds(120), session->expires_at);
  a.generation = in.generation;
  a.account_generation = state.accounts->shared_generation();
  return a;
}

struct Stage {
  AppState& state;
  LaunchJobInput& in;
  launcher_core::config::Settings settings;
  launcher_core::instance::EffectiveGameSettings game;
  HookEnv hook_env;
  std::optional<std::string> language;
  std::optional<std::string> title;
  std::optional<std::string> record_id;
};

launcher_core::Result<launch::PreparedLaunch, AppError> pre_launch_stage(Stage& s) {
  auto& seams = s.state.sessions->seams;
  auto authorization = check_account(s.state, s.in);
  if (!authorization) return err(std::move(authorization).error());
  if (!s.game.hooks.pre_launch.empty()) {
    s.in.job->set_step("执行启动前钩子");
    if (seams.run_hook) {
      if (auto failed = seams.run_hook(s.game.hooks.pre_launch, s.hook_env)) {
        return err(AppError::make("launch.hook_failed", "启动前钩子失败：" + *failed).with_detail(*failed));
      }
    }
  }
  if (seams.recover_before_launch) {
    if (auto failed = seams.recover_before_launch(s.in.request.instance_id, s.in.instance_dir)) return err(std::move(*failed));
  }
  if (s.in.request.world && s.settings.worlds.auto_backup && seams.backup_before_play) {
    seams.backup_before_play(s.in.request.instance_id, *s.in.request.world, *s.in.job);
  }
  if (s.settings.sync.enabled && seams.sync_pull) {
    if (auto failed = seams.sync_pull(s.in.instance, s.in.request.instance_id, s.in.game_root)) {
      log_warn("launcher_app_lib::sync", "启动前自动跨实例同步失败，照常启动", {{"error", *failed}});
    }
  }
  if (!seams.prepare) return err(AppError::make("launch.failed", "启动准备还不可用"));
  PrepareRequest request;
  request.state = &s.state;
  request.instance_id = s.in.request.instance_id;
  request.instance = s.in.instance;
  request.game_root = s.in.game_root;
  request.instance_dir = s.in.instance_dir;
  request.world = s.in.request.world;
  request.server = s.in.request.server;
  if (s.in.request.memory_mb) request.memory_mb = std::clamp<uint32_t>(*s.in.request.memory_mb, 512, 65536);
  else if (!s.game.memory_auto) request.memory_mb = s.game.max_memory_mb;
  request.default_language = s.language;
  request.window_title = s.title;
  request.player_name = s.in.account_name;
  request.game = s.game;
  request.authorization = std::move(*authorization);
  request.job = s.in.job.get();
  auto prepared = seams.prepare(request);
  if (!prepared && prepared.error().get<launch::AuthorizationFailure>() &&
      *prepared.error().get<launch::AuthorizationFailure>() == launch::AuthorizationFailure::Expired) {
    // One more verification after an expired one.
    auto again = check_account(s.state, s.in);
    if (!again) return err(std::move(again).error());
    request.authorization = std::move(*again);
    prepared = seams.prepare(request);
  }
  if (!prepared) return err(app_error_from_launch_error(prepared.error()));
  return std::move(prepared).value();
}

// The lines waiting for the next flush, and the flush itself.
struct LogBatcher {
  LogBatcher(AppState& st, std::string id, std::optional<std::string> record)
      : state(st), instance_id(std::move(id)), record_id(std::move(record)) {}
  AppState& state;
  std::string instance_id;
  std::optional<std::string> record_id;
  std::mutex mutex;  // guards: pending, done
  std::condition_variable wake;
  std::vector<LogLine> pending;
  bool done = false;

  void add(LogLine line) {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(line));
  }
  void flush() {
    std::vector<LogLine> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(pending);
    }
    if (batch.empty()) return;
    auto& seams = state.sessions->seams;
    if (record_id && seams.record_lines) seams.record_lines(*record_id, batch);
    state.sessions->table.append_log(instance_id, batch);
    if (state.events) {
      state.events->emit(launch::log::GameLogBatch{instance_id, batch});
    }
  }
  // Flushes every period until stopped, then once more.
  void run(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex);
    while (!done) {
      wake.wait_for(lock, period, [&] { return done; });
      lock.unlock();
      flush();
      lock.lock();
    }
  }
  void stop() {
    std::lock_guard lock(mutex);
    done = true;
    wake.notify_all();
  }
};

void update_session(AppState& state, const std::string& id, const session::GameState& st) {
  if (auto snap = state.sessions->table.set_state(id, st)) push_session(state, *snap);
  if (state.sessions) state.running_game_dirs.set(state.sessions->table.live_dirs());
}

void end_failed(AppState& state, const LaunchJobInput& in, const AppError& e) {
  if (state.events && launch::blocks_on_sign_in(e.code)) {
    state.events->emit(launch::LaunchAuthBlocked{in.request.instance_id, in.request.world, in.request.server,
                                                 in.request.memory_mb, e.code, e.message});
  }
  if (auto snap = state.sessions->table.end_failed(in.request.instance_id, e.message)) push_session(state, *snap);
  state.running_game_dirs.set(state.sessions->table.live_dirs());
}

std::string loader_text(const launcher_core::instance::InstanceConfig& c) {
  if (!c.loader) return {};
  using K = launcher_core::instance::LoaderKind;
  std::string name;
  switch (c.loader->kind) {
    case K::NeoForge: name = "NeoForge"; break;
    case K::Fabric: name = "Fabric"; break;
    case K::Forge: name = "Forge"; break;
    case K::Quilt: name = "Quilt"; break;
    case K::LegacyFabric: name = "Legacy Fabric"; break;
    case K::Babric: name = "Babric"; break;
  }
  return name + " " + c.loader->version;
}

}  // namespace

std::optional<std::string> default_game_language(launcher_core::config::GameLanguage setting, std::string_view ui) {
  using L = launcher_core::config::GameLanguage;
  switch (setting) {
    case L::FollowLauncher:
      return (ui.size() >= 2 && (ui[0] == 'z' || ui[0] == 'Z') && (ui[1] == 'h' || ui[1] == 'H')) ? "zh_cn" : "en_us";
    case L::GameDefault: return std::nullopt;
    case L::ZhCn: return "zh_cn";
    case L::ZhTw: return "zh_tw";
    case L::EnUs: return "en_us";
    case L::JaJp: return "ja_jp";
  }
  return std::nullopt;
}

void write_default_language(const stdfs::path& game_dir, const std::string& code) {
  for (char c : code) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return;
  }
  const stdfs::path path = game_dir / "options.txt";
  std::string text;
  std::error_code ec;
  if (stdfs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    if (!in.good() && !in.eof()) {
      log_warn(kGame, "写入默认游戏语言失败，继续启动", {{"error", "read"}, debug_field("path", path.string())});
      return;
    }
    text = buf.str();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::string_view v = line;
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
      if (!v.starts_with("lang:")) continue;
      v.remove_prefix(5);
      for (char c : v) {
        if (!std::isspace(static_cast<unsigned char>(c))) return;
      }
    }
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "lang:" + code + "\n";
  auto written = launcher_core::fs::atomic::atomic_write(path, text);
  if (!written) log_warn(kGame, "写入默认游戏语言失败，继续启动", {{"error", written.error().to_string()}, debug_field("path", path.string())});
}

std::optional<std::string> window_title(std::string_view templ, std::string_view instance, std::string_view version,
                                        std::string_view loader, std::string_view player) {
  if (templ.empty()) return std::nullopt;
  std::string t(templ);
  auto replace_all = [&](std::string_view key, std::string_view value) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = t.find(key, at)) != std::string::npos; at = hit + key.size()) {
      out.append(t, at, hit - at);
      out += value;
    }
    out.append(t, at);
    t = std::move(out);
  };
  replace_all("{instance}", instance);
  replace_all("{version}", version);
  replace_all("{loader}", loader.empty() ? "Vanilla" : loader);
  replace_all("{player}", player);
  std::string clean = launcher_core::config::sanitize_window_title(t);
  if (clean.empty()) return std::nullopt;
  return clean;
}

void run_launch_job(AppState& state, LaunchJobInput& in) {
  auto& seams = state.sessions->seams;
  const std::string& id = in.request.instance_id;
  Stage s{state, in, state.settings ? state.settings->snapshot() : launcher_core::config::Settings{}, {}, {}, {}, {}, {}};
  s.game = launcher_core::instance::effective_game_settings(s.settings.game, in.instance.overrides);
  // 1-2: the launch record.
  if (seams.record_open) s.record_id = seams.record_open(id, in.instance, in.instance_dir);
  if (s.record_id) {
    if (auto snap = state.sessions->table.set_record_id(id, *s.record_id)) push_session(state, *snap);
  }
  // 4-6: title, language, hook environment.
  const std::string loader = loader_text(in.instance);
  s.title = window_title(s.game.custom_window_title, in.instance.name, in.instance.game_version, loader, in.account_name);
  s.language = default_game_language(s.settings.game.default_language, state.ui_language.get());
  s.hook_env = HookEnv{id, in.instance.name, in.instance.game_version, in.instance_dir, loader};

  // 7-9: the pre-launch stage; the task-center job ends with it.
  auto prepared = pre_launch_stage(s);
  if (!prepared) {
    const AppError e = std::move(prepared).error();
    if (s.record_id && seams.record_finish) {
      seams.record_finish(*s.record_id, nullptr,
                          RecordFinish{RecordFinish::Outcome::Failed, std::nullopt, std::nullopt, e.message, e.code, false});
    }
    end_failed(state, in, e);
    in.job->fail(e.message);
    in.turn.reset();
    return;
  }
  in.job->finish(launcher_core::jobs::JobState::Succeeded);
  log_info(kGame, "开始启动游戏", {{"instance", id}, {"java", prepared->java_version},
                                   {"memory", std::to_string(prepared->memory_mb)}});

  // 11: the log batches.
  auto batcher = std::make_shared<LogBatcher>(state, id, s.record_id);
  std::thread flusher([batcher, period = state.sessions->flush_period] { batcher->run(period); });
  bool reached_world = false;
  bool minimized = false;
  // The Discord presence, set once while the game starts.
  std::future<std::optional<launch::discord::Connection>> presence;
  if (s.settings.game.discord_rpc) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    launch::discord::PresenceInput input{in.instance.name, in.instance.game_version,
                                         loader.empty() ? std::nullopt : std::optional<std::string>(loader)};
    presence = std::async(std::launch::async, [input, dir = stdfs::path(runtime && *runtime ? runtime : "/tmp"),
                                               &clock = clock_of(state)] {
      return launch::discord::set_presence(input, launch::discord::ipc_candidates(dir),
                                           uint32_t(launcher_platform::process::current_pid()), clock);
    });
  }

  // 12: the launch stage.
  const uint64_t stage_started_ms = clock_of(state).now_unix_ms();
  std::error_code ec;
  std::optional<launch::LaunchError> stage_error;
  session::GameState final_state = session::GameState::exited(std::nullopt);
  if (auto failure = launch::test_authorization(prepared->authorization, state.accounts->generation(), in.stop,
                                                clock_of(state))) {
    stage_error = launch::auth_error(*failure);
  } else if (stdfs::create_directories(prepared->game_dir, ec); ec) {
    stage_error = launch::process_error(ec.message());
  } else {
    if (s.language) write_default_language(prepared->game_dir, *s.language);
    auto result = launch::run_launch_stage(
        *prepared, in.stop, clock_of(state), state.sessions->class_path_separator, [&](const launch::SessionEvent& ev) {
          switch (ev.kind) {
            case launch::SessionEvent::Kind::Started:
              if (s.settings.game.after_launch == launcher_core::config::AfterLaunchBehavior::Minimize &&
                  seams.minimize_window) {
                seams.minimize_window();
                minimized = true;
              }
              break;
            case launch::SessionEvent::Kind::State:
              if (ev.state.kind == session::GameKind::InWorld) reached_world = true;
              update_session(state, id, ev.state);
              break;
            case launch::SessionEvent::Kind::Line: batcher->add(ev.line); break;
          }
        });
    if (result) final_state = *result;
    else stage_error = std::move(result).error();
  }

  // The exit sequence.
  if (presence.valid()) {
    if (auto connection = presence.get()) {
      launch::discord::clear_presence(*connection, uint32_t(launcher_platform::process::current_pid()), clock_of(state));
    }
  }
  batcher->stop();
  flusher.join();
  batcher->flush();
  const bool stopped = in.stop.is_cancelled();
  if (s.record_id && seams.record_finish) {
    RecordFinish finish;
    finish.reached_world = reached_world;
    if (stage_error) {
      finish.outcome = RecordFinish::Outcome::Failed;
      finish.error = stage_error->to_string();
      finish.error_code = stage_error->get<launch::ParameterViolation>()     ? "launch.auth_parameters"
                          : stage_error->get<launch::AuthorizationFailure>() ? "auth.account_changed"
                                                                             : "launch.failed";
    } else if (final_state.kind == session::GameKind::Crashed) {
      finish.outcome = RecordFinish::Outcome::Crashed;
      finish.exit_code = final_state.code;
      finish.crash_report = final_state.crash_report;
    } else {
      finish.outcome = stopped ? RecordFinish::Outcome::Stopped : RecordFinish::Outcome::Exited;
      finish.exit_code = final_state.code;
    }
    seams.record_finish(*s.record_id, &*prepared, finish);
  }
  if ((minimized || s.settings.game.refocus_on_exit) && seams.restore_window) seams.restore_window();
  if (!s.game.hooks.post_exit.empty() && seams.run_hook) {
    auto run_hook = seams.run_hook;
    spawn_task(state, [run_hook, text = s.game.hooks.post_exit, env = s.hook_env] { (void)run_hook(text, env); });
  }
  if (stage_error) {
    log_warn(kGame, "启动未完成", {{"error", stage_error->debug_string()}});
    end_failed(state, in, app_error_from_launch_error(*stage_error));
  } else if (final_state.kind == session::GameKind::Exited && final_state.code == 0 && !stopped) {
    const auto fresh = state.settings ? state.settings->snapshot() : s.settings;
    if (fresh.sync.enabled && seams.sync_write_back) {
      if (auto failed = seams.sync_write_back(in.instance, id, in.game_root)) {
        log_warn("launcher_app_lib::sync", "退出后自动回写共享同步库失败", {{"error", *failed}});
      }
    }
    if (reached_world && seams.after_world_exit) seams.after_world_exit(id, in.instance_dir, stage_started_ms);
  }
  in.turn.reset();
}

}  // namespace launcher_app::services
