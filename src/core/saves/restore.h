// Restoring a world backup (`launcher_core::saves`) and the marker that makes it crash-safe.
// The restore saves the current world first (unless a backup with its fingerprint exists), writes
// the marker Orvi/world-restore.json naming the world and two ".qorn-" folders beside it, extracts
// the zip into one, and swaps the folders by two renames. `recover_from_restore_marker` reads the
// marker and finishes or undoes whatever it describes; it runs before every backup and restore, at
// start and before a launch, and ends every restore. Nothing deletes or moves a world folder
// without a marker naming it. Blocking; callers run it on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/json.h"
#include "core/fs/atomic.h"
#include "core/saves/backup_create.h"

namespace launcher_core::saves {

struct RestoreMarker {
  std::string folder;
  std::string old_dir;  // relative to saves: ".qorn-old-<token>"
  std::string new_dir;  // relative to saves: ".qorn-restore-<token>"
  bool operator==(const RestoreMarker&) const = default;
};
ORVI_JSON_RECORD(RestoreMarker, "RestoreMarker", ORVI_FIELD(folder, "folder"), ORVI_FIELD(old_dir, "old"),
                 ORVI_FIELD(new_dir, "new"))

std::filesystem::path restore_marker_path(const std::filesystem::path& game_dir);
bool restore_marker_exists(const std::filesystem::path& game_dir);
std::filesystem::path saves_path(const std::filesystem::path& game_dir);
Status<fs::atomic::JsonWriteError> write_restore_marker(const std::filesystem::path& target, const RestoreMarker& m);
BackupStatus recover_from_restore_marker(const std::filesystem::path& game_dir);

// Extracts a backup zip below `target` (the top folder of each entry dropped, links skipped,
// sizes and checksums checked).
BackupStatus extract_backup(const std::filesystem::path& zip, const std::filesystem::path& target,
                            const BackupHooks& hooks);

struct RestoreRequest {
  std::filesystem::path game_dir;
  std::filesystem::path base;
  std::string folder;
  std::string backup_id;
  uint32_t keep = 5;
};
// The whole restore; on success the world folder holds the backup and the index entry of the
// restored backup carries its fingerprint.
BackupStatus restore_world(const RestoreRequest& request, const BackupHooks& hooks = {});

}  // namespace launcher_core::saves
