/*
 * Keeps a small note file for each running export and uses notes left behind to clean up after
 * exports that never ended normally. A RunningExportNote writes the destination path into the
 * notes folder and removes the file when destroyed, so a note that outlives its process marks an
 * interrupted export. finished_exports has to read the notes before remove_export_leftovers, which
 * deletes them along with the temporary files.
 */
#include "core/modpack/export/leftovers.h"

#include <string>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "base/uuid.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"
#include "core/paths.h"

namespace launcher_core::modpack::pack_export {

namespace {

constexpr std::string_view kLeftoversLog = "launcher_core::modpack::export";
constexpr size_t kNoteCap = 64 << 10;  // a path, with room to spare

std::filesystem::path export_notes_dir(const std::filesystem::path& data_dir) { return data_dir / std::string(kExportNotesFolder); }

// Lower-case digits only. An empty text passes, so the caller checks the length first.
bool export_all_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<base>.<12 hex>.part" or "<base>.<12 hex>.part.<6 characters>".
bool is_export_temporary(std::string_view name, std::string_view base) {
  // For base "a.zip" the shortest match has 5 + 1 + 12 + 5 = 23 characters, as in
  // "a.zip.0123456789ab.part". The size test comes before the index and keeps it in range.
  if (!name.starts_with(base) || name.size() < base.size() + 1 + 12 + 5 || name[base.size()] != '.') return false;
  std::string_view rest = name.substr(base.size() + 1);
  if (!export_all_hex(rest.substr(0, 12))) return false;
  rest.remove_prefix(12);
  if (rest == ".part") return true;
  return rest.size() == 5 + 1 + 6 && rest.starts_with(".part.");
}

}  // namespace

RunningExportNote::RunningExportNote(const std::filesystem::path& data_dir, const std::filesystem::path& destination,
                                     std::string_view job_id)
    : note_(export_notes_dir(data_dir) /
            ((paths::push_safe_segment(job_id) ? std::string(job_id) : uuid::new_simple()) + ".txt")) {
  if (auto w = fs::atomic::atomic_write(note_, destination.native()); !w) {
    log::warn(kLeftoversLog, "记不下正在导出的文件", {{"error", w.error().to_string()}});
    // A failed write does not stop the export; the empty path tells the destructor there is
    // nothing to remove.
    note_.clear();
  }
}

RunningExportNote::~RunningExportNote() {
  if (note_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(note_, ec);
}

std::vector<std::filesystem::path> running_export_notes(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> notes;
  // A missing folder sets ec and yields an empty list. An error midway ends the loop and keeps
  // what was found.
  for (std::filesystem::directory_iterator it(export_notes_dir(data_dir), ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    notes.push_back(it->path());
  return notes;
}

std::vector<FinishedExport> finished_exports(const std::vector<std::filesystem::path>& notes) {
  std::vector<FinishedExport> out;
  for (const auto& note : notes) {
    auto text = fs::read_regular_file(note, kNoteCap);
    if (!text || text->empty()) continue;
    const std::filesystem::path archive(text.value());
    std::error_code ec;
    // symlink_status does not follow links, so a link at the destination is not taken for a
    // finished archive.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(archive, ec))) continue;
    const auto written = std::filesystem::last_write_time(archive, ec);
    if (ec) continue;
    const auto noted = std::filesystem::last_write_time(note, ec);
    // The note is written when the export starts, so an archive older than it was there before.
    // Equal times count as finished.
    if (ec || written < noted) continue;
    out.push_back({note.stem().string(), archive});
  }
  return out;
}

unsigned remove_export_leftovers(const std::filesystem::path& data_dir) {
  // With the latest possible time as limit, the age test holds no temporary file back.
  return remove_export_leftovers(running_export_notes(data_dir), std::filesystem::file_time_type::max());
}

unsigned remove_export_leftovers(const std::vector<std::filesystem::path>& notes,
                                 std::filesystem::file_time_type before) {
  unsigned removed = 0;
  for (const auto& note : notes) {
    // A note holds one path; anything else placed here (a FIFO, a link, a huge file) is no note of
    // ours and is only removed.
    auto text = fs::read_regular_file(note, kNoteCap);
    if (!text) log::warn(kLeftoversLog, "导出记录读不出来，直接删掉", {{"file", note.string()}, {"error", text.error().to_string()}});
    const std::filesystem::path destination(text ? text.value() : std::string());
    const std::string base = destination.filename().native();
    std::error_code list_ec;
    // Collected first and deleted after the listing, so the folder does not change under the
    // iterator.
    std::vector<std::filesystem::path> found;
    if (!base.empty() && destination.has_parent_path()) {
      for (std::filesystem::directory_iterator it(destination.parent_path(), list_ec);
           !list_ec && it != std::filesystem::directory_iterator(); it.increment(list_ec)) {
        std::error_code type_ec;
        if (!is_export_temporary(it->path().filename().native(), base) || !it->is_regular_file(type_ec) || type_ec)
          continue;
        const auto written = it->last_write_time(type_ec);
        // Files written at or after the limit are kept, which spares those of an export started
        // since.
        if (!type_ec && written < before) found.push_back(it->path());
      }
    }
    for (const auto& f : found) {
      std::error_code rm;
      if (std::filesystem::remove(f, rm)) {
        ++removed;
        log::info(kLeftoversLog, "已清理上次导出留下的临时文件", {{"file", f.string()}});
      }
    }
    std::error_code rm;
    // The note goes last: if the cleanup is cut short, it is still there for the next run.
    std::filesystem::remove(note, rm);
  }
  return removed;
}

}  // namespace launcher_core::modpack::pack_export
