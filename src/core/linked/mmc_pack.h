// The Prism and MultiMC instance data an import carries over: the components of `mmc-pack.json`
// (read strictly), the component patches of `patches/` put in the components' order, the local
// libraries below `libraries/`, and the settings of `instance.cfg`. JVM arguments from the file
// pass the same check as typed ones; refused arguments are dropped and named. Only reads; nothing
// is logged.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/instance/foreign_import.h"
#include "core/instance/patches.h"
#include "core/json/json.h"
#include "core/meta/version.h"

namespace launcher_core::linked {

struct MmcComponent {
  std::string uid;
  std::optional<std::string> version;
  std::optional<std::string> cached_version;
  bool disabled = false;
  bool operator==(const MmcComponent&) const = default;
};
ORVI_JSON_RECORD(MmcComponent, "MmcComponent", ORVI_FIELD(uid, "uid"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(cached_version, "cachedVersion"), ORVI_FIELD(disabled, "disabled", json::kDefault))

struct MmcPack {
  std::vector<MmcComponent> components;
};
ORVI_JSON_RECORD(MmcPack, "MmcPack", ORVI_FIELD(components, "components", json::kDefault))

// The components of `mmc-pack.json` (a missing "components" is none); the reader's error otherwise.
Result<std::vector<MmcComponent>, json::Error> read_mmc_components(std::string_view bytes);
// Whether LWJGL 3 replaces LWJGL 2: some active "org.lwjgl3" and no active "org.lwjgl".
bool mmc_components_check(const std::vector<MmcComponent>& active);
// The patches of the active components in their order, then the rest in byte order of their
// lower-case uid. Takes the patches out of the map.
std::vector<instance::MetaPatch> mmc_components_to_instance(const std::vector<MmcComponent>& active,
                                                            std::map<std::string, instance::MetaPatch>& patches);
// Appends the files below `folder` (links neither followed nor listed, no deeper than 64 folders
// below it: a deeper one is logged and left out) with their path relative to `root`; a path that
// would not join safely is left out.
void collect_mmc_library_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                               std::vector<std::pair<std::filesystem::path, std::string>>& out);
// Whether the patches carry Forge themselves (the copy of a foreign instance asks it too).
using instance::has_forge_component;

// Drops the JVM arguments of an instance.cfg that a player could not type either; gives the kept
// line and the refused arguments.
std::pair<std::string, std::vector<std::string>> keep_allowed_jvm_arguments(std::string_view line);

// The jar mods a patch file lists ("jarMods": mods merged into the game's own jar), by the name
// the other launcher shows ("MMC-displayname", else "MMC-filename", else "name"); the patch
// model has no place for them, so an import names them instead of carrying them.
std::vector<std::string> mmc_patch_jar_mods(std::string_view patch_text);

// Reads the instance folder of a Prism or MultiMC instance (the folder holding `mmc-pack.json`).
// Io and Parse errors of `mmc-pack.json` and of a patch file, or the patch's own refusal.
Result<instance::MmcImport, meta::MetaError> import_mmc_instance(const std::filesystem::path& folder);

}  // namespace launcher_core::linked
