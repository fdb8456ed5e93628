#include "app/services/sessions.h"

#include "app/events.h"
#include "app/logging.h"
#include "core/launch/events.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "app/services/java.h"
#include "app/services/launch_job.h"
#include "app/services/modpack_update.h"
#include "core/jobs/job_center.h"

namespace launcher_app::services {

namespace session = launcher_core::launch::session;
using launcher_core::err;
using launcher_core::launch::AuthorizationFailure;
using launcher_core::launch::LaunchError;

namespace {

ErrorChain chain_of(const LaunchError& e) { return ErrorChain::of(e.to_string(), e.causes()); }

}  // namespace

GameSessions::~GameSessions() {
  leaving.cancel();
  std::lock_guard lock(watchers_mutex_);
  for (auto& t : watchers_) {
    if (t.joinable()) t.join();
  }
}

void GameSessions::add_watcher(std::thread t) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.push_back(std::move(t));
}

void push_session(const AppState& state, const session::SessionSnapshot& snapshot) {
  if (state.events) state.events->emit(launcher_core::launch::SessionUpdated{snapshot});
}

launcher_core::Status<std::string> add_launch_step(AppState& state, LaunchStep step, const LaunchPosition& at) {
  if (!state.sessions) return err(std::string("the game sessions are not open"));
  return state.sessions->plan.add(std::move(step), at);
}

void open_game_sessions(AppState& state) {
  if (!state.sessions) {
    state.sessions = std::make_shared<GameSessions>();
    // The sessions' own steps go into an empty plan: their names and places are fixed.
    (void)add_check_steps(state);
    (void)add_game_steps(state);
  }
  auto* sessions = state.sessions.get();
  state.game_running = [sessions] { return !sessions->table.live_dirs().empty(); };
}

void leave_running_work(AppState& state) {
  if (state.sessions) state.sessions->leaving.cancel();
  if (state.jobs) state.jobs->interrupt_all();
}

AppError app_error_from_launch_error(const LaunchError& e) {
  if (const auto* f = e.get<AuthorizationFailure>()) {
    switch (*f) {
      case AuthorizationFailure::Expired: return AppError::make("auth.expired", e.to_string());
      case AuthorizationFailure::Revoked: return AppError::make("auth.account_changed", e.to_string());
      case AuthorizationFailure::Cancelled: return launch_stopped_error();
    }
  }
  if (e.get<launcher_core::launch::ParameterViolation>()) return AppError::make("launch.auth_parameters", e.to_string());
  if (e.get<launcher_core::instance::InstanceError>()) return AppError::from_error("instance.failed", chain_of(e));
  // Game files and Java keep the codes of their own modules ("install.files_invalid", "java.missing", ...).
  if (const auto* install = e.get<launcher_core::install::InstallError>()) return app_error_from_install_error(*install);
  if (const auto* java = e.get<launcher_core::java::runtime::JavaRuntimeError>()) return app_error_from_java_error(*java);
  return AppError::from_error("launch.failed", chain_of(e));
}

AppError launch_stopped_error() {
  AppError e = AppError::make("auth.cancelled", "已取消启动");
  e.text_args = {{"context", "launch"}};
  return e;
}

launcher_core::Status<AppError> start_launch(AppState& state, const LaunchRequest& request) {
  if (!state.sessions) open_game_sessions(state);
  auto run = std::make_shared<LaunchRun>(state, request);
  // An instance whose pack update a crash cut off is launched only once it is undone: the checks
  // answer at once, and the job waits for the undo (this runs on the main loop).
  run->after_settle = pack_settle_pending(state, request.instance_id);
  auto plan = std::make_shared<LaunchPlanRun>(state.sessions->plan, [run](const launcher_core::ShownText& wording) {
    if (run->job) run->job->set_step(wording);
  });
  auto checked = plan->run_through(*run, LaunchPhase::Check);
  run->files_turn.reset();
  if (!checked) return err(std::move(checked).error());
  AppState* app = &state;
  spawn_task(state, [app, run, plan] {
    run_launch_job(*run, *plan);
    keep_running_dirs(*app);
    // Every finish has run, the work after play included: the instance's folder is free again.
    log_info("launcher_app_lib::game", "这次启动的收尾都做完了", {{"instance", run->request.instance_id}});
  });
  return launcher_core::ok_unit();
}

}  // namespace launcher_app::services
