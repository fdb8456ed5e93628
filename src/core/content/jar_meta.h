// The loader metadata one mod jar declares, read offline from the files inside it: which loaders
// it is made for (a `fabric.mod.json` or `quilt.mod.json` that parses, a `neoforge.mods.toml` or
// `mods.toml` that is there), its mod ids, a display name, the ids it provides, the ids it
// requires as the loaders read them (each with the file naming it, so that a check can take only
// what the instance's loader reads) and the ids of the jars it carries (the first
// kNestedJarListCap of each list, each with the file naming it). Every id of every other list
// counts, within the reading's `IdBudget` (each list's repeats kept once); a record the budget cut
// says so. A jar of the `mcmod.info` era gives its id, name and version (and declares no loader)
// when the reading asks for it. The name and version come as the game shows them, without its
// formatting codes. The pre-launch check compares these records across an instance's mods
// folder. Nothing fails: an unreadable jar, or a missing, oversized or malformed metadata file,
// only contributes less.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/id_budget.h"
#include "core/content/jar_zip.h"
#include "core/content/nested_jars.h"

namespace launcher_core::content {

// In the order the metadata files are read.
enum class DeclaredLoader { Fabric, Quilt, NeoForge, Forge };
// "Fabric", "Quilt", "NeoForge", "Forge".
std::string_view declared_loader_name(DeclaredLoader loader);

// One id a jar requires, the metadata file that names it (its loader), and the ids whose presence
// makes it unneeded (a Quilt dependency's "unless").
struct ModDependency {
  std::string id;
  DeclaredLoader from = DeclaredLoader::Fabric;
  std::vector<std::string> unless;
  bool operator==(const ModDependency&) const = default;
};

// An id a jar provides, or the id of a jar it carries, and the metadata file naming it (an id of
// the jar-in-jar index is there once for each TOML file the jar has, since a loader reading
// either loads the index; Forge's when the jar has none).
struct ProvidedId {
  std::string id;
  DeclaredLoader from = DeclaredLoader::Fabric;
  bool operator==(const ProvidedId&) const = default;
};

struct JarLoaderMeta {
  std::string file_name;
  std::vector<std::string> mod_ids;  // never two equal ignoring ASCII case
  std::string display_name;          // empty only while the record is being built
  std::string version;               // the first version the metadata names; empty when none
  std::vector<DeclaredLoader> declared_loaders;
  std::vector<ProvidedId> provides;     // never two equal ids from one file, ignoring ASCII case
  std::vector<ModDependency> depends;  // never two equal ids from one file, ignoring ASCII case
  std::vector<ProvidedId> nested_ids;
  // The jar holds fabric.mod.json, quilt.mod.json or a TOML file (whether it parses or not), not
  // only an mcmod.info.
  bool has_loader_file = false;
  // The reading's budget ended inside this jar: its lists hold only what fitted (a requirement
  // whose "unless" did not fit whole is left out).
  bool cut = false;
};

// Whether an instance of `loader` reads the jar's metadata file of `file`, as that loader does:
// Fabric its fabric.mod.json; Quilt its quilt.mod.json, else its fabric.mod.json; NeoForge its
// neoforge.mods.toml, else its mods.toml; Forge its mods.toml. `fabric_bridge`: a mod of the
// folder lets Forge or NeoForge load Fabric mods, so a jar with no TOML file is read by its
// fabric.mod.json there.
bool loader_reads(DeclaredLoader loader, const JarLoaderMeta& jar, DeclaredLoader file, bool fabric_bridge);
// Whether one of `ids` (ASCII lower case) is a mod that lets Forge or NeoForge load Fabric mods.
bool lets_forge_load_fabric(const std::set<std::string>& ids);

// How one jar is read.
struct JarReading {
  std::function<bool()> stopping;  // when given: asked before the jar and before each nested jar
  IdBudget* budget = nullptr;      // the whole reading's; none: a budget of the jar's own
  bool legacy_info = true;         // an mcmod.info gives an id, name and version (not to Play's check)
};
// None when the file is not a readable zip archive or holds none of the loader files (nor, when
// read, an mcmod.info), or when `stopping` answers true before it is read; its nested jars are
// read through `NestedJars` (once each, within the jar's inflate budget).
std::optional<JarLoaderMeta> read_jar_loader_meta(const std::filesystem::path& path, std::string_view file_name,
                                                  const JarReading& reading);
std::optional<JarLoaderMeta> read_jar_loader_meta(const std::filesystem::path& path, std::string_view file_name,
                                                  const std::function<bool()>& stopping = {});

// `mods.toml` or `neoforge.mods.toml` as `archives::read_mods_toml_file` reads it: adds the mods'
// ids and first display name (and version) and the dependencies the loader needs
// (`NeedRule::AsLoaderReads`) to `meta`.
void read_mods_toml(std::string_view text, bool is_neoforge, JarLoaderMeta& meta);

// The first mod id of the jar stored at `entry_path` (one level deep, read through `nested`): its
// `fabric.mod.json` id as written, else its `quilt.mod.json` id, else the first id of its TOML files.
std::optional<std::string> nested_jar_mod_id(NestedJars& nested, std::string_view entry_path);

// The id a nested jar's path names: the last component's stem cut before the first "_" or "-"
// that a digit follows (where the version begins) and trimmed ("META-INF/jars/abc-def_2.1.jar"
// -> "abc-def"); none when nothing is left. Used only for a nested jar whose own metadata names
// no id.
std::optional<std::string> nested_jar_stem_id(std::string_view entry_path);

}  // namespace launcher_core::content
