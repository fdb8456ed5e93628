// The JSON forms of the settings record. One declaration per record and enumeration gives the
// keys, their order and the enumeration strings for both forms:
//   - the wire form that crosses to the interface: compact, read strictly (required keys must be
//     present; the few keys with a default of their own may be absent);
//   - the file form of settings.json and of exported settings: two-space indentation, read after
//     upgrading older layouts and laying the file over the default record, so missing keys at any
//     depth keep their defaults.
// Records that other modules embed (ProxySettings, WindowSettings, EnvVar, LaunchHooks, GcPreset)
// use these same declarations.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/config/settings.h"
#include "core/json/json.h"
#include "base/result.h"

namespace launcher_core::config {

ORVI_JSON_ENUM(ThemeMode, {ThemeMode::System, "system"}, {ThemeMode::Light, "light"},
               {ThemeMode::Dark, "dark"})
ORVI_JSON_ENUM(EffectsMode, {EffectsMode::Auto, "auto"}, {EffectsMode::Lite, "lite"},
               {EffectsMode::Rich, "rich"})
ORVI_JSON_ENUM(Platform, {Platform::Modrinth, "modrinth"}, {Platform::CurseForge, "curseForge"})
ORVI_JSON_ENUM(DownloadSourcePolicy, {DownloadSourcePolicy::OfficialOnly, "officialOnly"},
               {DownloadSourcePolicy::Auto, "auto"},
               {DownloadSourcePolicy::MirrorFirst, "mirrorFirst"})
ORVI_JSON_ENUM(ConcurrencyMode, {ConcurrencyMode::Auto, "auto"},
               {ConcurrencyMode::Manual, "manual"})
ORVI_JSON_ENUM(SegmentMode, {SegmentMode::Auto, "auto"}, {SegmentMode::Aggressive, "aggressive"},
               {SegmentMode::Off, "off"})
ORVI_JSON_ENUM(DiskWriteMode, {DiskWriteMode::Auto, "auto"}, {DiskWriteMode::Manual, "manual"})
ORVI_JSON_ENUM(MeteredPolicy, {MeteredPolicy::Warn, "warn"}, {MeteredPolicy::Throttle, "throttle"},
               {MeteredPolicy::Allow, "allow"})
ORVI_JSON_ENUM(ProxyMode, {ProxyMode::System, "system", " 跟随 Windows 系统代理"},
               {ProxyMode::Direct, "direct", " 不使用代理，直连目标服务器"},
               {ProxyMode::Custom, "custom", " 手动指定代理协议、主机与端口"})
ORVI_JSON_ENUM(ProxyScheme, {ProxyScheme::Http, "http"}, {ProxyScheme::Socks5, "socks5"})
ORVI_JSON_ENUM(GcPreset, {GcPreset::Auto, "auto"}, {GcPreset::Zgc, "zgc"}, {GcPreset::Off, "off"})
ORVI_JSON_ENUM(WindowMode, {WindowMode::Default, "default"}, {WindowMode::Custom, "custom"},
               {WindowMode::Maximized, "maximized"}, {WindowMode::Fullscreen, "fullscreen"})
ORVI_JSON_ENUM(GameLanguage, {GameLanguage::FollowLauncher, "followLauncher"},
               {GameLanguage::GameDefault, "gameDefault"}, {GameLanguage::ZhCn, "zhCn"},
               {GameLanguage::ZhTw, "zhTw"}, {GameLanguage::EnUs, "enUs"},
               {GameLanguage::JaJp, "jaJp"})
ORVI_JSON_ENUM(AfterLaunchBehavior, {AfterLaunchBehavior::Keep, "keep"},
               {AfterLaunchBehavior::Minimize, "minimize"},
               {AfterLaunchBehavior::Release, "release"})

// Optional texts (std::optional) read as no value when absent; json::kDefault marks the other
// keys that the interface may leave out.
ORVI_JSON_RECORD(Appearance, "Appearance", ORVI_FIELD(theme, "theme"),
                 ORVI_FIELD(reduce_motion, "reduceMotion"), ORVI_FIELD(effects, "effects"),
                 ORVI_FIELD(auto_cover, "autoCover"),
                 ORVI_FIELD(accent_follow_world, "accentFollowWorld"),
                 ORVI_FIELD(accent_hue, "accentHue"), ORVI_FIELD(accent_chroma, "accentChroma"))

ORVI_JSON_RECORD(ProxySettings, "ProxySettings", ORVI_FIELD(mode, "mode"),
                 ORVI_FIELD(scheme, "scheme"), ORVI_FIELD(host, "host"), ORVI_FIELD(port, "port"))

ORVI_JSON_RECORD(DownloadSettings, "DownloadSettings", ORVI_FIELD(doh_enabled, "dohEnabled"),
                 ORVI_FIELD(max_concurrency, "maxConcurrency"),
                 ORVI_FIELD(move_claimed_files, "moveClaimedFiles", json::kDefault),
                 ORVI_FIELD(preferred_platform, "preferredPlatform"),
                 ORVI_FIELD(auto_dependencies, "autoDependencies"),
                 ORVI_FIELD(claim_folder, "claimFolder",
                            json::doc(" 补件时盯着的文件夹；空 = 系统的「下载」文件夹。只由后端的「选择文件夹」窗口写入")),
                 ORVI_FIELD(proxy, "proxy"),
                 ORVI_FIELD(source_policy, "sourcePolicy", json::kDefault),
                 ORVI_FIELD(concurrency_mode, "concurrencyMode", json::kDefault),
                 ORVI_FIELD(segment_mode, "segmentMode", json::kDefault),
                 ORVI_FIELD(max_segments_per_file, "maxSegmentsPerFile", json::kDefault),
                 ORVI_FIELD(disk_write_mode, "diskWriteMode", json::kDefault),
                 ORVI_FIELD(max_disk_writers, "maxDiskWriters", json::kDefault),
                 ORVI_FIELD(speed_limit_kib_per_sec, "speedLimitKibPerSec", json::kDefault,
                            json::doc(" 全局下载限速（KiB/s，0 = 不限速），TokenBucket 实时热生效")),
                 ORVI_FIELD(metered_policy, "meteredPolicy", json::kDefault),
                 ORVI_FIELD(metered_speed_limit_kib_per_sec, "meteredSpeedLimitKibPerSec",
                            json::kDefault),
                 ORVI_FIELD(local_reuse_enabled, "localReuseEnabled", json::kDefault,
                            json::doc(" 零字节本地内容水合开关（仅强哈希文件生效，只读不改外部目录）")),
                 ORVI_FIELD(custom_doh_url, "customDohUrl"),
                 ORVI_FIELD(custom_mirror_root, "customMirrorRoot"),
                 ORVI_FIELD(modrinth_fallback_mirror, "modrinthFallbackMirror", json::kDefault))

ORVI_JSON_RECORD(WindowSettings, "WindowSettings", ORVI_FIELD(mode, "mode"),
                 ORVI_FIELD(width, "width"), ORVI_FIELD(height, "height"))
ORVI_JSON_RECORD(EnvVar, "EnvVar", ORVI_FIELD(name, "name"), ORVI_FIELD(value, "value"))
ORVI_JSON_RECORD(LaunchHooks, "LaunchHooks", ORVI_FIELD(pre_launch, "preLaunch"),
                 ORVI_FIELD(post_exit, "postExit"))

ORVI_JSON_RECORD(GameSettings, "GameSettings", ORVI_FIELD(memory_auto, "memoryAuto"),
                 ORVI_FIELD(max_memory_mb, "maxMemoryMb"), ORVI_FIELD(directory, "directory"),
                 ORVI_FIELD(gc_preset, "gcPreset"), ORVI_FIELD(jvm_args, "jvmArgs"),
                 ORVI_FIELD(game_args, "gameArgs"),
                 ORVI_FIELD(high_performance_gpu, "highPerformanceGpu"),
                 ORVI_FIELD(window, "window"), ORVI_FIELD(env_vars, "envVars"),
                 ORVI_FIELD(release_webview_while_playing, "releaseWebviewWhilePlaying"),
                 ORVI_FIELD(default_language, "defaultLanguage"),
                 ORVI_FIELD(after_launch, "afterLaunch"),
                 ORVI_FIELD(refocus_on_exit, "refocusOnExit"), ORVI_FIELD(hooks, "hooks"),
                 ORVI_FIELD(custom_window_title, "customWindowTitle"),
                 ORVI_FIELD(discord_rpc, "discordRpc"))

ORVI_JSON_RECORD(WorldSettings, "WorldSettings", ORVI_FIELD(auto_backup, "autoBackup"),
                 ORVI_FIELD(keep_backups, "keepBackups"), ORVI_FIELD(backup_dir, "backupDir"))

ORVI_JSON_RECORD(OptionsSyncCategories, "OptionsSyncCategories", ORVI_FIELD(keybinds, "keybinds"),
                 ORVI_FIELD(audio, "audio"), ORVI_FIELD(video, "video"),
                 ORVI_FIELD(accessibility, "accessibility"))

ORVI_JSON_RECORD(SyncSettings, "SyncSettings", ORVI_FIELD(enabled, "enabled"),
                 ORVI_FIELD(options, "options"),
                 ORVI_FIELD(options_categories, "optionsCategories"),
                 ORVI_FIELD(servers, "servers"), ORVI_FIELD(resource_packs, "resourcePacks"),
                 ORVI_FIELD(shader_packs, "shaderPacks"),
                 ORVI_FIELD(command_history, "commandHistory", json::kDefault),
                 ORVI_FIELD(hotbar, "hotbar", json::kDefault))

ORVI_JSON_RECORD(Settings, "Settings", ORVI_FIELD(schema_version, "schemaVersion"),
                 ORVI_FIELD(appearance, "appearance"), ORVI_FIELD(download, "download"),
                 ORVI_FIELD(game, "game"), ORVI_FIELD(worlds, "worlds"),
                 ORVI_FIELD(sync, "sync"), ORVI_FIELD(auto_check_updates, "autoCheckUpdates"),
                 ORVI_FIELD(microsoft_client_id, "microsoftClientId"),
                 ORVI_FIELD(curseforge_api_key, "curseforgeApiKey", json::kSkipIfEmpty))

// Where the command registry files the settings records and enumerations, and their descriptions.
#define ORVI_SETTINGS_MODULE(Type) \
  constexpr std::string_view orvi_registry_module(const Type*) { return "launcher_core::config::settings"; }
ORVI_SETTINGS_MODULE(ThemeMode)
ORVI_SETTINGS_MODULE(EffectsMode)
ORVI_SETTINGS_MODULE(Platform)
ORVI_SETTINGS_MODULE(DownloadSourcePolicy)
ORVI_SETTINGS_MODULE(ConcurrencyMode)
ORVI_SETTINGS_MODULE(SegmentMode)
ORVI_SETTINGS_MODULE(DiskWriteMode)
ORVI_SETTINGS_MODULE(MeteredPolicy)
ORVI_SETTINGS_MODULE(ProxyMode)
ORVI_SETTINGS_MODULE(ProxyScheme)
ORVI_SETTINGS_MODULE(GcPreset)
ORVI_SETTINGS_MODULE(WindowMode)
ORVI_SETTINGS_MODULE(GameLanguage)
ORVI_SETTINGS_MODULE(AfterLaunchBehavior)
ORVI_SETTINGS_MODULE(Appearance)
ORVI_SETTINGS_MODULE(ProxySettings)
ORVI_SETTINGS_MODULE(DownloadSettings)
ORVI_SETTINGS_MODULE(WindowSettings)
ORVI_SETTINGS_MODULE(EnvVar)
ORVI_SETTINGS_MODULE(LaunchHooks)
ORVI_SETTINGS_MODULE(GameSettings)
ORVI_SETTINGS_MODULE(WorldSettings)
ORVI_SETTINGS_MODULE(OptionsSyncCategories)
ORVI_SETTINGS_MODULE(SyncSettings)
ORVI_SETTINGS_MODULE(Settings)
#undef ORVI_SETTINGS_MODULE
constexpr std::string_view orvi_registry_doc(const ProxySettings*) { return " 代理配置"; }
constexpr std::string_view orvi_registry_doc(const ProxyMode*) { return " 网络代理模式"; }
constexpr std::string_view orvi_registry_doc(const ProxyScheme*) { return " 自定义代理协议"; }

// ---- wire form (the interface) -----------------------------------------------------------

// Compact JSON, every key present, no value as null, no final line feed.
std::string settings_to_wire(const Settings& settings);
// Reads the interface's settings object strictly; no upgrade of older layouts. The record is not
// normalised yet.
Result<Settings, json::Error> settings_from_wire(std::string_view text);

// ---- file form ---------------------------------------------------------------------------

// The document of settings.json and of exported settings: two-space indentation, LF line ends,
// every key present; without a final line feed (the store appends exactly one).
std::string serialize_settings(const Settings& settings);

// Upgrades the parsed value of a settings document from older layouts. Never fails; a value that
// is not an object is returned as it is.
nlohmann::json migrate_settings_value(nlohmann::json value);

// Merges `overlay` into `base`: objects key by key at every depth; anything else replaces whole.
void merge_json_value(nlohmann::json& base, nlohmann::json overlay);

// Reads an upgraded settings value: laid over the default record, then read strictly. Not yet
// normalised.
Result<Settings, json::Error> settings_from_value(const nlohmann::json& value);

// Parses the text of a settings document into a generic value (a repeated key keeps its last
// value), with the parser's error (line and column) on failure.
Result<nlohmann::json, json::Error> parse_settings_document(std::string_view text);

// The whole file road: parse, upgrade, lay over the defaults, read. Not yet normalised.
Result<Settings, json::Error> settings_from_document(std::string_view text);

}  // namespace launcher_core::config
