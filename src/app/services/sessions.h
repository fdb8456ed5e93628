// Game sessions in the application: the session table and the launch job that `launch_start`
// starts. The job runs the whole road of one launch: the launch record, the pre-launch stage (the
// online account check first, then the pre-launch hook, the shared-files pull and preparation),
// the process start through the launch pipe, the output and state of the game, and the exit
// sequence. Parts that other subsystems own are reached through `LaunchSeams`; an unset seam is
// skipped (preparation excepted: without it a launch fails with "launch.failed").
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/state.h"
#include "core/instance/config.h"
#include "core/instance/overrides.h"
#include "core/jobs/cancel.h"
#include "core/jobs/turns.h"
#include "core/launch/log_line.h"
#include "core/launch/prepared_launch.h"
#include "core/launch/session.h"
#include "core/net/http_client.h"

namespace launcher_core::jobs {
class JobHandle;
}

namespace launcher_app::services {

// The hook environment of one launch (pre-launch and post-exit hooks, Discord presence).
struct HookEnv {
  std::string instance_id;
  std::string instance_name;
  std::string game_version;
  std::filesystem::path game_dir;
  std::string loader;  // empty: vanilla
};

// What preparation is handed.
struct PrepareRequest {
  const AppState* state = nullptr;
  std::string instance_id;
  launcher_core::instance::InstanceConfig instance;
  std::filesystem::path game_root;     // the launcher's game directory
  std::filesystem::path instance_dir;  // the instance's game directory
  std::optional<std::string> world;
  std::optional<std::string> server;
  std::optional<uint32_t> memory_mb;   // fixed size; none: automatic
  std::optional<std::string> default_language;
  std::optional<std::string> window_title;
  std::string player_name;
  // The global game settings with the instance's overrides.
  launcher_core::instance::EffectiveGameSettings game;
  launcher_core::launch::LaunchAuthorization authorization;
  launcher_core::jobs::JobHandle* job = nullptr;  // its token reaches preparation's checkpoints
};

// What the launch record needs at the end of a run.
struct RecordFinish {
  enum class Outcome { Exited, Crashed, Stopped, Failed };
  Outcome outcome = Outcome::Exited;
  std::optional<int32_t> exit_code;
  std::optional<std::string> crash_report;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  bool reached_world = false;
};

// The seams of the subsystems built beside the sessions.
struct LaunchSeams {
  std::function<launcher_core::Result<launcher_core::launch::PreparedLaunch, launcher_core::launch::LaunchError>(
      const PrepareRequest&)>
      prepare;
  // Launch records: open (the record id, none when not recording), the lines of each flush, the finish.
  std::function<std::optional<std::string>(const std::string& instance_id, const launcher_core::instance::InstanceConfig&,
                                           const std::filesystem::path& instance_dir)>
      record_open;
  std::function<void(const std::string& record_id, const std::vector<launcher_core::launch::log::LogLine>&)> record_lines;
  std::function<void(const std::string& record_id, const launcher_core::launch::PreparedLaunch*, const RecordFinish&)>
      record_finish;
  // Cross-instance sync: the pull before the launch and the write-back after a normal exit
  // (their failures are logged by the sessions; an error text, none on success).
  std::function<std::optional<std::string>(const launcher_core::instance::InstanceConfig&, const std::string& instance_id,
                                           const std::filesystem::path& game_root)>
      sync_pull;
  std::function<std::optional<std::string>(const launcher_core::instance::InstanceConfig&, const std::string& instance_id,
                                           const std::filesystem::path& game_root)>
      sync_write_back;
  // Content history and world backups: undoing an interrupted world restore and an unfinished
  // content change before the launch (a failure stops it), the backup of the target world before
  // play (its failures are its own to log), and after a normal exit that reached a world the
  // playable-state mark and the automatic backup check (given the launch stage's start time).
  std::function<std::optional<AppError>(const std::string& instance_id, const std::filesystem::path& instance_dir)>
      recover_before_launch;
  std::function<void(const std::string& instance_id, const std::string& world, launcher_core::jobs::JobHandle& job)>
      backup_before_play;
  std::function<void(const std::string& instance_id, const std::filesystem::path& instance_dir, uint64_t started_at_ms)>
      after_world_exit;
  // Launch hooks: runs a hook text; an error text on failure. The post-exit hook is not awaited.
  std::function<std::optional<std::string>(const std::string& text, const HookEnv&)> run_hook;
  // The launcher's window after the game (restore and focus), and minimised once the game has
  // started when the settings ask for it.
  std::function<void()> restore_window;
  std::function<void()> minimize_window;
  // The client of the online account check (unset: the shared client of the network stack).
  std::function<launcher_core::net::ClientHandle()> sign_in_client;
};

// Game sessions of the application state (created at start-up).
struct GameSessions {
  launcher_core::launch::session::SessionTable table;
  LaunchSeams seams;
  const launcher_core::Clock* clock = nullptr;  // the real clocks when unset
  // The class-path separator of the host.
  char class_path_separator = ':';
  // How often the game's lines go out.
  std::chrono::milliseconds flush_period{150};
};

// The session table and its running-game hooks into `state`.
void open_game_sessions(AppState& state);

struct LaunchRequest {
  std::string instance_id;
  std::optional<std::string> world;
  std::optional<std::string> server;
  std::optional<uint32_t> memory_mb;
};

// `launch_start`: the checks, the job, the new session (pushed before this returns).
launcher_core::Status<AppError> start_launch(AppState& state, const LaunchRequest& request);

// Pushes the instance's session as "session-updated".
void push_session(const AppState& state, const launcher_core::launch::session::SessionSnapshot& snapshot);

// The interface error of a launch error.
AppError app_error_from_launch_error(const launcher_core::launch::LaunchError& e);

}  // namespace launcher_app::services
