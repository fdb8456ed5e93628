// Disk usage of a game directory and what can be removed safely (`launcher_core::storage`): the
// usage report, the removable cache and its removal, the sweep of download leftovers, the game
// versions in use and the unused version folders with their removal. Every scan, count and clean
// walks by the one rule of fs/entry.h: a link or a mount point (a folder or file something is
// mounted on, a bind mount of the same file system included) is never followed, entered, counted
// or removed, at the top as below (a cache folder or version reached through one is none of the
// launcher's); every walk keeps its own stack; sums saturate. Nothing here reports an error: what
// cannot be read counts as absent, what cannot be removed stays and counts nothing.
// Blocking; callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace launcher_core::storage {

struct StorageReport {
  double instances_bytes = 0;
  double shared_game_bytes = 0;
  double java_bytes = 0;
  double backups_bytes = 0;
  double cache_bytes = 0;
  double total_bytes = 0;
  uint32_t cache_files = 0;
  bool path_has_bang = false;
  bool operator==(const StorageReport&) const = default;
};
ORVI_JSON_RECORD(StorageReport, "StorageReport", ORVI_FIELD(instances_bytes, "instancesBytes"),
                 ORVI_FIELD(shared_game_bytes, "sharedGameBytes"), ORVI_FIELD(java_bytes, "javaBytes"),
                 ORVI_FIELD(backups_bytes, "backupsBytes"), ORVI_FIELD(cache_bytes, "cacheBytes"),
                 ORVI_FIELD(total_bytes, "totalBytes"), ORVI_FIELD(cache_files, "cacheFiles"),
                 ORVI_FIELD(path_has_bang, "pathHasBang"))

struct CacheCleanResult {
  double freed_bytes = 0;
  uint32_t removed_files = 0;
  bool operator==(const CacheCleanResult&) const = default;
};
ORVI_JSON_RECORD(CacheCleanResult, "CacheCleanResult", ORVI_FIELD(freed_bytes, "freedBytes"),
                 ORVI_FIELD(removed_files, "removedFiles"))

struct UnusedVersion {
  std::string id;
  double bytes = 0;
  bool operator==(const UnusedVersion&) const = default;
};
ORVI_JSON_RECORD(UnusedVersion, "UnusedVersion", ORVI_FIELD(id, "id"), ORVI_FIELD(bytes, "bytes"))

struct UnusedVersionsCleanResult {
  double freed_bytes = 0;
  uint32_t removed_count = 0;
  bool operator==(const UnusedVersionsCleanResult&) const = default;
};
ORVI_JSON_RECORD(UnusedVersionsCleanResult, "UnusedVersionsCleanResult", ORVI_FIELD(freed_bytes, "freedBytes"),
                 ORVI_FIELD(removed_count, "removedCount"))

constexpr std::string_view orvi_registry_module(const StorageReport*) { return "launcher_core::storage"; }
constexpr std::string_view orvi_registry_module(const CacheCleanResult*) { return "launcher_core::storage"; }
constexpr std::string_view orvi_registry_module(const UnusedVersion*) { return "launcher_core::storage"; }
constexpr std::string_view orvi_registry_module(const UnusedVersionsCleanResult*) { return "launcher_core::storage"; }
constexpr std::string_view orvi_registry_doc(const StorageReport*) {
  return " 磁盘占用分项报告（前端统一用 f64 字节数，避免 JS 精度丢失）";
}
constexpr std::string_view orvi_registry_doc(const CacheCleanResult*) { return " 缓存清理结果"; }
constexpr std::string_view orvi_registry_doc(const UnusedVersion*) { return " 未被任何实例引用的闲置游戏版本目录"; }
constexpr std::string_view orvi_registry_doc(const UnusedVersionsCleanResult*) { return " 清理闲置版本的结果"; }

// Asked between entries by a removal: true once the launcher quits (what stays is taken by the
// next clean).
using Stopping = std::function<bool()>;

