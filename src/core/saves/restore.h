// Restoring a world backup (`launcher_core::saves`) and the marker that makes it crash-safe.
// The restore first checks that the backup's declared sizes are a world's and fit the free space,
// then keeps the current world in a backup (one with its fingerprint, or a new one) checked to
// hold every file and empty folder of it, writes the marker Orvi/world-restore.json naming the
// world and two ".qorn-" folders beside it, extracts the zip into one, swaps the folders by two
// renames, and records the restored world's fingerprint before the marker goes. A restore either
// finishes or puts the old world back before it returns: a failed rename runs the recovery at
// once. A world that cannot be moved whole is refused with nothing moved (HoldsMount): its folder a
// mount point, or a mount point inside a world the kernel will not rename (an overlay's lower
// layer), which a copy aside could not take along.
// `recover_from_restore_marker` reads the marker and finishes or undoes whatever it describes; it
// runs before every backup and restore, at start and before a launch, and ends every restore.
// It moves and renames only, so it is quick whatever the worlds hold: a work folder no marker
// needs any more is renamed aside in saves (".qorn-removing-…", its level.dat unlinked so the
// game lists no world there) and handed to the caller, who removes it in the background
// (`BackupHooks::set_aside`); the start's sweep takes what a quit or a kill left of those
// (`restore_leftovers`).
// Nothing deletes or moves a world folder without a marker naming it, and a marker names only the
// two work folders a restore makes (".qorn-old-<token>", ".qorn-restore-<token>", each one name
// right in saves; saves itself reached as the world list reaches it). A marker that cannot be
// read (a folder, a pipe, a link, over 1 MiB, refused), does not parse or names other folders is
// deleted after every world set aside is moved back to its missing folder; none is deleted. A
// remainder of the old world in its place that cannot be cleared (a mount point in it) keeps its
// place, and the whole world set aside goes beside it as "<folder> (2)": never is a world on the
// disk left where the world list does not look.
// Blocking; callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/fs/atomic.h"
#include "core/fs/set_aside.h"
#include "core/saves/backup_create.h"

