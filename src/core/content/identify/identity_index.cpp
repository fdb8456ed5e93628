/*
 * Turns the identity cache, which is keyed by file hash, into look-ups by project, and keeps the
 * latest result for reuse. build_identity_index joins the cache's tables on SHA-1, and
 * IdentityIndexSlot::get calls it only when its stored folder or time no longer matches. Callers
 * share the index through a pointer to const, so one already handed out stays valid after the slot
 * replaces it.
 */
#include "core/content/identify/identity_index.h"

namespace launcher_core::content::identify {

std::optional<std::string> IdentityIndex::zh_name(ContentSource platform, const std::string& id) const {
  auto it = zh_names.find({platform, id});
  if (it == zh_names.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> IdentityIndex::twin(ContentSource platform, const std::string& id) const {
  auto it = twins.find({platform, id});
  if (it == twins.end()) return std::nullopt;
  return it->second;
}

IdentityIndex build_identity_index(const IdentityCache& cache) {
  IdentityIndex index;
  for (const auto& [sha1, identity] : cache.by_hash) {
    std::optional<std::string> modrinth;
    if (identity.source == IdentitySource::Modrinth && identity.project_id) modrinth = identity.project_id;
    std::optional<std::string> curseforge;
    if (auto it = cache.curseforge_projects.find(sha1); it != cache.curseforge_projects.end())
      curseforge = std::to_string(it->second);
    // Stored in both directions, so either platform's id finds the other.
    if (modrinth && curseforge) {
      index.twins[{ContentSource::Modrinth, *modrinth}] = *curseforge;
      index.twins[{ContentSource::CurseForge, *curseforge}] = *modrinth;
    }
    auto zh = cache.zh_names.find(sha1);
    // Must come after the twin step: a file without a Chinese name still links its two ids.
    if (zh == cache.zh_names.end() || zh->second.empty()) continue;
    if (modrinth) index.zh_names[{ContentSource::Modrinth, *modrinth}] = zh->second;
    if (curseforge) index.zh_names[{ContentSource::CurseForge, *curseforge}] = zh->second;
  }
  return index;
}

std::shared_ptr<const IdentityIndex> IdentityIndexSlot::get(const std::filesystem::path& store_root) {
  std::optional<std::filesystem::file_time_type> stamp;
  std::error_code ec;
  // Taken before the cache is loaded: a write in between leaves an older time stored, so the next
  // call rebuilds. On failure the stamp stays empty, and two empty stamps compare equal, so a
  // missing file doesn't force a rebuild either.
  const auto time = std::filesystem::last_write_time(identity_cache_path(store_root), ec);
  if (!ec) stamp = time;
  std::lock_guard lock(mutex_);
  if (index_ && store_ == store_root && stamp_ == stamp) return index_;
  // Built while holding the lock, so simultaneous callers wait for one build instead of each doing
  // their own.
  index_ = std::make_shared<const IdentityIndex>(build_identity_index(load_identity_cache(store_root)));
  store_ = store_root;
  stamp_ = stamp;
  return index_;
}

}  // namespace launcher_core::content::identify
