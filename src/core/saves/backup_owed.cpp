/*
 * Keeps a JSON list of the world folders a game directory still owes a backup, together with an
 * instance id. A change reads the list, edits it and writes it back whole, and an empty list is
 * stored as no file at all. Names are filtered on reading as well as on adding, because they are
 * joined to the saves path later.
 */
#include "core/saves/backup_owed.h"

#include <algorithm>

#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/instance/config.h"
#include "core/saves/world_list.h"

namespace launcher_core::saves {

namespace {

// 2^20 bytes, or 1 MiB, given to the read as its limit.
constexpr size_t kOwedReadCap = size_t{1} << 20;

// Accepts a single path component only: a slash or ".." would lead out of the saves folder, and a
// NUL would cut the path short in system calls.
bool plain_name(const std::string& folder) {
  return !folder.empty() && folder != "." && folder != ".." && folder.find('/') == std::string::npos &&
         folder.find('\0') == std::string::npos;
}

// A world the world list looks at (saves reached as it is, the world a real folder in it) whose
// level.dat is a file of its own, not a link.
bool world_present(const std::filesystem::path& game_dir, const std::string& folder) {
  const auto world = game_dir / "saves" / folder;
  std::error_code ec;
  return listed_world_folder(world) &&
         std::filesystem::is_regular_file(std::filesystem::symlink_status(world / "level.dat", ec));
}

bool write_owed(const std::filesystem::path& game_dir, const OwedBackups& owed) {
  const auto path = owed_backups_path(game_dir);
  if (owed.worlds.empty()) {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so clearing an empty list again still
    // succeeds.
    std::filesystem::remove(path, ec);
    return !ec;
  }
  return fs::atomic::atomic_write(path, json::to_json_pretty(owed)).has_value();
}

}  // namespace

std::filesystem::path owed_backups_path(const std::filesystem::path& game_dir) {
  return game_dir / std::string(instance::kOwnFolder) / "backups-owed.json";
}

OwedBackups read_owed_backups(const std::filesystem::path& game_dir) {
  auto text = fs::read_file_if_exists(owed_backups_path(game_dir), kOwedReadCap);
  if (!text || !text.value()) return {};
  auto owed = json::from_json_lenient<OwedBackups>(*text.value());
  if (!owed) return {};
  OwedBackups out = std::move(owed).value();
  // Runs before the size limit, so refused names do not use up places.
  std::erase_if(out.worlds, [](const std::string& w) { return !plain_name(w); });
  if (out.worlds.size() > kMaxWorldFolders) out.worlds.resize(kMaxWorldFolders);
  return out;
}

OwedBackups read_owed_backups_of_present_worlds(const std::filesystem::path& game_dir) {
  OwedBackups owed = read_owed_backups(game_dir);
  const auto before = owed.worlds.size();
  std::erase_if(owed.worlds, [&](const std::string& w) { return !world_present(game_dir, w); });
  // Written only when a world was dropped. A failed write is ignored: the caller has the shortened
  // list, and the next call drops the same worlds again.
  if (owed.worlds.size() != before) (void)write_owed(game_dir, owed);
  return owed;
}

bool note_owed_backups(const std::filesystem::path& game_dir, const std::string& instance_id,
                       const std::vector<std::string>& worlds) {
  if (worlds.empty()) return true;
  OwedBackups owed = read_owed_backups(game_dir);
  owed.instance_id = instance_id;
  // With A already owed, noting A and B leaves A, B. Refused names and those beyond the limit are
  // left out without changing the result, which reports the write alone.
  for (const auto& w : worlds)
    if (plain_name(w) && owed.worlds.size() < kMaxWorldFolders && std::ranges::find(owed.worlds, w) == owed.worlds.end())
      owed.worlds.push_back(w);
  return write_owed(game_dir, owed);
}

void drop_owed_backup(const std::filesystem::path& game_dir, const std::string& folder) {
  OwedBackups owed = read_owed_backups(game_dir);
  const auto before = owed.worlds.size();
  std::erase(owed.worlds, folder);
  // A folder that was not listed causes no write; dropping the last one deletes the file.
  if (owed.worlds.size() != before) (void)write_owed(game_dir, owed);
}

}  // namespace launcher_core::saves
