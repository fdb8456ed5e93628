// The offline dependency scan of one instance's mods folder: for every mod file (enabled or
// not) the ids it provides and requires, read from the jar's metadata, joined with what the
// content index and the identity cache know of it (title, version, project, the projects it was
// installed with, whether the launcher installed it as a dependency, whether it is locked), and
// linked into which local mod needs which. Jars are read once: their facts are kept in
// `mod-deps.json` in the game directory's content store, keyed by the file's enabled-form name,
// size and modification time, so a scan over unchanged files opens no jar and writes nothing. What
// a scan keeps is bounded by one `IdBudget`; the cache file stays within what its load reads. A
// damaged cache is read again from the jars; only a mods folder that exists but cannot be listed
// fails the scan. Blocking; takes no lock (scans of one game directory may overlap: the later
// save wins, and what only the earlier one learned is read again next time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/content/deps_readers.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content::deps {

// The root of `mod-deps.json`.
struct DepsCache {
  uint32_t version = 0;  // the scanner writes kDepsCacheVersion and uses nothing else
  std::map<std::string, JarDepMeta> entries;
  bool operator==(const DepsCache&) const = default;
};
ORVI_JSON_RECORD(DepsCache, "DepsCache", ORVI_FIELD(version, "version", json::kDefault),
                 ORVI_FIELD(entries, "entries", json::kDefault))

inline constexpr std::string_view kDepsCacheFile = "mod-deps.json";
inline constexpr uint32_t kDepsCacheVersion = 9;
// Above the largest mods folders played (tens of thousands of jars), so a warm scan of one opens
// no jar.
inline constexpr size_t kDepsCacheMaxEntries = 50000;

std::filesystem::path deps_cache_path(const std::filesystem::path& store_dir);
// The file's bytes: two-space indented JSON and a final line feed.
std::string deps_cache_text(const DepsCache& cache);

// One mod file of the instance as the dependency analysis sees it.
struct LocalMod {
  std::string file_name;  // enabled form
  std::string title;
  std::vector<std::string> dep_projects;
  JarDepMeta deps;
  std::optional<std::string> version;
  std::optional<std::string> project_id;
  uint64_t size = 0;
  bool enabled = true;
  bool locked = false;
  bool auto_dependency = false;
};

// The mods in listing order (a mod is named by its position) and their relations.
struct ModDepIndex {
  std::vector<LocalMod> mods;
  std::vector<std::set<size_t>> requires_;  // what each mod depends on ("requires" is a keyword)
  std::vector<std::set<size_t>> required_by;
  std::map<std::string, size_t> by_name;  // ASCII-lower-cased file name -> position
  // The scan's budget ended the reading: the mods past that point are listed without facts.
  bool cut = false;
  // Linking stopped at its bound (`link_mod_deps`): some relations are missing.
  bool links_cut = false;
};

// What the answers may list of the relations: the graph writes each link twice (in the needer's
// `requires` and the provider's `requiredBy`), each time as a reference of file name and title,
// so a link costs both references' bytes as written. Far above real packs (a thousand mods with
// ten relations each write about 1 MiB); a hundred needers of an id a hundred jars provide would
// otherwise write ten thousand.
inline constexpr uint64_t kLinkBudgetBytes = 4 * 1024 * 1024;
// What linking may look at: a pair that several ids link is looked at once for each.
inline constexpr uint64_t kMaxLinkVisits = 16 * 1024 * 1024;

// What the instance's loader reads and when to stop.
struct ScanOptions {
  // The loader family of the instance (none for vanilla: everything a jar names provides).
  std::optional<DeclaredLoader> loader;
  // Asked before each jar is read: once it answers true no further jar is read (the scan is
  // given up; what was read stays in the cache).
  std::function<bool()> stopping;
  // What the whole scan may keep of the ids the jars name, recalled facts included (`IdBudget`);
  // a jar the budget cuts short is not cached.
  uint64_t budget = kIdBudgetBytes;
};

// Lists `<game_dir>/mods`, reads (or recalls) each jar's facts and links them; the instance's
// records and locks come from `home_dir` (where a linked instance keeps them; the game folder when
// empty). A mod under both names is its plain file. A jar provides and requires only what the
// instance's loader reads of it (`provided_for`, `required_for`). The only error is Io naming the mods folder when it exists
// but cannot be listed.
Result<ModDepIndex, ContentError> scan_mod_deps(const std::filesystem::path& game_dir,
                                                const std::filesystem::path& store_dir,
                                                const std::filesystem::path& home_dir = {},
                                                const ScanOptions& options = {});

// Fills `requires_`, `required_by` and `by_name` of an index whose `mods` are complete: a mod
// requires every other local mod that provides one of its required ids, and every other local
// file of a project named in its `dep_projects` (project ids compared ignoring ASCII case).
// Links are made in position order while they fit `link_budget` (bytes, as kLinkBudgetBytes
// counts them) and kMaxLinkVisits; where one does not, linking stops and `links_cut` is set.
void link_mod_deps(ModDepIndex& index, uint64_t link_budget = kLinkBudgetBytes);

}  // namespace launcher_core::content::deps
