// The pack baseline of an instance installed from a pack: `Orvi/pack-origin.json`, naming the pack
// (format word, name, version, platform ids) and every file the pack placed with the SHA-1 the
// pack delivered for it. The import writes it once; a later pack update reads it to tell the
// player's changes from the pack's, and replaces it. Also the one key form of a pack path and the
// rule that keeps the launcher's own folders and the worlds out of a baseline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/json.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

struct PackOriginManifest {
  uint32_t format_version = 1;
  std::string kind;  // "mrpack", "curseforge" or "multimc"
  std::string name;
  std::string version;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::map<std::string, std::string> files;  // pack key -> lower-case SHA-1, byte order
  bool operator==(const PackOriginManifest&) const = default;
};
ORVI_JSON_RECORD(PackOriginManifest, "PackOriginManifest", ORVI_FIELD(format_version, "formatVersion"),
                 ORVI_FIELD(kind, "kind"), ORVI_FIELD(name, "name"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(project_id, "projectId", json::kSkipIfEmpty),
                 ORVI_FIELD(version_id, "versionId", json::kSkipIfEmpty), ORVI_FIELD(files, "files"))

// "mrpack", "curseforge", "multimc": the word of a format in `PackSource` and the baseline.
std::string_view pack_kind_word(PackFormat format);

// <instance dir>/Orvi/pack-origin.json.
std::filesystem::path pack_origin_path(const std::filesystem::path& instance_dir);

// None when the file (or its folder) is missing; Invalid "读取整合包清单失败：读取文件失败：<path>"
// or "…：文件内容不是合法的 JSON：<path>".
Result<std::optional<PackOriginManifest>, ModpackError> read_pack_origin(const std::filesystem::path& instance_dir);
// Replaces the file whole (two-space form, final line feed); Write on failure.
Status<ModpackError> write_pack_origin(const std::filesystem::path& instance_dir, const PackOriginManifest& manifest);

// Segments split at '/' or '\', empty and "." segments dropped, joined with '/'.
std::string pack_file_key(std::string_view rel_path);
// Whether the key's first segment is one of the launcher's folders or "saves" (ASCII case ignored).
bool is_launcher_owned_pack_path(std::string_view key);

}  // namespace launcher_core::modpack