namespace launcher_core::saves {

struct RestoreMarker {
  std::string folder;
  std::string old_dir;  // relative to saves: ".qorn-old-<token>"
  std::string new_dir;  // relative to saves: ".qorn-restore-<token>"
  // Written by a recovery before it copies the old world back into its place (a folder the kernel
  // will not rename): from then on a world in its place is that whole copy, and what is left at
  // `old_dir` is the remainder of the copy's source. Without it the same picture is the restore's
  // own copy aside cut in its source's removal: the world's folder the remainder, `old_dir` whole.
  // (Written only when set: a marker of a restore itself reads as older launchers wrote it.)
  std::optional<bool> putting_back{};
  bool copying_back() const { return putting_back.value_or(false); }
  bool operator==(const RestoreMarker&) const = default;
};
ORVI_JSON_RECORD(RestoreMarker, "RestoreMarker", ORVI_FIELD(folder, "folder"), ORVI_FIELD(old_dir, "old"),
                 ORVI_FIELD(new_dir, "new"), ORVI_FIELD(putting_back, "puttingBack", json::kSkipIfEmpty))

std::filesystem::path restore_marker_path(const std::filesystem::path& game_dir);
bool restore_marker_exists(const std::filesystem::path& game_dir);
std::filesystem::path saves_path(const std::filesystem::path& game_dir);
Status<fs::atomic::JsonWriteError> write_restore_marker(const std::filesystem::path& target, const RestoreMarker& m);
// `base`, the game directory's backup base folder, tells a world moved aside under a marker that
// does not parse where it belongs (by the fingerprints of its backups). `finished_folder`, when
// given, is set to the world's folder when the restore the marker describes had swapped the worlds
// already (its clean-up is all that was left: the restore is done). `stopping` is asked between
// the entries of the listing of a world moved aside, of the copy back of an old world the kernel
// will not rename and of that copy's source's removal (and of a work folder's removal in place
// when it cannot be renamed): once it answers true the recovery ends Cancelled, the marker staying for
// the next one. `set_aside` gets each work folder renamed aside (see `BackupHooks::set_aside`).
BackupStatus recover_from_restore_marker(const std::filesystem::path& game_dir,
                                         const std::optional<std::filesystem::path>& base = std::nullopt,
                                         std::string* finished_folder = nullptr,
                                         const std::function<bool()>& stopping = {},
                                         const std::function<void(fs::SetAsideTree)>& set_aside = {});
// The world's folder when the marker at `game_dir` tells of a restore whose two renames stood (the
// backup in the world's place, the old world beside it: the clean-up is all that is left), read
// only: the caller records the restore done before the recovery's clean-up takes what tells so.
std::optional<std::string> swapped_restore(const std::filesystem::path& game_dir);
// What earlier clean-ups set aside in saves (".qorn-removing-…"), for the start to remove.
std::vector<fs::SetAsideTree> restore_leftovers(const std::filesystem::path& game_dir);

// Extracts a backup zip below `target` (the top folder of each entry dropped, names kept as their
// bytes, sizes and checksums checked, links made as links after every file, never inside another
// link). Corrupt before anything is written when the declared sizes are not a world's
// (`check_backup_declares_a_world`), NoSpace when they do not fit the free space.
//
// `own`: the budget of a backup this launcher made (see `own_backup_budget`), which replaces the
// bound on zips from outside.
BackupStatus extract_backup(const std::filesystem::path& zip, const std::filesystem::path& target,
                            const BackupHooks& hooks, const std::optional<BackupBudget>& own = std::nullopt);

// What a backup zip holds, by path inside the world (the top folder dropped; folder entries
// kept as folders), the number of entries and the sum of every entry's declared size.
struct BackupContents {
  struct Entry {
    uint64_t size = 0;
    bool link = false;
    bool folder = false;
  };
  std::map<std::string, Entry> entries;
  uint64_t count = 0;
  uint64_t files = 0;  // entries that are not folders
  uint64_t unpacked_bytes = 0;
};
Result<BackupContents, BackupError> backup_contents(const std::filesystem::path& zip);
// The most bytes a zip from outside of `packed` bytes may declare.
uint64_t outside_unpacked_bound(uint64_t packed);
// Corrupt unless a backup of `entries` entries (`files` of them not folders) declaring `declared`
// bytes in all could be a world. A zip from outside: no more entries than any archive from
// outside may have, and at most 100 times the zip's own size (256 MiB whatever the zip's size).
// One this launcher made (`own`): no more files and bytes than its index recorded when it was
// made, and no more folder entries than the outside bound on entries.
// `max_entries`: the entry limit in place of the archive entry limit (see `BackupHooks`).
BackupStatus check_backup_declares_a_world(const std::filesystem::path& zip, uint64_t entries, uint64_t files,
                                           uint64_t declared, const std::optional<BackupBudget>& own = std::nullopt,
                                           std::optional<uint64_t> max_entries = std::nullopt);
// The budget of backup `id` of world `folder` when the index lists it as made here (not found by
// the sweep: what its zip held, recorded when it was made; for an entry of earlier versions that
// records its world's newest change, the world's counts or the outside bound, whichever is more)
// and `zip` still has the size it was made with; none otherwise.
std::optional<BackupBudget> own_backup_budget(const std::filesystem::path& base, std::string_view folder,
                                              std::string_view id, const std::filesystem::path& zip);
// NoSpace unless `needed` bytes fit the free space at `where` (or its nearest existing parent)
// with a margin to spare.
BackupStatus check_room_for(uint64_t needed, const std::filesystem::path& where);

struct RestoreRequest {
  std::filesystem::path game_dir;
  std::filesystem::path base;
  std::string folder;
  std::string backup_id;
  uint32_t keep = 5;
};
// The whole restore; on success the world folder holds the backup and the index entry of the
// restored backup carries its fingerprint (unless `hooks.quitting` ended that listing), the marker
// is gone and the world it replaced was handed to `hooks.set_aside`. `hooks.restored` is called
// the moment the restored world takes its place, before the marker goes; from then on the
// restore succeeds, a settling that fails leaving the marker to the next recovery.
BackupStatus restore_world(const RestoreRequest& request, const BackupHooks& hooks = {});

}  // namespace launcher_core::saves
