/*
 * Reads from one mod jar, and the jars nested in it, which mod ids it provides and which it needs.
 * `scan_jar_deps` keeps two views side by side: merged sets for when no loader is known, and sets
 * per loader file, which `provided_for` and `required_for` later narrow to the files a given
 * loader reads. Ids are normalised before they enter a set, so the views compare by plain
 * equality, and one `IdBudget` runs through the whole scan; once it is cut, the loops over ids
 * stop and what was gathered so far stands.
 */
#include "core/content/deps_readers.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "core/content/archives/metadata.h"
#include "core/content/archives/mods_toml.h"
#include "core/text/unicode.h"

namespace launcher_core::content::deps {

namespace deps_readers_detail {

// Compared with ids already trimmed and lower-cased, so an entry must be in lower case to match;
// the array's size has to follow the list.
constexpr std::array<std::string_view, 13> kPlatformIds = {
    "*",          "fml",         "java",         "forge",       "javafml",      "neoforge",     "minecraft",
    "lowcodefml", "quilt_base",  "mixinextras",  "fabricloader", "quilt_loader", "fabric-loader"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

// Adds the normalised id when the set does not hold it yet and it fits the reading's budget.
void add_normalized(std::string_view id, IdSet& set, IdBudget& budget) {
  auto n = normalize_dep_id(id);
  // The set is asked before the budget, so a repeated id is not charged to it again. An id that
  // goes into two sets is put to the budget for each of them.
  if (!n || set.contains(*n) || !budget.take(*n)) return;
  set.insert(std::move(*n));
}

// Null for a missing key and for a value that is no object, so callers can probe malformed
// metadata without exceptions. The pointer reaches into `j` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() ? &*it : nullptr;
}

const std::string* string_member(const nlohmann::json& j, const char* key) {
  const nlohmann::json* m = member(j, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// A member path's value: member(member(j, a), b)...
const nlohmann::json* member_at(const nlohmann::json& j, std::initializer_list<const char*> keys) {
  const nlohmann::json* at = &j;
  // The first missing step ends the walk, so one null check covers the whole path.
  for (const char* k : keys) {
    at = member(*at, k);
    if (!at) return nullptr;
  }
  return at;
}

std::optional<nlohmann::json> parse_entry(const JarArchive& jar, std::string_view name) {
  auto bytes = jar.read_entry(name, kJarMetadataCap);
  if (!bytes) return std::nullopt;
  return archives::read_mod_metadata_json(name, *bytes);
}

std::optional<nlohmann::json> parse_nested(const std::optional<std::string>& text, std::string_view name) {
  if (!text) return std::nullopt;
  return archives::read_mod_metadata_json(name, *text);
}

// The loader files of the jar (as `provided_from` names them) that an instance of `loader` reads.
std::vector<std::string> files_read(const JarDepMeta& meta, DeclaredLoader loader, bool fabric_bridge) {
  using D = DeclaredLoader;
  // The keys of `provided_from` tell which loader files the jar has. The full list is built before
  // any file is judged, because `loader_reads` gets all declared loaders with each question.
  JarLoaderMeta declared;
  for (D d : {D::Fabric, D::Quilt, D::NeoForge, D::Forge})
    if (meta.provided_from.contains(std::string(declared_loader_name(d)))) declared.declared_loaders.push_back(d);
  std::vector<std::string> out;
  for (D d : declared.declared_loaders)
    if (loader_reads(loader, declared, d, fabric_bridge)) out.emplace_back(declared_loader_name(d));
  return out;
}

}  // namespace deps_readers_detail

// " Fabric-API " becomes "fabric-api", while "Minecraft", an id of blanks and an empty one give
// none. Since provided and required ids both pass here, platform ids appear on neither side.
std::optional<std::string> normalize_dep_id(std::string_view id) {
  std::string out = deps_readers_detail::ascii_lower(text::trim(id));
  if (out.empty()) return std::nullopt;
  for (std::string_view platform : deps_readers_detail::kPlatformIds) {
    if (out == platform) return std::nullopt;
  }
  return out;
}

void parse_mods_toml_deps(std::string_view text, bool is_neoforge, IdSet& provided, IdSet& required, IdBudget* budget) {
  using namespace deps_readers_detail;
  IdBudget own;
  // Without a caller's budget the call is bounded by one of its own; a shared one adds up over
  // several calls.
  IdBudget& b = budget ? *budget : own;
  const auto file = archives::read_mods_toml_file(text);
  for (const auto& mod : file.mods) {
    if (b.cut()) return;
    if (auto id = mod.find("modId"); id != mod.end()) add_normalized(id->second, provided, b);
  }
  // `is_neoforge` tells `needed_ids` which of the two file kinds it has; optional or required is
  // decided there, not here.
  for (const auto& id : archives::needed_ids(file, is_neoforge, archives::NeedRule::TypeFirst)) {
    if (b.cut()) return;
    add_normalized(id, required, b);
  }
}

void fabric_provided_ids(const nlohmann::json& doc, IdSet& provided, IdBudget* budget) {
  using namespace deps_readers_detail;
  IdBudget own;
  IdBudget& b = budget ? *budget : own;
  if (!doc.is_object()) return;
  if (const std::string* id = string_member(doc, "id")) add_normalized(*id, provided, b);
  if (const auto* provides = member(doc, "provides"); provides && provides->is_array()) {
    for (const auto& p : *provides) {
      if (b.cut()) return;
      if (p.is_string()) add_normalized(p.get_ref<const std::string&>(), provided, b);
    }
  }
}

// The ids sit under `quilt_loader`, not at the root as in Fabric's file, and an element of
// `provides` may be a string or an object with an `id`.
void quilt_provided_ids(const nlohmann::json& doc, IdSet& provided, IdBudget* budget) {
  using namespace deps_readers_detail;
  IdBudget own;
  IdBudget& b = budget ? *budget : own;
  const nlohmann::json* loader = member(doc, "quilt_loader");
  if (!loader || !loader->is_object()) return;
  if (const std::string* id = string_member(*loader, "id")) add_normalized(*id, provided, b);
  if (const auto* provides = member(*loader, "provides"); provides && provides->is_array()) {
    for (const auto& p : *provides) {
      if (b.cut()) return;
      if (p.is_string()) add_normalized(p.get_ref<const std::string&>(), provided, b);
      else if (const std::string* id = string_member(p, "id")) add_normalized(*id, provided, b);
    }
  }
}

bool has_library_badge(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& badge : value) {
    // Elements that are no strings are passed over; " Library" counts as well as "library".
    if (badge.is_string() &&
        deps_readers_detail::ascii_lower(text::trim(badge.get_ref<const std::string&>())) == "library") {
      return true;
    }
  }
  return false;
}

bool manifest_marks_library(std::string_view manifest) {
  using namespace deps_readers_detail;
  size_t start = 0;
  while (start < manifest.size()) {
    const size_t end = manifest.find('\n', start);
    std::string_view line =
        manifest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A last line without a line feed moves `start` to the end, which finishes the loop after that
    // line is judged.
    start = end == std::string_view::npos ? manifest.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // For "FMLModType: GAMELIBRARY" the name folds to "fmlmodtype" and the value to "gamelibrary",
    // so the answer is true. Another value does not end the search; a later line may still decide.
    if (ascii_lower(text::trim(line.substr(0, colon))) != "fmlmodtype") continue;
    const std::string value = ascii_lower(text::trim(line.substr(colon + 1)));
    if (value == "library" || value == "gamelibrary") return true;
  }
  return false;
}

std::vector<std::string> provided_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge) {
  // The merged list serves when the loader is unknown or the jar has no loader file. A jar whose
  // files this loader does not read gives an empty list instead.
  if (!loader || meta.provided_from.empty()) return meta.provided_ids;
  IdSet out;
  for (const auto& file : deps_readers_detail::files_read(meta, *loader, fabric_bridge)) {
    // `at` finds its key, as `files_read` returns only names it saw in `provided_from`.
    const auto& ids = meta.provided_from.at(file);
    out.insert(ids.begin(), ids.end());
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> required_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge) {
  if (!loader || meta.provided_from.empty()) return meta.required_ids;
  IdSet out;
  for (const auto& file : deps_readers_detail::files_read(meta, *loader, fabric_bridge)) {
    // The scan writes no entry for a file that needs nothing, hence `find` here where
    // `provided_for` can use `at`.
    if (auto it = meta.required_from.find(file); it != meta.required_from.end()) out.insert(it->second.begin(), it->second.end());
  }
  // Only what the jar provides under this same loader is taken off. If the Forge file needs "lib"
  // and just the Fabric file provides it, a loader reading the Forge file alone still needs "lib",
  // though the merged list leaves it out.
  for (const auto& id : provided_for(meta, loader, fabric_bridge)) out.erase(id);
  return {out.begin(), out.end()};
}

JarDepMeta scan_jar_deps(const JarArchive& jar, const std::function<bool()>& stopping, IdBudget* budget) {
  using namespace deps_readers_detail;
  IdBudget own;
  IdBudget& b = budget ? *budget : own;
  NestedJars nested(jar, stopping);
  IdSet provided, required;
  // What each loader file provides (the keys are the files the jar has) and requires.
  std::map<DeclaredLoader, IdSet> from, needs;
  std::map<std::string, IdSet> conditional;  // required unless one of these is there
  bool library = false;

  if (auto manifest = jar.read_entry("META-INF/MANIFEST.MF", kJarMetadataCap)) {
    library = manifest_marks_library(text::from_utf8_lossy(*manifest));
  }
  const auto neo_toml = jar.read_entry("META-INF/neoforge.mods.toml", kJarMetadataCap);
  const auto forge_toml = jar.read_entry("META-INF/mods.toml", kJarMetadataCap);
  // The jar-in-jar index belongs to every TOML file the jar has: a loader reading either loads it.
  std::vector<IdSet*> index_into;
  for (const auto& [toml, d] : {std::pair{&neo_toml, DeclaredLoader::NeoForge}, std::pair{&forge_toml, DeclaredLoader::Forge}}) {
    if (!*toml) continue;
    // `from[d]` makes the key even when the file names no id; that key is what later says the jar
    // has the file.
    parse_mods_toml_deps(text::from_utf8_lossy(**toml), d == DeclaredLoader::NeoForge, from[d], needs[d], &b);
    // These pointers stay good while Fabric and Quilt keys are added below, as `std::map` does not
    // move its elements.
    index_into.push_back(&from[d]);
  }
  // Without a loader, the first of the two counts: the NeoForge file where there is one.
  auto add_all = [&](const IdSet& ids, IdSet& into) {
    // The ids are normalised already, so only the duplicate and budget checks of `add_normalized`
    // are repeated.
    for (const auto& id : ids)
      if (!into.contains(id) && b.take(id)) into.insert(id);
  };
  if (neo_toml || forge_toml) {
    const DeclaredLoader first = neo_toml ? DeclaredLoader::NeoForge : DeclaredLoader::Forge;
    add_all(from[first], provided);
    add_all(needs[first], required);
  }

  if (auto index = parse_entry(jar, "META-INF/jarjar/metadata.json")) {
    if (const auto* jars = member(*index, "jars"); jars && jars->is_array()) {
      size_t seen = 0;
      for (const auto& entry : *jars) {
        // The count is compared before it goes up, so exactly `kNestedJarListCap` entries are
        // handled; entries without a path count too.
        if (seen++ == kNestedJarListCap || b.cut()) break;
        const std::string* nested_path = string_member(entry, "path");
        if (!nested_path) continue;
        if (const auto* inner = nested.files(*nested_path)) {
          // A nested jar adds only what it provides; its needs land in `dropped` and are thrown
          // away.
          IdSet dropped, ids;
          if (const auto& toml = inner->neoforge_toml ? inner->neoforge_toml : inner->forge_toml)
            parse_mods_toml_deps(text::from_utf8_lossy(*toml), inner->neoforge_toml.has_value(), ids, dropped, &b);
          add_all(ids, provided);
          // With no TOML file in the outer jar `index_into` is empty, and the nested ids reach the
          // merged view alone.
          for (IdSet* into : index_into) add_all(ids, *into);
        }
      }
    }
  }

  if (auto fabric = parse_entry(jar, "fabric.mod.json")) {
    fabric_provided_ids(*fabric, provided, &b);
    fabric_provided_ids(*fabric, from[DeclaredLoader::Fabric], &b);
    if (const auto* badges = member_at(*fabric, {"custom", "modmenu", "badges"}); badges && has_library_badge(*badges)) {
      library = true;
    }
    if (const auto* depends = member(*fabric, "depends"); depends && depends->is_object()) {
      // The keys are the ids; the values are not looked at.
      for (const auto& [key, value] : depends->items()) {
        if (b.cut()) break;
        add_normalized(key, required, b);
        add_normalized(key, needs[DeclaredLoader::Fabric], b);
      }
    }
    if (const auto* jars = member(*fabric, "jars"); jars && jars->is_array()) {
      std::vector<std::string> files;
      for (const auto& entry : *jars) {
        // Only entries that name a file count towards the cap here, unlike in the jar-in-jar index
        // above.
        if (const std::string* file = string_member(entry, "file")) files.push_back(*file);
        if (files.size() == kNestedJarListCap) break;
      }
      for (const auto& file : files) {
        if (b.cut()) break;
        const auto* inner = nested.files(file);
        if (!inner) continue;
        // Goes one level deep: the nested file's own `jars` list is not followed.
        if (auto doc = parse_nested(inner->fabric, "fabric.mod.json")) {
          fabric_provided_ids(*doc, provided, &b);
          fabric_provided_ids(*doc, from[DeclaredLoader::Fabric], &b);
        }
      }
    }
  }

  if (auto quilt = parse_entry(jar, "quilt.mod.json")) {
    quilt_provided_ids(*quilt, provided, &b);
    quilt_provided_ids(*quilt, from[DeclaredLoader::Quilt], &b);
    const auto* top_badges = member_at(*quilt, {"modmenu", "badges"});
    const auto* meta_badges = member_at(*quilt, {"quilt_loader", "metadata", "modmenu", "badges"});
    if ((top_badges && has_library_badge(*top_badges)) || (meta_badges && has_library_badge(*meta_badges))) {
      library = true;
    }
    if (const auto* depends = member_at(*quilt, {"quilt_loader", "depends"}); depends && depends->is_array()) {
      for (const auto& d : *depends) {
        if (b.cut()) break;
        if (d.is_string()) {
          add_normalized(d.get_ref<const std::string&>(), required, b);
          add_normalized(d.get_ref<const std::string&>(), needs[DeclaredLoader::Quilt], b);
        } else if (const std::string* id = string_member(d, "id")) {
          const auto* optional = member(d, "optional");
          // Only a true boolean makes the entry optional; a value of another type leaves it a
          // requirement.
          if (optional && optional->is_boolean() && optional->get<bool>()) continue;
          auto n = normalize_dep_id(*id);
          if (!n) continue;
          // Each id of its "unless" once, within the budget; one that was cut short decides nothing.
          IdSet& unless = conditional[*n];
          // Entries of the same id share one set. This remembers whether an earlier entry left
          // alternatives, since `conditional[*n]` has just made an empty set for a new id.
          const bool conditional_before = !unless.empty();
          bool any_unless = false;
          if (const auto* u = member(d, "unless")) {
            // The views point into the strings of `quilt`, which outlives the set; a repeated text
            // is dropped before it is normalised again.
            std::unordered_set<std::string_view> met;  // texts met before are passed over as they stand
            auto take = [&](const nlohmann::json& e) {
              const std::string* uid = e.is_string() ? e.get_ptr<const std::string*>() : string_member(e, "id");
              if (!uid) return;
              if (!met.insert(*uid).second) return;
              auto un = normalize_dep_id(*uid);
              if (!un) return;
              // Set before the budget is asked, so an alternative that no longer fits does not
              // turn the entry into an unconditional one.
              any_unless = true;
              if (!unless.contains(*un) && b.take(*un)) unless.insert(std::move(*un));
            };
            if (u->is_array()) {
              for (const auto& e : *u) {
                if (b.cut()) break;
                take(e);
              }
            } else {
              take(*u);
            }
          }
          if (b.cut()) break;
          // The Quilt file's needs take the id with or without alternatives; the merged `required`
          // takes it at once only when there are none.
          add_normalized(*id, needs[DeclaredLoader::Quilt], b);
          if (!any_unless) {
            add_normalized(*id, required, b);
            // Removes the empty set made above, and leaves alternatives of an earlier entry alone.
            // `unless` must not be used after this.
            if (!conditional_before) conditional.erase(*n);
          }
        }
      }
    }
    if (const auto* jars = member_at(*quilt, {"quilt_loader", "jars"}); jars && jars->is_array()) {
      size_t taken = 0;
      for (const auto& entry : *jars) {
        if (!entry.is_string()) continue;
        if (taken++ == kNestedJarListCap || b.cut()) break;
        const auto* inner = nested.files(entry.get_ref<const std::string&>());
        if (!inner) continue;
        IdSet ids;
        // The nested Quilt file comes first; Fabric's is read only when that one is absent or does
        // not parse.
        if (auto doc = parse_nested(inner->quilt, "quilt.mod.json")) quilt_provided_ids(*doc, ids, &b);
        else if (auto fabric_doc = parse_nested(inner->fabric, "fabric.mod.json")) fabric_provided_ids(*fabric_doc, ids, &b);
        add_all(ids, provided);
        add_all(ids, from[DeclaredLoader::Quilt]);
      }
    }
  }

  JarDepMeta out;
  out.provided_ids.assign(provided.begin(), provided.end());
  for (auto& [id, unless] : conditional) {
    // Has to wait until all loader files are read, since any of them may need the id outright or
    // provide it. If "a" is needed unless "b" is there, "a" joins the required ids and
    // `required_unless["a"]` holds "b"; a plain need of "a" elsewhere leaves no such entry.
    if (unless.empty() || required.count(id) || provided.count(id)) continue;
    required.insert(id);
    out.required_unless[id].assign(unless.begin(), unless.end());
  }
  for (const auto& id : required) {
    // A jar that brings its own prerequisite, for instance as a nested jar, does not ask for it.
    if (!provided.count(id)) out.required_ids.push_back(id);
  }
  // Empty lists are written too, because `files_read` takes the keys as the files present;
  // `required_from` below can skip them.
  for (const auto& [loader, ids] : from) out.provided_from[std::string(declared_loader_name(loader))].assign(ids.begin(), ids.end());
  for (const auto& [loader, ids] : needs)
    if (!ids.empty()) out.required_from[std::string(declared_loader_name(loader))].assign(ids.begin(), ids.end());
  out.is_library = library;
  return out;
}

}  // namespace launcher_core::content::deps
