#include "core/content/deps_readers.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/content/archives/metadata.h"
#include "core/content/archives/mods_toml.h"
#include "core/text/unicode.h"

namespace launcher_core::content::deps {

namespace deps_readers_detail {

constexpr std::array<std::string_view, 13> kPlatformIds = {
    "*",          "fml",         "java",         "forge",       "javafml",      "neoforge",     "minecraft",
    "lowcodefml", "quilt_base",  "mixinextras",  "fabricloader", "quilt_loader", "fabric-loader"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

void add_normalized(std::string_view id, IdSet& set) {
  if (auto n = normalize_dep_id(id)) set.insert(std::move(*n));
}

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
  JarLoaderMeta declared;
  for (D d : {D::Fabric, D::Quilt, D::NeoForge, D::Forge})
    if (meta.provided_from.contains(std::string(declared_loader_name(d)))) declared.declared_loaders.push_back(d);
  std::vector<std::string> out;
  for (D d : declared.declared_loaders)
    if (loader_reads(loader, declared, d, fabric_bridge)) out.emplace_back(declared_loader_name(d));
  return out;
}

}  // namespace deps_readers_detail

std::optional<std::string> normalize_dep_id(std::string_view id) {
  std::string out = deps_readers_detail::ascii_lower(text::trim(id));
  if (out.empty()) return std::nullopt;
  for (std::string_view platform : deps_readers_detail::kPlatformIds) {
    if (out == platform) return std::nullopt;
  }
  return out;
}

void parse_mods_toml_deps(std::string_view text, bool is_neoforge, IdSet& provided, IdSet& required) {
  using namespace deps_readers_detail;
  const auto file = archives::read_mods_toml_file(text);
  for (const auto& mod : file.mods)
    if (auto id = mod.find("modId"); id != mod.end()) add_normalized(id->second, provided);
  for (const auto& id : archives::needed_ids(file, is_neoforge, archives::NeedRule::TypeFirst)) add_normalized(id, required);
}

void fabric_provided_ids(const nlohmann::json& doc, IdSet& provided) {
  using namespace deps_readers_detail;
  if (!doc.is_object()) return;
  if (const std::string* id = string_member(doc, "id")) add_normalized(*id, provided);
  if (const auto* provides = member(doc, "provides"); provides && provides->is_array()) {
    size_t taken = 0;
    for (const auto& p : *provides) {
      if (taken++ == archives::kModIdListCap) break;
      if (p.is_string()) add_normalized(p.get_ref<const std::string&>(), provided);
    }
  }
}

void quilt_provided_ids(const nlohmann::json& doc, IdSet& provided) {
  using namespace deps_readers_detail;
  const nlohmann::json* loader = member(doc, "quilt_loader");
  if (!loader || !loader->is_object()) return;
  if (const std::string* id = string_member(*loader, "id")) add_normalized(*id, provided);
  if (const auto* provides = member(*loader, "provides"); provides && provides->is_array()) {
    size_t taken = 0;
    for (const auto& p : *provides) {
      if (taken++ == archives::kModIdListCap) break;
      if (p.is_string()) add_normalized(p.get_ref<const std::string&>(), provided);
      else if (const std::string* id = string_member(p, "id")) add_normalized(*id, provided);
    }
  }
}

bool has_library_badge(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& badge : value) {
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
    start = end == std::string_view::npos ? manifest.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(text::trim(line.substr(0, colon))) != "fmlmodtype") continue;
    const std::string value = ascii_lower(text::trim(line.substr(colon + 1)));
    if (value == "library" || value == "gamelibrary") return true;
  }
  return false;
}

