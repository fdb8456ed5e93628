// The vocabulary of a version switch (`launcher_core::upgrade`): what the pre-check shows
// (`UpgradePreview` with its counts and one `ModUpgradeItem` per mod), what the player sends back
// to start the switch (`UpgradeOptions`), the plan kept between the two (the preview with the
// platform file chosen for every upgradable mod, never sent to the interface), the switch's
// outcome and the error of the whole flow. Plain values; the wire form comes from the records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/content/records.h"
#include "core/content/update/records.h"
#include "core/install/error.h"
#include "core/instance/config.h"
#include "core/local_text.h"
#include "core/instance/copy.h"
#include "core/instance/records.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace launcher_core::upgrade {

inline constexpr std::string_view kUpgradeModule = "launcher_core::upgrade";

enum class UpgradeMode { InPlace, Clone };
ORVI_JSON_ENUM(UpgradeMode, {UpgradeMode::InPlace, "inPlace"}, {UpgradeMode::Clone, "clone"})
constexpr std::string_view orvi_registry_module(const UpgradeMode*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const UpgradeMode*) { return " 升级模式。"; }

enum class ModUpgradeAction { Upgrade, Keep, Disable };
ORVI_JSON_ENUM(ModUpgradeAction, {ModUpgradeAction::Upgrade, "upgrade"}, {ModUpgradeAction::Keep, "keep"},
               {ModUpgradeAction::Disable, "disable"})
constexpr std::string_view orvi_registry_module(const ModUpgradeAction*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const ModUpgradeAction*) {
  return " 用户对单条模组的处理动作（支持在预检页逐条覆写默认策略）。";
}

enum class ModUpgradeStatus { Compatible, Upgradable, Incompatible, Locked, Unknown, Disabled };
ORVI_JSON_ENUM(ModUpgradeStatus, {ModUpgradeStatus::Compatible, "compatible"},
               {ModUpgradeStatus::Upgradable, "upgradable"}, {ModUpgradeStatus::Incompatible, "incompatible"},
               {ModUpgradeStatus::Locked, "locked"}, {ModUpgradeStatus::Unknown, "unknown"},
               {ModUpgradeStatus::Disabled, "disabled"})
constexpr std::string_view orvi_registry_module(const ModUpgradeStatus*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const ModUpgradeStatus*) {
  return " 单个模组在目标版本/加载器下的兼容状态。";
}

struct UpgradeOptions {
  UpgradeMode mode = UpgradeMode::InPlace;
  std::optional<std::string> clone_name;
  std::optional<std::string> new_name;
  bool include_worlds = false;
  bool update_mods = false;
  bool disable_incompatible = false;
  bool install_dependencies = true;
  std::map<std::string, ModUpgradeAction> mod_actions;  // keyed by the exact file name
  bool operator==(const UpgradeOptions&) const = default;
};
ORVI_JSON_RECORD(UpgradeOptions, "UpgradeOptions", ORVI_FIELD(mode, "mode"), ORVI_FIELD(clone_name, "cloneName"),
                 ORVI_FIELD(new_name, "newName", json::kDefault), ORVI_FIELD(include_worlds, "includeWorlds"),
                 ORVI_FIELD(update_mods, "updateMods"), ORVI_FIELD(disable_incompatible, "disableIncompatible"),
                 ORVI_FIELD(install_dependencies, "installDependencies", json::kDefault),
                 ORVI_FIELD(mod_actions, "modActions", json::kDefault))
constexpr std::string_view orvi_registry_module(const UpgradeOptions*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const UpgradeOptions*) { return " 执行升级时的用户选项。"; }

struct UpgradeCounts {
  uint32_t compatible = 0;
  uint32_t upgradable = 0;
  uint32_t incompatible = 0;
  uint32_t locked = 0;
  uint32_t unknown = 0;
  uint32_t disabled = 0;
  bool operator==(const UpgradeCounts&) const = default;
};
ORVI_JSON_RECORD(UpgradeCounts, "UpgradeCounts", ORVI_FIELD(compatible, "compatible"),
                 ORVI_FIELD(upgradable, "upgradable"), ORVI_FIELD(incompatible, "incompatible"),
                 ORVI_FIELD(locked, "locked"), ORVI_FIELD(unknown, "unknown"), ORVI_FIELD(disabled, "disabled"))
constexpr std::string_view orvi_registry_module(const UpgradeCounts*) { return kUpgradeModule; }

struct ModUpgradeItem {
  std::string file_name;
  std::string title;
  std::optional<std::string> title_zh;
  std::optional<std::string> icon_url;
  std::optional<std::string> page_url;
  std::optional<std::string> current_version;
  std::optional<std::string> target_version;
  ModUpgradeStatus status = ModUpgradeStatus::Unknown;
  std::optional<content::Delivery> delivery;
  bool operator==(const ModUpgradeItem&) const = default;
};
ORVI_JSON_RECORD(ModUpgradeItem, "ModUpgradeItem", ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(title_zh, "titleZh"), ORVI_FIELD(icon_url, "iconUrl"), ORVI_FIELD(page_url, "pageUrl"),
                 ORVI_FIELD(current_version, "currentVersion"), ORVI_FIELD(target_version, "targetVersion"),
                 ORVI_FIELD(status, "status"), ORVI_FIELD(delivery, "delivery"))
