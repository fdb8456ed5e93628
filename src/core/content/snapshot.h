// Content snapshots: one complete record of an instance's content at one moment (every mod, shader
// pack and resource pack file with its SHA-1 and switched-off state, the content index, the active
// shader pack and the resource-pack list). Each instance keeps one in `Orvi/snapshot.json`, the
// state the one-click return goes back to: the last verified play, or the state before the first
// change. Reading never fails (a missing file is none silently, a damaged one none with a warning,
// set aside before the next write); the comparison of two file lists and the check which files a
// restore could not bring back are pure. Blocking (run on the blocking pool).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/content/history.h"
#include "core/content/journal.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"

namespace launcher_core::content::snapshot {

// One content file; its identity within a snapshot is (kind, file name).
struct SnapFile {
  ContentKind kind = ContentKind::Mod;
  std::string file_name;  // without ".disabled"
  std::string sha1;
  bool disabled = false;
  bool operator==(const SnapFile&) const = default;
};
ORVI_JSON_RECORD(SnapFile, "SnapFile", ORVI_FIELD(kind, "kind"), ORVI_FIELD(file_name, "fileName"),
                 ORVI_FIELD(sha1, "sha1"), ORVI_FIELD(disabled, "disabled"))

struct Snapshot {
  double at = 0;
  bool verified = false;
  std::vector<SnapFile> files;  // mods, then shader packs, then resource packs
  ContentRecords records;
  std::optional<std::string> shader;
  std::vector<std::string> resource_packs;
  bool operator==(const Snapshot&) const = default;
};
ORVI_JSON_RECORD(Snapshot, "Snapshot", ORVI_FIELD(at, "at"), ORVI_FIELD(verified, "verified"),
                 ORVI_FIELD(files, "files"), ORVI_FIELD(records, "records", json::kDefault),
                 ORVI_FIELD(shader, "shader", json::kDefault | json::kNullAsDefault),
                 ORVI_FIELD(resource_packs, "resourcePacks", json::kDefault))

// One key that differs between two file lists; at least one side is present.
struct SnapFileDiff {
  ContentKind kind = ContentKind::Mod;
  std::optional<SnapFile> first;
  std::optional<SnapFile> second;
};

std::filesystem::path snapshot_file_path(const std::filesystem::path& instance_dir);
std::optional<Snapshot> read_snapshot(const std::filesystem::path& instance_dir);
// Pretty JSON and a final newline; a damaged file at `path` is set aside first.
Status<fs::atomic::JsonWriteError> write_snapshot(const std::filesystem::path& path, const Snapshot& s,
                                                 const Clock& clock = system_clock());
std::string snapshot_text(const Snapshot& s);
bool snapshot_sound(std::string_view text);

// The current content of the instance; `hashes` is the identity cache's table of file hashes
// (used and filled). Fails only when listing or hashing fails, or `stopping` (asked while a file
// is hashed) answers true.
Result<Snapshot, ContentError> capture_snapshot(const ContentPaths& paths, FileHashes& hashes, bool verified,
                                                const Clock& clock = system_clock(),
                                                const std::function<bool()>& stopping = {});
// Writes an unverified snapshot when the instance has none (a file or folder of that name counts
// as one). Never fails: a failure is logged and only costs the one-click way back; a stop writes
// nothing.
void snapshot_before_change(const ContentPaths& paths, FileHashes& hashes, const Clock& clock = system_clock(),
                            const std::function<bool()>& stopping = {});

// The keys (kind, file name) that differ, ascending by kind then name (bytes); later duplicates win.
std::vector<SnapFileDiff> diff_snap_files(const std::vector<SnapFile>& first, const std::vector<SnapFile>& second);
// The file names of `target` that a restore over `current` could not bring back.
std::vector<std::string> missing_store_objects(const ContentPaths& paths, const std::vector<SnapFile>& target,
                                               const std::vector<SnapFile>& current);

// The relative path of an entry: "<folder>/<name>[.disabled]".
std::string snap_file_path(const SnapFile& f);
// The entry as the change history names it.
FileRef snap_file_ref(const Snapshot& s, const SnapFile& f);

}  // namespace launcher_core::content::snapshot
