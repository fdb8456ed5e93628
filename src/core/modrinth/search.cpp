/*
 * Turns search choices into a Modrinth search address and the answer into a page of `ProjectHit`s.
 * A facet builder collects the filter groups, `modrinth_search_query` writes them with the query,
 * sort and window into one address, and `modrinth_search` fetches it and hands the body to
 * `read_search_answer`. The server search decodes its own answer type and may leave hits out. The
 * functions share no state; a failed fetch or decode is passed to the caller in place of a page.
 */
#include "core/modrinth/search.h"

#include <algorithm>

#include "core/modrinth/lookups.h"
#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::modrinth {

namespace {

// Writes the groups as nested JSON arrays. Modrinth joins the outer groups with AND and the
// entries inside a group with OR, so {{"project_type:mod"}, {"client_side:required",
// "client_side:optional"}} becomes
// [["project_type:mod"],["client_side:required","client_side:optional"]]: a mod whose client side
// is either of the two.
std::string search_facets_json(const Facets& facets) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& group : facets) {
    w.begin_array();
    for (const auto& f : group) w.string(f);
    w.end_array();
  }
  w.end_array();
  return out;
}

std::string_view search_index(content::SearchSort sort, bool query_empty) {
  switch (sort) {
    // With no search words there is nothing to rank by relevance, so the most downloaded come
    // first.
    case content::SearchSort::Relevance: return query_empty ? "downloads" : "relevance";
    case content::SearchSort::Downloads: return "downloads";
    case content::SearchSort::Updated: return "updated";
    case content::SearchSort::Newest: return "newest";
  }
  // Reached only by a value outside the four enumerators; the switch returns for each of those.
  return "relevance";
}

// Blank text counts as not given, so a game version of only spaces adds no "versions:" group that
// would match nothing.
bool search_given(const std::optional<std::string>& text) { return text && !text::trim(*text).empty(); }

}  // namespace

std::vector<std::string> modrinth_loader_for_kind(content::ContentKind kind, const std::optional<std::string>& loader) {
  switch (kind) {
    case content::ContentKind::Mod: return loader ? std::vector<std::string>{*loader} : std::vector<std::string>{};
    case content::ContentKind::Shader: return {"iris", "optifine"};
    case content::ContentKind::ResourcePack: return {"minecraft"};
  }
  return {};
}

std::string modrinth_search_query(std::string_view prefix, const Facets& facets, std::string_view query,
                                  content::SearchSort sort, uint32_t offset, uint32_t limit) {
  // The trimmed text also decides the sort index below: a query of three spaces is sent empty and,
  // under Relevance, sorted by downloads.
  const std::string_view trimmed = text::trim(query);
  // A limit of 0 becomes 1 and a limit of 200 becomes 50; the offset is passed on unchanged.
  const uint32_t page = std::clamp<uint32_t>(limit, 1, 50);
  // The facets are JSON, full of brackets and quotes, so they must be encoded as a whole just like
  // the query.
  return std::string(prefix) + "?query=" + text::url_encode(trimmed) + "&facets=" +
         text::url_encode(search_facets_json(facets)) + "&index=" + std::string(search_index(sort, trimmed.empty())) +
         "&offset=" + std::to_string(offset) + "&limit=" + std::to_string(page);
}

void push_category_facet(Facets& facets, const std::optional<std::string>& category) {
  // An unfit category is dropped silently: the search then runs without that filter instead of
  // failing. "Tech" is dropped for its capital letter.
  if (!category || category->empty() || category->size() > 40) return;
  for (char c : *category)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-')) return;
  facets.push_back({"categories:" + *category});
}

Facets content_search_facets(content::ContentKind kind, const std::optional<std::string>& game_version,
                             const std::optional<std::string>& loader, bool client_only,
                             const std::optional<std::string>& category) {
  Facets f;
  // Every kind other than Shader and ResourcePack searches as "mod".
  const char* type = kind == content::ContentKind::Shader         ? "shader"
                     : kind == content::ContentKind::ResourcePack ? "resourcepack"
                                                                  : "mod";
  f.push_back({std::string("project_type:") + type});
  if (search_given(game_version)) f.push_back({"versions:" + *game_version});
  // Loader and side filters apply to mods only; for shaders and resource packs both arguments are
  // ignored.
  if (kind == content::ContentKind::Mod) {
    if (search_given(loader)) f.push_back({"categories:" + *loader});
    if (client_only) {
      // Two groups, so both must hold: the client side is required or optional, and the server
      // side is unsupported. Merged into one group they would let through projects that meet just
      // one of the conditions.
      f.push_back({"client_side:required", "client_side:optional"});
      f.push_back({"server_side:unsupported"});
    }
  }
  push_category_facet(f, category);
  return f;
}

