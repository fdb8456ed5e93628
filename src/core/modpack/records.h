// The records of a read pack: its format, the preview the player sees before an import, whether
// game, loader and Java are ready, one installable version of a pack on a platform, and the import
// plan every pack reader returns and the import consumes whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/claims/records.h"
#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/instance/records.h"
#include "core/json/json.h"

namespace launcher_core::modpack {

enum class PackFormat { Modrinth, CurseForge, MultiMc };
ORVI_JSON_ENUM(PackFormat, {PackFormat::Modrinth, "modrinth"}, {PackFormat::CurseForge, "curseForge"},
               {PackFormat::MultiMc, "multiMc"})
constexpr std::string_view orvi_registry_module(const PackFormat*) { return "launcher_core::modpack::plan"; }
constexpr std::string_view orvi_registry_doc(const PackFormat*) { return " 整合包格式。"; }

struct PackPreview {
  PackFormat format = PackFormat::Modrinth;
  std::string name;
  std::string version;
  std::optional<std::string> summary;
  std::string game_version;
  std::optional<instance::LoaderRef> loader;
  uint32_t file_count = 0;
  double download_bytes = 0;
  uint32_t override_count = 0;
  std::vector<std::string> optional_files;
  std::vector<claims::ManualFile> manual_files;
  uint32_t from_modrinth = 0;
  std::optional<uint32_t> recommended_memory_mb;
  uint32_t patch_count = 0;
  std::vector<std::string> patch_names;
  std::vector<uint32_t> java_majors;
  bool operator==(const PackPreview&) const = default;
};
ORVI_JSON_RECORD(PackPreview, "PackPreview", ORVI_FIELD(format, "format"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(game_version, "gameVersion"), ORVI_FIELD(loader, "loader"),
                 ORVI_FIELD(file_count, "fileCount"), ORVI_FIELD(download_bytes, "downloadBytes"),
                 ORVI_FIELD(override_count, "overrideCount"), ORVI_FIELD(optional_files, "optionalFiles"),
                 ORVI_FIELD(manual_files, "manualFiles"), ORVI_FIELD(from_modrinth, "fromModrinth"),
                 ORVI_FIELD(recommended_memory_mb, "recommendedMemoryMb"), ORVI_FIELD(patch_count, "patchCount"),
                 ORVI_FIELD(patch_names, "patchNames"), ORVI_FIELD(java_majors, "javaMajors"))
constexpr std::string_view orvi_registry_module(const PackPreview*) { return "launcher_core::modpack::plan"; }
constexpr std::string_view orvi_registry_doc(const PackPreview*) { return " 导入前给用户看的信息。"; }

struct PackReadiness {
  bool game_installed = false;
  bool loader_installed = false;
  std::optional<uint32_t> java_required;
  std::optional<std::string> java_found;
  bool operator==(const PackReadiness&) const = default;
};
ORVI_JSON_RECORD(PackReadiness, "PackReadiness", ORVI_FIELD(game_installed, "gameInstalled"),
                 ORVI_FIELD(loader_installed, "loaderInstalled"), ORVI_FIELD(java_required, "javaRequired"),
                 ORVI_FIELD(java_found, "javaFound"))
constexpr std::string_view orvi_registry_module(const PackReadiness*) { return "launcher_core::modpack::ready"; }
constexpr std::string_view orvi_registry_doc(const PackReadiness*) { return " 导入前的准备情况。"; }

enum class BodyFormat { Markdown, Html };
ORVI_JSON_ENUM(BodyFormat, {BodyFormat::Markdown, "markdown"}, {BodyFormat::Html, "html"})
constexpr std::string_view orvi_registry_module(const BodyFormat*) { return "launcher_core::modpack::remote"; }

struct PackVersion {
  std::string id;
  std::string version_number;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  bool release = false;
  double size = 0;
  bool recommended = false;
  std::optional<std::string> published;
  std::optional<std::string> changelog;
  BodyFormat changelog_format = BodyFormat::Markdown;
  bool operator==(const PackVersion&) const = default;
};
ORVI_JSON_RECORD(PackVersion, "PackVersion", ORVI_FIELD(id, "id"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(game_versions, "gameVersions"), ORVI_FIELD(loaders, "loaders"),
                 ORVI_FIELD(release, "release"), ORVI_FIELD(size, "size"), ORVI_FIELD(recommended, "recommended"),
                 ORVI_FIELD(published, "published"), ORVI_FIELD(changelog, "changelog"),
                 ORVI_FIELD(changelog_format, "changelogFormat"))
constexpr std::string_view orvi_registry_module(const PackVersion*) { return "launcher_core::modpack::remote"; }
constexpr std::string_view orvi_registry_doc(const PackVersion*) { return " 整合包的一个可装版本。"; }

// One file a pack downloads: its size when known, the target relative to the game directory as
// the pack wrote it, the addresses in order and the lower-case SHA-1.
struct PackDownload {
  std::optional<uint64_t> size;
  std::string path;
  std::vector<std::string> urls;
  std::string sha1;
  bool operator==(const PackDownload&) const = default;
};

// One archive entry to copy: its full name in the archive and the target relative to the game
// directory (override files) or to the instance's own libraries folder (patch libraries).
struct OverrideEntry {
  std::string entry_name;
  std::string rel_path;
  bool operator==(const OverrideEntry&) const = default;
};

// The platform's project and version of a pack fetched from it.
struct PackRemoteRef {
  std::string project_id;
  std::string version_id;
  bool operator==(const PackRemoteRef&) const = default;
};

struct PackImportPlan {
  PackPreview preview;
  std::filesystem::path archive_path;
  std::vector<PackDownload> downloads;
  std::vector<claims::ManualFile> manual_files;
  std::vector<OverrideEntry> overrides;
  std::optional<PackRemoteRef> remote;
  // Set when the pack's own patches provide the loader: none is installed and the game version is
  // the version id.
  bool skip_loader_install = false;
  std::vector<OverrideEntry> patch_libraries;
  std::optional<instance::InstancePatches> component_patches;
  // A MultiMC/Prism pack's instance settings and notes.
  std::optional<instance::InstanceOverrides> instance_settings;
  std::optional<std::string> notes;
};

}  // namespace launcher_core::modpack
