// Games the launcher let go on alone when it ended: what the next start needs to find each again
// (its process, checked to be that very game by its start time and its command line), which
// session and record it belongs to, and the per-launch folder to remove once it has ended. The
// notes live in one file of the data folder, rewritten whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/launch/session.h"

namespace launcher_core::launch {

struct LeftGame {
  std::string instance_id;
  std::optional<std::string> record_id;
  int pid = 0;
  uint64_t start_ticks = 0;     // the process's start time (clock ticks since boot)
  std::string game_dir;         // the canonical game directory it plays in
  std::string folder;           // its per-launch folder (on its command line)
  double started_at = 0;        // the session's start, milliseconds since the epoch
  session::GameState state;     // the last state the launcher saw
  // The resolved temporary folder the per-launch folder was made in (the next start may have
  // another one); none in the notes of earlier versions, which used the start's own.
  std::optional<std::string> temp_dir;
  bool operator==(const LeftGame&) const = default;
};
ORVI_JSON_RECORD(LeftGame, "LeftGame", ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(record_id, "recordId"),
                 ORVI_FIELD(pid, "pid"), ORVI_FIELD(start_ticks, "startTicks"), ORVI_FIELD(game_dir, "gameDir"),
                 ORVI_FIELD(folder, "folder"), ORVI_FIELD(started_at, "startedAt"), ORVI_FIELD(state, "state"),
                 ORVI_FIELD(temp_dir, "tempDir"))

struct LeftGames {
  std::vector<LeftGame> games;
};
ORVI_JSON_RECORD(LeftGames, "LeftGames", ORVI_FIELD(games, "games"))

// The notes' file in the data folder.
inline constexpr std::string_view kLeftGamesFileName = "left-games.json";
std::filesystem::path left_games_path(const std::filesystem::path& data_dir);
// The notes; an unreadable or damaged file gives none.
std::vector<LeftGame> read_left_games(const std::filesystem::path& path);
// Writes the notes (an empty list removes the file); false when that failed.
bool write_left_games(const std::filesystem::path& path, const std::vector<LeftGame>& games);

// The note of a game that runs now (with this run's temporary folder): none when its start time
// cannot be read.
std::optional<LeftGame> note_left_game(std::string instance_id, std::optional<std::string> record_id, int pid,
                                       std::string game_dir, std::string folder, double started_at,
                                       session::GameState state);
// Whether the noted game still runs: the process of its id started at the noted time and its
// command line is the launch the launcher makes with the noted folder (a process id given to
// another program since, or a process named in a planted note, is not it). Where that folder lies
// does not matter: a game made under a temporary folder this start does not trust still runs, and
// still holds its instance; only its folder's removal is refused (`own_launch_folder`).
bool still_running(const LeftGame& game);

// Whether `folder` has the form of a per-launch folder: an absolute path without "..", named
// "orvi-game-" and six letters or digits. Nothing on disk is looked at.
bool is_launch_folder_name(const std::filesystem::path& folder);

// The resolved path of `folder` when it is one of the launcher's own per-launch folders, which
// alone may be removed on a note's word: of the form `is_launch_folder_name` gives, a real folder
// of this user (not a link), that resolves to a folder directly in the temporary folder it was
// made in (`temp_dir`, resolved; this run's temporary folder when none is given). A `temp_dir`
// other than this run's temporary folder counts only as one the system could have given this
// user: a sticky folder (like /tmp), or one of this user's that nobody else may enter. The notes'
// file can be written by another program: nothing else is removed.
std::optional<std::filesystem::path> own_launch_folder(const std::filesystem::path& folder,
                                                       const std::optional<std::string>& temp_dir = std::nullopt);
// Whether `args` (a process's command line) is a launch the launcher made with `folder`: a Java
// whose class path starts with that folder and whose main class is the launch's bootstrap.
bool is_launch_command_line(const std::vector<std::string>& args, const std::filesystem::path& folder);

}  // namespace launcher_core::launch
