// Games that go on after the launcher ends. When the launcher leaves a running game, its note
// (process, start time, per-launch folder, session and record) is kept in the data folder; the
// next start finds each noted game again: one that still runs gets its live session back (its
// game directory guarded, its record listed as running, `launch_stop` ends it) and is watched
// until it ends, when its session ends and its folder goes; one that ended meanwhile only has its
// folder removed. Its record stays as the game left it, and lists as interrupted once no session
// runs it.
#pragma once

#include <filesystem>
#include <string>

#include "app/state.h"
#include "core/launch/session.h"

namespace launcher_app::services {

// Notes a game the launcher lets go on alone.
void note_left_game(AppState& state, const std::string& instance_id, const std::optional<std::string>& record_id,
                    int pid, const std::filesystem::path& game_dir, const std::filesystem::path& folder,
                    const launcher_core::launch::session::GameState& last_state);

// At start-up, after the sessions opened: finds the noted games again.
void find_left_games(AppState& state);

}  // namespace launcher_app::services
