#include "app/services/launch_job.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "app/dropped_work.h"
#include "app/events.h"
#include "app/logging.h"
#include "app/services/instances.h"
#include "app/services/left_games.h"
#include "app/services/network.h"
#include "core/auth/accounts.h"
#include "core/barrier.h"
#include "core/auth/errors.h"
#include "core/auth/session.h"
#include "core/config/settings_store.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/jobs/job_center.h"
#include "core/kill_point.h"
#include "core/launch/discord.h"
#include "core/launch/launch_rules.h"
#include "core/launch/log/events.h"
#include "platform/process.h"

namespace launcher_app::services {

namespace stdfs = std::filesystem;
namespace launch = launcher_core::launch;
namespace session = launcher_core::launch::session;
namespace auth = launcher_core::auth;
using launch::log::LogLine;
using launcher_core::err;
using launcher_core::ok_unit;
using launcher_core::Status;

namespace {

constexpr std::string_view kGame = "launcher_app_lib::game";
constexpr size_t kOptionsReadCap = size_t{16} << 20;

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

// Cancelled whenever one of the tokens given is; the links go with it.
class EitherToken {
 public:
  explicit EitherToken(const std::vector<launcher_core::jobs::CancelToken>& sources) {
    for (const auto& source : sources) {
      const uint64_t id = source.on_cancel([either = either_] { either.cancel(); });
      if (id != 0) links_.emplace_back(source, id);
    }
  }
  ~EitherToken() {
    for (const auto& [source, id] : links_) source.remove_callback(id);
  }
  EitherToken(const EitherToken&) = delete;
  EitherToken& operator=(const EitherToken&) = delete;
  const launcher_core::jobs::CancelToken& token() const { return either_; }

 private:
  launcher_core::jobs::CancelToken either_;
  std::vector<std::pair<launcher_core::jobs::CancelToken, uint64_t>> links_;
};

// The account check before launch: one verification for this launch only (a session signed in
// moments before, or an online check), turned into the launch's authorisation. `launch_stop`
// ends it with "已取消启动", the task center's cancel with "已取消 Microsoft 登录".
launcher_core::Result<launch::LaunchAuthorization, AppError> check_account(
    LaunchRun& r, const std::function<launcher_core::net::ClientHandle()>& client) {
  AppState& state = r.state;
  if (r.job) r.job->set_step(launcher_core::shown_text("核验 Java 版游玩权限", "jobText.step.checkOwnership"));
  if (r.stop.is_cancelled()) return err(launch_stopped_error());
  std::vector<launcher_core::jobs::CancelToken> sources{r.stop};
  if (r.job) sources.push_back(r.job->cancel_token());
  const EitherToken either(sources);
  auto session = auth::verify_for_launch(*state.accounts, r.account_id, r.generation, client(), either.token());
  if (r.stop.is_cancelled()) return err(launch_stopped_error());
  if (!session) return err(auth_error(session.error()));
  // Made under the generation's lock: a selected account changed since is refused.
  const auto& clock = launch_clock(state);
  std::optional<launch::AuthorizationFailure> failure;
  launch::LaunchAuthorization a;
  state.accounts->with_generation([&](uint64_t now_generation) {
    if (now_generation != r.generation) failure = launch::AuthorizationFailure::Revoked;
    else if (session->expires_at <= clock.now_steady()) failure = launch::AuthorizationFailure::Expired;
  });
  if (failure) return err(app_error_from_launch_error(launch::auth_error(*failure)));
  // Who plays is who was just verified: the game gets this profile's name and id with the token.
  a.player_name = session->name;
  a.uuid = session->uuid;
  a.access_token = session->access_token;
  a.valid_until = session->expires_at;
  a.generation = r.generation;
  a.account_generation = state.accounts->shared_generation();
  return a;
}

// The lines waiting for the next flush, and the flush itself. The flushing loop runs on the task
// pool; without one (no `spawn`), each added line flushes at once.
class LogBatcher {
 public:
  LogBatcher(AppState& st, std::string id, std::vector<std::function<void(const std::vector<LogLine>&)>> sinks)
      : state_(st), instance_id_(std::move(id)), sinks_(std::move(sinks)) {}

