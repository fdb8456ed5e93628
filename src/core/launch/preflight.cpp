#include "core/launch/preflight.h"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace launcher_core::launch::preflight {

namespace {

constexpr uint64_t kMaxEntry = 2 * 1024 * 1024;
constexpr uint64_t kMaxNested = 16 * 1024 * 1024;
constexpr size_t kMaxJars = 600;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool contains_ci(const std::vector<std::string>& list, std::string_view v) {
  const std::string l = lower(v);
  return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return lower(x) == l; });
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip open_file(const std::filesystem::path& p) {
  int error = 0;
  return Zip(zip_open(p.c_str(), ZIP_RDONLY, &error));
}

// Keeps `bytes` alive for as long as the archive reads from it.
Zip open_bytes(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) return nullptr;
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) zip_source_free(src);
  return Zip(z);
}

std::optional<std::string> read_entry(zip_t* z, const char* name, uint64_t limit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > limit) return std::nullopt;
  zip_file_t* f = zip_fopen(z, name, 0);
  if (!f) return std::nullopt;
  std::string out(st.size, '\0');
  zip_int64_t got = zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  if (got < 0 || uint64_t(got) != st.size) return std::nullopt;
  return out;
}

std::optional<nlohmann::json> parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<std::string> nested_jar_mod_id(zip_t* outer, const std::string& path) {
  auto bytes = read_entry(outer, path.c_str(), kMaxNested);
  if (!bytes) return std::nullopt;
  Zip inner = open_bytes(*bytes);
  if (!inner) return std::nullopt;
  if (auto fabric = parse(read_entry(inner.get(), "fabric.mod.json", kMaxEntry))) {
    if (fabric->is_object() && fabric->contains("id") && (*fabric)["id"].is_string()) return (*fabric)["id"].get<std::string>();
  }
  for (auto [name, neo] : {std::pair{"META-INF/neoforge.mods.toml", true}, std::pair{"META-INF/mods.toml", false}}) {
    if (auto text = read_entry(inner.get(), name, kMaxEntry)) {
      ScannedMod m;
      scan_mods_toml(*text, neo, m);
      if (!m.ids.empty()) return m.ids.front();
    }
  }
  return std::nullopt;
}

std::optional<ScannedMod> scan_jar(const std::filesystem::path& jar) {
  Zip z = open_file(jar);
  if (!z) return std::nullopt;
  auto fabric = read_entry(z.get(), "fabric.mod.json", kMaxEntry);
  auto quilt = read_entry(z.get(), "quilt.mod.json", kMaxEntry);
  auto neo = read_entry(z.get(), "META-INF/neoforge.mods.toml", kMaxEntry);
  auto forge = read_entry(z.get(), "META-INF/mods.toml", kMaxEntry);
  auto jarjar = read_entry(z.get(), "META-INF/jarjar/metadata.json", kMaxEntry);
  if (!fabric && !quilt && !neo && !forge) return std::nullopt;
  ScannedMod m;
  m.file_name = jar.filename().string();
  if (auto j = parse(fabric); j && j->is_object()) {
    m.marks.push_back(LoaderMark::Fabric);
    std::string id = (*j).contains("id") && (*j)["id"].is_string() ? trim((*j)["id"].get<std::string>()) : "";
    if (!id.empty()) m.ids.push_back(id);
    std::string name = (*j).contains("name") && (*j)["name"].is_string() ? trim((*j)["name"].get<std::string>()) : "";
    m.display_name = name.empty() ? id : name;
    if (j->contains("version") && (*j)["version"].is_string()) m.version = trim((*j)["version"].get<std::string>());
    if (j->contains("provides") && (*j)["provides"].is_array()) {
      for (const auto& p : (*j)["provides"]) {
        if (p.is_string() && !trim(p.get<std::string>()).empty()) m.provides.push_back(trim(p.get<std::string>()));
      }
    }
    if (j->contains("depends") && (*j)["depends"].is_object()) {
      for (const auto& [key, value] : (*j)["depends"].items()) {
        if (!trim(key).empty()) m.depends.push_back(trim(key));
      }
    }
    if (j->contains("jars") && (*j)["jars"].is_array()) {
      for (const auto& entry : (*j)["jars"]) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) continue;
        const std::string file = entry["file"].get<std::string>();
        if (auto id2 = nested_jar_mod_id(z.get(), file)) m.nested_ids.push_back(*id2);
        std::string stem = std::filesystem::path(file).stem().string();
        stem = trim(stem.substr(0, stem.find_first_of("_-")));
        if (!stem.empty()) m.nested_ids.push_back(stem);
      }
    }
  }
  if (auto j = parse(quilt); j && j->is_object()) {
    m.marks.push_back(LoaderMark::Quilt);
    if (j->contains("quilt_loader") && (*j)["quilt_loader"].is_object()) {
      const auto& ql = (*j)["quilt_loader"];
      std::string id = ql.contains("id") && ql["id"].is_string() ? trim(ql["id"].get<std::string>()) : "";
      if (!id.empty() && !contains_ci(m.ids, id)) m.ids.push_back(id);
      if (m.version.empty() && ql.contains("version") && ql["version"].is_string()) {
        m.version = trim(ql["version"].get<std::string>());
      }
      if (m.display_name.empty()) {
        std::string name;
        if (ql.contains("metadata") && ql["metadata"].is_object() && ql["metadata"].contains("name") &&
            ql["metadata"]["name"].is_string()) {
          name = trim(ql["metadata"]["name"].get<std::string>());
        }
        m.display_name = name.empty() ? id : name;
      }
    }
  }
  if (neo) {
    m.marks.push_back(LoaderMark::NeoForge);
    scan_mods_toml(*neo, true, m);
  }
  if (forge) {
    m.marks.push_back(LoaderMark::Forge);
    scan_mods_toml(*forge, false, m);
  }
  if (auto j = parse(jarjar); j && j->is_object() && j->contains("jars") && (*j)["jars"].is_array()) {
    for (const auto& entry : (*j)["jars"]) {
      if (!entry.is_object()) continue;
      if (entry.contains("identifier") && entry["identifier"].is_object() && entry["identifier"].contains("artifact") &&
          entry["identifier"]["artifact"].is_string()) {
        m.nested_ids.push_back(entry["identifier"]["artifact"].get<std::string>());
      }
      if (entry.contains("path") && entry["path"].is_string()) {
        if (auto id2 = nested_jar_mod_id(z.get(), entry["path"].get<std::string>())) m.nested_ids.push_back(*id2);
      }
    }
  }
  if (m.display_name.empty()) m.display_name = m.ids.empty() ? m.file_name : m.ids.front();
  return m;
}

