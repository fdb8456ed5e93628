// The official version manifest (every game version with the address and SHA-1 of its version
// JSON, and the newest release and snapshot), fetched whole on every call and never stored, and
// the catalogue rows the interface shows from it: each version's category (release, snapshot,
// April Fools, ancient) and whether it is the newest release or snapshot. Also the reading of
// plain release numbers ("1.20.1") for version thresholds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/json/json.h"
#include "core/meta/version.h"
#include "core/net/http_client.h"

namespace launcher_core::meta::manifest {

namespace json = launcher_core::json;

inline constexpr std::string_view kVersionManifestUrl =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

struct Latest {
  std::string release;
  std::string snapshot;
  bool operator==(const Latest&) const = default;
};
ORVI_JSON_RECORD(Latest, "Latest", ORVI_FIELD(release, "release"), ORVI_FIELD(snapshot, "snapshot"))

struct ManifestEntry {
  std::string id;
  std::string type;
  std::string url;
  std::optional<std::string> release_time;
  std::optional<std::string> sha1;
  bool operator==(const ManifestEntry&) const = default;
};
ORVI_JSON_RECORD(ManifestEntry, "ManifestEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(type, "type"),
                 ORVI_FIELD(url, "url"), ORVI_FIELD(release_time, "releaseTime", json::kSkipIfEmpty),
                 ORVI_FIELD(sha1, "sha1", json::kSkipIfEmpty))

struct VersionManifest {
  Latest latest;
  std::vector<ManifestEntry> versions;  // the manifest's own order
  bool operator==(const VersionManifest&) const = default;
};
ORVI_JSON_RECORD(VersionManifest, "VersionManifest", ORVI_FIELD(latest, "latest"),
                 ORVI_FIELD(versions, "versions"))

// Downloads and reads the manifest from its one official address. Failure: MetaError::Http
// carrying the network error (all sources failed, with the request's or the decoder's text).
// Blocking.
Result<VersionManifest, MetaError> fetch_version_manifest(const net::HttpClient& client,
                                                          const jobs::CancelToken* cancel = nullptr);

enum class GameVersionCategory { Release, Snapshot, AprilFools, Ancient };
ORVI_JSON_ENUM(GameVersionCategory, {GameVersionCategory::Release, "release"},
               {GameVersionCategory::Snapshot, "snapshot"}, {GameVersionCategory::AprilFools, "aprilFools"},
               {GameVersionCategory::Ancient, "ancient"})
constexpr std::string_view orvi_registry_module(const GameVersionCategory*) { return "launcher_core::meta::manifest"; }

// One row of the game version catalogue.
struct GameVersionEntry {
  std::string id;
  GameVersionCategory category = GameVersionCategory::Release;
  std::string release_time;  // as the manifest gives it; empty when it gives none
  bool is_latest_release = false;
  bool is_latest_snapshot = false;
  bool operator==(const GameVersionEntry&) const = default;
};
ORVI_JSON_RECORD(GameVersionEntry, "GameVersionEntry", ORVI_FIELD(id, "id"), ORVI_FIELD(category, "category"),
                 ORVI_FIELD(release_time, "releaseTime"), ORVI_FIELD(is_latest_release, "isLatestRelease"),
                 ORVI_FIELD(is_latest_snapshot, "isLatestSnapshot"))
constexpr std::string_view orvi_registry_module(const GameVersionEntry*) { return "launcher_core::meta::manifest"; }

// The category of a manifest entry: the known April Fools ids and words first, then, for a
// version out on 31 March or 1 April, any id that is not of an ordinary shape; otherwise by type
// ("old_alpha"/"old_beta" ancient, "release" release, anything else snapshot).
GameVersionCategory classify_game_version(std::string_view id, std::string_view type,
                                          std::optional<std::string_view> release_time);

// Every entry as a catalogue row, in manifest order.
std::vector<GameVersionEntry> game_version_entries(const VersionManifest& manifest);
// The ids of the "release" entries in manifest order, the latest release moved to the front.
std::vector<std::string> release_version_ids(const VersionManifest& manifest);

struct ReleaseNumber {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  auto operator<=>(const ReleaseNumber&) const = default;
};
// "1.20.1" -> {1, 20, 1}, "1.20" -> {1, 20, 0}; anything that is not two or three decimal parts
// (a '+' allowed before each, 32-bit values) gives nothing.
std::optional<ReleaseNumber> parse_release_version(std::string_view text);

}  // namespace launcher_core::meta::manifest
