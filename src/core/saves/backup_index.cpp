/*
 * Reads and rewrites a base folder's index and works on the zips stored beside it. A change loads
 * the whole index, edits the map in memory and writes it back whole, so two changes that overlap
 * would lose one of them. Paths to a single zip go through `backup_zip_path`, which checks world
 * name and id before they reach the disk. Deleting and clearing remove files first and save the
 * index afterwards, and listing leaves out entries without a zip, so a stop in between shows no
 * backup that is gone.
 */
#include "core/saves/backup_index.h"

#include <algorithm>
#include <cmath>

#include "base/error_of.h"
#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/fs/remove_tree.h"
#include "core/redact.h"

namespace launcher_core::saves {

namespace {

constexpr std::string_view kIndexLogTarget = "launcher_core::saves::backups";

std::filesystem::path index_file(const std::filesystem::path& base) { return base / "backups.json"; }

// The index when the file parses; NotFound is reported as an empty optional with no error.
Result<std::optional<BackupIndex>, std::string> read_index_file(const std::filesystem::path& base) {
  auto bytes = fs::read_file_if_exists(index_file(base));
  if (!bytes) return err(bytes.error().message());
  // A missing file must stay distinct from an unreadable one: `save_world_index` sets aside only
  // the latter.
  if (!bytes.value()) return std::optional<BackupIndex>{};
  auto parsed = json::from_json<BackupIndex>(*bytes.value());
  if (!parsed) return err(parsed.error().to_string());
  return std::optional<BackupIndex>(std::move(parsed).value());
}

// Looks at the last dot and is case-sensitive: "a.zip" passes, while ".zip", "a.ZIP" and
// "a.zip.tmp" do not.
bool is_zip_name(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "zip";
}

}  // namespace

BackupError BackupError::world_not_found() { return error_of<BackupError>(Kind::WorldNotFound); }
BackupError BackupError::backup_not_found() { return error_of<BackupError>(Kind::BackupNotFound); }
BackupError BackupError::cancelled() { return error_of<BackupError>(Kind::Cancelled); }
BackupError BackupError::corrupt(std::string why) { return error_of<BackupError>(Kind::Corrupt, &BackupError::text, std::move(why)); }
BackupError BackupError::unsafe(paths::SafePathError e) {
  return error_of<BackupError>(Kind::Path, &BackupError::path_error, std::move(e));
}
BackupError BackupError::index_save(std::string cause) {
  return error_of<BackupError>(Kind::IndexSave, &BackupError::text, std::move(cause));
}
BackupError BackupError::io(std::filesystem::path p, std::error_code ec) {
  return error_of<BackupError>(Kind::Io, &BackupError::path, std::move(p), &BackupError::source, ec);
}
// Shares the Io kind with `io` but carries a text in place of an error code; `cause_text` tells
// the two apart by whether `source` is set.
BackupError BackupError::io_text(std::filesystem::path p, std::string cause) {
  return error_of<BackupError>(Kind::Io, &BackupError::path, std::move(p), &BackupError::source_message, std::move(cause));
}

BackupError BackupError::unstorable(std::filesystem::path p) {
  return error_of<BackupError>(Kind::Unstorable, &BackupError::path, std::move(p));
}
BackupError BackupError::incomplete(std::string rel_path) {
  return error_of<BackupError>(Kind::Incomplete, &BackupError::text, std::move(rel_path));
}
BackupError BackupError::no_space(uint64_t needed, uint64_t available) {
  return error_of<BackupError>(Kind::NoSpace, &BackupError::needed, needed, &BackupError::available, available);
}

BackupError BackupError::holds_mount(std::filesystem::path mount_point) {
  return error_of<BackupError>(Kind::HoldsMount, &BackupError::path, std::move(mount_point));
}

std::string BackupError::to_string() const {
  switch (kind) {
    case Kind::WorldNotFound: return "找不到这个世界";
    case Kind::BackupNotFound: return "找不到这份备份（可能已经被删了）";
    case Kind::Cancelled: return "已取消";
    case Kind::Corrupt: return "备份文件坏了：" + text;
    case Kind::Path: return path_error.to_string();
    case Kind::IndexSave: return "保存备份记录失败";
    case Kind::Io: return "文件操作失败：" + fs::display_path(path);
    case Kind::Unstorable: return "这个文件的名字放不进备份：" + fs::display_path(path);
    case Kind::Incomplete: return "备份里缺了这个文件，世界没有动：" + text;
    case Kind::NoSpace:
      return "磁盘空间不够恢复这份备份：要 " + std::to_string(needed) + " 字节，只剩 " + std::to_string(available) + " 字节";
    case Kind::HoldsMount: return "世界文件夹里有挂载点，没法整个挪开，世界没有动：" + fs::display_path(path);
  }
  // Reached only for a value outside the enumerators. The switch has no default, so a compiler
  // that checks enum switches can point out a new kind without a text.
  return {};
}

// `to_string` leaves these causes out of its text, so a caller that wants to show or log them has
// to ask here.
std::string BackupError::cause_text() const {
  if (kind == Kind::IndexSave) return text;
  // An error code converts to true when its value is not zero, so an error made by `io_text` falls
  // through to its message.
  if (kind == Kind::Io) return source ? source.message() : source_message;
  return {};
}

std::string world_index_text(const BackupIndex& index) {
  if (index.empty()) return "{}\n";
  return json::to_json_pretty(index) + "\n";
}

BackupIndex load_world_index(const std::filesystem::path& base) {
  auto read = read_index_file(base);
  if (!read) {
    // The caller cannot tell this result from a missing index. The file itself is left alone here
    // and is set aside by the next save.
    log::warn(kIndexLogTarget, "备份记录读不了，按空的处理（备份文件还在）", {{"error", read.error()}});
    return {};
  }
  return read.value().value_or(BackupIndex{});
}

BackupStatus save_world_index(const std::filesystem::path& base, const BackupIndex& index) {
  const auto path = index_file(base);
  // An index that cannot be read is kept aside rather than replaced: the backups it listed can
  // still be found by hand from it.
  if (auto read = read_index_file(base); !read) {
    auto moved = fs::move_aside_as_corrupt(path, redact::now_unix_ms());
    // When the unreadable file cannot be set aside, nothing is written, since the write would
    // replace it.
    if (!moved) return err(BackupError::index_save(moved.error()));
  }
  auto written = fs::atomic::atomic_write(path, world_index_text(index));
  if (!written) return err(BackupError::index_save(written.error().to_string()));
  return {};
}

// The name has to pass as a single path segment before it is joined below "backups"; a refusal at
// either step becomes a Path error.
Result<std::filesystem::path, BackupError> world_backups_dir(const std::filesystem::path& base, std::string_view folder) {
  auto name = paths::push_safe_segment(folder);
  if (!name) return err(BackupError::unsafe(name.error()));
  auto joined = paths::join_relative_safe(base / "backups", folder);
  if (!joined) return err(BackupError::unsafe(joined.error()));
  return std::move(joined).value();
}

Result<std::filesystem::path, BackupError> backup_zip_path(const std::filesystem::path& base, std::string_view folder,
                                                           std::string_view id) {
  auto dir = world_backups_dir(base, folder);
  if (!dir) return err(dir.error());
  // Checks the bare id, before ".zip" is added to it.
  auto name = paths::push_safe_segment(id);
  if (!name) return err(BackupError::unsafe(name.error()));
  return dir.value() / (std::string(id) + ".zip");
}

bool regular_file_at(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::vector<BackupInfo> existing_backups(const std::vector<BackupEntry>& entries, const std::filesystem::path& base,
                                         std::string_view folder) {
  std::vector<BackupInfo> rows;
  for (const auto& e : entries) {
    auto zip = backup_zip_path(base, folder, e.id);
    // An id that gives no valid path is passed over just like one whose zip is missing. The index
    // is not changed: such entries merely do not show.
    if (!zip || !regular_file_at(zip.value())) continue;
    // A double holds whole numbers exactly up to 2^53, far beyond the size of a real zip.
    rows.push_back(BackupInfo{e.id, e.at, e.reason, static_cast<double>(e.size)});
  }
  sort_backups_newest_first(rows);
  return rows;
}

void sort_backups_newest_first(std::vector<BackupInfo>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const BackupInfo& a, const BackupInfo& b) {
    // `strong_order` ranks every double, NaN included. With a plain comparison a NaN time would
    // break the strict weak ordering that `stable_sort` requires.
    return std::strong_order(a.at, b.at) == std::strong_ordering::greater;
  });
}