std::string_view mark_name(LoaderMark m) {
  switch (m) {
    case LoaderMark::Fabric: return "Fabric";
    case LoaderMark::Quilt: return "Quilt";
    case LoaderMark::NeoForge: return "NeoForge";
    case LoaderMark::Forge: return "Forge";
  }
  return "";
}

std::string_view loader_name(instance::LoaderKind k) {
  using K = instance::LoaderKind;
  switch (k) {
    case K::NeoForge: return "NeoForge";
    case K::Fabric: return "Fabric";
    case K::Forge: return "Forge";
    case K::Quilt: return "Quilt";
    case K::LegacyFabric: return "Legacy Fabric";
    case K::Babric: return "Babric";
  }
  return "";
}

std::vector<LoaderMark> accepted(instance::LoaderKind k) {
  using K = instance::LoaderKind;
  switch (k) {
    case K::NeoForge: return {LoaderMark::NeoForge, LoaderMark::Forge};
    case K::Forge: return {LoaderMark::Forge};
    case K::Quilt: return {LoaderMark::Quilt, LoaderMark::Fabric};
    case K::Fabric:
    case K::LegacyFabric:
    case K::Babric: return {LoaderMark::Fabric};
  }
  return {};
}

}  // namespace

void scan_mods_toml(std::string_view text, bool neoforge, ScannedMod& mod) {
  enum class Table { None, Mods, Dependency } table = Table::None;
  std::string dep_id, side;
  std::optional<bool> required;
  auto close_dependency = [&] {
    if (table == Table::Dependency && required == true && lower(side) != "server" && !dep_id.empty() &&
        !contains_ci(mod.depends, dep_id)) {
      mod.depends.push_back(dep_id);
    }
    dep_id.clear();
    side.clear();
    required.reset();
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    raw = raw.substr(0, raw.find('#'));
    std::string line = trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[') {
      close_dependency();
      if (line == "[[mods]]") table = Table::Mods;
      else if (line.size() >= 15 && line.starts_with("[[dependencies.") && line.ends_with("]]")) table = Table::Dependency;
      else table = Table::None;
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(std::string_view(line).substr(0, eq));
    std::string value = trim(std::string_view(line).substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (table == Table::Mods) {
      if (key == "modId" && !value.empty() && !contains_ci(mod.ids, value)) mod.ids.push_back(value);
      if (key == "displayName" && !value.empty() && mod.display_name.empty()) mod.display_name = value;
      // "${file.jarVersion}" is filled in by the loader from the jar's manifest: not a version here.
      if (key == "version" && !value.empty() && mod.version.empty() && !value.starts_with("${")) mod.version = value;
    } else if (table == Table::Dependency) {
      if (key == "modId") dep_id = value;
      else if (key == "mandatory") required = lower(value) == "true";
      else if (key == "type" && neoforge) required = lower(value) == "required";
      else if (key == "side") side = value;
    }
  }
  close_dependency();
}

Result<std::vector<InstalledMod>, std::string> installed_mods(const std::filesystem::path& game_dir) {
  const std::filesystem::path dir = game_dir / "mods";
  std::vector<InstalledMod> out;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    if (ec) return err(ec.message());
    return out;
  }
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string name = it->path().filename().string();
    const std::string low = lower(name);
    bool enabled = true;
    size_t stem = 0;
    if (low.size() > 4 && low.ends_with(".jar")) {
      stem = name.size() - 4;
    } else if (low.size() > 13 && low.ends_with(".jar.disabled")) {
      stem = name.size() - 13;
      enabled = false;
    } else {
      continue;
    }
    out.push_back({name, name.substr(0, stem), std::nullopt, enabled, false});
  }
  if (ec) return err(ec.message());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
  if (out.size() > kMaxJars) out.resize(kMaxJars);
  for (auto& mod : out) {
    auto scanned = scan_jar(dir / mod.file_name);
    if (!scanned) continue;
    mod.has_metadata = true;
    if (!scanned->display_name.empty() && scanned->display_name != scanned->file_name) mod.title = scanned->display_name;
    if (!scanned->version.empty()) mod.version = scanned->version;
  }
  return out;
}