std::vector<std::string> provided_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge) {
  if (!loader || meta.provided_from.empty()) return meta.provided_ids;
  IdSet out;
  for (const auto& file : deps_readers_detail::files_read(meta, *loader, fabric_bridge)) {
    const auto& ids = meta.provided_from.at(file);
    out.insert(ids.begin(), ids.end());
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> required_for(const JarDepMeta& meta, std::optional<DeclaredLoader> loader, bool fabric_bridge) {
  if (!loader || meta.provided_from.empty()) return meta.required_ids;
  IdSet out;
  for (const auto& file : deps_readers_detail::files_read(meta, *loader, fabric_bridge)) {
    if (auto it = meta.required_from.find(file); it != meta.required_from.end()) out.insert(it->second.begin(), it->second.end());
  }
  for (const auto& id : provided_for(meta, loader, fabric_bridge)) out.erase(id);
  return {out.begin(), out.end()};
}

JarDepMeta scan_jar_deps(const JarArchive& jar, const std::function<bool()>& stopping) {
  using namespace deps_readers_detail;
  NestedJars nested(jar, stopping);
  IdSet provided, required;
  // What each loader file provides (the keys are the files the jar has) and requires.
  std::map<DeclaredLoader, IdSet> from, needs;
  std::map<std::string, std::vector<std::string>> conditional;  // required unless one of these is there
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
    parse_mods_toml_deps(text::from_utf8_lossy(**toml), d == DeclaredLoader::NeoForge, from[d], needs[d]);
    index_into.push_back(&from[d]);
  }
  // Without a loader, the first of the two counts: the NeoForge file where there is one.
  if (neo_toml || forge_toml) {
    const DeclaredLoader first = neo_toml ? DeclaredLoader::NeoForge : DeclaredLoader::Forge;
    provided.insert(from[first].begin(), from[first].end());
    required.insert(needs[first].begin(), needs[first].end());
  }

  if (auto index = parse_entry(jar, "META-INF/jarjar/metadata.json")) {
    if (const auto* jars = member(*index, "jars"); jars && jars->is_array()) {
      size_t seen = 0;
      for (const auto& entry : *jars) {
        if (seen++ == kNestedJarListCap) break;
        const std::string* nested_path = string_member(entry, "path");
        if (!nested_path) continue;
        if (const auto* inner = nested.files(*nested_path)) {
          IdSet dropped, ids;
          if (const auto& toml = inner->neoforge_toml ? inner->neoforge_toml : inner->forge_toml)
            parse_mods_toml_deps(text::from_utf8_lossy(*toml), inner->neoforge_toml.has_value(), ids, dropped);
          provided.insert(ids.begin(), ids.end());
          for (IdSet* into : index_into) into->insert(ids.begin(), ids.end());
        }
      }
    }
  }

  if (auto fabric = parse_entry(jar, "fabric.mod.json")) {
    fabric_provided_ids(*fabric, provided);
    fabric_provided_ids(*fabric, from[DeclaredLoader::Fabric]);
    if (const auto* badges = member_at(*fabric, {"custom", "modmenu", "badges"}); badges && has_library_badge(*badges)) {
      library = true;
    }
    if (const auto* depends = member(*fabric, "depends"); depends && depends->is_object()) {
      size_t taken = 0;
      for (const auto& [key, value] : depends->items()) {
        if (taken++ == archives::kModIdListCap) break;
        add_normalized(key, required);
        add_normalized(key, needs[DeclaredLoader::Fabric]);
      }
    }
    if (const auto* jars = member(*fabric, "jars"); jars && jars->is_array()) {
      std::vector<std::string> files;
      for (const auto& entry : *jars) {
        if (const std::string* file = string_member(entry, "file")) files.push_back(*file);
        if (files.size() == kNestedJarListCap) break;
      }
      for (const auto& file : files) {
        const auto* inner = nested.files(file);
        if (!inner) continue;
        if (auto doc = parse_nested(inner->fabric, "fabric.mod.json")) {
          fabric_provided_ids(*doc, provided);
          fabric_provided_ids(*doc, from[DeclaredLoader::Fabric]);
        }
      }
    }
  }

  if (auto quilt = parse_entry(jar, "quilt.mod.json")) {
    quilt_provided_ids(*quilt, provided);
    quilt_provided_ids(*quilt, from[DeclaredLoader::Quilt]);
    const auto* top_badges = member_at(*quilt, {"modmenu", "badges"});
    const auto* meta_badges = member_at(*quilt, {"quilt_loader", "metadata", "modmenu", "badges"});
    if ((top_badges && has_library_badge(*top_badges)) || (meta_badges && has_library_badge(*meta_badges))) {
      library = true;
    }
    if (const auto* depends = member_at(*quilt, {"quilt_loader", "depends"}); depends && depends->is_array()) {
      size_t taken = 0;
      for (const auto& d : *depends) {
        if (taken++ == archives::kModIdListCap) break;
        if (d.is_string()) {
          add_normalized(d.get_ref<const std::string&>(), required);
          add_normalized(d.get_ref<const std::string&>(), needs[DeclaredLoader::Quilt]);
        } else if (const std::string* id = string_member(d, "id")) {
          const auto* optional = member(d, "optional");
          if (optional && optional->is_boolean() && optional->get<bool>()) continue;
          std::vector<std::string> unless;
          if (const auto* u = member(d, "unless")) {
            for (const auto& e : u->is_array() ? *u : nlohmann::json::array({*u})) {
              const std::string* uid = e.is_string() ? e.get_ptr<const std::string*>() : string_member(e, "id");
              if (!uid) continue;
              if (auto n = normalize_dep_id(*uid)) unless.push_back(std::move(*n));
            }
          }
          add_normalized(*id, needs[DeclaredLoader::Quilt]);
          if (unless.empty()) {
            add_normalized(*id, required);
          } else if (auto n = normalize_dep_id(*id)) {
            auto& into = conditional[*n];
            into.insert(into.end(), unless.begin(), unless.end());
          }
        }
      }
    }
    if (const auto* jars = member_at(*quilt, {"quilt_loader", "jars"}); jars && jars->is_array()) {
      size_t taken = 0;
      for (const auto& entry : *jars) {
        if (!entry.is_string()) continue;
        if (taken++ == kNestedJarListCap) break;
        const auto* inner = nested.files(entry.get_ref<const std::string&>());
        if (!inner) continue;
        IdSet ids;
        if (auto doc = parse_nested(inner->quilt, "quilt.mod.json")) quilt_provided_ids(*doc, ids);
        else if (auto fabric_doc = parse_nested(inner->fabric, "fabric.mod.json")) fabric_provided_ids(*fabric_doc, ids);
        provided.insert(ids.begin(), ids.end());
        from[DeclaredLoader::Quilt].insert(ids.begin(), ids.end());
      }
    }
  }

  JarDepMeta out;
  out.provided_ids.assign(provided.begin(), provided.end());
  for (auto& [id, unless] : conditional) {
    if (required.count(id) || provided.count(id)) continue;
    required.insert(id);
    std::sort(unless.begin(), unless.end());
    unless.erase(std::unique(unless.begin(), unless.end()), unless.end());
    out.required_unless[id] = std::move(unless);
  }
  for (const auto& id : required) {
    if (!provided.count(id)) out.required_ids.push_back(id);
  }
  for (const auto& [loader, ids] : from) out.provided_from[std::string(declared_loader_name(loader))].assign(ids.begin(), ids.end());
  for (const auto& [loader, ids] : needs)
    if (!ids.empty()) out.required_from[std::string(declared_loader_name(loader))].assign(ids.begin(), ids.end());
  out.is_library = library;
  return out;
}

}  // namespace launcher_core::content::deps
