#include "core/content/deps_scan.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "base/log.h"
#include "core/content/identity.h"
#include "core/content/jar_zip.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/fs/atomic.h"
#include "core/fs/read_file.h"

namespace launcher_core::content::deps {

namespace deps_scan_detail {

constexpr std::string_view kDepsLog = "launcher_core::content::deps";
// Far above kDepsCacheMaxEntries entries of a few ids each; a bigger file is not ours to read.
constexpr size_t kDepsCacheReadLimit = 64 * 1024 * 1024;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

DepsCache load_deps_cache(const std::filesystem::path& store_dir) {
  DepsCache cache;
  cache.version = kDepsCacheVersion;
  auto text = fs::read_regular_file(deps_cache_path(store_dir), kDepsCacheReadLimit);
  if (!text) {
    if (text.error().kind != fs::ReadFileError::Kind::NotFound) {
      log::warn(kDepsLog, "读取模组依赖缓存失败，重新扫描", {{"error", text.error().to_string()}});
    }
    return cache;
  }
  auto parsed = json::from_json<DepsCache>(*text);
  if (!parsed) {
    log::warn(kDepsLog, "读取模组依赖缓存失败，重新扫描", {{"error", parsed.error().to_string()}});
    return cache;
  }
  if (parsed->version == kDepsCacheVersion) cache.entries = std::move(parsed->entries);
  return cache;
}

// What recalling a cached jar's facts keeps, against the scan's budget; false once it is cut.
bool charge_facts(const JarDepMeta& meta, IdBudget& budget) {
  auto all = [&](const std::vector<std::string>& ids) {
    for (const auto& id : ids)
      if (!budget.take(id)) return false;
    return true;
  };
  bool ok = all(meta.provided_ids) && all(meta.required_ids);
  for (const auto* by : {&meta.required_unless, &meta.provided_from, &meta.required_from})
    for (const auto& [key, ids] : *by) ok = ok && budget.take(key) && all(ids);
  return ok;
}

// The file keeps at most kDepsCacheMaxEntries entries, the smallest keys of other scans going
// first (this scan's own only when they alone are too many), and stays within what the next load
// reads (kDepsCacheReadLimit): the entries of other scans go first, the largest first, then this
// scan's own, so no load ever finds it too large.
void save_deps_cache(DepsCache& cache, const std::set<std::string>& kept, const std::filesystem::path& store_dir) {
  for (auto it = cache.entries.begin(); cache.entries.size() > kDepsCacheMaxEntries && it != cache.entries.end();)
    it = kept.contains(it->first) ? std::next(it) : cache.entries.erase(it);
  while (cache.entries.size() > kDepsCacheMaxEntries) cache.entries.erase(cache.entries.begin());
  std::string text = deps_cache_text(cache);
  if (text.size() > kDepsCacheReadLimit) {
    // (another scan's, compact size, key): sorted so that others' come first, larger first.
    std::vector<std::tuple<bool, size_t, std::string>> order;
    for (const auto& [key, meta] : cache.entries)
      order.emplace_back(!kept.contains(key), json::to_json(meta).size() + key.size(), key);
    std::sort(order.begin(), order.end(), std::greater<>());
    size_t i = 0;
    while (text.size() > kDepsCacheReadLimit && i < order.size()) {
      // Drop at least what is over, by the entries' compact sizes (the file's are larger).
      const size_t over = text.size() - kDepsCacheReadLimit;
      for (size_t dropped = 0; dropped < over && i < order.size(); ++i) {
        dropped += std::get<1>(order[i]) + 1;
        cache.entries.erase(std::get<2>(order[i]));
      }
      text = deps_cache_text(cache);
    }
  }
  auto written = fs::atomic::atomic_write(deps_cache_path(store_dir), text);
  if (!written) log::warn(kDepsLog, "保存模组依赖缓存失败", {{"error", written.error().to_string()}});
}

std::string title_from_file_name(const std::string& name) {
  if (name.ends_with(".jar") || name.ends_with(".zip")) return name.substr(0, name.size() - 4);
  return name;
}

}  // namespace deps_scan_detail

std::filesystem::path deps_cache_path(const std::filesystem::path& store_dir) {
  return store_dir / std::string(kDepsCacheFile);
}

std::string deps_cache_text(const DepsCache& cache) { return json::to_json_pretty(cache) + "\n"; }

Result<ModDepIndex, ContentError> scan_mod_deps(const std::filesystem::path& game_dir,
                                                const std::filesystem::path& store_dir,
                                                const std::filesystem::path& home_dir, const ScanOptions& options) {
  using namespace deps_scan_detail;
  const std::filesystem::path& own = home_dir.empty() ? game_dir : home_dir;
  const ContentRecords records = read_content_records(own);
  const std::set<std::string> locks = read_content_locks(own);
  const IdentityCache identities = load_identity_cache(store_dir);
  DepsCache cache = load_deps_cache(store_dir);
  bool changed = false;
  IdBudget budget(options.budget);
  std::set<std::string> kept;  // the cache's entries of this scan

  // A mod under both names is one mod: its plain file.
  ORVI_TRY(all_files, list_content_files(game_dir, ContentKind::Mod));
  const std::vector<ListedFile> listed = one_file_per_item(std::move(all_files));
  const auto mods_dir = content_dir_for_kind(game_dir, ContentKind::Mod);
  ModDepIndex index;
  for (const auto& file : listed) {
    if (options.stopping && options.stopping()) break;
    if (file.is_dir) continue;
    const std::string content_key = item_key(ContentKind::Mod, file.name);
    const std::string cache_key = file_hash_key(ContentKind::Mod, file.name, file.size, file.mtime_ms);
    const Record* record = nullptr;
    if (auto it = records.find(content_key); it != records.end()) record = &it->second;
    const Identity* identity = nullptr;
    // The identity cache names a file by its name on disk.
    if (auto h = identities.file_hashes.find(file_hash_key(ContentKind::Mod, file.name_on_disk, file.size, file.mtime_ms));
        h != identities.file_hashes.end()) {
      if (auto id = identities.by_hash.find(h->second); id != identities.by_hash.end()) identity = &id->second;
    }

    LocalMod mod;
    // Past the budget a mod is listed without facts: nothing more of any jar is kept.
    if (budget.cut()) {
    } else if (auto hit = cache.entries.find(cache_key); hit != cache.entries.end()) {
      if (charge_facts(hit->second, budget)) mod.deps = hit->second;
      kept.insert(cache_key);
    } else {
      if (auto jar = JarArchive::open_file(mods_dir / file.name_on_disk)) mod.deps = scan_jar_deps(*jar, options.stopping, &budget);
      // A read cut short by a quit is not a fact to keep, nor one the budget cut short.
      if (options.stopping && options.stopping()) break;
      if (!budget.cut()) {
        cache.entries[cache_key] = mod.deps;
        kept.insert(cache_key);
        changed = true;
      }
    }
    mod.file_name = file.name;
    mod.title = record ? record->title : identity ? identity->title : title_from_file_name(file.name);
    if (record) {
      mod.dep_projects = record->dep_projects;
      mod.version = record->version_number;
      mod.project_id = record->project_id;
      mod.auto_dependency = record->auto_dependency;
    } else if (identity) {
      mod.version = identity->version;
      mod.project_id = identity->project_id;
    }
    mod.size = file.size;
    mod.enabled = !file.disabled;
    mod.locked = locks.count(content_key) > 0;
    index.mods.push_back(std::move(mod));
  }
  index.cut = budget.cut();
  if (changed) save_deps_cache(cache, kept, store_dir);
  if (options.loader) {
    std::set<std::string> anywhere;
    for (const LocalMod& m : index.mods) anywhere.insert(m.deps.provided_ids.begin(), m.deps.provided_ids.end());
    const bool bridge = lets_forge_load_fabric(anywhere);
    for (LocalMod& m : index.mods) {
      m.deps.required_ids = required_for(m.deps, options.loader, bridge);
      m.deps.provided_ids = provided_for(m.deps, options.loader, bridge);
    }
  }
  link_mod_deps(index);
  return index;
}

void link_mod_deps(ModDepIndex& index, uint64_t link_budget) {
  using deps_scan_detail::ascii_lower;
  const size_t n = index.mods.size();
  index.by_name.clear();
  std::map<std::string, std::vector<size_t>> providers, projects;
  // What one reference to a mod costs as the answers write it: {"fileName":…,"title":…,"enabled":false},
  constexpr uint64_t kRefFrame = 40;
  std::vector<uint64_t> ref_bytes(n);
  for (size_t i = 0; i < n; ++i) {
    const LocalMod& mod = index.mods[i];
    index.by_name[ascii_lower(mod.file_name)] = i;
    for (const auto& id : mod.deps.provided_ids) providers[id].push_back(i);
    if (mod.project_id) projects[ascii_lower(*mod.project_id)].push_back(i);
    ref_bytes[i] = json::to_json(mod.file_name).size() + json::to_json(mod.title).size() + kRefFrame;
  }
  index.requires_.assign(n, {});
  index.required_by.assign(n, {});
  index.links_cut = false;
  uint64_t left = link_budget, visits = 0;
  // False once linking is cut: nothing more is linked.
  auto link = [&](size_t from, size_t to) {
    if (++visits > kMaxLinkVisits) index.links_cut = true;
    if (index.links_cut) return false;
    if (from == to || index.requires_[from].contains(to)) return true;
    const uint64_t cost = ref_bytes[from] + ref_bytes[to];
    if (cost > left) {
      index.links_cut = true;
      return false;
    }
    left -= cost;
    index.requires_[from].insert(to);
    index.required_by[to].insert(from);
    return true;
  };
  auto link_all = [&](size_t from, const std::vector<size_t>& to) {
    for (size_t p : to)
      if (!link(from, p)) return false;
    return true;
  };
  for (size_t i = 0; i < n && !index.links_cut; ++i) {
    const auto& unless = index.mods[i].deps.required_unless;
    for (const auto& id : index.mods[i].deps.required_ids) {
      // Not needed while what its "unless" names is there.
      if (auto u = unless.find(id); u != unless.end() &&
          std::any_of(u->second.begin(), u->second.end(), [&](const std::string& x) { return providers.contains(x); }))
        continue;
      if (auto it = providers.find(id); it != providers.end() && !link_all(i, it->second)) break;
    }
    for (const auto& project : index.mods[i].dep_projects) {
      if (index.links_cut) break;
      if (auto it = projects.find(ascii_lower(project)); it != projects.end() && !link_all(i, it->second)) break;
    }
  }
}

}  // namespace launcher_core::content::deps
