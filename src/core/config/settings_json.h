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
ORVI_JSON_RECORD(LaunchHooks, "LaunchHooks",
                 ORVI_FIELD(pre_launch, "preLaunch", json::doc(" 启动前运行的命令（非零退出码会中止启动）")),
                 ORVI_FIELD(post_exit, "postExit", json::doc(" 游戏退出后运行的命令")))
constexpr std::string_view orvi_registry_doc(const LaunchHooks*) { return " 启动钩子命令（在游戏启动前与退出后运行）"; }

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

ORVI_JSON_RECORD(WorldSettings, "WorldSettings",
                 ORVI_FIELD(auto_backup, "autoBackup",
                            json::doc(" 自动备份：正常退出游戏后备份这次玩过的世界、从首页进世界前世界变过也先备一份。\n"
                                      " 默认关闭以节省磁盘空间；需要时可在设置中开启")),
                 ORVI_FIELD(keep_backups, "keepBackups", json::doc(" 每个世界最多留几份自动备份（手动的、恢复前的不算）")),
                 ORVI_FIELD(backup_dir, "backupDir",
                            json::doc(" 自定义世界备份存放根目录；`None` 时存放在各实例的 `Orvi/backups/`")))

ORVI_JSON_RECORD(OptionsSyncCategories, "OptionsSyncCategories",
                 ORVI_FIELD(keybinds, "keybinds", json::doc(" 按键绑定（`key_*`）")),
                 ORVI_FIELD(audio, "audio", json::doc(" 音频与音量（`soundCategory_*` 等）")),
                 ORVI_FIELD(video, "video", json::doc(" 视频与画面（FOV、视距、帧率上限、全屏、画质等）")),
                 ORVI_FIELD(accessibility, "accessibility", json::doc(" 辅助功能、字幕、聊天框与语言")))

ORVI_JSON_RECORD(SyncSettings, "SyncSettings",
                 ORVI_FIELD(enabled, "enabled", json::doc(" 总开关：开启后启动前拉取共享库、正常退出后增量回写共享库")),
                 ORVI_FIELD(options, "options", json::doc(" 同步游戏设置（`options.txt`，按下方分类安全合并）")),
                 ORVI_FIELD(options_categories, "optionsCategories", json::doc(" `options.txt` 分类开关")),
                 ORVI_FIELD(servers, "servers", json::doc(" 同步多人服务器列表（`servers.dat`，NBT 无损去重合并）")),
                 ORVI_FIELD(resource_packs, "resourcePacks", json::doc(" 同步共享资源包（`resourcepacks/`，同盘硬链接）")),
                 ORVI_FIELD(shader_packs, "shaderPacks", json::doc(" 同步共享光影包（`shaderpacks/`，同盘硬链接）")),
                 ORVI_FIELD(command_history, "commandHistory", json::kDefault,
                            json::doc(" 同步命令历史记录（`command_history.txt`，按行去重合并）")),
                 ORVI_FIELD(hotbar, "hotbar", json::kDefault,
                            json::doc(" 同步保存的创造模式物品栏（`hotbar.nbt`，安全镜像 + 首次自动备份）")))

ORVI_JSON_RECORD(Settings, "Settings", ORVI_FIELD(schema_version, "schemaVersion"),
                 ORVI_FIELD(appearance, "appearance"), ORVI_FIELD(download, "download"),
                 ORVI_FIELD(game, "game"), ORVI_FIELD(worlds, "worlds"),
                 ORVI_FIELD(sync, "sync"), ORVI_FIELD(auto_check_updates, "autoCheckUpdates"),
                 ORVI_FIELD(microsoft_client_id, "microsoftClientId"),
                 ORVI_FIELD(curseforge_api_key, "curseforgeApiKey", json::kSkipIfEmpty))

// Every settings record and enumeration is registered under the settings module.
inline constexpr std::string_view kSettingsModule = "launcher_core::config::settings";
constexpr std::string_view orvi_registry_module(const ThemeMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const EffectsMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const Platform*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const DownloadSourcePolicy*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const ConcurrencyMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const SegmentMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const DiskWriteMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const MeteredPolicy*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const ProxyMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const ProxyScheme*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const GcPreset*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const WindowMode*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const GameLanguage*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const AfterLaunchBehavior*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const Appearance*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const ProxySettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const DownloadSettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const WindowSettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const EnvVar*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const LaunchHooks*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const GameSettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const WorldSettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const OptionsSyncCategories*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const SyncSettings*) { return kSettingsModule; }
constexpr std::string_view orvi_registry_module(const Settings*) { return kSettingsModule; }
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
