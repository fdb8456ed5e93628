// Feeds arbitrary bytes to the readers of a project's page: Modrinth's project and members
// documents and CurseForge's project record and search answer. Whatever reads becomes a page
// whose gallery and links are https only, whose links never repeat, and which writes as JSON.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "core/curseforge/search.h"
#include "core/discover/curseforge_detail.h"
#include "core/discover/modrinth_detail.h"

namespace {

void check_detail_page(const launcher_core::discover::ProjectDetail& d) {
  std::set<std::string> seen;
  for (const auto& l : d.links)
    if (!l.url.starts_with("https://") || !seen.insert(l.url).second) std::abort();
  for (const auto& g : d.gallery)
    if (!g.url.starts_with("https://") || !g.thumb_url.starts_with("https://")) std::abort();
  for (const auto& m : d.members)
    if (m.avatar_url && !m.avatar_url->starts_with("https://")) std::abort();
  if (launcher_core::json::to_json(d).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ds = launcher_core::discover;
  namespace cf = launcher_core::curseforge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const launcher_core::modrinth::ModrinthEndpoints endpoints;
  auto members = ds::deserialize_raw_members(text);
  if (auto project = ds::deserialize_raw_project(text))
    check_detail_page(ds::modrinth_detail_from(endpoints, std::move(*project), members ? *members : std::vector<ds::RawMember>{}));
  if (auto mod = launcher_core::json::from_json<cf::Mod>(text)) check_detail_page(ds::curseforge_detail_from(*mod, std::string(text)));
  if (auto page = cf::read_curseforge_search_answer(text))
    if (page->total > cf::kSearchWindow) std::abort();
  return 0;
}