JarScan scan_jar_metadata(const std::filesystem::path& mods_dir, std::optional<instance::LoaderKind> loader) {
  JarScan out;
  std::vector<std::filesystem::path> jars;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(mods_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string name = it->path().filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || lower(name.substr(dot + 1)) != "jar") continue;
    jars.push_back(it->path());
  }
  std::sort(jars.begin(), jars.end(), [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  if (jars.size() > kMaxJars) jars.resize(kMaxJars);
  out.checked = uint32_t(jars.size());

  std::vector<ScannedMod> mods;
  for (const auto& jar : jars) {
    if (auto m = scan_jar(jar)) mods.push_back(std::move(*m));
  }
  std::set<std::string> available;
  for (const auto& m : mods) {
    for (const auto* list : {&m.ids, &m.provides, &m.nested_ids}) {
      for (const auto& id : *list) available.insert(lower(id));
    }
  }
  if (available.count("fabric-api") || available.count("fabric")) available.insert({"fabric", "fabric-api"});
  if (available.count("quilted_fabric_api")) available.insert({"fabric", "fabric-api"});
  const bool connector = available.count("connector") || available.count("connectormod") ||
                         available.count("forgified_fabric_api");

  // Duplicates.
  std::map<std::string, std::vector<std::string>> owners;
  for (const auto& m : mods) {
    for (const auto& id : m.ids) owners[lower(id)].push_back(m.file_name);
  }
  static const std::set<std::string> kSharedIds = {"java", "forge", "neoforge", "minecraft", "examplemod"};
  for (const auto& [id, files] : owners) {
    if (files.size() < 2 || kSharedIds.count(id)) continue;
    std::string detail;
    for (const auto& f : files) detail += (detail.empty() ? "" : " / ") + f;
    out.issues.push_back({PreflightIssueKind::DuplicateModId, id, id, detail});
  }
  // Wrong loader.
  if (loader && !connector) {
    const auto ok = accepted(*loader);
    for (const auto& m : mods) {
      if (m.marks.empty()) continue;
      if (std::any_of(m.marks.begin(), m.marks.end(), [&](LoaderMark k) { return std::count(ok.begin(), ok.end(), k) > 0; })) continue;
      std::string target;
      for (auto k : m.marks) target += (target.empty() ? "" : " / ") + std::string(mark_name(k));
      out.issues.push_back({PreflightIssueKind::WrongLoader, m.display_name, target,
                            m.file_name + " (" + std::string(loader_name(*loader)) + ")"});
    }
  }
  // Missing dependencies.
  static const std::set<std::string> kPlatform = {"java",        "minecraft",     "forge",         "neoforge",
                                                  "fmlcore",     "javafml",       "mclanguage",    "lowcodeloader",
                                                  "fabricloader", "fabric-loader", "quilt_loader", "mixinextras",
                                                  "optifine"};
  std::set<std::pair<std::string, std::string>> reported;
  const bool fabric_api = available.count("fabric-api") || available.count("fabric");
  for (const auto& m : mods) {
    for (const auto& dep : m.depends) {
      const std::string id = lower(dep);
      if (kPlatform.count(id) || available.count(id)) continue;
      if ((id.starts_with("fabric-") || id.starts_with("quilted_fabric_")) && fabric_api) continue;
      if (!reported.insert({m.display_name, id}).second) continue;
      out.issues.push_back({PreflightIssueKind::MissingDependency, m.display_name, dep, m.file_name});
    }
  }
  return out;
}

}  // namespace launcher_core::launch::preflight
