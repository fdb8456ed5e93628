// Feeds arbitrary bytes to the readers of Modrinth's search answers (projects and servers) and
// to the hit reader of the favourites. Every hit that comes out must write and read back to the
// same record, and its addresses must be https.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/modrinth/search.h"

namespace {

void check_hit_round_trip(const launcher_core::modrinth::ProjectHit& hit) {
  namespace json = launcher_core::json;
  auto back = json::from_json<launcher_core::modrinth::ProjectHit>(launcher_core::modrinth::serialize_project_hit(hit));
  if (!back || !(*back == hit)) std::abort();
}

bool https_or_none(const std::optional<std::string>& url) { return !url || url->starts_with("https://"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mr = launcher_core::modrinth;
  namespace json = launcher_core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mr::ModrinthEndpoints endpoints;
  if (auto page = mr::read_search_answer(endpoints, text)) {
    for (const auto& hit : page->hits) {
      if (!https_or_none(hit.icon_url) || !https_or_none(hit.gallery_url) || !https_or_none(hit.page_url)) std::abort();
      check_hit_round_trip(hit);
    }
  } else if (!page.error().text.starts_with("Modrinth 返回的数据格式不对：")) {
    std::abort();
  }
  if (auto servers = json::from_json<mr::ServerSearchResponse>(text))
    for (auto& raw : servers->hits)
      if (auto hit = mr::server_hit_to_project_hit(endpoints, std::move(raw))) check_hit_round_trip(*hit);
  if (auto hit = json::from_json<mr::ProjectHit>(text)) check_hit_round_trip(*hit);
  return 0;
}
