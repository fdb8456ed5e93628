#include "core/content/jar_meta.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "core/content/archives/metadata.h"
#include "core/content/archives/mods_toml.h"
#include "core/content/id_budget.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::content {

namespace jar_meta_detail {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Keeps ids within the reading's budget; an id a list already holds (ASCII case ignored) is not
// kept again. Lists: 'm' the mod ids (one list for every file), 'p' the provided ids, 'd' the
// requirements and 'n' the nested ids, each per file.
class Keeper {
 public:
  explicit Keeper(IdBudget& budget) : budget_(budget) {}
  bool keep(char list, std::optional<DeclaredLoader> from, std::string_view id) {
    if (budget_.cut()) return false;
    std::string key{list, from ? char('0' + int(*from)) : '-'};
    key += ascii_lower(id);
    if (seen_.contains(key) || !budget_.take(id)) return false;
    seen_.insert(std::move(key));
    return true;
  }
  IdBudget& budget() { return budget_; }
  bool cut() const { return budget_.cut(); }

 private:
  IdBudget& budget_;
  std::set<std::string> seen_;
};

void add_mod_id(Keeper& k, JarLoaderMeta& m, std::string id) {
  if (k.keep('m', std::nullopt, id)) m.mod_ids.push_back(std::move(id));
}
void add_provided(Keeper& k, JarLoaderMeta& m, std::string id, DeclaredLoader from) {
  if (k.keep('p', from, id)) m.provides.push_back({std::move(id), from});
}
void add_nested_id(Keeper& k, JarLoaderMeta& m, std::string id, DeclaredLoader from) {
  if (k.keep('n', from, id)) m.nested_ids.push_back({std::move(id), from});
}
void add_dependency(Keeper& k, JarLoaderMeta& m, std::string id, DeclaredLoader from, std::vector<std::string> unless = {}) {
  if (k.keep('d', from, id)) m.depends.push_back({std::move(id), from, std::move(unless)});
}

// A mod metadata file (by its entry name) as its loader reads it, or none.
std::optional<nlohmann::json> parse_mod_file(std::string_view entry, const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return archives::read_mod_metadata_json(entry, *bytes);
}

// The member `key` of an object when it is a string.
const std::string* string_member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() ? &*it : nullptr;
}

// A nested jar's id: what its own metadata says, else what its path's name says.
void add_nested(NestedJars& nested, std::string_view path, DeclaredLoader from, Keeper& k, JarLoaderMeta& m) {
  if (auto id = nested_jar_mod_id(nested, path)) add_nested_id(k, m, std::move(*id), from);
  else if (auto stem = nested_jar_stem_id(path)) add_nested_id(k, m, std::move(*stem), from);
}

void apply_fabric(const nlohmann::json& j, NestedJars& nested, Keeper& k, JarLoaderMeta& m) {
  m.declared_loaders.push_back(DeclaredLoader::Fabric);
  const std::string* id = string_member(j, "id");
  if (id && !trimmed(*id).empty()) add_mod_id(k, m, trimmed(*id));
  // `name` when it is a string (even blank, which then names nothing), else `id`.
  if (const std::string* name = string_member(j, "name") ? string_member(j, "name") : id) {
    if (!trimmed(*name).empty()) m.display_name = trimmed(*name);
  }
  if (const std::string* version = string_member(j, "version");
      version && m.version.empty() && !archives::is_unfilled_build_token(*version))
    m.version = trimmed(*version);
  if (const auto* provides = member(j, "provides"); provides && provides->is_array()) {
    for (const auto& p : *provides) {
      if (k.cut()) break;
      if (p.is_string() && !trimmed(p.get_ref<const std::string&>()).empty())
        add_provided(k, m, trimmed(p.get_ref<const std::string&>()), DeclaredLoader::Fabric);
    }
  }
  if (const auto* depends = member(j, "depends"); depends && depends->is_object()) {
    for (const auto& [key, value] : depends->items()) {  // keys in ascending byte order
      if (k.cut()) break;
      if (!trimmed(key).empty()) add_dependency(k, m, trimmed(key), DeclaredLoader::Fabric);
    }
  }
  if (const auto* jars = member(j, "jars"); jars && jars->is_array()) {
    size_t taken = 0;
    for (const auto& entry : *jars) {
      const std::string* file = string_member(entry, "file");
      if (!file) continue;
      if (taken++ == kNestedJarListCap || k.cut()) break;
      add_nested(nested, *file, DeclaredLoader::Fabric, k, m);
    }
  }
}

