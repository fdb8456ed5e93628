// What one mod jar provides and requires, for the offline dependency picture of an instance: the
// readers of the Forge/NeoForge `mods.toml` (the one reading of `archives/mods_toml.h`),
// `fabric.mod.json`, `quilt.mod.json`, the jar-in-jar index and the manifest's library mark, the
// normalisation of mod ids (the game, Java and the loaders themselves never count), and
// `scan_jar_deps`, which runs them all over one open jar. Every id a file names counts, within the
// reading's `IdBudget` (each set's repeats kept once; a reader given none has one of its own).
// None of them fails: what cannot be read contributes nothing, and the rest still counts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/id_budget.h"
#include "core/content/jar_meta.h"
#include "core/content/jar_zip.h"
#include "core/content/nested_jars.h"
#include "core/json/json.h"

namespace launcher_core::content::deps {

using IdSet = std::set<std::string>;

// The facts of one jar, as `mod-deps.json` keeps them.
struct JarDepMeta {
  std::vector<std::string> provided_ids;  // ascending byte order, no repeats
  std::vector<std::string> required_ids;  // the same, none of them provided by the jar itself
  bool is_library = false;
  // A required id that is not needed when one of these ids is there (a Quilt "unless"); an id
  // every file of the jar that names it names so.
  std::map<std::string, std::vector<std::string>> required_unless;
  // Each loader file the jar has ("Fabric", "Quilt", "NeoForge", "Forge", as
  // declared_loader_name gives them) and the ids it provides, its nested jars' included (the
  // jar-in-jar index belongs to each TOML file the jar has): an instance counts only what its
  // loader reads (`provided_for`).
  std::map<std::string, std::vector<std::string>> provided_from;
  // The ids each of those files requires (none listed: it requires nothing), by the same rule
  // (`required_for`).
  std::map<std::string, std::vector<std::string>> required_from;
  bool operator==(const JarDepMeta&) const = default;
};
ORVI_JSON_RECORD(JarDepMeta, "JarDepMeta", ORVI_FIELD(provided_ids, "providedIds"),
                 ORVI_FIELD(required_ids, "requiredIds"), ORVI_FIELD(is_library, "isLibrary", json::kDefault),
                 ORVI_FIELD(required_unless, "requiredUnless", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(provided_from, "providedFrom", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(required_from, "requiredFrom", json::kDefault | json::kSkipIfEmpty))

// The ids the jar provides to an instance whose loader reads files as `loader` does (all of
// `provided_ids` without a loader), by the pre-launch check's rule (`loader_reads`).
std::vector<std::string> provided_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge);
// The ids the jar requires of such an instance: what the files its loader reads require, less what
// they provide (all of `required_ids` without a loader).
std::vector<std::string> required_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge);

// Trimmed, ASCII letters made small; none for an empty id, "*" and the platform's own ids.
std::optional<std::string> normalize_dep_id(std::string_view id);

// Adds the mods' ids and the required dependencies of a TOML file, as
// `archives::read_mods_toml_file` reads them (`NeedRule::TypeFirst`), normalised, to `provided`
// and `required`.
void parse_mods_toml_deps(std::string_view text, bool is_neoforge, IdSet& provided, IdSet& required,
                          IdBudget* budget = nullptr);

// `id` and the string elements of `provides`.
void fabric_provided_ids(const nlohmann::json& doc, IdSet& provided, IdBudget* budget = nullptr);
// `quilt_loader.id` and each `quilt_loader.provides` element (a string, or an object's `id`).
void quilt_provided_ids(const nlohmann::json& doc, IdSet& provided, IdBudget* budget = nullptr);
// A list holding a string that, trimmed, is "library" in any ASCII case.
bool has_library_badge(const nlohmann::json& value);
// A manifest line "FMLModType: LIBRARY" or "GAMELIBRARY" (key and value in any ASCII case).
bool manifest_marks_library(std::string_view manifest);

// Every reader over one jar, in order: manifest, NeoForge/Forge TOML, jar-in-jar index, Fabric,
// Quilt; required ids the jar provides itself are dropped. Nested jars are read through
// `NestedJars` (the first kNestedJarListCap of each list, each entry once, within the jar's
// inflate budget), which asks `stopping` (when given) before each of them. The ids kept count
// against `budget` (the whole scan's; one of the jar's own when none): once it is cut, the facts
// are not whole.
JarDepMeta scan_jar_deps(const JarArchive& jar, const std::function<bool()>& stopping = {}, IdBudget* budget = nullptr);

}  // namespace launcher_core::content::deps
