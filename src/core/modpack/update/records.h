// The records of a pack update that the interface sees: the preview the player confirms (its
// items, their kinds and content categories), the options confirmed with it and the outcome of a
// rollback. Plain data; the plan fills the preview, the commands carry the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/claims/records.h"
#include "core/instance/records.h"
#include "core/json/json.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack::update {

// Defines the values that pass between the core and the interface during a pack update, and ties
// them to JSON. Each enum or struct is followed by a macro pairing its members with their JSON
// names, then by two `orvi_registry_*` overloads whose pointer parameter is unnamed: its type
// alone picks the overload, so null will do. A PackUpdatePreview holds the PackDiffItems, each
// sorted by a PackDiffKind and a PackFileCategory, while `rollback_pack_update` returns a
// PackRollbackOutcome. A member added to a struct needs its own ORVI_FIELD entry as well.
enum class PackDiffKind { Added, Updated, Removed, PlayerAdded, PlayerModified };
// The JSON strings are written out apart from the enumerators, so renaming an enumerator leaves
// the JSON as it was, while changing a string changes what the interface receives.
ORVI_JSON_ENUM(PackDiffKind, {PackDiffKind::Added, "added", " 新版整合包新增的文件"},
               {PackDiffKind::Updated, "updated", " 旧基线文件未改过且新版已更新"},
               {PackDiffKind::Removed, "removed", " 旧基线文件未改过且新版已移除"},
               {PackDiffKind::PlayerAdded, "playerAdded", " 玩家自加的模组/材质/光影（原样保留）"},
               {PackDiffKind::PlayerModified, "playerModified", " 玩家修改过的配置或文件（默认保留，可选覆盖）"})
constexpr std::string_view orvi_registry_module(const PackDiffKind*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackDiffKind*) { return " 文件在三方比对中的分类。"; }

// Independent of PackDiffKind: a config the player edited is PlayerModified by kind and Config by
// category.
enum class PackFileCategory { Mod, ResourcePack, Shader, Config, Other };
ORVI_JSON_ENUM(PackFileCategory, {PackFileCategory::Mod, "mod"}, {PackFileCategory::ResourcePack, "resourcePack"},
               {PackFileCategory::Shader, "shader"}, {PackFileCategory::Config, "config"},
               {PackFileCategory::Other, "other"})
constexpr std::string_view orvi_registry_module(const PackFileCategory*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackFileCategory*) {
  return " 文件所属内容类别，便于前端分组与图标展示。";
}

// For a config the player edited, kind is PlayerModified; has_target is true if the new version
// still ships the file, and false if it dropped it, when an overwrite has nothing to put there.
struct PackDiffItem {
  std::string path;
  PackDiffKind kind = PackDiffKind::Added;
  PackFileCategory category = PackFileCategory::Other;
  bool has_target = false;  // the new version has this file (what an overwrite would put there)
  bool manual = false;      // the new version's file must be fetched by hand
  bool operator==(const PackDiffItem&) const = default;
};
ORVI_JSON_RECORD(PackDiffItem, "PackDiffItem", ORVI_FIELD(path, "path"), ORVI_FIELD(kind, "kind"),
                 ORVI_FIELD(category, "category"),
                 ORVI_FIELD(has_target, "hasTarget",
                            json::doc(" 该项在新版中存在更新版本（用于 `PlayerModified` 勾选覆盖时判断是否会被覆盖）")),
                 ORVI_FIELD(manual, "manual", json::doc(" CurseForge 作者禁止第三方下载、需手动补件")))
constexpr std::string_view orvi_registry_module(const PackDiffItem*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackDiffItem*) { return " 单条三方比对差异项。"; }

