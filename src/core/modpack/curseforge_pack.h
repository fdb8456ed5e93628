// The CurseForge pack reader: a zip whose root holds `manifest.json` and an overrides folder,
// read into the manifest as written, the loader the pack asks for (checked against its game
// version) and the override entries that passed the archive checks. Resolving the listed files
// against the platforms happens in the import. Reads the archive only. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/modpack/archive.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack::curseforge {

struct ModLoader {
  std::string id;
  bool primary = false;
  bool operator==(const ModLoader&) const = default;
};
ORVI_JSON_RECORD(ModLoader, "ModLoader", ORVI_FIELD(id, "id"), ORVI_FIELD(primary, "primary", json::kDefault))

struct Minecraft {
  std::string version;
  std::vector<ModLoader> mod_loaders;
  std::optional<uint64_t> recommended_ram;
  bool operator==(const Minecraft&) const = default;
};
ORVI_JSON_RECORD(Minecraft, "Minecraft", ORVI_FIELD(version, "version"),
                 ORVI_FIELD(mod_loaders, "modLoaders", json::kDefault),
                 ORVI_FIELD(recommended_ram, "recommendedRam"))

struct ManifestFile {
  uint32_t project_id = 0;
  uint32_t file_id = 0;
  bool required = true;
  bool operator==(const ManifestFile&) const = default;
};
ORVI_JSON_RECORD(ManifestFile, "ManifestFile", ORVI_FIELD(project_id, "projectID"), ORVI_FIELD(file_id, "fileID"),
                 ORVI_FIELD(required, "required", json::kDefault))

struct Manifest {
  Minecraft minecraft;
  std::string manifest_type;
  uint32_t manifest_version = 0;
  std::string name;
  std::string version;
  std::string author;
  std::vector<ManifestFile> files;
  std::string overrides = "overrides";
  bool operator==(const Manifest&) const = default;
};
ORVI_JSON_RECORD(Manifest, "Manifest", ORVI_FIELD(minecraft, "minecraft"),
                 ORVI_FIELD(manifest_type, "manifestType", json::kDefault),
                 ORVI_FIELD(manifest_version, "manifestVersion", json::kDefault), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(version, "version", json::kDefault), ORVI_FIELD(author, "author", json::kDefault),
                 ORVI_FIELD(files, "files", json::kDefault), ORVI_FIELD(overrides, "overrides", json::kDefault))

struct CurseForgePack {
  Manifest manifest;
  std::filesystem::path archive_path;
  std::optional<instance::LoaderRef> loader;
  std::vector<OverrideEntry> override_entries;
  PackPathTable path_table;
};

// The manifest checks that need no archive: type and version, game version, the loader. The
// fuzz target drives this with arbitrary text.
Result<Manifest, ModpackError> parse_manifest(std::string_view text);
Result<std::optional<instance::LoaderRef>, ModpackError> manifest_loader(const Manifest& manifest);

Result<CurseForgePack, ModpackError> read_curseforge_manifest(const std::filesystem::path& path);

}  // namespace launcher_core::modpack::curseforge
