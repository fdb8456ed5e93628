// The undo record of an instance's last pack update, `Orvi/pack-rollback.json`: the instance
// record's fields as they were, the earlier baseline and component patches, the files whose
// earlier content the content store holds (to put back) and the files the update created (to take
// away). Written whole, before the update changes any file; only the most recent update can be
// rolled back. The instance list's summary is read from the same record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/instance/patches.h"
#include "core/instance/records.h"
#include "core/json/json.h"
#include "core/modpack/error.h"
#include "core/modpack/pack_origin.h"

namespace launcher_core::modpack::update {

struct RollbackFile {
  std::string path;  // relative to the instance's game directory, '/' separated
  std::string sha1;  // restoredFiles: the content before (a store object); addedFiles: what the update wrote
  bool operator==(const RollbackFile&) const = default;
};
ORVI_JSON_RECORD(RollbackFile, "RollbackFile", ORVI_FIELD(path, "path"), ORVI_FIELD(sha1, "sha1"))

struct PackRollbackRecord {
  uint32_t format_version = 1;
  double created_at = 0;  // whole milliseconds since the Unix epoch
  std::string from_pack_name;
  std::string from_pack_version;
  std::string to_pack_version;
  std::string prev_game_version;
  std::optional<instance::LoaderRef> prev_loader;
  std::string prev_version_id;
  std::optional<instance::PackSource> prev_source;
  std::optional<uint32_t> prev_recommended_memory_mb;
  std::optional<PackOriginManifest> prev_origin;
  std::optional<instance::InstancePatches> prev_patches;
  std::vector<RollbackFile> restored_files;
  std::vector<RollbackFile> added_files;
  bool operator==(const PackRollbackRecord&) const = default;
};
ORVI_JSON_RECORD(PackRollbackRecord, "PackRollbackRecord", ORVI_FIELD(format_version, "formatVersion"),
                 ORVI_FIELD(created_at, "createdAt"), ORVI_FIELD(from_pack_name, "fromPackName"),
                 ORVI_FIELD(from_pack_version, "fromPackVersion"), ORVI_FIELD(to_pack_version, "toPackVersion"),
                 ORVI_FIELD(prev_game_version, "prevGameVersion"), ORVI_FIELD(prev_loader, "prevLoader"),
                 ORVI_FIELD(prev_version_id, "prevVersionId"), ORVI_FIELD(prev_source, "prevSource"),
                 ORVI_FIELD(prev_recommended_memory_mb, "prevRecommendedMemoryMb"),
                 ORVI_FIELD(prev_origin, "prevOrigin"), ORVI_FIELD(prev_patches, "prevPatches"),
                 ORVI_FIELD(restored_files, "restoredFiles"), ORVI_FIELD(added_files, "addedFiles"))

// <instance dir>/Orvi/pack-rollback.json.
std::filesystem::path pack_rollback_path(const std::filesystem::path& instance_dir);

// None when the file (or its folder) is missing; Invalid "读取回滚记录失败：读取文件失败：<path>"
// or "…：文件内容不是合法的 JSON：<path>".
Result<std::optional<PackRollbackRecord>, ModpackError> read_pack_rollback(const std::filesystem::path& instance_dir);
// The two-space form with a final line feed, replacing the file whole; Write on failure.
Status<ModpackError> write_pack_rollback(const std::filesystem::path& instance_dir, const PackRollbackRecord& record);

}  // namespace launcher_core::modpack::update
