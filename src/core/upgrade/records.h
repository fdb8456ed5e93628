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
ORVI_JSON_ENUM(UpgradeMode, {UpgradeMode::InPlace, "inPlace", " 原地切换（升级前自动打快照，模组改动进改动历史可撤销）"},
               {UpgradeMode::Clone, "clone", " 先克隆副本再升级，原实例保持不变"})
constexpr std::string_view orvi_registry_module(const UpgradeMode*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const UpgradeMode*) { return " 升级模式。"; }

enum class ModUpgradeAction { Upgrade, Keep, Disable };
ORVI_JSON_ENUM(ModUpgradeAction, {ModUpgradeAction::Upgrade, "upgrade", " 升级到适配目标版本的新版"},
               {ModUpgradeAction::Keep, "keep", " 保持当前文件不动"},
               {ModUpgradeAction::Disable, "disable", " 停用（重命名为 `.disabled`）"})
constexpr std::string_view orvi_registry_module(const ModUpgradeAction*) { return kUpgradeModule; }
constexpr std::string_view orvi_registry_doc(const ModUpgradeAction*) {
  return " 用户对单条模组的处理动作（支持在预检页逐条覆写默认策略）。";
}

enum class ModUpgradeStatus { Compatible, Upgradable, Incompatible, Locked, Unknown, Disabled };
ORVI_JSON_ENUM(ModUpgradeStatus, {ModUpgradeStatus::Compatible, "compatible", " 已兼容目标版本，保持原样"},
               {ModUpgradeStatus::Upgradable, "upgradable", " 平台有适配目标版本的新版，可自动升级"},
               {ModUpgradeStatus::Incompatible, "incompatible", " 目标为原版或平台未找到适配版本（建议自动停用）"},
               {ModUpgradeStatus::Locked, "locked", " 已锁定版本（跳过自动升级）"},
               {ModUpgradeStatus::Unknown, "unknown", " 未识别来源的本地模组（建议升级后人工核对）"},
               {ModUpgradeStatus::Disabled, "disabled", " 原本即已停用"})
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
ORVI_JSON_RECORD(UpgradeOptions, "UpgradeOptions", ORVI_FIELD(mode, "mode"),
                 ORVI_FIELD(clone_name, "cloneName", json::doc(" 仅 `Clone` 模式使用；留空则自动生成名称")),
                 ORVI_FIELD(new_name, "newName", json::kDefault,
                            json::doc(" 仅 `InPlace` 模式使用；若非空则同步更新实例显示名（如自动把名称里的旧版本号替换为新版本）")),
                 ORVI_FIELD(include_worlds, "includeWorlds", json::doc(" 仅 `Clone` 模式使用；是否一并复制世界存档")),
                 ORVI_FIELD(update_mods, "updateMods", json::doc(" 是否默认将可升级模组升级至适配目标版本的最新版")),
                 ORVI_FIELD(disable_incompatible, "disableIncompatible", json::doc(" 是否默认停用不兼容模组")),
                 ORVI_FIELD(install_dependencies, "installDependencies", json::kDefault,
                            json::doc(" 升级模组后是否自动解析并补装新版模组新增的必需前置依赖")),
                 ORVI_FIELD(mod_actions, "modActions", json::kDefault,
                            json::doc(" 用户在预检列表里对单条模组手动覆写的动作（键为 `file_name`）")))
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
                 ORVI_FIELD(same_loader_kind, "sameLoaderKind"),
                 ORVI_FIELD(lookup_failed, "lookupFailed",
                            json::doc(" 平台查询是否失败（失败时无法准确给出可升级清单，但仍允许继续切换）")),
                 ORVI_FIELD(manual_count, "manualCount",
                            json::doc(" 可升级模组中，属于 CurseForge 作者禁止第三方下载、需通过补件认领的数量")),
                 ORVI_FIELD(has_patches, "hasPatches",
                            json::doc(" 当前实例是否带有 MultiMC / Prism 自定义运行库/参数补丁（`Orvi/patches.json`）")),
                 ORVI_FIELD(patch_names, "patchNames", json::doc(" 补丁显示名列表（供风险提示展示）")),
                 ORVI_FIELD(is_downgrade, "isDowngrade",
                            json::doc(" 目标 Minecraft 版本是否低于当前版本（存在原位打开高版本存档毁档风险）")),
                 ORVI_FIELD(has_custom_java, "hasCustomJava",
                            json::doc(" 当前实例是否设置了自定义 Java 覆盖且正在切换 Minecraft 版本")),
                 ORVI_FIELD(managed_pack_name, "managedPackName",
                            json::doc(" 若实例来自受管整合包，给出原整合包名称（手动切版本将脱离原包更新线）")),
                 ORVI_FIELD(is_linked, "isLinked",
                            json::doc(" 是否为外部启动器关联实例（仅支持复制为新 Orvi 实例后升级，绝不改动原启动器目录）")),
                 ORVI_FIELD(has_worlds, "hasWorlds",
                            json::doc(" 实例当前是否包含单人世界存档（跨版本升级时提示世界格式不可逆迁移）")),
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
  std::vector<std::string> left_out;  // the titles of mods removed or changed since the check (not upgraded)
  std::vector<std::string> links_left_out;  // a clone's links not copied (instance/copy.h)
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
