// An instance's own settings (`InstanceOverrides`, the `overrides` of instance.json and of the
// instance settings commands): each group is either absent, and the instance follows the global
// game settings for it, or present, and then replaces the global group as a whole. Plus the
// normaliser every stored value passes before it is saved, and the merge over the global game
// settings that a launch, the pre-launch check and the memory check use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.h"
#include "core/config/settings_json.h"
#include "core/json/json.h"

namespace launcher_core::instance {

struct MemoryOverride {
  bool auto_ = true;
  uint32_t max_memory_mb = 0;
  bool operator==(const MemoryOverride&) const = default;
};
ORVI_JSON_RECORD(MemoryOverride, "MemoryOverride",
                 ORVI_FIELD(auto_, "auto", json::doc(" 自动（按这台电脑和这个实例的模组数量）")),
                 ORVI_FIELD(max_memory_mb, "maxMemoryMb", json::doc(" 手动时给多少（MB）")))

struct LaunchOverride {
  config::GcPreset gc_preset = config::GcPreset::Auto;
  std::string jvm_args;
  std::string game_args;
  bool operator==(const LaunchOverride&) const = default;
};
ORVI_JSON_RECORD(LaunchOverride, "LaunchOverride", ORVI_FIELD(gc_preset, "gcPreset"),
                 ORVI_FIELD(jvm_args, "jvmArgs"), ORVI_FIELD(game_args, "gameArgs"))

// Each flag true: this instance alone skips that item of the cross-instance sync.
struct InstanceSyncExclusions {
  bool options = false;
  bool servers = false;
  bool resource_packs = false;
  bool shader_packs = false;
  bool command_history = false;
  bool hotbar = false;
  bool operator==(const InstanceSyncExclusions&) const = default;
};
ORVI_JSON_RECORD_DEFAULT(InstanceSyncExclusions, "InstanceSyncExclusions",
                         ORVI_FIELD(options, "options"), ORVI_FIELD(servers, "servers"),
                         ORVI_FIELD(resource_packs, "resourcePacks"),
                         ORVI_FIELD(shader_packs, "shaderPacks"),
                         ORVI_FIELD(command_history, "commandHistory"), ORVI_FIELD(hotbar, "hotbar"))

struct InstanceOverrides {
  std::optional<MemoryOverride> memory;
  std::optional<std::string> java_id;  // a Java id (12 hex digits) the instance is pinned to
  std::optional<LaunchOverride> launch;
  std::optional<config::WindowSettings> window;
  std::optional<std::vector<config::EnvVar>> env_vars;  // present and empty: no variables
  bool sync_disabled = false;
  InstanceSyncExclusions sync_exclusions;
  std::optional<config::LaunchHooks> hooks;
  std::optional<std::string> custom_window_title;  // present and empty: no custom title
  bool operator==(const InstanceOverrides&) const = default;
};
// Every key is written (an absent group as null); null is refused for the two sync keys.
ORVI_JSON_RECORD(InstanceOverrides, "InstanceOverrides", ORVI_FIELD(memory, "memory"),
                 ORVI_FIELD(java_id, "javaId",
                            json::doc(" 固定用哪个 Java：填 Java 的 ID（和 Java 列表里每一项的 id 是同一个）\n"
                                      " 这个 Java 找不到了（被删了，或者换了电脑）就按全局的规则挑")),
                 ORVI_FIELD(launch, "launch"), ORVI_FIELD(window, "window"),
                 ORVI_FIELD(env_vars, "envVars",
                            json::doc(" 环境变量：单独设置时整组替换全局的（老的 instance.json 没有这一项，读出来是空 = 跟全局）")),
                 ORVI_FIELD(sync_disabled, "syncDisabled", json::kDefault,
                            json::doc(" 为 true 时该实例脱离本机跨实例同步，保持完全独立")),
                 ORVI_FIELD(sync_exclusions, "syncExclusions", json::kDefault,
                            json::doc(" 实例同步细粒度排除（在参与同步时单独排除部分资产）")),
                 ORVI_FIELD(hooks, "hooks", json::doc(" 实例单独的启动钩子（为空表示跟随全局）")),
                 ORVI_FIELD(custom_window_title, "customWindowTitle",
                            json::doc(" 为空时跟全局的窗口标题；填了空文本就是这个实例不用自定义标题")))

constexpr std::string_view kOverridesModule = "launcher_core::instance::overrides";
constexpr std::string_view orvi_registry_module(const InstanceOverrides*) { return kOverridesModule; }
constexpr std::string_view orvi_registry_module(const MemoryOverride*) { return kOverridesModule; }
constexpr std::string_view orvi_registry_module(const LaunchOverride*) { return kOverridesModule; }
constexpr std::string_view orvi_registry_module(const InstanceSyncExclusions*) { return kOverridesModule; }
constexpr std::string_view orvi_registry_doc(const InstanceOverrides*) {
  return " 实例单独的设置。字段为空 = 这一组跟全局。";
}
constexpr std::string_view orvi_registry_doc(const LaunchOverride*) {
  return " 启动参数：单独设置时整组替换全局的（不是叠在全局后面），一眼能看出这个实例到底用了什么";
}
constexpr std::string_view orvi_registry_doc(const InstanceSyncExclusions*) {
  return " 单实例跨实例同步细粒度排除开关（某项为 true 表示仅本实例跳过该项同步）";
}

// Memory from 512 to 65536 MB (also while automatic), the Java id trimmed (blank: absent), the
// argument texts, window size, environment list, hooks and title through their text rules.
// Absent groups stay absent, present empty ones present; the sync flags are untouched.
InstanceOverrides normalize_instance_overrides(InstanceOverrides overrides);

// The game settings of one launch of one instance; computed afresh each time, never stored.
struct EffectiveGameSettings {
  bool memory_auto = true;
  uint32_t max_memory_mb = 0;
  config::GcPreset gc_preset = config::GcPreset::Auto;
  std::string jvm_args;
  std::string game_args;
  config::WindowSettings window;
  std::vector<config::EnvVar> env_vars;
  config::LaunchHooks hooks;
  std::string custom_window_title;  // empty: the game's own title
  std::optional<std::string> pinned_java_id;
  bool operator==(const EffectiveGameSettings&) const = default;
};

// Each present group of the instance replaces the global one whole; the memory pair and the
// launch triple always come from one side. Neither input is changed.
EffectiveGameSettings effective_game_settings(const config::GameSettings& global,
                                              const InstanceOverrides& overrides);

// What both instance settings commands answer: the name and overrides as stored, the Java major
// the game version needs and the Java the global rules would pick for it.
struct InstanceSettingsView {
  std::string name;
  InstanceOverrides overrides;
  std::optional<uint32_t> required_java;
  std::optional<std::string> auto_java_id;
  bool operator==(const InstanceSettingsView&) const = default;
};
ORVI_JSON_RECORD(InstanceSettingsView, "InstanceSettingsView", ORVI_FIELD(name, "name"),
                 ORVI_FIELD(overrides, "overrides"),
                 ORVI_FIELD(required_java, "requiredJava", json::doc(" 这个游戏版本要的 Java 大版本（版本描述读不到时为空）")),
                 ORVI_FIELD(auto_java_id, "autoJavaId",
                            json::doc(" 跟着全局时现在会用哪个 Java（按全局的规则挑出来的 ID）；电脑上一个合适的都没有时为空（启动时会下载）")))
constexpr std::string_view orvi_registry_module(const InstanceSettingsView*) { return "launcher_app_lib::instances"; }

// The compact JSON of the view.
std::string serialize_instance_settings_view(const InstanceSettingsView& view);

}  // namespace launcher_core::instance