// Measures as much as it can read and reports no error: without a backups folder the result is
// zero, and a world folder that cannot be opened is passed over.
BackupUsage backup_usage(const std::filesystem::path& base) {
  BackupUsage usage;
  std::error_code ec;
  std::filesystem::directory_iterator top(base / "backups", ec), end;
  if (ec) return usage;
  for (; top != end; top.increment(ec)) {
    if (ec) return usage;
    std::error_code wec;
    if (top->is_symlink(wec)) continue;
    std::filesystem::directory_iterator it(top->path(), wec);
    if (wec) continue;
    for (; it != end; it.increment(wec)) {
      if (wec) break;
      std::error_code eec;
      if (it->is_symlink(eec) || it->is_directory(eec)) continue;
      const auto size = it->file_size(eec);
      if (eec) continue;
      // Bytes count for files of any name, the number only for zips: a 100-byte "a.zip" beside a
      // 20-byte "a.tmp" gives 120 bytes and one backup.
      usage.bytes += size;
      if (is_zip_name(it->path().filename().string())) ++usage.count;
    }
  }
  return usage;
}

BackupStatus delete_backup(const std::filesystem::path& base, std::string_view folder, std::string_view id) {
  auto zip = backup_zip_path(base, folder, id);
  if (!zip) return err(zip.error());
  std::error_code ec;
  std::filesystem::remove(zip.value(), ec);
  // A zip that is already gone does not end the call, so its index entry can still be cleaned up.
  // Any other failure returns with the entry kept, as the zip may still be there.
  if (ec && !fs::is_not_found_error(ec)) return err(BackupError::io(zip.value(), ec));
  BackupIndex index = load_world_index(base);
  // Uses `find` because `operator[]` would add an empty record for an unknown world. A world whose
  // last entry goes keeps its record, and with it the large-world answer.
  if (auto it = index.find(std::string(folder)); it != index.end()) {
    std::erase_if(it->second.entries, [&](const BackupEntry& e) { return e.id == id; });
  }
  return save_world_index(base, index);
}

