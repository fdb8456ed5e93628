// The discover pages in the running application: one service (`DiscoverService`, put in by the
// discover module after the CurseForge client) that keeps the in-memory caches of the searches,
// project pages and server answers and the favourites, and the cached search step every search
// command runs through: a fresh page comes from the cache without a request; on a miss the
// platform is asked and its page stored before it is answered; a failed request stores nothing.
#pragma once

#include <functional>
#include <memory>

#include "app/error.h"
#include "app/state.h"
#include "base/clock.h"
#include "base/result.h"
#include "core/content/identify/identity_index.h"
#include "core/content/records.h"
#include "core/discover/detail.h"
#include "core/discover/favorites.h"
#include "core/discover/search_cache.h"
#include "core/discover/server_status.h"

namespace launcher_app::services {

// One server of an instance's multiplayer list.
struct ServerEntryView {
  std::string name;
  std::string address;
  bool operator==(const ServerEntryView&) const = default;
};
ORVI_JSON_RECORD(ServerEntryView, "ServerEntryView", ORVI_FIELD(name, "name"), ORVI_FIELD(address, "address"))
constexpr std::string_view orvi_registry_module(const ServerEntryView*) { return "launcher_app_lib::discover"; }

class DiscoverService {
 public:
  explicit DiscoverService(std::shared_ptr<launcher_core::discover::FavoritesStore> favorites,
                           const launcher_core::Clock& clock = launcher_core::system_clock());

  launcher_core::discover::SearchCache& search_cache() { return search_cache_; }
  // Project pages by "Modrinth|<id>" or "CurseForge|<id>" (the id as the caller gave it).
  launcher_core::discover::FreshCache<launcher_core::discover::ProjectDetail>& detail_cache() { return detail_cache_; }
  launcher_core::discover::FavoritesStore& favorites() { return *favorites_; }
  launcher_core::discover::ServerStatusCache& server_status() { return server_status_; }

 private:
  launcher_core::discover::SearchCache search_cache_;
  launcher_core::discover::FreshCache<launcher_core::discover::ProjectDetail> detail_cache_;
  std::shared_ptr<launcher_core::discover::FavoritesStore> favorites_;
  launcher_core::discover::ServerStatusCache server_status_;
};

// The state's service (made and kept on first use when the module did not put one).
std::shared_ptr<DiscoverService> discover(AppState& state);
// Builds the discover service into the state, the favourites read from the data directory (a
// setup step).
void setup_discover(AppState& state);

using SearchFetch =
    std::function<launcher_core::Result<launcher_core::modrinth::SearchPage, launcher_core::content::ContentError>()>;
// The page under `key`: from the cache while fresh, else fetched (a failure answers the content
// error's command error and stores nothing) and stored.
launcher_core::Result<launcher_core::modrinth::SearchPage, AppError> cached_search(AppState& state,
                                                                                   const std::string& key,
                                                                                   const SearchFetch& fetch);

// The identity index of the current game directory's content store (read again only when its
// identity.json changed).
std::shared_ptr<const launcher_core::content::identify::IdentityIndex> shared_identity_index(AppState& state);
// Marks hits with their Chinese titles and twins just before they are returned.
void fill_hit_titles(AppState& state, std::vector<launcher_core::modrinth::ProjectHit>& hits);
void fill_hit_titles(AppState& state, launcher_core::modrinth::ProjectHit& hit);

}  // namespace launcher_app::services