  void add(LogLine line) {
    bool now = false;
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(line));
      now = !looping_;
    }
    if (now) flush();
  }
  void flush() {
    std::vector<LogLine> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
    }
    if (batch.empty()) return;
    for (const auto& sink : sinks_) sink(batch);
    state_.sessions->table.append_log(instance_id_, batch);
    if (state_.events) {
      state_.events->emit(launcher_core::launch::log::GameLogBatch{instance_id_, batch});
    }
  }
  // Flushes every period until stopped, then once more. A pool that is stopping refuses the loop
  // or drops it unstarted: then each line flushes at once and `stop` waits for nothing.
  static void start(const std::shared_ptr<LogBatcher>& self, std::chrono::milliseconds period) {
    if (!self->state_.spawn) return;
    {
      std::lock_guard lock(self->mutex_);
      self->looping_ = true;
    }
    self->state_.spawn(with_drop_notice([self, period] { self->loop(period); }, [self] { self->loop_dropped(); }));
  }
  // Stops the loop and waits until it has left; then flushes what is left.
  void stop() {
    {
      std::unique_lock lock(mutex_);
      done_ = true;
      wake_.notify_all();
      wake_.wait(lock, [&] { return !looping_; });
    }
    flush();
  }

 private:
  void loop(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, period, [&] { return done_; });
      lock.unlock();
      flush();
      lock.lock();
    }
    looping_ = false;
    wake_.notify_all();
  }
  void loop_dropped() {
    {
      std::lock_guard lock(mutex_);
      looping_ = false;
      wake_.notify_all();
    }
    flush();
  }

  AppState& state_;
  const std::string instance_id_;
  const std::vector<std::function<void(const std::vector<LogLine>&)>> sinks_;
  std::mutex mutex_;  // guards: pending_, done_, looping_
  std::condition_variable wake_;
  std::vector<LogLine> pending_;
  bool done_ = false;
  bool looping_ = false;
};

// The note by which a next start finds the game again, with the state it is in now.
void note_game(LaunchRun& r, const session::GameState& now) {
  if (r.game_pid != 0)
    note_left_game(r.state, r.request.instance_id, r.record_id, r.game_pid, r.canonical_dir, r.game_folder, now);
}

// Every event of the game: the session's running states (each kept in the game's note too), then
// the followers. The final state is kept for "end", which tells the page once the record has it.
launch::SessionEventHandler dispatch(LaunchRun& r) {
  return [&r](const launch::SessionEvent& ev) {
    if (ev.kind == launch::SessionEvent::Kind::State) {
      if (ev.state.kind == session::GameKind::InWorld) r.reached_world = true;
      if (!ev.state.running()) {
        r.final_state = ev.state;
        r.end_unpublished = true;
        // Marked before the page hears of the end: a change it makes at once waits for the work
        // after play instead of finding the folder busy.
        set_game_settling(r.state, r.instance_dir, true);
      } else {
        update_session(r.state, r.request.instance_id, ev.state);
        if (ev.state.kind != session::GameKind::Starting) note_game(r, ev.state);
      }
    }
    for (const auto& follower : r.followers) follower(ev);
  };
}

Status<AppError> stage_failed(LaunchRun& r, launch::LaunchError e) {
  log_warn(kGame, "启动未完成", {{"error", e.debug_string()}});
  AppError out = app_error_from_launch_error(e);
  r.stage_error = std::move(e);
  return err(std::move(out));
}

LaunchStep step(std::string name, LaunchPhase phase) {
  LaunchStep s;
  s.name = std::move(name);
  s.phase = phase;
  return s;
}

