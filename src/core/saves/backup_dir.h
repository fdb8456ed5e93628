// Where a game directory's backups live (`launcher_core::saves`): its "Orvi" folder, or, when the
// player chose one backup folder for all instances, a folder of its own inside that one, named by
// `custom_backup_key`; the move of every backup and index when that choice changes, and of the
// backups a linked folder kept under the key it had before keys named the folder itself.
// Blocking; callers run the move on the blocking pool while no backup or restore runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/saves/backup_index.h"

namespace launcher_core::saves {

// "<name>-<8 hex>" or "instance-<8 hex>": the name from the folder's own name (32 characters at
// most, letters, digits, space, '-' and '_' kept, others '_'), the hash from its canonical path;
// both from the canonical path when there is one, so a folder reached through a link gets the
// same key as the folder itself.
std::string custom_backup_key(const std::filesystem::path& game_dir);
// The key a folder reached through a link got before keys named the folder itself: the name from
// the link's own last part (the hash was always the canonical path's). None when that is the key
// `custom_backup_key` gives or the folder cannot be resolved.
std::optional<std::string> link_named_backup_key(const std::filesystem::path& game_dir);
std::filesystem::path backup_base_path(const std::filesystem::path& game_dir,
                                       const std::optional<std::filesystem::path>& custom_dir);

struct BackupMoveTotals {
  uint32_t moved_files = 0;
  uint64_t moved_bytes = 0;
};
Result<BackupMoveTotals, BackupError> move_backup_tree(const std::vector<std::filesystem::path>& game_dirs,
                                                       const std::optional<std::filesystem::path>& from,
                                                       const std::optional<std::filesystem::path>& to);
// Moves the backups a game directory reached through a link has under its old key in the custom
// backup folder (`link_named_backup_key`) to its own key: the index merged into the new one
// first, then the zips, then the old folder removed when empty. A stop anywhere loses nothing and
// the next call goes on. Nothing to do: no move.
Result<BackupMoveTotals, BackupError> adopt_link_named_backups(const std::filesystem::path& custom_dir,
                                                               const std::filesystem::path& game_dir);

}  // namespace launcher_core::saves
