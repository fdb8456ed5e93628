/*
 * Turns the manifest.json of a CurseForge archive into a CurseForgePack. read_curseforge_manifest
 * drives the steps: it reads the entry, parse_manifest checks its type and game version,
 * manifest_loader picks and checks the loader, and the overrides folder goes through the archive
 * checks. The path table filled on the way stays in the pack, so that claims made when the listed
 * files are resolved meet those of the overrides.
 */
#include "core/modpack/curseforge_pack.h"

#include <array>

#include "core/loaders/rules.h"
#include "core/modpack/modrinth_pack.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::curseforge {

namespace {

using instance::LoaderKind;

struct CurseForgeLoaderKind {
  std::string_view text;
  LoaderKind kind;
};
constexpr std::array<CurseForgeLoaderKind, 7> kCurseForgeLoaderKinds = {{
    {"neoforge", LoaderKind::NeoForge},
    {"forge", LoaderKind::Forge},
    {"fabric", LoaderKind::Fabric},
    {"quilt", LoaderKind::Quilt},
    {"legacyfabric", LoaderKind::LegacyFabric},
    {"legacy-fabric", LoaderKind::LegacyFabric},
    {"babric", LoaderKind::Babric},
}};

// Bounds for a parsed version: NeoForge starts at 1.20.1, Forge at 1.5.2, and both also take a
// major above 25; Legacy Fabric runs from 1.3.2 through 1.13. Babric compares the raw text, so it
// does not need the version to parse.
bool curseforge_loader_fits(LoaderKind kind, std::string_view game) {
  const auto v = loaders::parse_release_version(game);
  switch (kind) {
    case LoaderKind::NeoForge:
      return v && (v->major > 25 || (v->major == 1 && v->minor == 20 && v->patch >= 1) ||
                   (v->major == 1 && v->minor >= 21));
    case LoaderKind::Forge:
      return v && (v->major > 25 || (v->major == 1 && v->minor == 5 && v->patch >= 2) ||
                   (v->major == 1 && v->minor >= 6));
    case LoaderKind::LegacyFabric:
      return v && v->major == 1 && ((v->minor == 3 && v->patch >= 2) || (v->minor >= 4 && v->minor <= 13));
    case LoaderKind::Babric: return game == "b1.7.3";
    case LoaderKind::Fabric:
    case LoaderKind::Quilt: return loaders::loader_supports_game_version(kind, game);
  }
  return false;
}

std::string trim_folder_separators(std::string_view s) {
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Result<Manifest, ModpackError> parse_manifest(std::string_view text) {
  auto manifest = json::from_json<Manifest>(text);
  if (!manifest) return err(ModpackError::invalid("manifest.json 格式不对：" + manifest.error().to_string()));
  if (manifest->manifest_type != "minecraftModpack" || manifest->manifest_version != 1)
    return err(ModpackError::invalid("不支持的整合包格式（manifestType " + manifest->manifest_type +
                                     "，manifestVersion " + std::to_string(manifest->manifest_version) + "）"));
  // Trimmed for the test alone; the version is passed on as written.
  if (text::trim(manifest->minecraft.version).empty()) return err(ModpackError::invalid("整合包没写游戏版本"));
  return std::move(manifest).value();
}

Result<std::optional<instance::LoaderRef>, ModpackError> manifest_loader(const Manifest& manifest) {
  const auto& list = manifest.minecraft.mod_loaders;
  if (list.empty()) return std::optional<instance::LoaderRef>();
  // The first entry marked primary wins; with none marked, the first in the list stands.
  const ModLoader* chosen = &list.front();
  for (const auto& l : list) {
    if (l.primary) {
      chosen = &l;
      break;
    }
  }
  const std::string& id = chosen->id;
  std::string kind_text, version;
  // This kind holds a dash itself. Split at the first dash, "legacy-fabric-0.14.9" would give the
  // kind "legacy", whereas "forge-47.2.0" splits there into "forge" and "47.2.0".
  if (id.starts_with("legacy-fabric-")) {
    kind_text = "legacy-fabric";
    version = id.substr(std::string_view("legacy-fabric-").size());
  } else {
    const size_t dash = id.find('-');
    if (dash == std::string::npos) return err(ModpackError::invalid("认不出加载器：" + id));
    kind_text = id.substr(0, dash);
    version = id.substr(dash + 1);
  }
  const CurseForgeLoaderKind* row = nullptr;
  for (const auto& k : kCurseForgeLoaderKinds)
    if (k.text == kind_text) row = &k;
  if (!row) return err(ModpackError::unsupported_loader(kind_text + " " + version));
  const std::string shown = std::string(instance::loader_display_name(row->kind)) + " " + version;
  if (!curseforge_loader_fits(row->kind, manifest.minecraft.version))
    return err(ModpackError::unsupported_loader(shown));
  return std::optional<instance::LoaderRef>(instance::LoaderRef{row->kind, version});
}

Result<CurseForgePack, ModpackError> read_curseforge_manifest(const std::filesystem::path& path) {
  ORVI_TRY(zip, open_pack_zip(path));
  if (!zip.locate("manifest.json")) return err(ModpackError::invalid("缺少 manifest.json，不是 CurseForge 整合包"));
  ORVI_TRY(text, read_pack_entry(zip, "manifest.json", kMaxIndexBytes));
  ORVI_TRY(manifest, parse_manifest(text));
  ORVI_TRY(loader, manifest_loader(manifest));
  if (auto safe = check_pack_version_text(manifest.minecraft.version); !safe) return err(std::move(safe).error());
  // An id such as "forge-" can pass manifest_loader with an empty version, and there is then no
  // text to check.
  if (loader && !loader->version.empty()) {
    if (auto safe = check_pack_version_text(loader->version); !safe) return err(std::move(safe).error());
  }
  // "/overrides/" and "overrides" both end up as the prefix "overrides/"; the folder is checked
  // before it is used as one.
  const std::string folder = trim_folder_separators(manifest.overrides);
  if (auto safe = check_safe_relative_path(folder); !safe) return err(std::move(safe).error());
  CurseForgePack pack;
  ORVI_TRY(entries, check_pack_overrides(zip, {{folder + "/", 1}}, pack.path_table));
  // Moved last: loader and folder hold their own copies of the manifest's text, so emptying it
  // here leaves them intact.
  pack.manifest = std::move(manifest);
  pack.archive_path = path;
  pack.loader = std::move(loader);
  pack.override_entries = std::move(entries);
  return pack;
}

}  // namespace launcher_core::modpack::curseforge