// The place of preparation until its owner puts its step there.
LaunchStep unprepared_step() {
  LaunchStep s = step("prepare", LaunchPhase::Prepare);
  s.run = [](LaunchRun&) -> Status<AppError> { return err(AppError::make("launch.failed", "启动准备还不可用")); };
  return s;
}

LaunchStep log_batches_step() {
  LaunchStep s = step("log batches", LaunchPhase::Run);
  s.run = [](LaunchRun& r) -> Status<AppError> {
    auto batcher = std::make_shared<LogBatcher>(r.state, r.request.instance_id, r.line_sinks);
    LogBatcher::start(batcher, r.state.sessions->flush_period);
    r.followers.push_back([batcher](const launch::SessionEvent& ev) {
      if (ev.kind == launch::SessionEvent::Kind::Line) batcher->add(ev.line);
    });
    r.finish_log_batches = [batcher] { batcher->stop(); };
    return ok_unit();
  };
  s.finish = [](LaunchRun& r, const AppError*) {
    if (auto stop = std::exchange(r.finish_log_batches, nullptr)) stop();
  };
  return s;
}

// The Discord presence, set on the task pool while the game starts and cleared after it ended.
LaunchStep presence_step() {
  LaunchStep s = step("presence", LaunchPhase::Run);
  s.applies = [](const LaunchRun& r) { return r.settings.game.discord_rpc; };
  s.run = [](LaunchRun& r) -> Status<AppError> {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    launch::discord::PresenceInput input{r.instance.name, r.instance.game_version,
                                         r.loader.empty() ? std::nullopt : std::optional<std::string>(r.loader)};
    auto promise = std::make_shared<std::promise<std::optional<launch::discord::Connection>>>();
    r.presence = promise->get_future();
    // Dropped by a stopping pool, or failed itself (it threw): no presence was set, the player is
    // told nothing (a throw is the debug log's line), and the finish has nothing to clear.
    spawn_task(r.state, with_drop_notice(
                            [promise, input, dir = stdfs::path(runtime && *runtime ? runtime : "/tmp"),
                             &clock = launch_clock(r.state)] {
                              auto set = launcher_core::barrier::step("discord-presence", launcher_core::log::Level::Debug,
                                                                      kGame, "设置 Discord 状态异常结束", [&] {
                                return launch::discord::set_presence(input, launch::discord::ipc_candidates(dir),
                                                                     uint32_t(launcher_platform::process::current_pid()),
                                                                     clock);
                              });
                              promise->set_value(set ? std::move(set).value() : std::nullopt);
                            },
                            [promise] { promise->set_value(std::nullopt); }));
    return ok_unit();
  };
  s.finish = [](LaunchRun& r, const AppError*) {
    if (!r.presence.valid()) return;
    auto connection = r.presence.get();
    if (connection) {
      launch::discord::clear_presence(*connection, uint32_t(launcher_platform::process::current_pid()),
                                      launch_clock(r.state));
    }
  };
  return s;
}

// The launch stage's start: the last authorisation test, the game folder, the default language,
// the process and its frame.
LaunchStep game_step() {
  LaunchStep s = step("game", LaunchPhase::Run);
  s.run = [](LaunchRun& r) -> Status<AppError> {
    AppState& state = r.state;
    const auto& clock = launch_clock(state);
    r.stage_started_ms = clock.now_unix_ms();
    const auto& prepared = *r.prepared;
    if (auto failure = launch::test_authorization(prepared.authorization, state.accounts->generation(), r.stop, clock)) {
      return stage_failed(r, launch::auth_error(*failure));
    }
    std::error_code ec;
    if (stdfs::create_directories(prepared.game_dir, ec); ec) return stage_failed(r, launch::process_error(ec.message()));
    if (r.language) write_default_language(prepared.game_dir, *r.language);
    auto started = launch::start_launch_stage(prepared, r.stop, clock, state.sessions->class_path_separator, dispatch(r));
    if (!started) return stage_failed(r, std::move(started).error());
    if (started->game) {
      r.game = std::move(started->game);
      r.game_pid = r.game->child.pid();
      r.game_folder = r.game->folder.path();
      note_game(r, session::GameState::of(session::GameKind::Starting));
      launcher_core::kill_point("game-started");
    } else {
      r.final_state = started->ended;
      r.stopped = r.stop.is_cancelled();
    }
    return ok_unit();
  };
  // A game left running by a later failure is ended (its handle kills and reaps the group).
  s.finish = [](LaunchRun& r, const AppError*) { r.game.reset(); };
  return s;
}

