// Game sessions in the application: the session table and the launch that `launch_start` starts.
// A launch is the plan of steps in `launch_run.h`: the check phase runs before the command
// answers, the rest in the launch job (the task-center job ends with the preparation), until the
// game has ended and every finish has run. The session reads as ended only after that, when the
// game directory's turn is free again. Subsystems beside the sessions (records, sync, hooks, the
// window, preparation) add their own steps at start-up; without a preparation step a launch fails
// with "launch.failed".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/error.h"
#include "app/services/launch_run.h"
#include "app/state.h"
#include "core/launch/error.h"
#include "core/launch/session.h"
#include "core/net/http_client.h"

namespace launcher_app::services {

// Game sessions of the application state (created at start-up).
struct GameSessions {
  launcher_core::launch::session::SessionTable table;
  // Filled at start-up by the sessions and the subsystems beside them; each launch runs a copy.
  LaunchPlan plan;
  const launcher_core::Clock* clock = nullptr;  // the real clocks when unset
  // The class-path separator of the host.
  char class_path_separator = ':';
  // How often the game's lines go out.
  std::chrono::milliseconds flush_period{150};
  // Cancelled when the launcher ends: a running game is no longer followed and goes on alone.
  launcher_core::jobs::CancelToken leaving;

  GameSessions() = default;
  GameSessions(const GameSessions&) = delete;
  GameSessions& operator=(const GameSessions&) = delete;
  // Ends the watches of games found again at the start (they stay noted) and waits for them.
  ~GameSessions();
  // A thread that watches a game found again at the start; it ends when `leaving` is cancelled.
  void add_watcher(std::thread t);

 private:
  std::mutex watchers_mutex_;  // guards: watchers_
  std::vector<std::thread> watchers_;
};

// The launcher is ending: every live job is interrupted, and the running games go on alone.
void leave_running_work(AppState& state);

// The session table, the sessions' own launch steps and the running-game hooks into `state`.
void open_game_sessions(AppState& state);

// The online account check of a launch ("account check", prepare phase) with its client; the
// sessions add it with the network stack's shared client.
LaunchStep account_check_step(std::function<launcher_core::net::ClientHandle()> client);

// Preparation ("prepare", prepare phase) around the preparing function: after an expired
// authorisation the account is checked once more and preparation runs again; its error becomes the
// interface error. The preparation's owner puts it in the place the sessions keep for it.
using PrepareResult = launcher_core::Result<launcher_core::launch::PreparedLaunch, launcher_core::launch::LaunchError>;
LaunchStep preparation_step(std::function<PrepareResult(LaunchRun&)> prepare);

// `launch_start`: the checks, the job, the new session (pushed before this returns).
launcher_core::Status<AppError> start_launch(AppState& state, const LaunchRequest& request);

// Pushes the instance's session as "session-updated".
void push_session(const AppState& state, const launcher_core::launch::session::SessionSnapshot& snapshot);

// The interface error of a launch error.
AppError app_error_from_launch_error(const launcher_core::launch::LaunchError& e);

// How every launch the player (or the quit) stopped before its game ends: "auth.cancelled",
// "已取消启动", worded as a launch's stop ("context" "launch"), not a sign-in's.
AppError launch_stopped_error();

}  // namespace launcher_app::services
