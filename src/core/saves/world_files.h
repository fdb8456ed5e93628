// The files of a world (`launcher_core::saves`): exactly what a backup holds and what its
// fingerprint sums (regular files only, links never followed, the top-level session.lock left
// out, sorted by relative path), and the worlds whose level.dat was written since a time.
// Sizes and times come from the listing; no file is opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/saves/backup_index.h"

namespace launcher_core::saves {

struct WorldFile {
  std::string rel_path;  // "/"-separated, valid UTF-8
  std::filesystem::path path;
  uint64_t size = 0;
  uint64_t modified = 0;  // ms since the Unix epoch, 0 before 1970
};

Result<std::vector<WorldFile>, BackupError> world_files(const std::filesystem::path& world_dir);
Fingerprint fingerprint_of_files(const std::vector<WorldFile>& files);
Result<Fingerprint, BackupError> world_fingerprint(const std::filesystem::path& world_dir);

// Folder names under G/saves whose level.dat was modified at or after `cutoff_ms`, in listing
// order; the launcher's own ".qorn-" folders and links are never taken.
std::vector<std::string> worlds_changed_since(const std::filesystem::path& saves_dir, uint64_t cutoff_ms);

}  // namespace launcher_core::saves
