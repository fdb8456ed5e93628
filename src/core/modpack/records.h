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
ORVI_JSON_ENUM(PackFormat, {PackFormat::Modrinth, "modrinth", " `.mrpack`"},
               {PackFormat::CurseForge, "curseForge", " `.zip`，里面有 `manifest.json`"},
               {PackFormat::MultiMc, "multiMc", " `.zip`，里面有 `mmc-pack.json`（MultiMC / Prism Launcher 实例包）"})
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
                 ORVI_FIELD(file_count, "fileCount", json::doc(" 启动器会自动下载的文件数（已去掉客户端不需要的）")),
                 ORVI_FIELD(download_bytes, "downloadBytes"),
                 ORVI_FIELD(override_count, "overrideCount", json::doc(" 覆盖文件（配置等）个数")),
                 ORVI_FIELD(optional_files, "optionalFiles",
                            json::doc(" 标成「可选」的文件（Modrinth：默认也装；CurseForge：装上但默认停用）")),
                 ORVI_FIELD(manual_files, "manualFiles",
                            json::doc(" 作者不允许第三方启动器下载、要用户在浏览器里下载的文件（补件）")),
                 ORVI_FIELD(from_modrinth, "fromModrinth",
                            json::doc(" 作者不允许第三方下载、但 Modrinth 上有一模一样的文件，改从 Modrinth 自动下载的个数\n"
                                      " （已经算在 `file_count` 里）")),
                 ORVI_FIELD(recommended_memory_mb, "recommendedMemoryMb",
                            json::doc(" 作者推荐的内存（MB）：CurseForge 整合包的清单里有，Modrinth 整合包没有这个字段")),
                 ORVI_FIELD(patch_count, "patchCount",
                            json::doc(" MultiMC / Prism 整合包含有的底层补丁数（`patches/*.json`）")),
                 ORVI_FIELD(patch_names, "patchNames", json::doc(" 补丁可读名称列表（供导入预览展示）")),
                 ORVI_FIELD(java_majors, "javaMajors",
                            json::doc(" 补丁显式声明的兼容 Java 主版本列表（如 GTNH 声明 `[17, 21]`）")))
constexpr std::string_view orvi_registry_module(const PackPreview*) { return "launcher_core::modpack::plan"; }
constexpr std::string_view orvi_registry_doc(const PackPreview*) { return " 导入前给用户看的信息。"; }

struct PackReadiness {
  bool game_installed = false;
  bool loader_installed = false;
  std::optional<uint32_t> java_required;
  std::optional<std::string> java_found;
  bool operator==(const PackReadiness&) const = default;
};
ORVI_JSON_RECORD(PackReadiness, "PackReadiness",
                 ORVI_FIELD(game_installed, "gameInstalled", json::doc(" 游戏本体装过了（不用再下）")),
                 ORVI_FIELD(loader_installed, "loaderInstalled", json::doc(" 加载器装过了；原版整合包恒为 `true`")),
                 ORVI_FIELD(java_required, "javaRequired",
                            json::doc(" 需要的 Java 主版本号；没联网、又没装过这个游戏版本时不知道")),
                 ORVI_FIELD(java_found, "javaFound",
                            json::doc(" 找到的合适 Java 的版本号；没找到为 `None`（导入时会自动下载）")))
constexpr std::string_view orvi_registry_module(const PackReadiness*) { return "launcher_core::modpack::ready"; }
constexpr std::string_view orvi_registry_doc(const PackReadiness*) { return " 导入前的准备情况。"; }

enum class BodyFormat { Markdown, Html };
ORVI_JSON_ENUM(BodyFormat, {BodyFormat::Markdown, "markdown"}, {BodyFormat::Html, "html"})
constexpr std::string_view orvi_registry_module(const BodyFormat*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const BodyFormat*) { return " 介绍原文的格式。"; }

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
                 ORVI_FIELD(game_versions, "gameVersions"),
                 ORVI_FIELD(loaders, "loaders",
                            json::doc(" 该版本使用的加载器（如 `[\"Fabric\"]`、`[\"NeoForge\"]`；未标明时为空）")),
                 ORVI_FIELD(release, "release", json::doc(" 正式版（不是测试版）")),
                 ORVI_FIELD(size, "size", json::doc(" `.mrpack` 文件本身的大小（不含要下载的模组）")),
                 ORVI_FIELD(recommended, "recommended", json::doc(" 默认选它：最新的正式版，没有正式版就是最新的")),
                 ORVI_FIELD(published, "published", json::doc(" 发布时间（ISO 8601）")),
                 ORVI_FIELD(changelog, "changelog",
                            json::doc(" 更新日志（Modrinth 直接携带 Markdown；CurseForge 需懒加载 HTML）")),
                 ORVI_FIELD(changelog_format, "changelogFormat", json::doc(" 更新日志格式（Markdown / HTML）")))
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
