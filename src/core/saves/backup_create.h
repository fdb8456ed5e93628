// Making a world backup (`launcher_core::saves`): one zip of the world folder (deflate level 1,
// fixed entry times, ZIP64 for files of 4 GiB and more, links stored as links, names with their
// own bytes, empty folders as folder entries, the reason in the note of the top folder's entry)
// written as "<id>.zip.part" beside its final name, one index entry with the world's fingerprint
// saved once that archive is whole, then the rename into place, and only then the pruning of the
// oldest automatic backups beyond the keep count. A stop at any point leaves every older backup
// and either no new zip or a listed one once `sweep_backup_leftovers` (run before every backup
// and at start) ran. Also the automatic decision before and after play, and the check that turns
// a world folder name into its folder. Blocking; callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/fs/set_aside.h"
#include "core/saves/backup_index.h"
#include "core/saves/world_files.h"

namespace launcher_core::saves {

// What long backup work reads and reports. All members are optional.
struct BackupHooks {
  std::function<bool()> cancelled;                         // read before every file or entry
  std::function<void(double done, double total)> progress;  // bytes, once per file
  std::function<uint64_t()> now_ms;                        // the clock (now_unix_ms by default)
  // A restore calls it between its two renames; false stops the restore there, as a crash would
  // (how tests reach the state that only a kill leaves).
  std::function<bool()> between_renames;
  // A restore calls it as soon as the restored world is in place (both renames done), while its
  // marker still tells so: what must tell the next start that the restore is done once the marker
  // goes (the job's note) is written here.
  std::function<void()> restored;
  // True once the launcher is quitting: asked between the entries of the walks a quit must not
  // wait for (the listing of a restored world or of one moved aside; with `cancelled`, every
  // listing of a world) and of the removals the next start can finish.
  std::function<bool()> quitting;
  // Each work folder that a restore, or the settling of an earlier one, renamed aside in saves once
  // no marker needs it: the caller removes it in the background, holding nothing of the instance
  // (none given: it waits for the next start's sweep, `restore_leftovers`).
  std::function<void(fs::SetAsideTree)> set_aside;
  // A backup calls it once its archive is written ("written"), once the index lists it
  // ("indexed") and once it has its final name ("renamed", before the pruning); false stops the
  // backup there, as a kill would.
  std::function<bool(std::string_view step)> checkpoint;
  // The most entries a backup zip may have (folder entries only, for one this launcher made), the
  // same for a backup and its restore; none: the archive entry limit. Tests lower it to reach it.
  std::optional<uint64_t> entry_limit;

  // What a listing of a world asks: a cancel or a quit.
  std::function<bool()> walk_stop() const {
    return [this] { return (cancelled && cancelled()) || (quitting && quitting()); };
  }
};

inline constexpr uint64_t kLargeWorldBytes = 1073741824;

// G/saves/<folder>; Path for a name that is not one valid file name, WorldNotFound for ".qorn-"
// and for a folder that is a link (a backup never follows a link out of the saves folder).
Result<std::filesystem::path, BackupError> world_dir_checked(const std::filesystem::path& game_dir,
                                                             std::string_view folder);

Result<uint64_t, BackupError> write_world_zip(const std::filesystem::path& part_path, std::string_view folder,
                                              const std::vector<WorldFile>& files, BackupReason reason,
                                              const BackupHooks& hooks, uint64_t total_bytes);
// The note a backup's top folder entry carries, and the reason read back from one (none for a
// note this launcher did not write).
std::string backup_note(BackupReason reason);
std::optional<BackupReason> reason_of_note(std::string_view note);

// Settles what a stopped backup left in B/backups/<world>/: the zip writer's temporary files go; a
// "<id>.zip.part" the index lists is renamed into place, one it does not list goes; a whole
// "<id>.zip" the index does not list is listed, with the reason its note gives (`Manual`, which
// is never pruned, for a zip without one). Writes the index only when it
// changes and nothing when B/backups does not exist. Failures are logged.
void sweep_backup_leftovers(const std::filesystem::path& base);

struct BackupRequest {
  std::filesystem::path game_dir;
  std::filesystem::path base;
  std::string folder;
  BackupReason reason = BackupReason::Manual;
  uint32_t keep = 5;  // automatic backups kept; 0 counts as 1
  bool require_level_dat = true;  // false: the restore's safety copy of a world without one
};
Result<BackupInfo, BackupError> create_backup(const BackupRequest& request, const BackupHooks& hooks = {});

struct BackupDecision {
  enum class Kind { Unchanged, Ask, Skip, Backup };
  Kind kind = Kind::Backup;
  uint64_t size = 0;  // Ask: the world's bytes
  bool operator==(const BackupDecision&) const = default;
};
// `stopping` (a quit, a cancel) ends the listing of the world: Cancelled.
Result<BackupDecision, BackupError> automatic_backup_decision(const std::filesystem::path& game_dir,
                                                              const std::filesystem::path& base, std::string_view folder,
                                                              const std::function<bool()>& stopping = {});

// True when an entry of `entries` has `fingerprint` and its zip is still there.
bool has_backup_with(const std::vector<BackupEntry>& entries, const std::filesystem::path& base,
                     std::string_view folder, const Fingerprint& fingerprint);

}  // namespace launcher_core::saves