// A Quilt id, which may carry its maven group ("org.quiltmc:quilt_loader" -> "quilt_loader").
std::string quilt_id(std::string_view id) {
  const size_t colon = id.rfind(':');
  return trimmed(colon == std::string_view::npos ? id : id.substr(colon + 1));
}

// The id of a Quilt dependency or provides entry: a text, or an object with an "id" text; an
// entry marked optional names nothing here.
std::optional<std::string> quilt_entry_id(const nlohmann::json& entry, bool skip_optional) {
  const std::string* id = entry.is_string() ? entry.get_ptr<const std::string*>() : string_member(entry, "id");
  if (!id) return std::nullopt;
  if (skip_optional) {
    const auto* optional = member(entry, "optional");
    if (optional && optional->is_boolean() && optional->get<bool>()) return std::nullopt;
  }
  std::string out = quilt_id(*id);
  if (out.empty()) return std::nullopt;
  return out;
}

// The ids a Quilt dependency's "unless" names (an id, an object with one, or a list of these),
// each once: when one of them is there, the dependency is not needed.
std::vector<std::string> quilt_unless_ids(const nlohmann::json& dependency, IdBudget& budget) {
  std::vector<std::string> out;
  const nlohmann::json* unless = member(dependency, "unless");
  if (!unless) return out;
  // A text met before is passed over as it stands, before anything is made of it: a list may
  // name one id half a million times.
  std::unordered_set<std::string_view> met;
  std::set<std::string> seen;
  auto take = [&](const nlohmann::json& e) {
    if (budget.cut()) return;
    const std::string* raw = e.is_string() ? e.get_ptr<const std::string*>() : string_member(e, "id");
    if (!raw || !met.insert(*raw).second) return;
    auto id = quilt_entry_id(e, false);
    if (!id || seen.contains(ascii_lower(*id)) || !budget.take(*id)) return;
    seen.insert(ascii_lower(*id));
    out.push_back(std::move(*id));
  };
  if (unless->is_array()) {
    for (const auto& e : *unless) take(e);
  } else {
    take(*unless);
  }
  return out;
}

void apply_quilt(const nlohmann::json& j, NestedJars& nested, Keeper& k, JarLoaderMeta& m) {
  m.declared_loaders.push_back(DeclaredLoader::Quilt);
  const nlohmann::json* loader = member(j, "quilt_loader");
  if (!loader) return;
  const std::string* id = string_member(*loader, "id");
  if (id && !trimmed(*id).empty()) add_mod_id(k, m, trimmed(*id));
  if (const std::string* version = string_member(*loader, "version");
      version && m.version.empty() && !archives::is_unfilled_build_token(*version))
    m.version = trimmed(*version);
  if (const auto* provides = member(*loader, "provides"); provides && provides->is_array()) {
    for (const auto& p : *provides) {
      if (k.cut()) break;
      if (auto pid = quilt_entry_id(p, false)) add_provided(k, m, std::move(*pid), DeclaredLoader::Quilt);
    }
  }
  if (const auto* depends = member(*loader, "depends"); depends && depends->is_array()) {
    for (const auto& d : *depends) {
      if (k.cut()) break;
      auto did = quilt_entry_id(d, true);
      if (!did) continue;
      auto unless = quilt_unless_ids(d, k.budget());
      // A requirement whose "unless" was cut short cannot be told needed or not: it is not kept.
      if (!k.cut()) add_dependency(k, m, std::move(*did), DeclaredLoader::Quilt, std::move(unless));
    }
  }
  if (const auto* jars = member(*loader, "jars"); jars && jars->is_array()) {
    size_t taken = 0;
    for (const auto& entry : *jars) {
      if (!entry.is_string()) continue;
      if (taken++ == kNestedJarListCap || k.cut()) break;
      add_nested(nested, entry.get_ref<const std::string&>(), DeclaredLoader::Quilt, k, m);
    }
  }
  if (!m.display_name.empty()) return;
  const nlohmann::json* metadata = member(*loader, "metadata");
  const std::string* name = metadata ? string_member(*metadata, "name") : nullptr;
  if (const std::string* chosen = name ? name : id; chosen && !trimmed(*chosen).empty()) m.display_name = trimmed(*chosen);
}

