// What an export cut short leaves in the player's folder: while an archive is written, a note in
// the launcher's data folder names its destination, so the temporaries beside it (the writer's
// "<name>.<12 hex>.part" and the zip library's "<name>.<12 hex>.part.<6 characters>") can be found
// and removed at the next start, wherever the player chose to export. Blocking.
#pragma once

#include <filesystem>
#include <vector>

namespace launcher_core::modpack::pack_export {

// Written when made, removed when dropped (whatever the export's outcome). A note that cannot be
// written is logged; the export still runs.
class RunningExportNote {
 public:
  RunningExportNote(const std::filesystem::path& data_dir, const std::filesystem::path& destination);
  ~RunningExportNote();
  RunningExportNote(const RunningExportNote&) = delete;
  RunningExportNote& operator=(const RunningExportNote&) = delete;

 private:
  std::filesystem::path note_;
};

// The notes left now: taken at start, before an export of this run can write one.
std::vector<std::filesystem::path> running_export_notes(const std::filesystem::path& data_dir);

// For every note, the temporaries beside its destination last written before `before` (older
// than this run: an export of this run to the same name writes newer ones) are removed (only names
// of the two forms above, only regular files), then the note. Returns how many files went.
unsigned remove_export_leftovers(const std::vector<std::filesystem::path>& notes,
                                 std::filesystem::file_time_type before);

// The same for every note left, whatever the age of the temporaries.
unsigned remove_export_leftovers(const std::filesystem::path& data_dir);

}  // namespace launcher_core::modpack::pack_export
