/*
 * Makes and keeps the one `DiscoverService` of an `AppState`, and answers searches through its
 * cache. `discover` hands out the service, building it from the favourites file on first use,
 * while `setup_discover` builds it unconditionally. `cached_search` takes the service from
 * `discover`, returns a page from the cache or from the caller's fetch, and passes its hits
 * through `fill_hit_titles`. Titles come from the identity index of the current game directory, so
 * they are worked out anew for each answer.
 */
#include "app/services/discover.h"

#include <mutex>

#include "app/services/content.h"
#include "app/services/instances.h"
#include "core/content/store.h"
#include "core/discover/hit_titles.h"

namespace launcher_app::services {

// The three caches share one clock, so a clock given by the caller governs them together.
DiscoverService::DiscoverService(std::shared_ptr<launcher_core::discover::FavoritesStore> favorites,
                                 const launcher_core::Clock& clock)
    : search_cache_(clock),
      detail_cache_(clock, 100, std::chrono::seconds(600)),
      favorites_(std::move(favorites)),
      server_status_(clock) {}

namespace {

std::shared_ptr<DiscoverService> discover_service_from_disk(const AppState& state) {
  namespace ds = launcher_core::discover;
  const auto path = ds::favorites_path(state.data_dir);
  auto loaded = ds::load_favorites(path, launcher_core::system_clock());
  return std::make_shared<DiscoverService>(std::make_shared<ds::FavoritesStore>(path, std::move(loaded)));
}

}  // namespace

std::shared_ptr<DiscoverService> discover(AppState& state) {
  static std::mutex make_mutex;  // guards: the first put of a state's service
  std::lock_guard lock(make_mutex);
  // Looked up under the lock, so two first callers cannot each build a service with caches of its
  // own.
  if (auto service = state.module_services.get<DiscoverService>()) return service;
  auto made = discover_service_from_disk(state);
  state.module_services.put(made);
  return made;
}

// Takes no lock and does not look for an existing service, unlike `discover`.
void setup_discover(AppState& state) { state.module_services.put(discover_service_from_disk(state)); }

launcher_core::Result<launcher_core::modrinth::SearchPage, AppError> cached_search(AppState& state,
                                                                                   const std::string& key,
                                                                                   const SearchFetch& fetch) {
  auto service = discover(state);
  if (auto cached = service->search_cache().get(key)) {
    fill_hit_titles(state, cached->hits);
    return std::move(*cached);
  }
  auto fetched = fetch();
  if (!fetched) return launcher_core::err(app_error_from_content_error(fetched.error()));
  // Stored before the titles are filled in: a later hit on this key is titled from the index as it
  // stands then, not as it was when the page was fetched.
  service->search_cache().put(key, fetched.value());
  auto page = std::move(fetched).value();
  fill_hit_titles(state, page.hits);
  return page;
}

std::shared_ptr<const launcher_core::content::identify::IdentityIndex> shared_identity_index(AppState& state) {
  const auto store = launcher_core::content::store::store_for_game_dir(current_game_dir(state));
  return content(state)->identity_index(store.root);
}

void fill_hit_titles(AppState& state, std::vector<launcher_core::modrinth::ProjectHit>& hits) {
  if (hits.empty()) return;
  // The temporary shared pointer keeps the index alive until the call ends.
  launcher_core::discover::fill_hit_titles(*shared_identity_index(state), hits);
}

void fill_hit_titles(AppState& state, launcher_core::modrinth::ProjectHit& hit) {
  launcher_core::discover::fill_hit_titles(*shared_identity_index(state), hit);
}

}  // namespace launcher_app::services
