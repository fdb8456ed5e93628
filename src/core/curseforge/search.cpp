/*
 * Runs a search in a straight line: the query becomes a path, the client sends it, and the answer
 * is decoded and turned hit by hit into the page type shared with Modrinth. Paging is held inside
 * kSearchWindow on both sides, in the index sent and in the total reported. Links from the answer
 * pass a prefix check before they reach a hit; one that fails is left out or replaced, not
 * reported as an error.
 */
#include "core/curseforge/search.h"

#include <algorithm>

#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::curseforge {

namespace {

// Neither field has a default in the record below, so an answer without one of them fails to
// decode.
struct CfSearchPagination {
  uint32_t index = 0;
  uint32_t total_count = 0;
};
ORVI_JSON_RECORD(CfSearchPagination, "Pagination", ORVI_FIELD(index, "index"), ORVI_FIELD(total_count, "totalCount"))

struct CfSearchResponse {
  std::vector<Mod> data;
  CfSearchPagination pagination;
};
ORVI_JSON_RECORD(CfSearchResponse, "SearchResponse", ORVI_FIELD(data, "data"), ORVI_FIELD(pagination, "pagination"))

// More than the scheme prefix itself, beginning with it exactly.
bool cf_search_is_secure(std::string_view url) { return url.size() > 7 && url.starts_with("https://"); }

uint32_t cf_search_sort_field(content::SearchSort sort, bool query_empty) {
  switch (sort) {
    // Without search text there is nothing to rank by, so relevance falls back to field 6, the one
    // used for downloads.
    case content::SearchSort::Relevance: return query_empty ? 6 : 1;
    case content::SearchSort::Downloads: return 6;
    case content::SearchSort::Updated: return 3;
    case content::SearchSort::Newest: return 11;
  }
  return 1;
}

}  // namespace

uint32_t curseforge_class_of(content::ContentKind kind) {
  switch (kind) {
    case content::ContentKind::Mod: return kClassMods;
    case content::ContentKind::Shader: return kClassShaders;
    case content::ContentKind::ResourcePack: return kClassResourcePacks;
  }
  return kClassMods;
}

// Empty means the loader has no number here; passed on as mod_loader_type, it leaves the loader
// filter out of the search.
std::optional<uint32_t> curseforge_loader_number(instance::LoaderKind loader) {
  switch (loader) {
    case instance::LoaderKind::NeoForge: return 6;
    case instance::LoaderKind::Fabric: return 4;
    case instance::LoaderKind::Forge: return 1;
    case instance::LoaderKind::Quilt: return 5;
    case instance::LoaderKind::LegacyFabric:
    case instance::LoaderKind::Babric: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint32_t> parse_curseforge_category(std::string_view text) { return parse_u32_decimal(text); }

std::string curseforge_search_path(const CurseForgeSearchQuery& q) {
  // A limit of 0 becomes 1 and a limit of 200 becomes 50.
  const uint32_t page = q.limit == 0 ? 1 : std::min<uint32_t>(q.limit, 50);
  // Keeps index plus page size within the window: an offset further out yields the window's last
  // full page.
  const uint32_t index = std::min(q.offset, kSearchWindow - page);
  // A query of white space alone counts as empty, for both the sort field and the filter.
  const std::string_view trimmed = text::trim(q.query);
  std::string path = "/mods/search?gameId=" + std::to_string(kGameIdMinecraft) +
                     "&classId=" + std::to_string(q.class_id) + "&index=" + std::to_string(index) +
                     "&pageSize=" + std::to_string(page) +
                     "&sortOrder=desc&sortField=" + std::to_string(cf_search_sort_field(q.sort, trimmed.empty()));
  if (!trimmed.empty()) path += "&searchFilter=" + text::url_encode(trimmed);
  if (q.category_id) path += "&categoryId=" + std::to_string(*q.category_id);
  if (q.game_version) path += "&gameVersion=" + text::url_encode(*q.game_version);
  if (q.mod_loader_type) path += "&modLoaderType=" + std::to_string(*q.mod_loader_type);
  return path;
}

Result<modrinth::SearchPage, content::ContentError> read_curseforge_search_answer(std::string_view body) {
  auto decoded = json::from_json<CfSearchResponse>(body);
  if (!decoded) return err(curseforge_format_error(kSearchLabel, decoded.error()));
  modrinth::SearchPage page;
  // Capped so that paging by the total does not lead past the window the path builder clamps to.
  page.total = std::min(decoded->pagination.total_count, kSearchWindow);
  // Taken from the answer, so it can be lower than the offset asked for when that was clamped.
  page.offset = decoded->pagination.index;
  page.hits.reserve(decoded->data.size());
  for (auto& mod : decoded->data) page.hits.push_back(curseforge_mod_to_hit(std::move(mod)));
  return page;
}

Result<modrinth::SearchPage, content::ContentError> curseforge_search(const CurseForgeClient& client,
                                                                     const CurseForgeSearchQuery& query) {
  Request request{.method = Method::Get, .path = curseforge_search_path(query), .what = std::string(kSearchLabel)};
  ORVI_TRY(body, curseforge_send_raw(client, request));
  return read_curseforge_search_answer(body);
}

std::vector<GalleryShot> curseforge_gallery_shots(const std::vector<Screenshot>& screenshots) {
  std::vector<GalleryShot> out;
  for (const auto& s : screenshots) {
    // A shot without an https address is skipped, while an unusable thumbnail only falls back to
    // the full image.
    if (!s.url || !cf_search_is_secure(*s.url)) continue;
    GalleryShot shot;
    shot.url = *s.url;
    shot.thumb_url = s.thumbnail_url && cf_search_is_secure(*s.thumbnail_url) ? *s.thumbnail_url : *s.url;
    if (s.title && !text::trim(*s.title).empty()) shot.title = *s.title;
    out.push_back(std::move(shot));
  }
  return out;
}

bool is_curseforge_site_url(std::string_view url) { return url.starts_with(kWebsiteBase); }

// Takes the record by value so that its strings can be moved into the hit.
modrinth::ProjectHit curseforge_mod_to_hit(Mod mod) {
  modrinth::ProjectHit hit;
  hit.project_id = std::to_string(mod.id);
  hit.title = std::move(mod.name);
  hit.description = std::move(mod.summary);
  if (!mod.authors.empty()) {
    hit.author = mod.authors.front().name;
    const auto& url = mod.authors.front().url;
    if (url && is_curseforge_site_url(*url)) hit.author_url = *url;
  }
  if (mod.logo && mod.logo->thumbnail_url && cf_search_is_secure(*mod.logo->thumbnail_url))
    hit.icon_url = mod.logo->thumbnail_url;
  hit.downloads = mod.download_count;
  for (auto& c : mod.categories) hit.display_categories.push_back(std::move(c.name));
  hit.source = content::ContentSource::CurseForge;
  if (mod.links.website_url && is_curseforge_site_url(*mod.links.website_url)) hit.page_url = mod.links.website_url;
  auto shots = curseforge_gallery_shots(mod.screenshots);
  // The first shot that passed the check, which need not be the project's first screenshot.
  if (!shots.empty()) hit.gallery_url = std::move(shots.front().thumb_url);
  hit.updated = std::move(mod.date_modified);
  hit.published = std::move(mod.date_created);
  // True only for an explicit false; an absent permission does not compare equal to false.
  hit.manual_only = mod.allow_mod_distribution == false;
  return hit;
}

}  // namespace launcher_core::curseforge
