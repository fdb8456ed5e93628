/*
 * Reads a MultiMC or Prism pack archive and builds the import plan from it, writing nothing to the
 * instance. `read_mmc_pack` finds the pack's root folder in the archive and hands the component
 * list to `read_mmc_components_choice`, which settles the game version, the loader and the active
 * components. Settings, patches, bundled libraries and override folders are then looked up under
 * that same root. Patches have to be parsed before the loader is judged, because a patch may bring
 * the loader itself. The first entry that is refused ends the read with an error, so a caller gets
 * a complete plan or none.
 */
#include "core/modpack/mmc_pack_reader.h"

#include "core/instance/foreign_import.h"

#include <array>
#include <limits>
#include <map>
#include <set>

#include <zip.h>

#include "core/linked/mmc_cfg.h"
#include "core/linked/mmc_pack.h"
#include "core/loaders/rules.h"
#include "core/modpack/archive.h"
#include "core/modpack/modrinth_pack.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack {

namespace {

using instance::LoaderKind;

struct MmcLoaderRow {
  std::string_view uid;
  LoaderKind kind;
};
// Row order is priority: a pack listing both NeoForge and Forge gets NeoForge. The uids must stay
// lower case, since they are compared with `mmc_lower` output.
constexpr std::array<MmcLoaderRow, 4> kMmcLoaderRows = {{
    {"net.neoforged", LoaderKind::NeoForge},
    {"net.minecraftforge", LoaderKind::Forge},
    {"net.fabricmc.fabric-loader", LoaderKind::Fabric},
    {"org.quiltmc.quilt-loader", LoaderKind::Quilt},
}};

// Only A to Z change, so the bytes of UTF-8 names pass through intact and the locale plays no
// part.
std::string mmc_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

uint32_t mmc_saturate(size_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

// A `version` that is present wins even when blank: "  " gives no version although
// `cached_version` may hold one.
std::optional<std::string> component_version(const linked::MmcComponent& c) {
  const std::optional<std::string>& v = c.version ? c.version : c.cached_version;
  if (!v) return std::nullopt;
  std::string trimmed(text::trim(*v));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A matching uid is not enough: the patch must also carry a main class, libraries or tweakers, or
// it could not start the loader. Babric and LegacyFabric fall through to the Fabric uid.
bool patch_provides_loader(const std::vector<instance::MetaPatch>& patches, LoaderKind kind) {
  if (kind == LoaderKind::Forge) return linked::has_forge_component(patches);
  std::string_view uid = kind == LoaderKind::NeoForge ? "net.neoforged"
                         : kind == LoaderKind::Quilt  ? "org.quiltmc.quilt-loader"
                                                      : "net.fabricmc.fabric-loader";
  for (const auto& p : patches)
    if (mmc_lower(p.uid) == uid && (p.main_class || !p.libraries.empty() || !p.tweakers.empty())) return true;
  return false;
}

ModpackError patch_error(const meta::MetaError& e) {
  // A patch the launcher will not use is refused with its bare reason.
  if (e.kind == meta::MetaError::Kind::InvalidPatch) return ModpackError::rejected(e.text);
  return ModpackError::invalid(e.to_string());
}

// The pack file's name without its last extension, or "MultiMC Instance".
std::string pack_name_from_path(const std::filesystem::path& path) {
  std::string name = text::from_utf8_lossy(path.filename().native());
  // Only the last extension goes: "a.b.zip" becomes "a.b". A leading dot is kept, so ".zip" stays
  // whole instead of becoming empty.
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string("MultiMC Instance") : name;
}

// Entries below `folder` (not directories), in archive order, with the rest of their name.
std::vector<std::pair<std::string, std::string>> entries_below(const PackZip& zip, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  const uint64_t count = zip.entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    auto name = zip.name(i);
    // The size test drops the folder's own entry, so the rest of a name is never empty. `folder`
    // must end in a slash for that rest to be a relative path.
    if (!name || !name->starts_with(folder) || name->size() <= folder.size()) continue;
    if (name->ends_with('/') || name->ends_with('\\')) continue;
    out.emplace_back(*name, name->substr(folder.size()));
  }
  return out;
}

}  // namespace

Result<MmcComponentsChoice, ModpackError> read_mmc_components_choice(std::string_view text) {
  auto components = linked::read_mmc_components(text);
  if (!components) return err(ModpackError::invalid("mmc-pack.json 格式不对：" + components.error().to_string()));
  std::vector<linked::MmcComponent> active;
  for (auto& c : components.value())
    if (!c.disabled) active.push_back(std::move(c));

  std::optional<std::string> game;
  for (const auto& c : active) {
    // The first Minecraft component decides. If it has no usable version the search still stops,
    // and the pack is refused below.
    if (mmc_lower(c.uid) == "net.minecraft") {
      game = component_version(c);
      break;
    }
  }
  if (!game) return err(ModpackError::invalid("mmc-pack.json 缺少 Minecraft 版本号"));
  bool legacy_marker = false;
  for (const auto& c : active)
    if (mmc_lower(c.uid) == "net.legacyfabric.intermediary") legacy_marker = true;

  std::optional<instance::LoaderRef> loader;
  for (const auto& row : kMmcLoaderRows) {
    for (const auto& c : active) {
      if (mmc_lower(c.uid) != row.uid) continue;
      // A loader component without a version does not end the search; the next row of the table
      // gets its turn.
      if (auto v = component_version(c)) loader = instance::LoaderRef{row.kind, *v};
      break;
    }
    if (loader) break;
  }
  if (loader && loader->kind == LoaderKind::Fabric) {
    // Packs list the Fabric variants under Fabric's own uid, so the game version tells them apart.
    // 1.3.2 up to 1.13.x becomes LegacyFabric, while 1.3.1 and 1.14 stay Fabric unless the
    // intermediary marker is present. b1.7.3 is Babric even with the marker.
    const auto release = loaders::parse_release_version(*game);
    if (*game == "b1.7.3") loader->kind = LoaderKind::Babric;
    else if (legacy_marker) loader->kind = LoaderKind::LegacyFabric;
    else if (release && release->major == 1 &&
             ((release->minor >= 4 && release->minor <= 13) || (release->minor == 3 && release->patch >= 2)))
      loader->kind = LoaderKind::LegacyFabric;
  }
  // Must run before the return below moves `active` away.
  const bool replace_lwjgl2 = linked::mmc_components_check(active);

  return MmcComponentsChoice{std::move(active), *game, loader, replace_lwjgl2};
}

Result<PackImportPlan, ModpackError> read_mmc_pack(const std::filesystem::path& path) {
  ORVI_TRY(zip, open_pack_zip(path));
  auto root = find_mmc_pack_root(zip);
  if (!root) return err(ModpackError::invalid("缺少 mmc-pack.json，不是 MultiMC / Prism 整合包"));
  ORVI_TRY(pack_text, read_pack_entry(zip, *root + "mmc-pack.json", kMaxMmcEntryBytes));
  ORVI_TRY(choice, read_mmc_components_choice(pack_text));
  const std::vector<linked::MmcComponent>& active = choice.active;
  const std::optional<std::string> game = choice.game_version;
  std::optional<instance::LoaderRef> loader = choice.loader;
  const bool replace_lwjgl2 = choice.replace_lwjgl2;

  PackImportPlan plan;
  PackPreview& preview = plan.preview;
  if (zip.locate(*root + "instance.cfg")) {
    ORVI_TRY(cfg_text, read_pack_entry(zip, *root + "instance.cfg", kMaxMmcEntryBytes));
    auto cfg = linked::read_mmc_instance_cfg(text::from_utf8_lossy(cfg_text));
    if (cfg.name && !text::trim(*cfg.name).empty()) preview.name = *cfg.name;
    plan.notes = cfg.notes;
    plan.instance_settings = cfg.overrides;
    // A value outside 512 to 65536 MB is ignored, not clamped: 256 leaves no recommendation.
    if (cfg.max_memory_mb && *cfg.max_memory_mb >= 512 && *cfg.max_memory_mb <= 65536)
      preview.recommended_memory_mb = cfg.max_memory_mb;
  } else {
    plan.instance_settings = instance::InstanceOverrides{};
  }
  if (preview.name.empty()) preview.name = pack_name_from_path(path);

  std::map<std::string, instance::MetaPatch> by_uid;
  std::vector<std::string> jar_mods;
  for (const auto& [entry, rest] : entries_below(zip, *root + "patches/")) {
    if (!mmc_lower(rest).ends_with(".json")) continue;
    auto joined = paths::join_relative_safe("patches", rest);
    if (!joined) return err(ModpackError::rejected("补丁路径不安全（" + joined.error().to_string() + "）"));
    ORVI_TRY(patch_text, read_pack_entry(zip, entry, kMaxMmcEntryBytes));
    auto patch = instance::parse_meta_patch(rest, patch_text);
    if (!patch) return err(patch_error(patch.error()));
    for (auto& name : linked::mmc_patch_jar_mods(patch_text)) jar_mods.push_back(std::move(name));
    // Keyed in lower case, so a later patch whose uid differs only in case replaces the earlier
    // one.
    by_uid[mmc_lower(patch->uid)] = std::move(patch).value();
  }
  // Jar mods have no place in the patches: the instance's notes say that it launches without them
  // (the pack's summary stays the first line of its own notes).
  const std::optional<std::string> own_notes = plan.notes;
  plan.notes = instance::notes_with_jar_mods(std::move(plan.notes), jar_mods);
  std::vector<instance::MetaPatch> patches = linked::mmc_components_to_instance(active, by_uid);

  if (loader) {
    // A loader brought by the patches needs neither an install nor the support check. Any other
    // unsupported pairing is refused here, before the import downloads anything.
    if (!patches.empty() && patch_provides_loader(patches, loader->kind)) {
      plan.skip_loader_install = true;
    } else if (!loaders::loader_supports_game_version(loader->kind, *game)) {
      return err(ModpackError::unsupported_loader("Minecraft " + *game + " 的 " +
                                                  std::string(instance::loader_display_name(loader->kind)) + " " +
                                                  loader->version + "（包内未自带对应 patches 补丁）"));
    }
  }
  // Both versions are free text from the pack and go on to the loader install and version lookup,
  // so they are checked first.
  if (auto safe = check_pack_version_text(*game); !safe) return err(std::move(safe).error());
  if (loader) {
    if (auto safe = check_pack_version_text(loader->version); !safe) return err(std::move(safe).error());
  }

  std::set<std::string> library_keys;
  uint64_t library_bytes = 0;
  for (const auto& [entry, rest] : entries_below(zip, *root + "libraries/")) {
    auto index = zip.locate(entry);
    if (index && zip.is_link(*index)) return err(ModpackError::rejected("包含符号链接：" + entry));
    if (auto joined = paths::join_relative_safe("libraries", rest); !joined)
      return err(ModpackError::rejected("本地库路径不安全（" + joined.error().to_string() + "）"));
    // Case and separator are folded: "A\Foo.jar" and "a/foo.jar" count as one file, as they could
    // overwrite each other on a case-insensitive disk.
    std::string key = mmc_lower(rest);
    for (char& c : key)
      if (c == '\\') c = '/';
    if (!library_keys.insert(std::move(key)).second) return err(ModpackError::rejected("本地库同名冲突：" + rest));
    zip_stat_t st;
    zip_stat_init(&st);
    // Adds up the sizes the archive states; an entry without one adds nothing here, and extraction
    // counts the real bytes.
    if (index && zip_stat_index(zip.handle(), *index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) library_bytes += st.size;
    if (library_bytes > kMaxMmcLibraryBytes) return err(ModpackError::rejected("本地补丁库总大小超过上限"));
    plan.patch_libraries.push_back(OverrideEntry{entry, rest});
  }

  PackPathTable table;
  ORVI_TRY(overrides, check_pack_overrides(zip, {{*root + ".minecraft/", 1}, {*root + "minecraft/", 2}}, table));
  plan.overrides = std::move(overrides);

  preview.format = PackFormat::MultiMc;
  preview.version = *game;
  preview.game_version = *game;
  preview.loader = loader;
  if (own_notes) {
    std::string_view notes = *own_notes;
    // The first non-blank line becomes the summary: "\n  Hello \nmore" gives "Hello". A last line
    // without a newline ends the loop.
    while (!notes.empty()) {
      const size_t nl = notes.find('\n');
      std::string_view line = text::trim(notes.substr(0, nl));
      if (!line.empty()) {
        preview.summary = redact::take_chars(line, 120);
        break;
      }
      if (nl == std::string_view::npos) break;
      notes.remove_prefix(nl + 1);
    }
  }
  preview.override_count = mmc_saturate(plan.overrides.size());
  preview.patch_count = mmc_saturate(patches.size());
  for (const auto& p : patches) {
    std::string shown = p.name ? std::string(text::trim(*p.name)) : std::string();
    preview.patch_names.push_back(shown.empty() ? p.uid : shown);
  }
  preview.java_majors = instance::common_java_majors(patches);
  // Setting this also changes the import's order: the game files then wait for the pack's files
  // instead of running beside them. `patches` is moved here, so everything read from it comes
  // earlier.
  if (!patches.empty() || replace_lwjgl2)
    plan.component_patches = instance::InstancePatches{1, replace_lwjgl2, std::move(patches)};
  plan.archive_path = path;
  return plan;
}

}  // namespace launcher_core::modpack
