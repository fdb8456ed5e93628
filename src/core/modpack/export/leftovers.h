// What an export cut short leaves in the player's folder: while an archive is written, a note in
// the launcher's data folder names its destination, so the temporaries beside it (the writer's
// "<name>.<12 hex>.part" and the zip library's "<name>.<12 hex>.part.<6 characters>") can be found
// and removed at the next start, wherever the player chose to export. Blocking.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::modpack::pack_export {

// Written when made, removed when dropped (whatever the export's outcome), named by the export's
// job. A note that cannot be written is logged; the export still runs.
class RunningExportNote {
 public:
  RunningExportNote(const std::filesystem::path& data_dir, const std::filesystem::path& destination,
                    std::string_view job_id);
  ~RunningExportNote();
  RunningExportNote(const RunningExportNote&) = delete;
  RunningExportNote& operator=(const RunningExportNote&) = delete;

 private:
  std::filesystem::path note_;
};

// The notes left now: taken at start, before an export of this run can write one.
// The folder of the notes of exports under way, in the data folder.
inline constexpr std::string_view kExportNotesFolder = "exports-running";
std::vector<std::filesystem::path> running_export_notes(const std::filesystem::path& data_dir);

// An export a stop cut after its archive was in place: its job and the archive.
struct FinishedExport {
  std::string job_id;
  std::filesystem::path archive;
};
// The notes whose destination is a regular file written after the note (an older file of that
// name is not the export's): those exports' work was whole.
std::vector<FinishedExport> finished_exports(const std::vector<std::filesystem::path>& notes);

// For every note, the temporaries beside its destination last written before `before` (older
// than this run: an export of this run to the same name writes newer ones) are removed (only names
// of the two forms above, only regular files), then the note. Returns how many files went.
unsigned remove_export_leftovers(const std::vector<std::filesystem::path>& notes,
                                 std::filesystem::file_time_type before);

// The same for every note left, whatever the age of the temporaries.
unsigned remove_export_leftovers(const std::filesystem::path& data_dir);

}  // namespace launcher_core::modpack::pack_export
