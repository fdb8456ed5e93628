/*
 * Fills a download from a file already on disk when its SHA-1 is known. The candidate list is
 * built cheapest guess first: paths computed from the hash and from the target's relative path,
 * then the rows of the hash index. Computed paths are added without checking that they exist;
 * checking and placing are left to `fs::hydrate_from_local`. Path tests compare components as
 * text, so links and ".." are not resolved.
 */
#include "core/net/hydrator/reuse.h"

#include <cstdlib>

#include "core/fs/hydrate.h"
#include "core/net/ascii.h"

namespace launcher_core::net::hydrator {

namespace fsys = std::filesystem;

namespace {

// The path relative to `root` when it lies under it, component by component.
std::optional<fsys::path> relative_under(const fsys::path& path, const fsys::path& root) {
  if (root.empty()) return std::nullopt;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // "/g/" iterates as "/", "g" and an empty last component; stopping there lets
    // "/g/libraries/a.jar" give "libraries/a.jar".
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fsys::path rel;
  for (; p != path.end(); ++p) rel /= *p;
  // The root itself does not count as under it, so a returned path has a first component for
  // `first_component` to read.
  if (rel.empty()) return std::nullopt;
  return rel;
}

std::string first_component(const fsys::path& rel) { return rel.begin()->string(); }

}  // namespace

std::optional<fsys::path> official_game_dir() {
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return fsys::path(appdata) / ".minecraft";
  if (const char* home = std::getenv("HOME"); home && *home) return fsys::path(home) / ".minecraft";
  return std::nullopt;
}

bool target_in_shared_folder(const fsys::path& target, const fsys::path& game_dir) {
  auto rel = relative_under(target, game_dir);
  if (!rel) return false;
  const std::string first = first_component(*rel);
  return first == ".qorn-store" || first == "libraries" || first == ".qorn-java" || first == "assets";
}

std::vector<ReuseCandidate> reuse_candidates(FileHashIndex& index, const download::DownloadItem& item,
                                             const std::function<bool()>& stopping) {
  std::vector<ReuseCandidate> out;
  if (!item.sha1) return out;
  // The index stores lower-case hashes and `lookup` does not fold case, so an upper-case SHA-1
  // would miss its rows.
  const std::string sha = ascii_lower(*item.sha1);
  if (sha.size() < 4) return out;
  const fsys::path game_dir = index.game_dir();
  if (!game_dir.empty()) out.push_back({game_dir / ".qorn-store" / "objects" / sha.substr(0, 2) / sha, true});
  if (auto rel = relative_under(item.path, game_dir)) {
    const std::string first = first_component(*rel);
    if (first == "libraries" || first == "versions" || first == "assets") {
      for (const auto& root : index.reuse_roots()) out.push_back({root / *rel, false});
      // Skipped when the game directory is the official one, as the candidate would be the target
      // itself.
      if (auto official = official_game_dir(); official && official->string() != game_dir.string())
        out.push_back({*official / *rel, false});
    }
  }
  for (const auto& hit : index.lookup(sha, item.size, stopping))
    out.push_back({hit, relative_under(hit, game_dir).has_value()});
  return out;
}

std::optional<uint64_t> reuse_local_copy(FileHashIndex& index, const download::DownloadItem& item,
                                         const jobs::CancelToken& cancel) {
  if (!item.sha1 || cancel.is_cancelled()) return std::nullopt;
  const auto stopping = [&cancel] { return cancel.is_cancelled(); };
  auto candidates = reuse_candidates(index, item, stopping);
  // A cancelled lookup returns what it found so far, so a non-empty list does not mean the job is
  // still wanted.
  if (candidates.empty() || cancel.is_cancelled()) return std::nullopt;
  std::vector<fs::HydrateCandidate> list;
  list.reserve(candidates.size());
  for (const auto& c : candidates) list.push_back({c.path, c.link_ok});
  const bool link_allowed = target_in_shared_folder(item.path, index.game_dir());
  auto placed = fs::hydrate_from_local(item.path, *item.sha1, item.size, list, link_allowed, stopping);
  if (!placed.placed) return std::nullopt;
  return placed.size;
}

}  // namespace launcher_core::net::hydrator