constexpr std::string_view orvi_registry_module(const ModUpgradeItem*) { return kUpgradeModule; }

struct UpgradePreview {
  std::string instance_id;
  std::string instance_name;
  std::string current_game_version;
  std::optional<instance::LoaderRef> current_loader;
  std::string target_game_version;
  std::optional<instance::LoaderRef> target_loader;
  bool same_game_version = false;
  bool same_loader_kind = false;
  bool lookup_failed = false;
  uint32_t manual_count = 0;
  bool has_patches = false;
  std::vector<std::string> patch_names;
  bool is_downgrade = false;
  bool has_custom_java = false;
  std::optional<std::string> managed_pack_name;
  bool is_linked = false;
  bool has_worlds = false;
  UpgradeCounts counts;
  std::vector<ModUpgradeItem> mods;
  bool operator==(const UpgradePreview&) const = default;
};
ORVI_JSON_RECORD(UpgradePreview, "UpgradePreview", ORVI_FIELD(instance_id, "instanceId"),
                 ORVI_FIELD(instance_name, "instanceName"), ORVI_FIELD(current_game_version, "currentGameVersion"),
                 ORVI_FIELD(current_loader, "currentLoader"), ORVI_FIELD(target_game_version, "targetGameVersion"),
                 ORVI_FIELD(target_loader, "targetLoader"), ORVI_FIELD(same_game_version, "sameGameVersion"),
                 ORVI_FIELD(same_loader_kind, "sameLoaderKind"), ORVI_FIELD(lookup_failed, "lookupFailed"),
                 ORVI_FIELD(manual_count, "manualCount"), ORVI_FIELD(has_patches, "hasPatches"),
                 ORVI_FIELD(patch_names, "patchNames"), ORVI_FIELD(is_downgrade, "isDowngrade"),
                 ORVI_FIELD(has_custom_java, "hasCustomJava"), ORVI_FIELD(managed_pack_name, "managedPackName"),
                 ORVI_FIELD(is_linked, "isLinked"), ORVI_FIELD(has_worlds, "hasWorlds"),
                 ORVI_FIELD(counts, "counts"), ORVI_FIELD(mods, "mods"))
constexpr std::string_view orvi_registry_module(const UpgradePreview*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const UpgradePreview*) { return " 给前端展示的兼容性预检结果。"; }

// The upgrade targets: the platform file chosen for each upgradable mod, by its exact file name.
using UpgradeTargets = std::unordered_map<std::string, content::UpdateInfo>;

// What a pre-check leaves for the switch.
struct UpgradePlan {
  UpgradePreview preview;
  UpgradeTargets targets;
};

struct UpgradeOutcome {
  std::string instance_id;
  uint32_t upgraded_mods = 0;
  uint32_t installed_deps = 0;
  uint32_t disabled_mods = 0;
  uint32_t manual_files = 0;  // files the player skipped in the claim, left to fetch by hand
};

struct UpgradeError {
  enum class Kind { Linked, Unchanged, NotFound, NameEmpty, Cancelled, Instance, Copy, Install, Content, UnsafePath };
  Kind kind = Kind::Cancelled;
  std::optional<instance::InstanceError> instance;
  std::optional<instance::copy::CopyError> copy;
  std::optional<install::InstallError> install;
  std::optional<content::ContentError> content;
  std::optional<paths::SafePathError> unsafe;

  static UpgradeError of(Kind kind) { return UpgradeError{kind, {}, {}, {}, {}, {}}; }
  static UpgradeError from_instance(instance::InstanceError e);
  static UpgradeError from_copy(instance::copy::CopyError e);
  static UpgradeError from_install(install::InstallError e);
  static UpgradeError from_content(content::ContentError e);
  static UpgradeError unsafe_path(paths::SafePathError e);

  // The variant's own text, or the wrapped error's text.
  std::string to_string() const;
};

// The platforms' name of a loader kind ("neoforge", "legacy-fabric", ...).
std::string_view platform_loader_name(instance::LoaderKind kind);
// " · <Loader> <version>"; none for none.
std::optional<std::string> loader_display_label(const std::optional<instance::LoaderRef>& loader);
// "<game version>" or "<game version> · <Loader> <version>": the target as job titles name it.
std::string upgrade_target_label(std::string_view game_version, const std::optional<instance::LoaderRef>& loader);
// The parts "升级 {} 个模组", "补装 {} 个前置", "停用 {} 个不兼容模组", "{} 个需手动补件" whose count is
// above zero, joined with " · " (with their wording); empty words when all are zero.
ShownText upgrade_summary(const UpgradeOutcome& outcome);
// A list length as a count, saturating at the largest 32-bit value.
uint32_t saturating_count(size_t n);

}  // namespace launcher_core::upgrade
