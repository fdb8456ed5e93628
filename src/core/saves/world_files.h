// The files of a world (`launcher_core::saves`): exactly what a backup holds and what its
// fingerprint sums (regular files and symbolic links, links never followed but kept as links,
// whatever bytes their names hold; the top-level session.lock left out; sorted by relative
// path; a folder with nothing listed below it as a folder entry of its own, which the
// fingerprint does not count), and the worlds whose level.dat was written since a time. A name that an archive cannot
// give back as it was (one holding a backslash, which archives read as a separator) stops the
// listing with `Unstorable` naming it, so no backup ever silently lacks a file. Pipes, sockets and
// devices hold no data and are left out. Sizes and times come from the listing; no file is opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/saves/backup_index.h"

namespace launcher_core::saves {

struct WorldFile {
  std::string rel_path;  // "/"-separated, the names' own bytes (UTF-8 or not)
  std::filesystem::path path;
  uint64_t size = 0;      // a link: the length of its target text
  uint64_t modified = 0;  // ms since the Unix epoch, 0 before 1970 (and for a link)
  std::optional<std::string> link_target;  // set for a symbolic link: where it points, as written
  bool folder = false;                     // an empty folder: kept as a folder, no data
};

// `stopping` (a quit, a cancel) is asked before every entry: once it answers true the listing ends
// Cancelled.
Result<std::vector<WorldFile>, BackupError> world_files(const std::filesystem::path& world_dir,
                                                        const std::function<bool()>& stopping = {});
Fingerprint fingerprint_of_files(const std::vector<WorldFile>& files);
Result<Fingerprint, BackupError> world_fingerprint(const std::filesystem::path& world_dir,
                                                   const std::function<bool()>& stopping = {});

// Folder names under G/saves whose level.dat was modified at or after `cutoff_ms`, in listing
// order; the launcher's own ".qorn-" folders and links are never taken.
std::vector<std::string> worlds_changed_since(const std::filesystem::path& saves_dir, uint64_t cutoff_ms);

}  // namespace launcher_core::saves