// Bytes and files, both saturating.
struct SizePair {
  uint64_t bytes = 0;
  uint64_t files = 0;
  SizePair& operator+=(const SizePair& o);
  bool operator==(const SizePair&) const = default;
};

// A file: its size and 1; a folder: the files below it; a link, a mount point or an unreadable
// path: nothing. `path` is reached from `within` (no link or mount point on the way; `path` may
// be `within` itself, measured as it is).
SizePair path_size(const std::filesystem::path& path, const std::filesystem::path& within);
// Measures, then removes (fs/remove_tree.h: a real folder with everything in it, anything else as
// one entry, a link never followed, no mount point entered, none on the way from `within`); what
// the removal freed: nothing when it failed, and of a folder a mount point inside it (or a stop)
// kept part of, what went.
SizePair measure_and_remove(const std::filesystem::path& path, const std::filesystem::path& within,
                            const Stopping& stopping = {});

// Paths that the cleaning must leave alone: what a running job is installing or moving, and the
// staging folders of imports a retry would resume. Compared component by component.
using KeepSet = std::vector<std::filesystem::path>;

// Partial-download files (".part", ".part.meta", ".part.s<digits>") in the game directory, in
// .qorn-tmp, .qorn-store, libraries, assets, versions and instances, at most eight folders deep,
// last written at least `min_age_secs` ago; removed with `remove`. `now_unix_secs` is the clock.
// The one walk of fs/leftovers.h: never through a link, nor into another mount.
SizePair clean_download_leftovers(const std::filesystem::path& game_dir, uint64_t min_age_secs, bool remove,
                                  int64_t now_unix_secs, const KeepSet& keep = {}, const Stopping& stopping = {});

// The log files of `log_dir` but the two written last (regular files only: no link, nothing
// mounted on one). The scan and the clean take them only from the data directory's own `logs`
// folder, never from one it links to or one mounted there.
std::vector<std::filesystem::path> old_log_files(const std::filesystem::path& log_dir);

struct ScanInputs {
  std::filesystem::path game_dir;
  std::filesystem::path data_dir;
  KeepSet keep;
  std::optional<std::filesystem::path> backup_dir;  // the custom world-backup folder
  int64_t now_unix_secs = 0;
};
StorageReport scan_storage(const ScanInputs& in);
// Removes exactly what the scan counts as cache; `stopping` ends it between entries.
CacheCleanResult clean_cache(const ScanInputs& in, const Stopping& stopping = {});

// The version ids that the instances of the game directory use, with their inheritsFrom
// parents (at most 256 lookups).
std::set<std::string> versions_in_use(const std::filesystem::path& game_dir);
// True when the folder holds nothing but <id>.json, <id>.jar, launcher-install.json and
// natives-* folders (no links, no mount points, nothing unreadable).
bool version_dir_has_only_known_files(const std::filesystem::path& dir, std::string_view id);

// Whether the game directory belongs to another launcher; unused versions are looked for only
// in the launcher's own game directories.
using ForeignCheck = std::function<bool(const std::filesystem::path& game_dir)>;

// The unused version folders, largest first (equal sizes by id).
std::vector<UnusedVersion> unused_versions(const std::filesystem::path& game_dir, const ForeignCheck& foreign,
                                           const KeepSet& keep = {});
void sort_unused_versions(std::vector<UnusedVersion>& list);
// Removes the requested folders that are still unused (each rule checked again); `stopping` ends
// it between entries, and a folder it left part-way is offered again.
UnusedVersionsCleanResult remove_unused_versions(const std::filesystem::path& game_dir,
                                                 const std::vector<std::string>& ids, const ForeignCheck& foreign,
                                                 const KeepSet& keep = {}, const Stopping& stopping = {});

// Why the unused-versions list is empty whatever `versions` holds: a job holds the folder (or
// the whole game directory), or `versions` is a link or a mount point (another program's).
enum class VersionsUnlisted { Listed, Held, Linked };
VersionsUnlisted versions_unlisted(const std::filesystem::path& game_dir, const KeepSet& keep = {});

}  // namespace launcher_core::storage
