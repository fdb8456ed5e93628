// Where a game directory's backups live (`launcher_core::saves`): its "Orvi" folder, or, when the
// player chose one backup folder for all instances, a folder of its own inside that one, named by
// `custom_backup_key`; and the move of every backup and index when that choice changes.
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
std::filesystem::path backup_base_path(const std::filesystem::path& game_dir,
                                       const std::optional<std::filesystem::path>& custom_dir);

struct BackupMoveTotals {
  uint32_t moved_files = 0;
  uint64_t moved_bytes = 0;
};
Result<BackupMoveTotals, BackupError> move_backup_tree(const std::vector<std::filesystem::path>& game_dirs,
                                                       const std::optional<std::filesystem::path>& from,
                                                       const std::optional<std::filesystem::path>& to);

}  // namespace launcher_core::saves