// The launch stage's second part: the game's output and states until it ends.
LaunchStep game_output_step() {
  LaunchStep s = step("game output", LaunchPhase::Follow);
  s.applies = [](const LaunchRun& r) { return r.game.has_value(); };
  s.run = [](LaunchRun& r) -> Status<AppError> {
    auto ended = launch::follow_launch_stage(*r.game, r.stop, r.prepared->authorization.access_token, dispatch(r),
                                             r.state.sessions->leaving);
    r.game.reset();
    r.stopped = r.stop.is_cancelled();
    if (!ended) return stage_failed(r, std::move(ended).error());
    r.final_state = *ended;
    r.left = ended->running();
    // The next start finds the game again by its note, with the state it was left in.
    if (r.left) note_game(r, *ended);
    return ok_unit();
  };
  return s;
}

// Where the time from `launch_start` to the game's process went: each step that ran, in
// milliseconds, and the whole span.
void log_step_times(const LaunchRun& r, const LaunchPlanRun& plan) {
  const auto ms = [](std::chrono::steady_clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::chrono::duration<double, std::milli>(d).count());
    return std::string(buf);
  };
  std::string steps;
  for (const auto& t : plan.times()) {
    if (!steps.empty()) steps += ';';
    steps += t.name + "=" + ms(t.took);
  }
  log_info(kGame, "启动步骤用时", {debug_field("steps", steps), {"total_ms", ms(std::chrono::steady_clock::now() - r.created)}});
}

}  // namespace

const launcher_core::Clock& launch_clock(const AppState& state) {
  return state.sessions && state.sessions->clock ? *state.sessions->clock : launcher_core::system_clock();
}

void unlink_stop_from_job(LaunchRun& r) {
  if (const uint64_t id = std::exchange(r.stop_to_job, 0)) r.stop.remove_callback(id);
}

void update_session(AppState& state, const std::string& id, const session::GameState& st) {
  // The running folders first: a page that reacts to an ended session may change the instance
  // at once, and must not be told the game still runs.
  auto snap = state.sessions->table.set_state(id, st);
  keep_running_dirs(state);
  if (snap) push_session(state, *snap);
}

void keep_running_dirs(AppState& state) {
  if (state.sessions) state.running_game_dirs.set(state.sessions->table.live_dirs());
}

LaunchStep account_check_step(std::function<launcher_core::net::ClientHandle()> client) {
  LaunchStep s = step("account check", LaunchPhase::Prepare);
  s.run = [client](LaunchRun& r) -> Status<AppError> {
    r.verify_account = [&r, client] { return check_account(r, client); };
    auto checked = r.verify_account();
    if (!checked) return err(std::move(checked).error());
    r.authorization = std::move(checked).value();
    return ok_unit();
  };
  return s;
}

