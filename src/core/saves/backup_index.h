// A game directory's world backups (`launcher_core::saves`): the backup base folder's layout
// (B/backups.json, B/backups/<world>/<id>.zip), the index of each world's backups and its answer
// to the large-world question, the record the interface sees, the error every backup operation
// returns, and the small operations on them (paths, listing, usage, deleting, clearing). The index
// has no lock or cache: its writers are serialised by their callers, and it is replaced atomically.
// An index that cannot be read counts as empty, and is set aside before the first write over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace launcher_core::saves {

enum class BackupReason { AfterPlay, BeforePlay, BeforeRestore, Manual };
ORVI_JSON_ENUM(BackupReason, {BackupReason::AfterPlay, "afterPlay", " 玩完自动备的"},
               {BackupReason::BeforePlay, "beforePlay", " 从首页进世界之前备的（世界在上次备份之后变过）"},
               {BackupReason::BeforeRestore, "beforeRestore", " 恢复别的备份之前，把当时的世界备了一份"},
               {BackupReason::Manual, "manual", " 用户点的"})
constexpr std::string_view orvi_registry_module(const BackupReason*) { return "launcher_core::saves::backup"; }
constexpr std::string_view orvi_registry_doc(const BackupReason*) { return " 这份备份是怎么来的"; }

// A cheap summary of a world's files: equal fingerprints mean the world is taken as unchanged.
struct Fingerprint {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t newest = 0;  // ms since the Unix epoch
  bool operator==(const Fingerprint&) const = default;
};
ORVI_JSON_RECORD(Fingerprint, "Fingerprint", ORVI_FIELD(files, "files"), ORVI_FIELD(bytes, "bytes"),
                 ORVI_FIELD(newest, "newest"))

// What a backup zip this launcher made unpacks to, read back from it when it was made: its entries
// that are not folders and the bytes they declare. A restore of it writes no more than that.
struct BackupBudget {
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool operator==(const BackupBudget&) const = default;
};
ORVI_JSON_RECORD(BackupBudget, "BackupBudget", ORVI_FIELD(files, "files"), ORVI_FIELD(bytes, "bytes"))

