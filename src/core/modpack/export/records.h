// The records of a modpack export: what the interface sees (the format choice, the preview with
// its item rows and groups, the link-match report, the confirmed options) and the export plan the
// local scan builds, the link matcher fills in and the archive writers read. The plan is a
// snapshot of the instance's files at scan time: sizes and hashes are those the scan saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance/overrides.h"
#include "core/instance/patches.h"
#include "core/instance/records.h"
#include "core/json/json.h"

namespace launcher_core::modpack::pack_export {

inline constexpr std::string_view kExportModule = "launcher_core::modpack::export";

enum class ExportFormat { Modrinth, CurseForge, MultiMc, FullOffline };
ORVI_JSON_ENUM(ExportFormat,
               {ExportFormat::Modrinth, "modrinth", " Modrinth `.mrpack`（SHA-1/SHA-512 外链 + `overrides/`）"},
               {ExportFormat::CurseForge, "curseForge",
                " CurseForge `.zip`（`manifest.json` + `modlist.html` + `overrides/`）"},
               {ExportFormat::MultiMc, "multiMc",
                " MultiMC / Prism `.zip`（`mmc-pack.json` + `instance.cfg` + `patches/` + `.minecraft/`）"},
               {ExportFormat::FullOffline, "fullOffline", " 完整离线包 `.zip`（无外链全量内嵌）"})
constexpr std::string_view orvi_registry_module(const ExportFormat*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportFormat*) { return " 导出整合包的目标格式。"; }

enum class ExportGroup { Mods, DisabledMods, ResourcePacks, ShaderPacks, ModConfigs, GameOptions, Worlds, Privacy, Other };
ORVI_JSON_ENUM(ExportGroup, {ExportGroup::Mods, "mods"}, {ExportGroup::DisabledMods, "disabledMods"},
               {ExportGroup::ResourcePacks, "resourcePacks"}, {ExportGroup::ShaderPacks, "shaderPacks"},
               {ExportGroup::ModConfigs, "modConfigs"}, {ExportGroup::GameOptions, "gameOptions"},
               {ExportGroup::Worlds, "worlds"}, {ExportGroup::Privacy, "privacy"}, {ExportGroup::Other, "other"})
constexpr std::string_view orvi_registry_module(const ExportGroup*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportGroup*) { return " 语义分类组（驱动默认层开关与隐私隔离）。"; }

// One file of the plan: its name in the archive (relative to the game folder, or to the
// instance's libraries folder for the plan's libraries), where to read it, its listed size.
struct ExportFile {
  std::string rel;
  std::filesystem::path path;
  uint64_t size = 0;
  // The folder `path` lies in that is taken as it stands (the game folder, or the instance's own
  // folder for the libraries): every part of `path` below it is opened without following a link,
  // so a folder swapped for a link after the scan leads nowhere. Empty: only the file itself.
  std::filesystem::path root{};
  bool operator==(const ExportFile&) const = default;
};

struct ModrinthLink {
  std::string url;
  std::string sha512;  // lower case
  bool operator==(const ModrinthLink&) const = default;
};

struct CurseForgeLink {
  std::string name;
  std::string author;  // may be empty
  std::optional<std::string> url;
  uint32_t project_id = 0;
  uint32_t file_id = 0;
  bool operator==(const CurseForgeLink&) const = default;
};

struct ExportPlanItem {
  std::string key;
  std::string label;
  std::vector<ExportFile> files;  // never empty; sorted by rel for a folder
  std::optional<std::string> sha1{};  // exactly for content files
  std::optional<ModrinthLink> modrinth_link{};
  std::optional<CurseForgeLink> curseforge_link{};
  bool folder = false;
  bool default_on = false;
  bool disabled = false;
  bool is_content_file = false;
  ExportGroup group = ExportGroup::Other;
  bool operator==(const ExportPlanItem&) const = default;
};

struct ExportPlan {
  std::string name;
  std::string game_version;
  std::vector<ExportFile> libraries;  // Orvi/libraries of the instance, rel below it
  std::vector<ExportPlanItem> items;
  std::optional<instance::LoaderRef> loader;
  instance::InstanceOverrides overrides;
  std::optional<instance::InstancePatches> patches;
  std::optional<std::string> notes;
  std::optional<uint32_t> recommended_memory_mb;
  // The content folders ("mods", "resourcepacks", "shaderpacks") that are links and so were left
  // out, in that order.
  std::vector<std::string> linked_folders;
  bool operator==(const ExportPlan&) const = default;
};

struct ExportItemView {
  std::string key;
  std::string label;
  ExportGroup group = ExportGroup::Other;
  bool folder = false;
  double size = 0;
  bool default_on = false;
  bool disabled = false;
  bool is_content_file = false;
  bool modrinth_linked = false;
  bool curseforge_linked = false;
  bool operator==(const ExportItemView&) const = default;
};
ORVI_JSON_RECORD(ExportItemView, "ExportItemView", ORVI_FIELD(key, "key"), ORVI_FIELD(label, "label"),
                 ORVI_FIELD(group, "group", json::doc(" 语义分类组（驱动默认层开关与隐私隔离）。")),
                 ORVI_FIELD(folder, "folder"), ORVI_FIELD(size, "size"),
                 ORVI_FIELD(default_on, "defaultOn"), ORVI_FIELD(disabled, "disabled"),
                 ORVI_FIELD(is_content_file, "isContentFile"), ORVI_FIELD(modrinth_linked, "modrinthLinked"),
                 ORVI_FIELD(curseforge_linked, "curseforgeLinked"))
constexpr std::string_view orvi_registry_module(const ExportItemView*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportItemView*) {
  return " 供界面渲染的单条导出项（同时支撑「语义勾选」与「文件树微调」两层视图）。";
}

struct ExportPreview {
  std::string name;
  std::string game_version;
  std::optional<std::string> loader;  // "NeoForge 21.1.265"; none for the plain game
  std::optional<uint32_t> recommended_memory_mb;
  uint32_t patch_count = 0;
  bool has_notes = false;
  bool curseforge_available = false;
  std::vector<ExportItemView> items;
  std::vector<std::string> linked_folders;
  bool operator==(const ExportPreview&) const = default;
};
ORVI_JSON_RECORD(ExportPreview, "ExportPreview", ORVI_FIELD(name, "name"), ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader", json::doc(" 例如「NeoForge 21.1.265」；原版为空")),
                 ORVI_FIELD(recommended_memory_mb, "recommendedMemoryMb"),
                 ORVI_FIELD(patch_count, "patchCount"), ORVI_FIELD(has_notes, "hasNotes"),
                 ORVI_FIELD(curseforge_available, "curseforgeAvailable"), ORVI_FIELD(items, "items"),
                 ORVI_FIELD(linked_folders, "linkedFolders",
                            json::doc(" 是指向别处的链接、所以没导出的内容文件夹（mods、resourcepacks、shaderpacks）")))
constexpr std::string_view orvi_registry_module(const ExportPreview*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportPreview*) { return " 本地快速扫描后立即返回给界面的预览数据。"; }

struct ExportMatchReport {
  std::vector<std::string> modrinth_linked;
  std::vector<std::string> curseforge_linked;
  std::optional<std::string> modrinth_error;
  std::optional<std::string> curseforge_error;
  bool operator==(const ExportMatchReport&) const = default;
};
ORVI_JSON_RECORD(ExportMatchReport, "ExportMatchReport", ORVI_FIELD(modrinth_linked, "modrinthLinked"),
                 ORVI_FIELD(curseforge_linked, "curseforgeLinked"), ORVI_FIELD(modrinth_error, "modrinthError"),
                 ORVI_FIELD(curseforge_error, "curseforgeError"))
constexpr std::string_view orvi_registry_module(const ExportMatchReport*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportMatchReport*) { return " 后台异步双平台外链匹配结果。"; }

struct ExportOptions {
  ExportFormat format = ExportFormat::Modrinth;
  std::string name;
  std::string version;
  std::optional<std::string> author;
  std::optional<std::string> summary;
  std::optional<uint32_t> recommended_memory_mb;
  std::vector<std::string> selected_keys;
  bool operator==(const ExportOptions&) const = default;
};
ORVI_JSON_RECORD(ExportOptions, "ExportOptions", ORVI_FIELD(format, "format"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(author, "author"), ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(recommended_memory_mb, "recommendedMemoryMb"),
                 ORVI_FIELD(selected_keys, "selectedKeys",
                            json::doc(" 勾选要包含的节点键列表（对应 [`ExportItemView::key`]）")))
constexpr std::string_view orvi_registry_module(const ExportOptions*) { return kExportModule; }
constexpr std::string_view orvi_registry_doc(const ExportOptions*) { return " 用户确认导出的完整参数。"; }

// The preview rows of a plan, in plan order; `curseforge_available` tells whether a CurseForge
// key is configured.
ExportPreview export_preview(const ExportPlan& plan, bool curseforge_available);

// The pack fields the writers use, with the options' trimming and defaults applied.
struct ResolvedPack {
  std::string name;     // trimmed option, else the plan's name unchanged
  std::string version;  // trimmed option, else "1.0.0"
  std::string author;   // trimmed option, else "Orvi Player"
  std::optional<std::string> summary;  // trimmed; empty counts as none
  std::optional<uint32_t> recommended_memory_mb;  // the option, else the plan's
};
ResolvedPack resolve_pack(const ExportPlan& plan, const ExportOptions& options);

}  // namespace launcher_core::modpack::pack_export
