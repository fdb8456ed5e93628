// The archive layer under every pack reader and import: a pack file opened as a zip archive (no
// more than 200,000 entries), entries read whole with a cap and our own byte count, the format a
// pack is told by, where a MultiMC/Prism archive keeps `mmc-pack.json`, the pack keys and work
// folders of imports, and the checks every path named by a pack and every override entry pass
// before anything is written: safe relative paths, one table of targets that refuses names
// colliding on a case-insensitive file system, links, shortcuts, the launcher's own folders and a
// 4 GiB limit on the overrides. Blocking where it reads; nothing here writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

struct zip;

namespace launcher_core::modpack {

inline constexpr uint64_t kMaxPackEntries = 200000;
inline constexpr uint64_t kMaxIndexBytes = 64ull << 20;          // modrinth.index.json, manifest.json
inline constexpr uint64_t kMaxOverrideBytes = 4294967296ull;    // 4 GiB of overrides

// An open pack archive; closing happens when it is dropped.
class PackZip {
 public:
  PackZip(std::filesystem::path path, ::zip* handle);
  PackZip(PackZip&& other) noexcept;
  PackZip& operator=(PackZip&& other) noexcept;
  PackZip(const PackZip&) = delete;
  PackZip& operator=(const PackZip&) = delete;
  ~PackZip();

  const std::filesystem::path& path() const { return path_; }
  ::zip* handle() const { return zip_; }
  uint64_t entry_count() const;
  // The entry's name: UTF-8 as stored when valid, else read as code page 437; none when neither.
  std::optional<std::string> name(uint64_t index) const;
  // The index of the entry named exactly `name` (bytes compared), none when absent.
  std::optional<uint64_t> locate(std::string_view name) const;
  // Whether the entry is a symbolic link by its recorded Unix mode (never for MS-DOS entries).
  bool is_link(uint64_t index) const;

 private:
  std::filesystem::path path_;
  ::zip* zip_ = nullptr;
};

// Io when the file cannot be opened; Invalid "不是有效的压缩包：…"; Rejected past 200,000 entries.
Result<PackZip, ModpackError> open_pack_zip(const std::filesystem::path& path);

// The whole entry named exactly `name`, read with our own byte count. Missing: Invalid "缺少 <name>";
// a link: Rejected "包含符号链接：<name>"; more than `cap` bytes, stated or read: Rejected
// "文件过大：<name>" (its content not read when the record says so); a read fault or more bytes than
// the record states: Invalid "<name> 读取失败：…".
Result<std::string, ModpackError> read_pack_entry(const PackZip& zip, std::string_view name, uint64_t cap);

// "" when `mmc-pack.json` is at the root, "<top>/" when it lies in the one top folder holding
// every entry, none otherwise.
std::optional<std::string> find_mmc_pack_root(const PackZip& zip);

// Modrinth (root modrinth.index.json), else CurseForge (root manifest.json), else MultiMc, else
// Invalid "认不出这个整合包：…".
Result<PackFormat, ModpackError> detect_pack_format(const std::filesystem::path& path);

// "file-" and 16 hex digits of a SHA-1 over the path, its size and its modification time.
std::string pack_file_job_key(const std::filesystem::path& path);
// `base` / ("import-" + the key's first 80 characters, each but ASCII letters, digits and '-' as '_').
std::filesystem::path pack_import_work_dir(const std::filesystem::path& base, std::string_view key);

// Rejected "路径不安全（…）" when `rel_path` would not join safely below a folder.
Status<ModpackError> check_safe_relative_path(std::string_view rel_path);

// The target paths of one pack read, keyed by the lower-cased normalised path.
struct PackPathClaim {
  std::string path;
  uint8_t layer = 0;
};
using PackPathTable = std::unordered_map<std::string, PackPathClaim>;

// Registers `rel_path` for `layer`: the same path from a later layer takes it over; a case-only
// difference or the same path twice from one layer is Rejected "同名冲突：<stored> 和 <new>", and a
// path below one of the launcher's own folders (any letter case, either separator) is Rejected
// "整合包不能写入启动器自己的文件夹：<path>".
Status<ModpackError> claim_pack_path(PackPathTable& table, std::string_view rel_path, uint8_t layer);

struct OverridePrefix {
  std::string prefix;  // with its trailing '/'
  uint8_t layer = 1;
};

// The override entries below each prefix in turn, in archive order, after the checks; the
// launcher's own folders are skipped with a warning.
Result<std::vector<OverrideEntry>, ModpackError> check_pack_overrides(const PackZip& zip,
                                                                      const std::vector<OverridePrefix>& prefixes,
                                                                      PackPathTable& table);

}  // namespace launcher_core::modpack
