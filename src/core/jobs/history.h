// The download history file `jobs-history.json`: {"format": 1, "jobs": [{"job": snapshot,
// "retry": recipe or null}, ...]}, written indented and atomically, read back at start-up with
// at most 200 entries, and with jobs that were live when the launcher closed turned into
// `Interrupted`. The JSON form of `JobSnapshot` (compact for events and command results) lives
// here too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/job_center.h"
#include "core/jobs/records.h"
#include "base/clock.h"
#include "base/result.h"

namespace launcher_core::jobs {

inline constexpr const char* kHistoryFileName = "jobs-history.json";

// A history file larger than this is not read.
inline constexpr std::size_t kHistoryMaxBytes = 64u << 20;

struct LoadedHistory {
  std::vector<StoredEntry> entries;
  // False when the file is there but could neither be read whole nor kept aside: the center then
  // keeps the history in memory only, so that nothing writes over the file.
  bool may_save = true;
  // The entries saved as running or paused (read back as interrupted): the launcher stopped in the
  // middle of them, so the start-up may find their work done and settle them.
  std::vector<std::string> cut_short{};
};

// Reads the history file. A missing file is an empty history. Nothing that could not be read is
// ever lost to the next save: a file that cannot be opened as a regular file of at most
// kHistoryMaxBytes is moved aside to "<file>.corrupt-<ms>"; a malformed or newer file, or one
// with entries that do not read (they are skipped), is copied there first. Each is logged.
LoadedHistory read_jobs_history(const std::filesystem::path& file, const Clock& clock = system_clock());
// The entries of read_jobs_history.
std::vector<StoredEntry> load_jobs_history(const std::filesystem::path& file, const Clock& clock = system_clock());

// The indented file text of these entries, with the final newline.
std::string write_history_text(const std::vector<StoredEntry>& entries);

// Compact JSON of a snapshot, and of a list of them (the `job-updated` payload and the results of
// the two job listings).
std::string write_snapshot_json(const JobSnapshot& snap);
std::string write_snapshot_list_json(const std::vector<JobSnapshot>& snaps);

// Reads a snapshot from JSON text; the error names the offending key or value.
Result<JobSnapshot, std::string> read_snapshot_json(std::string_view text);

}  // namespace launcher_core::jobs
