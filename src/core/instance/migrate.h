// The start-up migration of a game directory's instance layout: instances of the older layout
// lived inside version folders (versions/<name>/ beside <name>.json and <name>.jar) and kept
// their own files in a folder called "Pelvander"; today every instance has instances/<id>/ with
// its files in "Orvi". The migration never fails: each failure is logged, counted and tried again
// at the next start. A loader's version JSON always survives the move, and entries named
// "natives-*" are looked at without following links (a link is removed as a link).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/instance/owned_names.h"

namespace launcher_core::fs {
class OwnWork;
struct MarkedMove;
}

namespace launcher_core::instance {

inline constexpr std::string_view kOldOwnFolder = kLauncherOwnedFolders[2];

struct MigrationReport {
  uint64_t moved = 0;
  uint64_t renamed = 0;
  uint64_t failed = 0;
  bool operator==(const MigrationReport&) const = default;
};

// Renames <folder>/Pelvander to <folder>/Orvi when Orvi does not exist and Pelvander is a real
// folder. True when it renamed. Every folder move is `fs::rename_folder`'s (a copy where the
// kernel will not rename: an overlay's lower layer, another device), its copy and its source's
// removal noted in `own` (fs/move_copies.h: what a kill cut off is finished at the next start,
// which must run `fs::finish_cut_moves` before this). `stopping` (a quit) stops a copy, the source
// whole, and the migration between its moves; what is left waits for the next start.
Result<bool, std::error_code> rename_old_settings_folder(const std::filesystem::path& folder, fs::OwnWork* own = nullptr,
                                                        const std::function<bool()>& stopping = {});

// Whether the game directory holds anything the migration moves or renames (an old instance in
// `versions`, an old settings folder): a look at the two folders, nothing read inside.
bool layout_to_migrate(const std::filesystem::path& root);

// The migration's moves that mark their sources (fs/move_copies.h): an old instance of `versions`
// into `instances` under its name (or the next free form of it; its last steps made again once
// its source is gone), and an old settings folder renamed in its folder of `instances` or
// `versions`.
std::vector<fs::MarkedMove> migration_marks(const std::filesystem::path& root);

// Whether a cut move of the migration may have left something where it moves: a mark of one of
// its moves (`migration_marks`, the mark read and checked as the sweep checks it) right in
// `instances` or `versions` or beside an old settings folder, or the copy of a move it would make
// (of an old instance in `versions`, in `instances` under a name it gives it; of an old settings
// folder, beside it). Then the cut moves are finished before it moves anything. A name of those
// forms that is none of these (a file planted under a mark's name) does not count. One look at
// each entry of those folders, whatever lies planted there: at most a few dozen files under a
// mark's name are read (past them a cut move may have left something), and `stopping` (a quit),
// asked between entries, ends the look with that answer.
bool cut_migration_left(const std::filesystem::path& root, const std::function<bool()>& stopping = {});

// What of an old instance's folder its move could not remove (a folder the player's account may
// not empty): it stays under its name in `versions`, named by the mark of its move, which each
// start's finishing of the cut moves takes once it can. At most a few dozen marks are read.
struct OldFolderLeft {
  std::filesystem::path folder;    // in `versions`
  std::filesystem::path moved_to;  // the instance's folder in `instances`
  bool operator==(const OldFolderLeft&) const = default;
};
std::vector<OldFolderLeft> old_folders_left(const std::filesystem::path& root);

MigrationReport migrate_instance_layout(const std::filesystem::path& root, fs::OwnWork* own = nullptr,
                                        const std::function<bool()>& stopping = {});

}  // namespace launcher_core::instance
