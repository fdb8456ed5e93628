#include "core/discover/search_cache.h"

#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::discover {

std::string search_cache_key(const SearchCacheKey& key) {
  const std::string parts[] = {key.platform,
                               key.kind,
                               key.game_version.value_or(""),
                               key.loader.value_or(""),
                               std::to_string(key.client_only),
                               std::string(json::enum_to_string(key.sort)),
                               key.category.value_or(""),
                               std::to_string(key.offset),
                               text::to_lower_full(text::trim(key.query))};
  std::string out;
  for (const auto& p : parts) {
    if (&p != &parts[0]) out += '|';
    out += p;
  }
  return out;
}

}  // namespace launcher_core::discover
