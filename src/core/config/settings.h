// The launcher's settings record: every user setting in one plain value, with its defaults.
// A default-constructed `Settings` is the default record (already in its valid form). The JSON
// forms (the settings file and the interface's wire form) live in settings_json.h, the repair of
// ranges in normalize.h, and the file with its lock in settings_store.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher_core::config {

enum class ThemeMode : uint8_t { System, Light, Dark };
enum class EffectsMode : uint8_t { Auto, Lite, Rich };

enum class Platform : uint8_t { Modrinth, CurseForge };
enum class DownloadSourcePolicy : uint8_t { OfficialOnly, Auto, MirrorFirst };
enum class ConcurrencyMode : uint8_t { Auto, Manual };
enum class SegmentMode : uint8_t { Auto, Aggressive, Off };
enum class DiskWriteMode : uint8_t { Auto, Manual };
enum class MeteredPolicy : uint8_t { Warn, Throttle, Allow };
enum class ProxyMode : uint8_t { System, Direct, Custom };
enum class ProxyScheme : uint8_t { Http, Socks5 };

enum class GcPreset : uint8_t { Auto, Zgc, Off };
enum class WindowMode : uint8_t { Default, Custom, Maximized, Fullscreen };
enum class GameLanguage : uint8_t { FollowLauncher, GameDefault, ZhCn, ZhTw, EnUs, JaJp };
enum class AfterLaunchBehavior : uint8_t { Keep, Minimize, Release };

struct Appearance {
  ThemeMode theme = ThemeMode::System;
  bool reduce_motion = false;
  EffectsMode effects = EffectsMode::Auto;
  bool auto_cover = true;
  bool accent_follow_world = true;
  double accent_hue = 245.0;
  double accent_chroma = 0.15;

  bool operator==(const Appearance&) const = default;
};

struct ProxySettings {
  ProxyMode mode = ProxyMode::System;
  ProxyScheme scheme = ProxyScheme::Http;
  std::string host = "127.0.0.1";
  uint16_t port = 7890;

  bool operator==(const ProxySettings&) const = default;
};

struct DownloadSettings {
  bool doh_enabled = true;
  uint32_t max_concurrency = 32;
  bool move_claimed_files = false;
  Platform preferred_platform = Platform::Modrinth;
  bool auto_dependencies = true;
  std::optional<std::string> claim_folder;
  ProxySettings proxy;
  DownloadSourcePolicy source_policy = DownloadSourcePolicy::OfficialOnly;
  ConcurrencyMode concurrency_mode = ConcurrencyMode::Auto;
  SegmentMode segment_mode = SegmentMode::Auto;
  uint8_t max_segments_per_file = 16;
  DiskWriteMode disk_write_mode = DiskWriteMode::Auto;
  uint8_t max_disk_writers = 12;
  uint32_t speed_limit_kib_per_sec = 0;
  MeteredPolicy metered_policy = MeteredPolicy::Warn;
  uint32_t metered_speed_limit_kib_per_sec = 2048;
  bool local_reuse_enabled = true;
  std::optional<std::string> custom_doh_url;
  std::optional<std::string> custom_mirror_root;
  bool modrinth_fallback_mirror = false;

  bool operator==(const DownloadSettings&) const = default;
};

struct WindowSettings {
  WindowMode mode = WindowMode::Default;
  uint32_t width = 1280;
  uint32_t height = 720;

  bool operator==(const WindowSettings&) const = default;
};

struct EnvVar {
  std::string name;
  std::string value;

  bool operator==(const EnvVar&) const = default;
};

struct LaunchHooks {
  std::string pre_launch;
  std::string post_exit;

  bool operator==(const LaunchHooks&) const = default;
};

struct GameSettings {
  bool memory_auto = true;
  uint32_t max_memory_mb = 4096;
  std::optional<std::string> directory;
  GcPreset gc_preset = GcPreset::Auto;
  std::string jvm_args;
  std::string game_args;
  bool high_performance_gpu = true;
  WindowSettings window;
  std::vector<EnvVar> env_vars;
  bool release_webview_while_playing = false;
  GameLanguage default_language = GameLanguage::FollowLauncher;
  AfterLaunchBehavior after_launch = AfterLaunchBehavior::Keep;
  bool refocus_on_exit = true;
  LaunchHooks hooks;
  std::string custom_window_title;
  bool discord_rpc = false;

  bool operator==(const GameSettings&) const = default;
};

struct WorldSettings {
  bool auto_backup = false;
  uint32_t keep_backups = 3;
  std::optional<std::string> backup_dir;

  bool operator==(const WorldSettings&) const = default;
};

struct OptionsSyncCategories {
  bool keybinds = true;
  bool audio = true;
  bool video = false;
  bool accessibility = true;

  bool operator==(const OptionsSyncCategories&) const = default;
};

struct SyncSettings {
  bool enabled = false;
  bool options = true;
  OptionsSyncCategories options_categories;
  bool servers = true;
  bool resource_packs = false;
  bool shader_packs = false;
  bool command_history = false;
  bool hotbar = false;

  bool operator==(const SyncSettings&) const = default;
};

// Layout version that every normalised record carries.
inline constexpr uint32_t kSettingsSchemaVersion = 2;

struct Settings {
  uint32_t schema_version = kSettingsSchemaVersion;
  Appearance appearance;
  DownloadSettings download;
  GameSettings game;
  WorldSettings worlds;
  SyncSettings sync;
  bool auto_check_updates = true;
  // The OAuth client id of the Microsoft sign-in; none uses ORVI_MSA_CLIENT_ID or the built-in id.
  std::optional<std::string> microsoft_client_id;
  // The CurseForge API key used when QORN_CURSEFORGE_KEY is not set; none switches CurseForge off.
  // Written only when set, so files and the interface never see an empty key member.
  std::optional<std::string> curseforge_api_key;

  bool operator==(const Settings&) const = default;
};

}  // namespace launcher_core::config
