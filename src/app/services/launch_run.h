// One launch as the application runs it: the context its steps share and the plan of those steps
// (core/launch/steps.h, with `AppError` as the error). Each subsystem that takes part in a launch
// adds its steps to `GameSessions::plan` in its own registration function, called from the game
// sessions' setup step; the steps read and fill the context below.
//
// The plan, phase by phase (owner in brackets; `*` marks a finish):
//   check:   "account", "instance", "game files", "quick play", "session", "turn"* (gives
//            the game directory's turn back), "session end"* (ends a failed launch's session,
//            before the turn goes back), "job"* (fails the job after a failure), "open session"
//                                                                                    [sessions]
//   prepare: "settle" (waits for the undo of a pack update a crash cut off, then takes the
//            game directory's turn the checks left to it)                            [sessions]
//            "record"* (opens the record with the mods and quick play; saves it)     [records]
//            "account check" (one verification per launch; a stop cancels the job)   [sessions]
//            "pre-launch hook"                                                       [hooks]
//            "sync"* (pull; the write-back after a clean exit)                       [sync]
//            "prepare" (game files, loader, Java, arguments)                         [preparation]
//            "record java" (the record names the Java and memory)                    [records]
//   run:     "post-exit hook"*                                                       [hooks]
//            "window"* (the game window's title and size; the launcher window minimised
//            or released at the first menu or world; brought back after the record)  [window]
//            "end"* (tells the page the game's end once its record is saved, then drops
//            the game's note for a next start)                                       [sessions]
//            "record end"* (saves the record once the last lines are in; a game left
//            running keeps its record running)                                       [records]
//            "log batches"*, "presence"*, "game"* (the process start)                [sessions]
//   The final state of a game that ran is published by the finish of "end", right after its
//   record is saved and before the work after play; the folder's turn is held until the last
//   finish, so a new launch meanwhile is refused as busy. The game is noted for a next start
//   (left_games.h) from its start until that finish.
//   follow:  "game output" (until the game ends)                                     [sessions]
//   exit:    (none yet)
// Places kept for the subsystems still to come:
//   content recovery and verified snapshots — prepare, before "sync" (added before the world
//     backup): undo an interrupted world restore or content change; a failure stops the launch;
//   world backup — prepare, before "sync": the backup of the target world before play; its finish,
//     after a clean exit that reached a world, the playable-state mark and the automatic backup
//     check (`stage_started_ms`), so it runs after the sync write-back;
//   modpack checks — prepare, before "prepare".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "core/config/settings.h"
#include "core/instance/config.h"
#include "core/instance/overrides.h"
#include "core/jobs/cancel.h"
#include "core/jobs/turns.h"
#include "core/launch/discord.h"
#include "core/launch/log_line.h"
#include "core/launch/prepared.h"
#include "core/launch/prepared_launch.h"
#include "core/launch/running.h"
#include "core/launch/session.h"
#include "core/launch/steps.h"

namespace launcher_core::jobs {
class JobHandle;
}

namespace launcher_app::services {

struct LaunchRequest {
  std::string instance_id;
  std::optional<std::string> world;
  std::optional<std::string> server;
  std::optional<uint32_t> memory_mb;
};

struct LaunchRun {
  explicit LaunchRun(AppState& s, LaunchRequest r) : state(s), request(std::move(r)) {}
  AppState& state;
  LaunchRequest request;  // world and server as quick play decided them
  const std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();  // for the step times' log

  // Check.
  std::string account_id;
  std::string account_name;
  uint64_t generation = 0;
  launcher_core::instance::InstanceConfig instance;
  std::filesystem::path game_root;     // the launcher's game directory
  std::filesystem::path instance_dir;  // the instance's game directory
  std::filesystem::path canonical_dir;
  std::optional<launcher_core::jobs::TurnGuard> files_turn;  // held until the command answers
  std::optional<launcher_core::jobs::TurnGuard> turn;        // the game directory's, until the launch ends
  // A crash cut off the instance's pack update and its undo has not run yet: it holds the turn,
  // so the checks leave it and the job takes it once the undo is done ("settle").
  bool after_settle = false;
  std::shared_ptr<launcher_core::jobs::JobHandle> job;
  bool job_done = false;  // the job ended with the preparation
  launcher_core::jobs::CancelToken stop;
  uint64_t stop_to_job = 0;  // the stop's callback that cancels the job (0: none)
  bool session_open = false;

  // Prepare: the settings read at the job's start, the instance's effective game settings.
  launcher_core::config::Settings settings;
  launcher_core::instance::EffectiveGameSettings game_settings;
  std::string loader;  // loader_text; empty: vanilla
  std::optional<std::string> title;
  std::optional<std::string> language;
  launcher_core::launch::HookEnv hook_env;
  std::optional<std::string> record_id;
  std::optional<launcher_core::launch::LaunchAuthorization> authorization;
  // A fresh account check (set by "account check"; preparation asks again after an expired one).
  std::function<launcher_core::Result<launcher_core::launch::LaunchAuthorization, AppError>()> verify_account;
  std::optional<launcher_core::launch::PreparedLaunch> prepared;
  // Why the preparation stopped, in the words of the step that refused (the game folder's work
  // folder taken or not made for a loader's installer): the launch ends with it instead of the
  // preparation's own error.
  std::optional<AppError> prepare_refusal;

  // Run and follow. Every event of the game goes to each follower in order; every batch of the
  // game's lines to each line sink.
  std::vector<launcher_core::launch::SessionEventHandler> followers;
  std::vector<std::function<void(const std::vector<launcher_core::launch::log::LogLine>&)>> line_sinks;
  std::optional<launcher_core::launch::StartedGame> game;  // started, until its output has ended
  std::function<void()> finish_log_batches;
  std::future<std::optional<launcher_core::launch::discord::Connection>> presence;
  uint64_t stage_started_ms = 0;
  bool minimized = false;                // the launcher window was minimised for the game
  std::optional<uint64_t> released;      // the release token the interface went to the tray under
  bool reached_world = false;
  int game_pid = 0;                  // the game's process, noted for a next start while it runs
  std::filesystem::path game_folder;  // its per-launch folder

  // How it ended: the error that ended the launch stage, or the final state (published as it
  // arrived, before the finishes).
  std::optional<launcher_core::launch::LaunchError> stage_error;
  launcher_core::launch::session::GameState final_state = launcher_core::launch::session::GameState::exited(std::nullopt);
  bool stopped = false;
  // The launcher ended while the game ran: the game goes on alone, and nothing acts on its end.
  bool left = false;
  // The game's final state came and is told to the page once its record is saved ("end").
  bool end_unpublished = false;

  // The game ran and exited with code 0 without a stop.
  bool ended_cleanly() const {
    using launcher_core::launch::session::GameKind;
    return !stage_error && final_state.kind == GameKind::Exited && final_state.code == 0 && !stopped;
  }
};

using LaunchPlan = launcher_core::launch::steps::Plan<LaunchRun, AppError>;
using LaunchStep = launcher_core::launch::steps::Step<LaunchRun, AppError>;
using LaunchPhase = launcher_core::launch::steps::Phase;
using LaunchPosition = launcher_core::launch::steps::Position;

// Adds a step to the plan of the game sessions (at start-up, before the first launch). An error
// text when the sessions are not open or the step cannot go there (the setup step fails with it).
launcher_core::Status<std::string> add_launch_step(AppState& state, LaunchStep step, const LaunchPosition& at = {});

}  // namespace launcher_app::services
