// The automatic backups a play still owes (`launcher_core::saves`): the worlds a clean play
// changed, written down in <game dir>/Orvi/backups-owed.json before the launch settles the
// game's end, each dropped once its after-play backup is made (or not wanted after all). So a
// launcher killed or stopped in the work after play leaves the note, and the next start makes
// the backups it names. Reading never fails: no usable file owes nothing. The note names at most
// as many worlds as a world list looks at (kMaxWorldFolders); only a world that is there as a
// real folder of the game directory's saves, as the world list reads them (a linked saves folder
// followed, no link to a world), is owed. Callers serialise the
// changes of one game directory (the game directory's turn or the launch that holds it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::saves {

struct OwedBackups {
  std::string instance_id;          // the instance whose play owes them
  std::vector<std::string> worlds;  // world folder names under saves/
  bool operator==(const OwedBackups&) const = default;
};
ORVI_JSON_RECORD(OwedBackups, "OwedBackups", ORVI_FIELD(instance_id, "instanceId"), ORVI_FIELD(worlds, "worlds"))

std::filesystem::path owed_backups_path(const std::filesystem::path& game_dir);
// The note; none owed when there is no file or it cannot be read. Folder names that are not a
// plain name (empty, ".", "..", a separator) are left out, and names past the first
// kMaxWorldFolders.
OwedBackups read_owed_backups(const std::filesystem::path& game_dir);
// The note with only the worlds that are there (as the world list finds them, with a level.dat);
// the others are dropped from the file, in one write.
OwedBackups read_owed_backups_of_present_worlds(const std::filesystem::path& game_dir);
// Adds `worlds` to the note of `instance_id` (written atomically); false when it could not be written.
bool note_owed_backups(const std::filesystem::path& game_dir, const std::string& instance_id,
                       const std::vector<std::string>& worlds);
// Drops one world from the note (the file goes with its last world).
void drop_owed_backup(const std::filesystem::path& game_dir, const std::string& folder);

}  // namespace launcher_core::saves
