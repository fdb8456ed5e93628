#include "core/launch/preflight.h"

#include "core/content/jar_meta.h"
#include "core/text/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace launcher_core::launch::preflight {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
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

std::vector<content::DeclaredLoader> accepted(instance::LoaderKind k) {
  using K = instance::LoaderKind;
  using D = content::DeclaredLoader;
  switch (k) {
    case K::NeoForge: return {D::NeoForge, D::Forge};
    case K::Forge: return {D::Forge};
    case K::Quilt: return {D::Quilt, D::Fabric};
    case K::Fabric:
    case K::LegacyFabric:
    case K::Babric: return {D::Fabric};
  }
  return {};
}

}  // namespace

content::DeclaredLoader reads_as(instance::LoaderKind k) {
  using K = instance::LoaderKind;
  using D = content::DeclaredLoader;
  switch (k) {
    case K::NeoForge: return D::NeoForge;
    case K::Forge: return D::Forge;
    case K::Quilt: return D::Quilt;
    case K::Fabric:
    case K::LegacyFabric:
    case K::Babric: return D::Fabric;
  }
  return D::Fabric;
}

Result<std::vector<InstalledMod>, std::string> installed_mods(const std::filesystem::path& game_dir,
                                                              const std::function<bool()>& stopping) {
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
  if (out.size() > kMaxCheckedJars) out.resize(kMaxCheckedJars);
  for (auto& mod : out) {
    if (stopping && stopping()) break;
    auto scanned = content::read_jar_loader_meta(dir / mod.file_name, mod.file_name, stopping);
    if (!scanned) continue;
    mod.has_metadata = true;
    if (!scanned->display_name.empty() && scanned->display_name != scanned->file_name) mod.title = scanned->display_name;
    if (!scanned->version.empty()) mod.version = scanned->version;
  }
  return out;
}

namespace {

// The jars of the folder as the check takes them: regular files named "*.jar" (any case), by
// file name.
std::vector<std::filesystem::path> jars_by_name(const std::filesystem::path& mods_dir) {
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
  // By file name, each name taken once.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(jars.size());
  for (size_t i = 0; i < jars.size(); ++i) order.emplace_back(jars[i].filename().string(), i);
  std::sort(order.begin(), order.end());
  std::vector<std::filesystem::path> sorted;
  sorted.reserve(jars.size());
  for (const auto& [name, i] : order) sorted.push_back(std::move(jars[i]));
  return sorted;
}

}  // namespace

namespace {

// The check's reading: the jars by file name, each handed to `take` with its place, until a quit
// or the budget's end. Only the loader files: a jar of the mcmod.info era is no mod for this
// check. True when the budget ended it.
bool read_for_check(const std::vector<std::filesystem::path>& jars, const std::function<bool()>& stopping,
                    uint64_t budget_bytes, const std::function<void(size_t, content::JarLoaderMeta)>& take) {
  content::IdBudget budget(budget_bytes);
  const content::JarReading reading{stopping, &budget, false};
  for (size_t i = 0; i < jars.size(); ++i) {
    const std::string name = jars[i].filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (stopping && stopping()) break;
    if (auto m = content::read_jar_loader_meta(jars[i], name, reading)) take(i, std::move(*m));
    if (budget.cut()) break;
  }
  return budget.cut();
}

}  // namespace

