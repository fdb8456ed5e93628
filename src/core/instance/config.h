// The instance record (`InstanceConfig`, the file Orvi/instance.json of every instance folder
// instances/<id>/ of a game directory), its exact file form, and the operations that reach
// records: the path rule, reading and writing a record file, loading by id, listing, the version
// folder and the game directory of an instance, and stamping the last launch. Records are never
// cached: callers load, change and write the whole record back. All of it is blocking file work
// without locks; of two read-change-write cycles on one record the later write wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/fs/json_read.h"
#include "core/instance/owned_names.h"
#include "core/instance/overrides.h"
#include "core/instance/records.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace launcher_core::instance {

inline constexpr uint32_t kInstanceFormat = 2;
inline constexpr std::string_view kOwnFolder = kLauncherOwnedFolders[0];  // the launcher's folder in an instance
inline constexpr std::string_view kConfigFileName = "instance.json";

struct InstanceConfig {
  uint32_t format = kInstanceFormat;
  std::string name{};
  std::string game_version;
  std::optional<LoaderRef> loader{};
  std::string version_id{};  // empty: derived (instance_version_id)
  double created_at = 0;   // milliseconds since the Unix epoch
  std::optional<PackSource> source{};
  std::optional<double> last_played{};
  std::optional<uint32_t> recommended_memory_mb{};
  InstanceOverrides overrides{};
  std::optional<std::string> group{};
  std::optional<double> pinned_at{};
  std::optional<std::string> cover_preset{};  // "<badge>:<palette>"
  std::optional<Link> link{};
  bool operator==(const InstanceConfig&) const = default;
};
ORVI_JSON_RECORD(InstanceConfig, "InstanceConfig", ORVI_FIELD(format, "format"),
                 ORVI_FIELD(name, "name"), ORVI_FIELD(game_version, "gameVersion"),
                 ORVI_FIELD(loader, "loader"), ORVI_FIELD(version_id, "versionId", json::kDefault),
                 ORVI_FIELD(created_at, "createdAt"), ORVI_FIELD(source, "source"),
                 ORVI_FIELD(last_played, "lastPlayed"),
                 ORVI_FIELD(recommended_memory_mb, "recommendedMemoryMb"),
                 ORVI_FIELD(overrides, "overrides", json::kDefault),
                 ORVI_FIELD(group, "group", json::kSkipIfEmpty),
                 ORVI_FIELD(pinned_at, "pinnedAt", json::kSkipIfEmpty),
                 ORVI_FIELD(cover_preset, "coverPreset", json::kSkipIfEmpty),
                 ORVI_FIELD(link, "link", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const InstanceConfig*) { return "launcher_core::instance"; }

// A loaded instance: its folder name under instances/ and its record.
struct Instance {
  std::string id;
  InstanceConfig config;
  bool operator==(const Instance&) const = default;
};

struct InstanceError {
  enum class Kind { UnsafePath, Read, Write, VersionJson, Io };
  Kind kind = Kind::Io;
  paths::SafePathError unsafe{};
  fs::JsonReadError read;
  fs::atomic::JsonWriteError write{fs::atomic::JsonWriteError::Kind::Io, {}, {}, {}};
  std::string message;  // VersionJson: the detail; Io: the whole text

  static InstanceError unsafe_path(paths::SafePathError e);
  static InstanceError read_failed(fs::JsonReadError e);
  static InstanceError write_failed(fs::atomic::JsonWriteError e);
  static InstanceError version_json(std::string text);
  static InstanceError io(std::string text);

  // The SafePathError's text, "实例设置读取失败", "实例设置保存失败", "版本描述格式不对：…" or the
  // Io text.
  std::string to_string() const;
  // The causes' texts, nearest first (Read: the read error and its source; Write likewise).
  std::vector<std::string> causes() const;
  // "UnsafePath", "Read", ...
  std::string_view kind_name() const;
};

// The complete bytes of instance.json: two-space pretty form, one final line feed. Fails (Json,
// "path contains invalid UTF-8 characters") when a link path is not valid UTF-8.
Result<std::string, fs::atomic::JsonWriteError> instance_config_to_json(const InstanceConfig& config);
Result<InstanceConfig, json::Error> instance_config_from_json(std::string_view bytes);

// instances/<id>/Orvi/instance.json under `root`.
paths::PathResult instance_config_path(const std::filesystem::path& root, std::string_view id);
// instances/<id>/Orvi under `root`.
paths::PathResult instance_own_dir(const std::filesystem::path& root, std::string_view id);

// nullopt when the file (or a folder on its way) does not exist.
Result<std::optional<InstanceConfig>, fs::JsonReadError> read_instance_config(const std::filesystem::path& path);
// Atomic; creates the folders on the way.
Status<fs::atomic::JsonWriteError> write_instance_config(const std::filesystem::path& path,
                                                         const InstanceConfig& config);

// nullopt when the instance has no record.
Result<std::optional<Instance>, InstanceError> load_instance_config(const std::filesystem::path& root,
                                                                    std::string_view id);
// Every readable instance of root, newest `createdAt` first (stable). Never fails; a record that
// cannot be read is left out with the warning "实例设置读不了，跳过".
std::vector<Instance> list_instances(const std::filesystem::path& root);

// The version folder the instance launches: `versionId`, else the loader's version id, else the
// game version.
std::string instance_version_id(const InstanceConfig& config);
// The folder the game runs in: the link's `gameDir` as stored, else instances/<id>.
paths::PathResult instance_game_dir(const Instance& instance, const std::filesystem::path& root);

// Sets `lastPlayed` to now (whole milliseconds) and writes the record back as it was otherwise;
// nothing happens when the instance has no record.
Status<InstanceError> touch_last_played(const std::filesystem::path& root, std::string_view id,
                                        const Clock& clock = system_clock());

// The order key of a double in IEEE 754 total order.
int64_t total_order_key(double v);

}  // namespace launcher_core::instance
