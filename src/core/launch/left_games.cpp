#include "core/launch/left_games.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/launch/pipe.h"
#include "platform/process_watch.h"

namespace launcher_core::launch {

namespace proc = launcher_platform::process;

std::filesystem::path left_games_path(const std::filesystem::path& data_dir) { return data_dir / std::string(kLeftGamesFileName); }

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
  std::error_code ec;
  const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path(ec), ec);
  return LeftGame{std::move(instance_id), std::move(record_id), pid, *ticks, std::move(game_dir), std::move(folder),
                  started_at, std::move(state), ec ? std::nullopt : std::optional<std::string>(temp.string())};
}

namespace {

// Whether `folder` (resolved) is one the system could have given this user as its temporary
// folder on an earlier start: the shared one, sticky like /tmp, or one of this user's own that
// nobody else may enter, like /run/user/<uid>. A folder the notes name otherwise (any folder of
// this user's) is not one.
bool given_as_temp_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & S_ISVTX) != 0) return true;
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

bool is_launch_folder_name(const std::filesystem::path& folder) {
  if (!folder.is_absolute() || folder.lexically_normal() != folder) return false;
  const std::string name = folder.filename().string();
  constexpr std::string_view kPrefix = "orvi-game-";
  if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix)) return false;
  for (char c : std::string_view(name).substr(kPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<std::filesystem::path> own_launch_folder(const std::filesystem::path& folder,
                                                       const std::optional<std::string>& temp_dir) {
  namespace stdfs = std::filesystem;
  if (!is_launch_folder_name(folder)) return std::nullopt;
  // The folder itself: a real folder of this user, not a link to one.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  if (temp_dir && !stdfs::path(*temp_dir).is_absolute()) return std::nullopt;
  std::error_code ec;
  stdfs::path own_temp = stdfs::canonical(stdfs::temp_directory_path(ec), ec);
  if (ec) own_temp.clear();
  const stdfs::path temp = temp_dir ? stdfs::canonical(*temp_dir, ec) : own_temp;
  if (ec || temp.empty()) return std::nullopt;
  // Checked at this start: the notes may name any folder as the one they were made in.
  if (temp != own_temp && !given_as_temp_folder(temp)) return std::nullopt;
  stdfs::path resolved = stdfs::canonical(folder, ec);
  if (ec || resolved.parent_path() != temp || resolved.filename() != folder.filename()) return std::nullopt;
  return resolved;
}

bool is_launch_command_line(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  if (args.size() < 3 || args.back() != kBootstrapMainClass) return false;
  const std::string first = folder.string();
  // The bootstrap's folder leads the class path, alone or before the separator.
  const auto leads = [&](std::string_view value) {
    return value.starts_with(first) && (value.size() == first.size() || value[first.size()] == ':');
  };
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-cp" || a == "-classpath" || a == "--class-path") && i + 2 < args.size() && leads(args[i + 1]))
      return true;
    constexpr std::string_view kJoined = "--class-path=";
    if (a.starts_with(kJoined) && leads(std::string_view(a).substr(kJoined.size()))) return true;
  }
  return false;
}

bool still_running(const LeftGame& game) {
  auto ticks = proc::process_start_ticks(game.pid);
  if (!ticks || *ticks != game.start_ticks) return false;
  if (!is_launch_folder_name(game.folder)) return false;
  auto args = proc::process_arguments(game.pid);
  return args && is_launch_command_line(*args, game.folder);
}

}  // namespace launcher_core::launch