// An old-style mcmod.info: the first mod's id, name and version, as the embedded metadata reads it.
void apply_mcmod(std::string_view bytes, Keeper& k, JarLoaderMeta& m) {
  auto entry = archives::mcmod_info_of_jar(bytes);
  if (!entry) return;
  if (entry->id) add_mod_id(k, m, *entry->id);
  if (entry->name && m.display_name.empty()) m.display_name = *entry->name;
  // A name whose encoding cannot be told is the file's own, not the id's.
  if (entry->name_unread && m.display_name.empty()) m.display_name = m.file_name;
  if (entry->version && m.version.empty()) m.version = *entry->version;
}

// The jar-in-jar index belongs to every TOML file the jar has: a loader reading either of them
// loads the jar and what the index carries.
std::vector<DeclaredLoader> index_loaders(const JarLoaderMeta& m) {
  std::vector<DeclaredLoader> out;
  for (DeclaredLoader d : {DeclaredLoader::NeoForge, DeclaredLoader::Forge})
    if (std::count(m.declared_loaders.begin(), m.declared_loaders.end(), d)) out.push_back(d);
  if (out.empty()) out.push_back(DeclaredLoader::Forge);
  return out;
}

void apply_jarjar(const nlohmann::json& j, NestedJars& nested, Keeper& k, JarLoaderMeta& m) {
  const auto* jars = member(j, "jars");
  if (!jars || !jars->is_array()) return;
  const std::vector<DeclaredLoader> from = index_loaders(m);
  auto add = [&](const std::string& id) {
    for (DeclaredLoader d : from) add_nested_id(k, m, id, d);
  };
  size_t taken = 0;
  for (const auto& entry : *jars) {
    if (taken++ == kNestedJarListCap || k.cut()) break;
    if (const auto* identifier = member(entry, "identifier")) {
      if (const std::string* artifact = string_member(*identifier, "artifact")) add(*artifact);
    }
    if (const std::string* path = string_member(entry, "path")) {
      if (auto id = nested_jar_mod_id(nested, *path)) add(*id);
    }
  }
}

// A TOML file as read (`read_mods_toml`).
void apply_mods_toml(const archives::ModsTomlFile& file, bool is_neoforge, Keeper& k, JarLoaderMeta& meta) {
  for (const auto& mod : file.mods) {
    if (k.cut()) break;
    if (auto id = mod.find("modId"); id != mod.end() && !id->second.empty()) add_mod_id(k, meta, id->second);
    if (auto name = mod.find("displayName"); name != mod.end() && !name->second.empty() && meta.display_name.empty())
      meta.display_name = name->second;
    // "${file.jarVersion}" is filled in by the loader from the jar's manifest: not a version here.
    if (auto v = mod.find("version");
        v != mod.end() && !v->second.empty() && meta.version.empty() && !archives::is_unfilled_build_token(v->second))
      meta.version = v->second;
  }
  for (auto& id : archives::needed_ids(file, is_neoforge, archives::NeedRule::AsLoaderReads)) {
    if (k.cut()) break;
    add_dependency(k, meta, std::move(id), is_neoforge ? DeclaredLoader::NeoForge : DeclaredLoader::Forge);
  }
}

}  // namespace jar_meta_detail

