// Games that go on after the launcher ends. Each game is noted in the data folder as it starts
// (process, start time, per-launch folder, session and record), its note kept up to date with
// its state and dropped once it has ended and its record is saved; so a launcher that quits, or is
// killed, leaves the note of each running game, and the next start finds each noted game again
// (only a process whose command line is the launch the launcher made counts): one that still runs gets its live session back (its
// game directory guarded, its record listed as running, `launch_stop` ends it) and is watched
// until it ends, when its session ends and its folder goes; one that ended meanwhile only has its
// folder removed (only the launcher's own per-launch folders are). Its record stays as the game
// left it, and lists as interrupted once no session runs it; one the player stops is recorded as
// stopped.
#pragma once

#include <filesystem>
#include <string>

#include "app/state.h"
#include "core/launch/session.h"

namespace launcher_app::services {

// Notes a game that runs now, so that a start after this launcher was killed finds it again; a
// later note of the same instance replaces it (the state the launcher last saw).
void note_left_game(AppState& state, const std::string& instance_id, const std::optional<std::string>& record_id,
                    int pid, const std::filesystem::path& game_dir, const std::filesystem::path& folder,
                    const launcher_core::launch::session::GameState& last_state);

// The game's note goes once it has ended and its record is saved.
void drop_left_game_note(AppState& state, const std::string& instance_id, int pid);

// At start-up, after the sessions opened: finds the noted games again.
void find_left_games(AppState& state);

}  // namespace launcher_app::services