// `size` is the zip's size when it was made; `fingerprint` the world it holds (its files and their
// bytes); `unpacked` what the zip read back held (none in entries of earlier versions: see
// `own_backup_budget`). `found`: listed by the leftover sweep from a zip the index did not
// list, so what it records was read from the zip itself and vouches for nothing.
struct BackupEntry {
  std::string id;
  double at = 0;
  BackupReason reason = BackupReason::Manual;
  uint64_t size = 0;
  Fingerprint fingerprint;
  std::optional<BackupBudget> unpacked{};
  bool found = false;
  bool operator==(const BackupEntry&) const = default;
};
ORVI_JSON_RECORD(BackupEntry, "BackupEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(at, "at"), ORVI_FIELD(reason, "reason"),
                 ORVI_FIELD(size, "size"), ORVI_FIELD(fingerprint, "fingerprint"),
                 ORVI_FIELD(unpacked, "unpacked", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(found, "found", json::kDefault))

struct WorldIndex {
  std::optional<bool> auto_large;  // the answer to the large-world question; unset: not asked
  std::vector<BackupEntry> entries;
  bool operator==(const WorldIndex&) const = default;
};
ORVI_JSON_RECORD(WorldIndex, "WorldIndex", ORVI_FIELD(auto_large, "autoLarge", json::kDefault),
                 ORVI_FIELD(entries, "entries", json::kDefault))

// By world folder name, in the byte order of the names.
using BackupIndex = std::map<std::string, WorldIndex>;

struct BackupInfo {
  std::string id;
  double at = 0;
  BackupReason reason = BackupReason::Manual;
  double size = 0;
  bool operator==(const BackupInfo&) const = default;
};
ORVI_JSON_RECORD(BackupInfo, "BackupInfo", ORVI_FIELD(id, "id"), ORVI_FIELD(at, "at", json::doc(" 备份时间（毫秒）")),
                 ORVI_FIELD(reason, "reason"), ORVI_FIELD(size, "size", json::doc(" 压缩包大小（字节）")))
constexpr std::string_view orvi_registry_module(const BackupInfo*) { return "launcher_core::saves::backup"; }
constexpr std::string_view orvi_registry_doc(const BackupInfo*) { return " 给界面看的一份备份"; }

struct BackupError {
  // Unstorable: a world file whose name a backup cannot give back as it is; Incomplete: a file of
  // the world that the backup meant to keep it does not hold (the world is left in place);
  // NoSpace: a restore would write more than the disk has free; HoldsMount: the world cannot be
  // moved whole, a mount point lying in it (or the world's folder being one).
  enum class Kind { WorldNotFound, BackupNotFound, Cancelled, Corrupt, Path, IndexSave, Io, Unstorable, Incomplete, NoSpace, HoldsMount };
  Kind kind = Kind::Io;
  std::string text;               // Corrupt: the reason; IndexSave: the write failure; Incomplete: the file
  paths::SafePathError path_error{paths::SafePathError::Kind::Empty, {}};  // Path
  std::filesystem::path path;     // Io, Unstorable, HoldsMount (the mount point)
  uint64_t needed = 0;            // NoSpace: the bytes the restore writes
  uint64_t available = 0;         // NoSpace: the bytes free for it
  std::error_code source;         // Io
  std::string source_message;     // Io: a cause without an error code

  static BackupError world_not_found();
  static BackupError backup_not_found();
  static BackupError cancelled();
  static BackupError corrupt(std::string why);
  static BackupError unsafe(paths::SafePathError e);
  static BackupError index_save(std::string cause);
  static BackupError io(std::filesystem::path p, std::error_code ec);
  static BackupError io_text(std::filesystem::path p, std::string cause);
  static BackupError unstorable(std::filesystem::path p);
  static BackupError incomplete(std::string rel_path);
  static BackupError no_space(uint64_t needed, uint64_t available);
  static BackupError holds_mount(std::filesystem::path mount_point);

  // "找不到这个世界", "找不到这份备份（可能已经被删了）", "已取消", "备份文件坏了：…", the path
  // error's text, "保存备份记录失败", "文件操作失败：<path>", "这个文件的名字放不进备份：<path>",
  // "备份里缺了这个文件，世界没有动：<file>", "磁盘空间不够恢复这份备份：要 <n> 字节，只剩 <m> 字节",
  // "世界文件夹里有挂载点，没法整个挪开，世界没有动：<path>".
  std::string to_string() const;
  // The cause (IndexSave, Io), empty otherwise.
  std::string cause_text() const;
};

using BackupStatus = Status<BackupError>;

// Never fails: a missing file is empty; an unreadable one is empty with a warning.
BackupIndex load_world_index(const std::filesystem::path& base);
// Writes B/backups.json atomically; an existing file that cannot be read is set aside first.
BackupStatus save_world_index(const std::filesystem::path& base, const BackupIndex& index);
std::string world_index_text(const BackupIndex& index);

Result<std::filesystem::path, BackupError> world_backups_dir(const std::filesystem::path& base, std::string_view folder);
Result<std::filesystem::path, BackupError> backup_zip_path(const std::filesystem::path& base, std::string_view folder,
                                                           std::string_view id);

// The entries whose zip exists, newest first (stable for equal times).
std::vector<BackupInfo> existing_backups(const std::vector<BackupEntry>& entries, const std::filesystem::path& base,
                                         std::string_view folder);
void sort_backups_newest_first(std::vector<BackupInfo>& rows);
bool regular_file_at(const std::filesystem::path& p);  // links followed, not a folder

struct BackupUsage {
  uint64_t count = 0;
  uint64_t bytes = 0;
};
BackupUsage backup_usage(const std::filesystem::path& base);

// Deletes one backup's zip (already gone is fine) and every entry with its id.
BackupStatus delete_backup(const std::filesystem::path& base, std::string_view folder, std::string_view id);
// Removes B/backups and empties the index (worlds with an answer keep it); returns the usage before.
// Writes nothing where neither exists. `stopping` (the quit) ends the removal between entries; the
// index then stays as it was, and the next clear takes the rest.
Result<BackupUsage, BackupError> clear_backups(const std::filesystem::path& base,
                                               const std::function<bool()>& stopping = {});
// Records the answer to the large-world question.
BackupStatus record_auto_large(const std::filesystem::path& base, std::string_view folder, bool yes);

}  // namespace launcher_core::saves