Facets modpack_search_facets(const std::optional<std::string>& game_version, const std::optional<std::string>& loader,
                             const std::optional<std::string>& category) {
  Facets f{{"project_type:modpack"}};
  if (search_given(game_version)) f.push_back({"versions:" + *game_version});
  static constexpr std::string_view kMain[] = {"neoforge", "fabric", "forge", "quilt"};
  // The match is exact. No loader, or a name outside the list such as "Fabric", falls to the else
  // branch, which asks for a pack of any of the four loaders.
  if (loader && std::find(std::begin(kMain), std::end(kMain), *loader) != std::end(kMain)) {
    f.push_back({"categories:" + *loader});
  } else {
    std::vector<std::string> any;
    // All four go into one group, because separate groups would demand a pack that carries every
    // loader at once.
    for (auto l : kMain) any.push_back("categories:" + std::string(l));
    f.push_back(std::move(any));
  }
  push_category_facet(f, category);
  return f;
}

Facets server_search_facets(const std::optional<std::string>& category) {
  Facets f{{"project_types:minecraft_java_server"}};
  push_category_facet(f, category);
  return f;
}

// Takes the raw hit by value so that its strings can be moved into the result. Everything derived
// from several fields is computed first, since the moves empty their sources.
ProjectHit raw_hit_to_project_hit(const ModrinthEndpoints& e, RawHit raw) {
  ProjectHit hit;
  hit.page_url = modrinth_page_url(e, raw.project_type, raw.slug);
  hit.author_url = modrinth_user_url(e, raw.author);
  hit.gallery_url = showcase_image(raw.featured_gallery, raw.gallery);
  hit.side = modrinth_side(raw.client_side, raw.server_side);
  hit.icon_url = https_only(raw.icon_url);
  // The moves start here and must stay below the page and author addresses, which read the slug
  // and the author.
  hit.project_id = std::move(raw.project_id);
  hit.slug = std::move(raw.slug);
  hit.title = std::move(raw.title);
  hit.description = std::move(raw.description);
  hit.author = std::move(raw.author);
  hit.downloads = raw.downloads;
  hit.display_categories = std::move(raw.display_categories);
  hit.source = content::ContentSource::Modrinth;
  hit.updated = std::move(raw.date_modified);
  hit.published = std::move(raw.date_created);
  return hit;
}

Result<SearchPage, ContentError> read_search_answer(const ModrinthEndpoints& e, std::string_view body) {
  ORVI_TRY(answer, decode_answer<SearchResponse>(body));
  SearchPage page;
  // The total comes from the answer, not from the number of hits on this page, so a page of 20
  // hits can carry a total of 500.
  page.total = answer.total_hits;
  page.offset = answer.offset;
  page.hits.reserve(answer.hits.size());
  for (auto& raw : answer.hits) page.hits.push_back(raw_hit_to_project_hit(e, std::move(raw)));
  return page;
}

Result<SearchPage, ContentError> modrinth_search(const ModrinthClient& client, const std::string& url) {
  ORVI_TRY(body, get_text(client, {url}));
  return read_search_answer(client.endpoints, body);
}

// A hit that converts to nothing is skipped while the total and offset stay as sent, so a page
// shorter than the limit does not prove that the results have ended.
Result<SearchPage, ContentError> modrinth_server_search(const ModrinthClient& client, const std::string& url) {
  ORVI_TRY(answer, get_json<ServerSearchResponse>(client, {url}));
  SearchPage page;
  page.total = answer.total_hits;
  page.offset = answer.offset;
  for (auto& raw : answer.hits)
    if (auto hit = server_hit_to_project_hit(client.endpoints, std::move(raw))) page.hits.push_back(std::move(*hit));
  return page;
}

Result<content::SearchSort, json::Error> deserialize_search_sort(std::string_view json_text) {
  return json::from_json<content::SearchSort>(json_text);
}

}  // namespace launcher_core::modrinth
