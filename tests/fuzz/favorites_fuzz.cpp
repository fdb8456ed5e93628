// Feeds arbitrary bytes to the favourites reader: whatever reads writes back, in the form the
// launcher saves, to text that reads to the same favourites.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/discover/favorites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ds = launcher_core::discover;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = ds::read_favorites_text(text);
  if (!items) return 0;
  const std::string saved = launcher_core::json::to_json_pretty(ds::FavoritesFile{1, *items}) + "\n";
  auto again = ds::read_favorites_text(saved);
  if (!again) std::abort();
  // NaN times do not compare equal to themselves: compare the written forms instead.
  if (launcher_core::json::to_json_pretty(ds::FavoritesFile{1, *again}) + "\n" != saved) std::abort();
  return 0;
}