namespace {

// A jar as the folder showed it when last read: one of the same name, size, modification time and
// inode is taken as unchanged (as the content caches take a file of the same name, size and time).
struct JarStamp {
  std::string name;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t inode = 0;
  bool operator==(const JarStamp&) const = default;
};

// The stamps of the jars, in their order; none when one cannot be looked at (it is read then).
std::optional<std::vector<JarStamp>> stamps_of(const std::filesystem::path& mods_dir,
                                               const std::vector<std::filesystem::path>& jars) {
  std::vector<JarStamp> out;
  out.reserve(jars.size());
  // Each jar looked at from the folder, not by its whole path again.
  const int dir = ::open(mods_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return jars.empty() ? std::optional(out) : std::nullopt;
  for (const auto& jar : jars) {
    struct stat st;
    std::string name = jar.filename().string();
    if (::fstatat(dir, name.c_str(), &st, 0) != 0) {
      ::close(dir);
      return std::nullopt;
    }
    out.push_back({std::move(name), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   uint64_t(st.st_ino)});
  }
  ::close(dir);
  return out;
}

// The cuts last found of a few folders, with the jars and the budget they were found for: asked
// again over the same jars, the answer needs no jar opened.
struct CutsSeen {
  uint64_t budget = 0;
  std::vector<JarStamp> jars;
  CheckCuts cuts;
};
constexpr size_t kCutsSeenFolders = 8;
std::mutex cuts_seen_mutex;  // guards: cuts_seen
std::map<std::string, CutsSeen> cuts_seen;

}  // namespace

CheckCuts check_cuts(const std::filesystem::path& mods_dir, const std::function<bool()>& stopping, uint64_t budget) {
  const std::vector<std::filesystem::path> jars = jars_by_name(mods_dir);
  auto stamps = stamps_of(mods_dir, jars);
  if (stamps) {
    std::lock_guard lock(cuts_seen_mutex);
    if (auto it = cuts_seen.find(mods_dir.string());
        it != cuts_seen.end() && it->second.budget == budget && it->second.jars == *stamps)
      return it->second.cuts;
  }
  CheckCuts out;
  out.unread = uint32_t(std::min<size_t>(jars.size() - std::min(jars.size(), kMaxCheckedJars), UINT32_MAX));
  out.ids_cut = read_for_check(jars, stopping, budget, [](size_t, content::JarLoaderMeta) {});
  // A reading a quit cut short is no answer to keep.
  if (stamps && !(stopping && stopping())) {
    std::lock_guard lock(cuts_seen_mutex);
    if (cuts_seen.size() >= kCutsSeenFolders && !cuts_seen.contains(mods_dir.string())) cuts_seen.clear();
    cuts_seen[mods_dir.string()] = CutsSeen{budget, std::move(*stamps), out};
  }
  return out;
}

JarScan scan_jar_metadata(const std::filesystem::path& mods_dir, std::optional<instance::LoaderKind> loader,
                          const std::function<bool()>& stopping, uint64_t budget_bytes) {
  JarScan out;
  const std::vector<std::filesystem::path> jars = jars_by_name(mods_dir);
  const size_t checked = std::min(jars.size(), kMaxCheckedJars);
  out.unread = uint32_t(std::min<size_t>(jars.size() - checked, UINT32_MAX));
  out.checked = uint32_t(checked);

  // The checked jars, then the rest, which only provide: every id counts within one budget.
  std::vector<content::JarLoaderMeta> mods, beyond;
  out.ids_cut = read_for_check(jars, stopping, budget_bytes, [&](size_t i, content::JarLoaderMeta m) {
    (i < checked ? mods : beyond).push_back(std::move(m));
  });
  out.cut = out.ids_cut || out.unread > 0;
  std::set<std::string> available, anywhere;
  for (const auto* read : {&mods, &beyond}) {
    for (const auto& m : *read) {
      for (const auto& id : m.mod_ids) anywhere.insert(lower(id));
      for (const auto* list : {&m.provides, &m.nested_ids})
        for (const auto& p : *list) anywhere.insert(lower(p.id));
    }
  }
  const bool connector = content::lets_forge_load_fabric(anywhere);
  // What a jar provides and carries counts only when the instance's loader reads the file naming
  // it: a multi-loader jar's bundled Fabric jars provide nothing on Forge.
  for (const auto* read : {&mods, &beyond}) {
    for (const auto& m : *read) {
      for (const auto& id : m.mod_ids) available.insert(lower(id));
      for (const auto* list : {&m.provides, &m.nested_ids})
        for (const auto& p : *list)
          if (!loader || content::loader_reads(reads_as(*loader), m, p.from, connector)) available.insert(lower(p.id));
    }
  }
  beyond.clear();
  if (available.count("fabric-api") || available.count("fabric")) available.insert({"fabric", "fabric-api"});
  if (available.count("quilted_fabric_api")) available.insert({"fabric", "fabric-api"});

  // The issues listed while they fit (in number and in the bytes the answer writes of them),
  // the rest only counted.
  size_t listed_bytes = 0;
  bool listing = true;
  auto add = [&](PreflightIssue issue) {
    if (listing && out.issues.size() < kMaxListedIssues) {
      const size_t bytes = json::to_json(issue).size() + 1;
      if (listed_bytes + bytes <= kMaxListedIssueBytes) {
        listed_bytes += bytes;
        out.issues.push_back(std::move(issue));
        return;
      }
    }
    listing = false;
    ++out.unlisted;
  };
  // Duplicates.
  std::map<std::string, std::vector<std::string>> owners;
  for (const auto& m : mods) {
    for (const auto& id : m.mod_ids) owners[lower(id)].push_back(m.file_name);
  }
  static const std::set<std::string> kSharedIds = {"java", "forge", "neoforge", "minecraft", "examplemod"};
  for (const auto& [id, files] : owners) {
    if (files.size() < 2 || kSharedIds.count(id)) continue;
    std::string detail;
    for (const auto& f : files) detail += (detail.empty() ? "" : " / ") + f;
    add({PreflightIssueKind::DuplicateModId, id, id, detail});
  }
  // Wrong loader.
  if (loader && !connector) {
    const auto ok = accepted(*loader);
    for (const auto& m : mods) {
      if (m.declared_loaders.empty()) continue;
      if (std::any_of(m.declared_loaders.begin(), m.declared_loaders.end(),
                      [&](content::DeclaredLoader k) { return std::count(ok.begin(), ok.end(), k) > 0; })) {
        continue;
      }
      std::string target;
      for (auto k : m.declared_loaders) target += (target.empty() ? "" : " / ") + std::string(content::declared_loader_name(k));
      add({PreflightIssueKind::WrongLoader, m.display_name, target, m.file_name + " (" + std::string(loader_name(*loader)) + ")"});
    }
  }
  // Missing dependencies.
  static const std::set<std::string> kPlatform = {"java",        "minecraft",     "forge",         "neoforge",
                                                  "fmlcore",     "javafml",       "mclanguage",    "lowcodeloader",
                                                  "fabricloader", "fabric-loader", "quilt_loader", "mixinextras",
                                                  "optifine"};
  std::set<std::pair<std::string, std::string>> reported;
  const bool fabric_api = available.count("fabric-api") || available.count("fabric");
  auto present = [&](std::string_view dep) {
    const std::string id = lower(dep);
    if (kPlatform.count(id) || available.count(id)) return true;
    return (id.starts_with("fabric-") || id.starts_with("quilted_fabric_")) && fabric_api;
  };
  // Past the budget any requirement might be provided by what was not read: none is decided. The
  // jars past the checked ones were read for what they provide, so their count cuts nothing here.
  if (out.ids_cut) return out;
  for (const auto& m : mods) {
    for (const auto& dep : m.depends) {
      // Only what the instance's loader reads of the jar counts (all of it without a loader).
      if (loader && !content::loader_reads(reads_as(*loader), m, dep.from, connector)) continue;
      if (present(dep.id) || std::any_of(dep.unless.begin(), dep.unless.end(), present)) continue;
      if (!reported.insert({m.display_name, lower(dep.id)}).second) continue;
      add({PreflightIssueKind::MissingDependency, m.display_name, dep.id, m.file_name});
    }
  }
  return out;
}

}  // namespace launcher_core::launch::preflight
