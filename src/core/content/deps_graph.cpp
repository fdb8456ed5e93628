/*
 * Both answers work on positions in the scan's index: `mods`, `required_by` and `requires_` run in
 * parallel, and a position becomes a `DepRef` only on the way out. `mod_deps_graph` lays out the
 * links of each mod; `mod_impact` looks the named files up, collects the enabled mods left behind
 * and, for a removal, spreads over the prerequisites. The last two functions run the scan first
 * and pass on its failure.
 */
#include "core/content/deps_graph.h"

#include <algorithm>
#include <set>

#include "core/text/unicode.h"

namespace launcher_core::content::deps {

namespace deps_graph_detail {

// Titles that differ only in case are equal here, so the stable sorts keep them in their input
// order.
bool title_less(const std::string& a, const std::string& b) { return text::to_lower_full(a) < text::to_lower_full(b); }

DepRef ref_of(const ModDepIndex& index, size_t i) {
  const LocalMod& m = index.mods[i];
  return DepRef{m.file_name, m.title, m.enabled};
}

// Folds A to Z only and leaves other bytes, such as those of UTF-8 text, as they are; a key of
// `by_name` must be folded the same way for a lookup to hit it.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

}  // namespace deps_graph_detail

void sort_dep_refs_by_title(std::vector<DepRef>& refs) {
  std::stable_sort(refs.begin(), refs.end(),
                   [](const DepRef& a, const DepRef& b) { return deps_graph_detail::title_less(a.title, b.title); });
}

void sort_dep_refs_enabled_first(std::vector<DepRef>& refs) {
  std::stable_sort(refs.begin(), refs.end(), [](const DepRef& a, const DepRef& b) {
    // Titles are compared only within one state: disabled "Alpha", enabled "beta" and enabled
    // "Core" come out as beta, Core, Alpha.
    if (a.enabled != b.enabled) return a.enabled;
    return deps_graph_detail::title_less(a.title, b.title);
  });
}

ModDepsGraph mod_deps_graph(const ModDepIndex& index) {
  using deps_graph_detail::ref_of;
  ModDepsGraph graph;
  for (size_t i = 0; i < index.mods.size(); ++i) {
    ModDepInfo info;
    for (size_t j : index.required_by[i]) info.required_by.push_back(ref_of(index, j));
    sort_dep_refs_enabled_first(info.required_by);
    for (size_t j : index.requires_[i]) info.requires_.push_back(ref_of(index, j));
    sort_dep_refs_by_title(info.requires_);
    info.auto_dependency = index.mods[i].auto_dependency;
    graph.items[index.mods[i].file_name] = std::move(info);  // a later file of the same name wins
  }
  if (index.cut || index.links_cut) graph.reading_cut = true;
  if (index.links_cut) graph.links_cut = true;
  return graph;
}

ModImpactReport mod_impact(const ModDepIndex& index, const std::vector<std::string>& file_names, ImpactAction action) {
  using namespace deps_graph_detail;
  ModImpactReport report;
  const bool partial = index.cut || index.links_cut;
  if (partial) report.reading_cut = true;
  if (index.links_cut) report.links_cut = true;
  std::set<size_t> targets;
  for (const auto& name : file_names) {
    // A name the index does not hold is passed over, and a file named twice is one target.
    if (auto it = index.by_name.find(ascii_lower(name)); it != index.by_name.end()) targets.insert(it->second);
  }
  if (targets.empty()) return report;

  for (size_t t : targets) {
    std::vector<DepRef> dependents;
    for (size_t j : index.required_by[t]) {
      // A dependent that is itself a target goes along, and a disabled one loses nothing now: if B
      // (a target), C (disabled) and D (enabled) need A, only D is listed.
      if (!targets.count(j) && index.mods[j].enabled) dependents.push_back(ref_of(index, j));
    }
    if (dependents.empty()) continue;
    sort_dep_refs_by_title(dependents);
    report.dependent_warnings.push_back({index.mods[t].file_name, index.mods[t].title, std::move(dependents)});
  }
  std::stable_sort(report.dependent_warnings.begin(), report.dependent_warnings.end(),
                   [](const DependentWarning& a, const DependentWarning& b) {
                     return title_less(a.target_title, b.target_title);
                   });
  // Past the budget a mod read without facts, past the link bound a link not made, may need any
  // of them: no orphan is decided.
  if (action != ImpactAction::Remove || partial) return report;

  // A prerequisite whose every dependent goes becomes an orphan and goes too, until a pass adds
  // nothing; later positions of a pass already see the orphans found earlier in it.
  std::set<size_t> removed = targets;
  std::vector<size_t> orphans;
  // A further pass needs an addition, so the loop ends. With C, B, A at 0, 1, 2, where A needs B
  // and B needs C, removing A takes B in the first pass and C in the second; the third adds
  // nothing.
  for (bool added = true; added;) {
    added = false;
    for (size_t i = 0; i < index.mods.size(); ++i) {
      const LocalMod& m = index.mods[i];
      const auto& dependents = index.required_by[i];
      // `all_of` holds for an empty list, so without the last test a library nobody ever needed
      // would pass for an orphan.
      if (removed.count(i) || m.locked || !(m.auto_dependency || m.deps.is_library) || dependents.empty()) continue;
      // Unlike the warnings, this does not look at `enabled`: a disabled dependent that stays also
      // keeps its prerequisite.
      if (!std::all_of(dependents.begin(), dependents.end(), [&](size_t j) { return removed.count(j) > 0; })) continue;
      removed.insert(i);
      orphans.push_back(i);
      added = true;
    }
  }
  // Passes can find orphans out of order (B before C above); position order then decides between
  // equal titles in the sort below.
  std::sort(orphans.begin(), orphans.end());
  for (size_t o : orphans) {
    const LocalMod& m = index.mods[o];
    OrphanDep dep{m.file_name, m.title, m.version, double(m.size), m.auto_dependency, {}};
    for (size_t j : index.required_by[o]) dep.freed_by.push_back(index.mods[j].title);
    std::stable_sort(dep.freed_by.begin(), dep.freed_by.end(), title_less);
    dep.freed_by.erase(std::unique(dep.freed_by.begin(), dep.freed_by.end()), dep.freed_by.end());
    report.orphans.push_back(std::move(dep));
  }
  std::stable_sort(report.orphans.begin(), report.orphans.end(), [](const OrphanDep& a, const OrphanDep& b) {
    if (a.auto_dependency != b.auto_dependency) return a.auto_dependency;
    return title_less(a.title, b.title);
  });
  return report;
}

Result<ModDepsGraph, ContentError> build_mod_deps_graph(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& store_dir,
                                                        const std::filesystem::path& home_dir,
                                                        const ScanOptions& options) {
  ORVI_TRY(index, scan_mod_deps(game_dir, store_dir, home_dir, options));
  return mod_deps_graph(index);
}

Result<ModImpactReport, ContentError> analyze_mod_impact(const std::filesystem::path& game_dir,
                                                         const std::filesystem::path& store_dir,
                                                         const std::vector<std::string>& file_names,
                                                         ImpactAction action, const std::filesystem::path& home_dir,
                                                         const ScanOptions& options) {
  ORVI_TRY(index, scan_mod_deps(game_dir, store_dir, home_dir, options));
  return mod_impact(index, file_names, action);
}

}  // namespace launcher_core::content::deps
