// The game sessions' own part of a launch (internal to the sessions): the check steps, the account
// check, the log batches, the presence, the game's start and output, and the launch job's body.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/services/sessions.h"

namespace launcher_app::services {

using LaunchPlanRun = launcher_core::launch::steps::PlanRun<LaunchRun, AppError>;

// The check phase, in the order `launch_start` checks.
launcher_core::Status<std::string> add_check_steps(AppState& state);
// "account check" and the "prepare" stand-in (prepare phase), then the run and follow phases.
launcher_core::Status<std::string> add_game_steps(AppState& state);

// The job's body: everything after `launch_start` answered, until the launch's finishes have run.
// Failures go to the session, the job, the record and the log, never to a caller.
void run_launch_job(LaunchRun& run, LaunchPlanRun& plan);

const launcher_core::Clock& launch_clock(const AppState& state);
// A stop no longer reaches the job (once the job has ended).
void unlink_stop_from_job(LaunchRun& run);
// Publishes a state of the instance's session and the running game directories.
void update_session(AppState& state, const std::string& instance_id, const launcher_core::launch::session::GameState& st);
void keep_running_dirs(AppState& state);

// Appends "lang:<code>" to options.txt unless it names a language already.
void write_default_language(const std::filesystem::path& game_dir, const std::string& code);

}  // namespace launcher_app::services
