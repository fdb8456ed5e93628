// The search result cache: the pages that platform searches answered, kept in memory for ten
// minutes so that paging back and forth or repeating a search costs no request. One key text per
// search (platform, what is searched, filters, offset and the query folded to lower case without
// surrounding white space); at most 300 pages. Pages are stored without Chinese titles or twins
// and handed out as copies, so a caller marks its copy and the next reader still gets the
// platform's page. Nothing is written to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/content/records.h"
#include "core/discover/fresh_cache.h"
#include "core/modrinth/hits.h"

namespace launcher_core::discover {

using modrinth::SearchPage;

// The nine parameters of a key, in key order.
struct SearchCacheKey {
  std::string platform{};  // "modrinth" or "curseforge"
  std::string kind{};      // "server", "map", "modpack", or the content kind
  std::optional<std::string> game_version{};
  std::optional<std::string> loader{};
  uint8_t client_only = 0;
  content::SearchSort sort = content::SearchSort::Relevance;
  std::optional<std::string> category{};
  uint32_t offset = 0;
  std::string query{};
};

// The nine texts joined by "|"; only the query is normalised (trimmed, fully lower-cased).
std::string search_cache_key(const SearchCacheKey& key);

inline constexpr size_t kSearchCacheCapacity = 300;
inline constexpr std::chrono::seconds kSearchCacheTtl{600};

class SearchCache : public FreshCache<SearchPage> {
 public:
  explicit SearchCache(const Clock& clock = system_clock(), size_t capacity = kSearchCacheCapacity)
      : FreshCache(clock, capacity, kSearchCacheTtl) {}
};

}  // namespace launcher_core::discover
