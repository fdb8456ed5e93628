// The small value records of an instance: the mod loader with its version (`LoaderRef`), the
// modpack it came from (`PackSource`) and, for an instance that lives in another launcher's
// folder, the link to that folder (`Link`). They are stored in instance.json and also cross the
// interface boundary. Plus the id of the version folder a loader installs and the loaders'
// display names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/external/launcher.h"
#include "core/json/json.h"

namespace launcher_core::instance {

enum class LoaderKind { NeoForge, Fabric, Forge, Quilt, LegacyFabric, Babric };
ORVI_JSON_ENUM(LoaderKind, {LoaderKind::NeoForge, "neoforge"}, {LoaderKind::Fabric, "fabric"},
               {LoaderKind::Forge, "forge"}, {LoaderKind::Quilt, "quilt"},
               {LoaderKind::LegacyFabric, "legacyfabric"}, {LoaderKind::Babric, "babric"})
constexpr std::string_view orvi_registry_module(const LoaderKind*) { return "launcher_core::instance"; }

struct LoaderRef {
  LoaderKind kind = LoaderKind::Fabric;
  std::string version;  // the loader's own version, not the game version
  bool operator==(const LoaderRef&) const = default;
};
ORVI_JSON_RECORD(LoaderRef, "LoaderRef", ORVI_FIELD(kind, "kind"), ORVI_FIELD(version, "version"))
constexpr std::string_view orvi_registry_module(const LoaderRef*) { return "launcher_core::instance"; }

// The modpack an instance was installed from. `kind` is free text ("mrpack", "curseforge",
// "multimc" are the ones the launcher writes).
struct PackSource {
  std::string kind;
  std::string name;
  std::string version;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> cover_url;
  bool operator==(const PackSource&) const = default;
};
ORVI_JSON_RECORD(PackSource, "PackSource", ORVI_FIELD(kind, "kind"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(version, "version"), ORVI_FIELD(project_id, "projectId"),
                 ORVI_FIELD(version_id, "versionId"),
                 ORVI_FIELD(cover_url, "coverUrl", json::kSkipIfEmpty))
constexpr std::string_view orvi_registry_module(const PackSource*) { return "launcher_core::instance"; }

// The other launcher's folder a linked instance lives in. The paths are kept as their text
// (UTF-8); a record whose path text is not valid UTF-8 cannot be written.
struct Link {
  std::string root;      // the mounted game folder of the other launcher
  std::string version;   // the version id in that folder this instance stands for
  std::string game_dir;  // the folder the game runs in
  external::Launcher launcher = external::Launcher::Other;
  bool operator==(const Link&) const = default;
};
ORVI_JSON_RECORD(Link, "Link", ORVI_FIELD(root, "root"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(game_dir, "gameDir"), ORVI_FIELD(launcher, "launcher"))
constexpr std::string_view orvi_registry_module(const Link*) { return "launcher_core::instance"; }

// The loader's name on the content platforms and in pack manifests: "neoforge", "fabric",
// "forge", "quilt", "legacy-fabric", "babric"; none for no loader.
std::string_view platform_loader_name(LoaderKind kind);
std::optional<std::string> platform_loader_name(const std::optional<LoaderRef>& loader);
// "NeoForge", "Fabric", "Forge", "Quilt", "Legacy Fabric", "Babric": shown to the player.
std::string_view loader_display_name(LoaderKind kind);
// "NeoForge", ..., "LegacyFabric": the value's name as log lines show it.
std::string_view loader_log_name(LoaderKind kind);
// LoaderRef { kind: Fabric, version: "0.15.0" }
std::string loader_log_form(const LoaderRef& loader);

// The id of the version folder that installing `loader` for `game_version` creates:
// "neoforge-<v>" (a legacy "1.20.1-47.1.x" without its "1.20.1-"), "<game>-forge-<v>" (a loader
// version that begins with "<game>-" without that prefix), "fabric-loader-<v>-<game>",
// "quilt-loader-<v>-<game>", "legacy-fabric-loader-<v>-<game>", "babric-loader-<v>-<game>".
std::string loader_version_id(const LoaderRef& loader, std::string_view game_version);

}  // namespace launcher_core::instance
