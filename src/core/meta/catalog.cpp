#include "core/meta/catalog.h"

namespace launcher_core::meta::manifest {

std::optional<std::vector<std::string>> GameVersionCatalog::cached_releases() const {
  std::lock_guard lock(releases_mu_);
  return releases_;
}

std::optional<std::vector<GameVersionEntry>> GameVersionCatalog::cached_entries() const {
  std::lock_guard lock(entries_mu_);
  return entries_;
}

Result<CatalogLists, MetaError> GameVersionCatalog::load(const CatalogClients& clients) {
  auto fetch = [&]() -> Result<VersionManifest, MetaError> {
    net::ClientHandle client = clients.current ? clients.current() : nullptr;
    if (!client) return err(MetaError::http_error(net::NetError::build("没有可用的网络客户端")));
    return fetch_version_manifest(*client);
  };
  auto manifest = fetch();
  if (!manifest) {
    if (!clients.refresh_after_change || !clients.refresh_after_change()) return err(std::move(manifest).error());
    manifest = fetch();
    if (!manifest) return err(std::move(manifest).error());
  }
  CatalogLists lists{release_version_ids(*manifest), game_version_entries(*manifest)};
  {
    std::lock_guard lock(releases_mu_);
    releases_ = lists.releases;
  }
  {
    std::lock_guard lock(entries_mu_);
    entries_ = lists.entries;
  }
  return lists;
}

}  // namespace launcher_core::meta::manifest