Result<BackupUsage, BackupError> clear_backups(const std::filesystem::path& base, const std::function<bool()>& stopping) {
  std::error_code ec;
  // A game directory that never had a backup gets no index either (it may be another program's).
  if (!std::filesystem::exists(std::filesystem::symlink_status(base / "backups", ec)) &&
      !std::filesystem::exists(std::filesystem::symlink_status(index_file(base), ec))) {
    return BackupUsage{};
  }
  // Has to be measured before the removal, as it is what the caller gets back.
  const BackupUsage before = backup_usage(base);
  // Never through a link nor into a mount inside: what lies there is not the launcher's backups.
  const auto rm = fs::remove_tree(base / "backups", {.within = base, .stopping = stopping});
  if (rm.error) return err(BackupError::io(base / "backups", rm.error));
  // A stop is reported as an Io error with `operation_canceled`, not as the Cancelled kind, and
  // returns before the index is loaded.
  if (rm.stopped) return err(BackupError::io(base / "backups", std::make_error_code(std::errc::operation_canceled)));
  BackupIndex index = load_world_index(base);
  for (auto it = index.begin(); it != index.end();) {
    it->second.entries.clear();
    // Tests whether an answer exists, so a world answered "no" stays with an empty list and one
    // never asked is dropped. `erase` returns the next position, which keeps the loop valid.
    it = it->second.auto_large ? std::next(it) : index.erase(it);
  }
  if (auto saved = save_world_index(base, index); !saved) return err(saved.error());
  return before;
}

BackupStatus record_auto_large(const std::filesystem::path& base, std::string_view folder, bool yes) {
  BackupIndex index = load_world_index(base);
  // Creates the record when the world has none, so an answer can be stored before its first
  // backup, and replaces an earlier answer.
  index[std::string(folder)].auto_large = yes;
  return save_world_index(base, index);
}

}  // namespace launcher_core::saves
