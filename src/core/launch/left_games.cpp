#include "core/launch/left_games.h"

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "platform/process_watch.h"

namespace launcher_core::launch {

namespace proc = launcher_platform::process;

std::filesystem::path left_games_path(const std::filesystem::path& data_dir) { return data_dir / "left-games.json"; }

std::vector<LeftGame> read_left_games(const std::filesystem::path& path) {
  auto text = fs::read_file_if_exists(path, size_t{1} << 20);
  if (!text || !text.value()) return {};
  auto notes = json::from_json_lenient<LeftGames>(*text.value());
  if (!notes) return {};
  return std::move(notes).value().games;
}

bool write_left_games(const std::filesystem::path& path, const std::vector<LeftGame>& games) {
  if (games.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return !ec;
  }
  return fs::atomic::write_private_file(path, json::to_json_pretty(LeftGames{games})).has_value();
}

std::optional<LeftGame> note_left_game(std::string instance_id, std::optional<std::string> record_id, int pid,
                                       std::string game_dir, std::string folder, double started_at,
                                       session::GameState state) {
  auto ticks = proc::process_start_ticks(pid);
  if (!ticks) return std::nullopt;
  return LeftGame{std::move(instance_id), std::move(record_id), pid, *ticks, std::move(game_dir), std::move(folder),
                  started_at, std::move(state)};
}

bool still_running(const LeftGame& game) {
  auto ticks = proc::process_start_ticks(game.pid);
  if (!ticks || *ticks != game.start_ticks) return false;
  if (game.folder.empty()) return true;
  auto line = proc::process_command_line(game.pid);
  return line && line->find(game.folder) != std::string::npos;
}

}  // namespace launcher_core::launch