std::string_view declared_loader_name(DeclaredLoader loader) {
  switch (loader) {
    case DeclaredLoader::Fabric: return "Fabric";
    case DeclaredLoader::Quilt: return "Quilt";
    case DeclaredLoader::NeoForge: return "NeoForge";
    case DeclaredLoader::Forge: return "Forge";
  }
  return "";
}

void read_mods_toml(std::string_view text, bool is_neoforge, JarLoaderMeta& meta) {
  IdBudget budget;
  jar_meta_detail::Keeper keeper(budget);
  for (const auto& id : meta.mod_ids) keeper.keep('m', std::nullopt, id);
  jar_meta_detail::apply_mods_toml(archives::read_mods_toml_file(text), is_neoforge, keeper, meta);
  meta.cut = meta.cut || budget.cut();
}

bool loader_reads(DeclaredLoader loader, const JarLoaderMeta& jar, DeclaredLoader file, bool fabric_bridge) {
  using D = DeclaredLoader;
  auto declares = [&](D d) { return std::find(jar.declared_loaders.begin(), jar.declared_loaders.end(), d) != jar.declared_loaders.end(); };
  switch (loader) {
    case D::Fabric: return file == D::Fabric;
    case D::Quilt: return file == (declares(D::Quilt) ? D::Quilt : D::Fabric);
    case D::NeoForge:
      if (declares(D::NeoForge)) return file == D::NeoForge;
      if (declares(D::Forge)) return file == D::Forge;
      return fabric_bridge && file == D::Fabric;
    case D::Forge:
      if (declares(D::Forge)) return file == D::Forge;
      return fabric_bridge && !declares(D::NeoForge) && file == D::Fabric;
  }
  return false;
}

bool lets_forge_load_fabric(const std::set<std::string>& ids) {
  return ids.count("connector") || ids.count("connectormod") || ids.count("forgified_fabric_api");
}

std::optional<std::string> nested_jar_stem_id(std::string_view entry_path) {
  while (!entry_path.empty() && (entry_path.back() == '/' || entry_path.back() == '\\')) entry_path.remove_suffix(1);
  const size_t slash = entry_path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? entry_path : entry_path.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  const size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot != 0) last = last.substr(0, dot);
  if (!text::is_valid_utf8(last)) return std::nullopt;
  // The version starts at the first "-" or "_" followed by a digit: "fabric-api-base-0.4.jar"
  // names "fabric-api-base", not "fabric".
  size_t cut = std::string_view::npos;
  for (size_t i = 0; i + 1 < last.size(); ++i) {
    if ((last[i] == '-' || last[i] == '_') && last[i + 1] >= '0' && last[i + 1] <= '9') {
      cut = i;
      break;
    }
  }
  std::string stem = jar_meta_detail::trimmed(last.substr(0, cut));
  if (stem.empty()) return std::nullopt;
  return stem;
}

std::optional<std::string> nested_jar_mod_id(NestedJars& nested, std::string_view entry_path) {
  using namespace jar_meta_detail;
  const NestedJarFiles* inner = nested.files(entry_path);
  if (!inner) return std::nullopt;
  if (auto fabric = parse_mod_file("fabric.mod.json", inner->fabric)) {
    if (const std::string* id = string_member(*fabric, "id")) return *id;
  }
  if (auto quilt = parse_mod_file("quilt.mod.json", inner->quilt)) {
    if (const auto* loader = member(*quilt, "quilt_loader"))
      if (const std::string* id = string_member(*loader, "id")) return *id;
  }
  for (const auto* text : {&inner->neoforge_toml, &inner->forge_toml}) {
    if (!*text || !text::is_valid_utf8(**text)) continue;
    JarLoaderMeta scratch;
    read_mods_toml(**text, text == &inner->neoforge_toml, scratch);
    if (!scratch.mod_ids.empty()) return scratch.mod_ids.front();
  }
  return std::nullopt;
}