struct PackUpdatePreview {
  std::string instance_id;
  std::string instance_name;
  std::string pack_name;
  PackFormat format = PackFormat::Modrinth;
  // Optional, unlike target_pack_version: the installed version may be unknown, the new one is a
  // plain string.
  std::optional<std::string> current_pack_version;
  std::string target_pack_version;
  std::string current_game_version;
  std::string target_game_version;
  // An empty loader equals only another empty one, so this pair can show a loader gained or
  // dropped as well as one replaced.
  std::optional<instance::LoaderRef> current_loader;
  std::optional<instance::LoaderRef> target_loader;
  std::optional<std::string> changelog;
  // Holds a value even without a changelog, so it means something only when changelog is set.
  BodyFormat changelog_format = BodyFormat::Markdown;
  uint32_t added_count = 0;
  uint32_t updated_count = 0;
  uint32_t removed_count = 0;
  // PackDiffKind has no value for an unchanged file, so this count has no matching entries in
  // items.
  uint32_t unchanged_count = 0;
  uint32_t player_added_count = 0;
  uint32_t player_modified_count = 0;
  std::vector<claims::ManualFile> manual_files;
  // `tally_target_file` sums into a uint64_t, which cannot bind to this field, so the total is
  // converted on the way in. A double holds whole numbers exactly up to 2^53, about 9 PB.
  double download_bytes = 0;
  // An instance can lose its baseline through a rollback too: `undo_pack_update` deletes the
  // origin file when the record holds no earlier one.
  bool has_origin_baseline = false;
  // This flag and the next two are stored, not worked out from the versions and loaders above;
  // code that changes those must set the flags again.
  bool mc_version_changed = false;
  bool loader_changed = false;
  bool is_downgrade = false;
  bool has_worlds = false;
  std::vector<PackDiffItem> items;
  // Compares member by member, and the vectors in order: the same items listed in another order
  // make two previews unequal.
  bool operator==(const PackUpdatePreview&) const = default;
};
ORVI_JSON_RECORD(PackUpdatePreview, "PackUpdatePreview", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(instance_name, "instanceName"), ORVI_FIELD(pack_name, "packName"),
                 ORVI_FIELD(format, "format"), ORVI_FIELD(current_pack_version, "currentPackVersion"),
                 ORVI_FIELD(target_pack_version, "targetPackVersion"),
                 ORVI_FIELD(current_game_version, "currentGameVersion"),
                 ORVI_FIELD(target_game_version, "targetGameVersion"), ORVI_FIELD(current_loader, "currentLoader"),
                 ORVI_FIELD(target_loader, "targetLoader"), ORVI_FIELD(changelog, "changelog"),
                 ORVI_FIELD(changelog_format, "changelogFormat"), ORVI_FIELD(added_count, "addedCount"),
                 ORVI_FIELD(updated_count, "updatedCount"), ORVI_FIELD(removed_count, "removedCount"),
                 ORVI_FIELD(unchanged_count, "unchangedCount"), ORVI_FIELD(player_added_count, "playerAddedCount"),
                 ORVI_FIELD(player_modified_count, "playerModifiedCount"), ORVI_FIELD(manual_files, "manualFiles"),
                 ORVI_FIELD(download_bytes, "downloadBytes"), ORVI_FIELD(has_origin_baseline, "hasOriginBaseline"),
                 ORVI_FIELD(mc_version_changed, "mcVersionChanged"), ORVI_FIELD(loader_changed, "loaderChanged"),
                 ORVI_FIELD(is_downgrade, "isDowngrade"), ORVI_FIELD(has_worlds, "hasWorlds"),
                 ORVI_FIELD(items, "items"))
constexpr std::string_view orvi_registry_module(const PackUpdatePreview*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackUpdatePreview*) { return " 更新预览（展示给玩家确认）。"; }

// One switch for the whole update: it names no path, so it cannot pick single files.
struct PackUpdateOptions {
  bool overwrite_modified_configs = false;
  bool operator==(const PackUpdateOptions&) const = default;
};
ORVI_JSON_RECORD(PackUpdateOptions, "PackUpdateOptions",
                 ORVI_FIELD(overwrite_modified_configs, "overwriteModifiedConfigs", json::kDefault,
                            json::doc(" 是否覆盖玩家改过的配置文件（默认 false，保留玩家修改）")))
constexpr std::string_view orvi_registry_module(const PackUpdateOptions*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackUpdateOptions*) { return " 更新执行选项。"; }

// Returned only when a rollback the player asked for runs to its end; the start-up settle reports
// just a bool.
struct PackRollbackOutcome {
  std::string instance_id;
  // After an update from 1.2 to 1.3 is rolled back, this is "1.2" and reverted_from is "1.3".
  std::string restored_version;
  std::string reverted_from;
  // Counts each recorded file put back from the store, even one whose content already matched.
  uint32_t restored_files = 0;
  // A file already gone before its turn is not counted: with five added files, two of them deleted
  // earlier by the player, this is 3.
  uint32_t removed_files = 0;
  bool operator==(const PackRollbackOutcome&) const = default;
};
ORVI_JSON_RECORD(PackRollbackOutcome, "PackRollbackOutcome", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(restored_version, "restoredVersion"), ORVI_FIELD(reverted_from, "revertedFrom"),
                 ORVI_FIELD(restored_files, "restoredFiles"), ORVI_FIELD(removed_files, "removedFiles"))
constexpr std::string_view orvi_registry_module(const PackRollbackOutcome*) { return "launcher_core::modpack::update"; }
constexpr std::string_view orvi_registry_doc(const PackRollbackOutcome*) { return " 回滚结果摘要。"; }

}  // namespace launcher_core::modpack::update