LaunchStep preparation_step(std::function<PrepareResult(LaunchRun&)> prepare) {
  LaunchStep s = step("prepare", LaunchPhase::Prepare);
  s.run = [prepare](LaunchRun& r) -> Status<AppError> {
    auto prepared = prepare(r);
    if (!prepared && prepared.error().get<launch::AuthorizationFailure>() &&
        *prepared.error().get<launch::AuthorizationFailure>() == launch::AuthorizationFailure::Expired &&
        r.verify_account) {
      // One more verification after an expired one.
      auto again = r.verify_account();
      if (!again) return err(std::move(again).error());
      r.authorization = std::move(again).value();
      prepared = prepare(r);
    }
    // A stop while preparing cancelled the job's work: the launch ends as stopped by the player.
    if (!prepared && r.stop.is_cancelled()) return err(launch_stopped_error());
    if (!prepared && r.prepare_refusal) return err(*std::exchange(r.prepare_refusal, std::nullopt));
    if (!prepared) return err(app_error_from_launch_error(prepared.error()));
    r.prepared = std::move(prepared).value();
    return ok_unit();
  };
  return s;
}

// The game's end told to the page, placed before "record end" so that it finishes right after the
// record is saved: what the page hears as the end is on disk first. Then the game's note goes (a
// kill before that leaves a note of a process that no longer runs, which the next start drops).
LaunchStep end_step() {
  LaunchStep s = step("end", LaunchPhase::Run);
  s.finish = [](LaunchRun& r, const AppError* failure) {
    if (!failure && std::exchange(r.end_unpublished, false)) {
      update_session(r.state, r.request.instance_id, r.final_state);
      launcher_core::kill_point("end-published");
    }
    if (r.game_pid != 0 && !r.left) drop_left_game_note(r.state, r.request.instance_id, r.game_pid);
  };
  return s;
}

Status<std::string> add_game_steps(AppState& state) {
  AppState* app = &state;
  LaunchStep steps[] = {
      account_check_step([app] { return shared_client(*app); }),
      unprepared_step(),
      end_step(),
      log_batches_step(),
      presence_step(),
      game_step(),
      game_output_step(),
  };
  for (auto& s : steps) {
    auto added = add_launch_step(state, std::move(s));
    if (!added) return added;
  }
  return ok_unit();
}

void run_launch_job(LaunchRun& r, LaunchPlanRun& plan) {
  AppState& state = r.state;
  const std::string& id = r.request.instance_id;
  r.settings = state.settings ? state.settings->snapshot() : launcher_core::config::Settings{};
  r.game_settings = launcher_core::instance::effective_game_settings(r.settings.game, r.instance.overrides);
  r.loader = launch::loader_text(r.instance);
  r.title = launch::window_title(r.game_settings.custom_window_title, r.instance.name, r.instance.game_version, r.loader,
                                 r.account_name);
  r.language = launch::default_game_language(r.settings.game.default_language, state.ui_language.get());
  r.hook_env = launch::HookEnv{id, r.instance.name, r.instance.game_version, r.instance_dir,
                               r.loader.empty() ? std::nullopt : std::optional<std::string>(r.loader)};

  // The pre-launch stage; the task-center job ends with it.
  if (!plan.run_through(r, LaunchPhase::Prepare)) return;
  unlink_stop_from_job(r);
  r.job->finish(launcher_core::jobs::JobState::Succeeded);
  r.job_done = true;
  log_info(kGame, "开始启动游戏", {{"instance", id}, {"java", r.prepared->java_version},
                                   {"memory", std::to_string(r.prepared->memory_mb)}});
  // The game: its start, then until it has ended; then the finishes.
  if (!plan.run_through(r, LaunchPhase::Run)) return;
  log_step_times(r, plan);
  if (!plan.run_through(r, LaunchPhase::Exit)) return;
  plan.end(r);
}

void write_default_language(const stdfs::path& game_dir, const std::string& code) {
  for (char c : code) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return;
  }
  const stdfs::path path = game_dir / "options.txt";
  std::string text;
  // options.txt is the game's and the player's: a pipe, a device or a huge file is left alone.
  auto read = launcher_core::fs::read_file_if_exists(path, kOptionsReadCap);
  if (!read) {
    log_warn(kGame, "写入默认游戏语言失败，继续启动", {{"error", read.error().message()}, debug_field("path", path.string())});
    return;
  }
  if (read.value()) {
    text = std::move(*read.value());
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

}  // namespace launcher_app::services