std::optional<JarLoaderMeta> read_jar_loader_meta(const std::filesystem::path& path, std::string_view file_name,
                                                  const std::function<bool()>& stopping) {
  return read_jar_loader_meta(path, file_name, JarReading{stopping});
}

std::optional<JarLoaderMeta> read_jar_loader_meta(const std::filesystem::path& path, std::string_view file_name,
                                                  const JarReading& reading) {
  using namespace jar_meta_detail;
  const auto& stopping = reading.stopping;
  if (stopping && stopping()) return std::nullopt;
  auto archive = JarArchive::open_file(path);
  if (!archive) return std::nullopt;
  NestedJars nested(*archive, stopping);
  auto fabric = archive->read_entry("fabric.mod.json", kJarMetadataCap);
  auto quilt = archive->read_entry("quilt.mod.json", kJarMetadataCap);
  auto neo = archive->read_entry("META-INF/neoforge.mods.toml", kJarMetadataCap);
  auto forge = archive->read_entry("META-INF/mods.toml", kJarMetadataCap);
  auto mcmod = reading.legacy_info ? archive->read_entry("mcmod.info", kJarMetadataCap) : std::nullopt;
  if (!fabric && !quilt && !neo && !forge && !mcmod) return std::nullopt;
  auto jarjar = archive->read_entry("META-INF/jarjar/metadata.json", kJarMetadataCap);
  IdBudget own;
  Keeper k(reading.budget ? *reading.budget : own);
  JarLoaderMeta m;
  m.file_name = std::string(file_name);
  m.has_loader_file = fabric || quilt || neo || forge;
  if (auto j = parse_mod_file("fabric.mod.json", fabric)) apply_fabric(*j, nested, k, m);
  if (auto j = parse_mod_file("quilt.mod.json", quilt)) apply_quilt(*j, nested, k, m);
  std::optional<archives::ModsTomlFile> first_toml;  // the NeoForge file's, else the Forge file's
  for (const auto& [bytes, loader] : {std::pair{&neo, DeclaredLoader::NeoForge}, std::pair{&forge, DeclaredLoader::Forge}}) {
    if (!*bytes) continue;
    m.declared_loaders.push_back(loader);
    auto file = archives::read_mods_toml_file(text::from_utf8_lossy(**bytes));
    apply_mods_toml(file, loader == DeclaredLoader::NeoForge, k, m);
    if (!first_toml) first_toml = std::move(file);
  }
  // A mods.toml version left to the loader ("${file.jarVersion}") is the manifest's, which the
  // loader fills in.
  if (m.version.empty() && first_toml && !first_toml->mods.empty()) {
    const auto& table = first_toml->mods.front();
    if (auto v = table.find("version"); v != table.end() && archives::is_unfilled_build_token(v->second)) {
      if (auto manifest = archive->read_entry("META-INF/MANIFEST.MF", kJarMetadataCap)) {
        if (auto from = archives::manifest_attribute(text::from_utf8_lossy(*manifest), "Implementation-Version"); from && !from->empty())
          m.version = *from;
      }
    }
  }
  if (mcmod && m.mod_ids.empty()) {
    apply_mcmod(*mcmod, k, m);
  } else if (mcmod && m.version.empty()) {
    // A template version with nothing to fill it in: the jar's older metadata may still say it
    // (1.12.2 Forge reads only mcmod.info).
    if (auto entry = archives::read_mcmod_info(*mcmod); entry && entry->version)
      m.version = *entry->version;
  }
  if (auto j = parse_mod_file("META-INF/jarjar/metadata.json", jarjar)) apply_jarjar(*j, nested, k, m);
  // Shown as the game shows them: without formatting codes.
  m.display_name = trimmed(archives::strip_format_codes(m.display_name));
  m.version = trimmed(archives::strip_format_codes(m.version));
  if (m.display_name.empty()) m.display_name = m.mod_ids.empty() ? m.file_name : m.mod_ids.front();
  m.cut = k.cut();
  return m;
}

}  // namespace launcher_core::content
