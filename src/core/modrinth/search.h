// Searching Modrinth: the search address (query, facets, sort index, page window), the facet
// groups of the content, modpack and server searches, the loader filter of version queries for
// each kind of content, and one page of results read and turned into `ProjectHit`s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.h"
#include "core/modrinth/client.h"
#include "core/modrinth/hits.h"

namespace launcher_core::modrinth {

using Facets = std::vector<std::vector<std::string>>;

inline constexpr uint32_t kSearchPageSize = 20;

// One project of the search answer.
struct RawHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::optional<std::string> icon_url;
  double downloads = 0;
  std::vector<std::string> display_categories;
  std::string client_side;
  std::string server_side;
  std::string project_type;
  std::optional<std::string> featured_gallery;
  std::vector<std::string> gallery;
  std::optional<std::string> date_modified;
  std::optional<std::string> date_created;
};
ORVI_JSON_RECORD(RawHit, "RawHit", ORVI_FIELD(project_id, "project_id"), ORVI_FIELD(slug, "slug"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(description, "description", json::kDefault),
                 ORVI_FIELD(author, "author", json::kDefault), ORVI_FIELD(icon_url, "icon_url"),
                 ORVI_FIELD(downloads, "downloads", json::kDefault),
                 ORVI_FIELD(display_categories, "display_categories", json::kDefault),
                 ORVI_FIELD(client_side, "client_side", json::kDefault),
                 ORVI_FIELD(server_side, "server_side", json::kDefault),
                 ORVI_FIELD(project_type, "project_type", json::kDefault),
                 ORVI_FIELD(featured_gallery, "featured_gallery"), ORVI_FIELD(gallery, "gallery", json::kDefault),
                 ORVI_FIELD(date_modified, "date_modified"), ORVI_FIELD(date_created, "date_created"))

struct SearchResponse {
  std::vector<RawHit> hits;
  uint32_t total_hits = 0;
  uint32_t offset = 0;
};
ORVI_JSON_RECORD(SearchResponse, "SearchResponse", ORVI_FIELD(hits, "hits"), ORVI_FIELD(total_hits, "total_hits"),
                 ORVI_FIELD(offset, "offset"))

// The `loaders` filter of a version query: a mod's instance loader (none: empty), "iris" and
// "optifine" for shader packs, "minecraft" for resource packs.
std::vector<std::string> modrinth_loader_for_kind(content::ContentKind kind, const std::optional<std::string>& loader);

// {prefix}?query=…&facets=…&index=…&offset=…&limit=… (query trimmed; limit clamped to 1..50).
std::string modrinth_search_query(std::string_view prefix, const Facets& facets, std::string_view query,
                                  content::SearchSort sort, uint32_t offset, uint32_t limit);
// Adds the group "categories:{category}" for 1 to 40 characters of a-z 0-9 _ + -; else nothing.
void push_category_facet(Facets& facets, const std::optional<std::string>& category);

// The facet groups of the three searches; `loader` is Modrinth's loader name.
Facets content_search_facets(content::ContentKind kind, const std::optional<std::string>& game_version,
                             const std::optional<std::string>& loader, bool client_only,
                             const std::optional<std::string>& category);
Facets modpack_search_facets(const std::optional<std::string>& game_version, const std::optional<std::string>& loader,
                             const std::optional<std::string>& category);
Facets server_search_facets(const std::optional<std::string>& category);

ProjectHit raw_hit_to_project_hit(const ModrinthEndpoints& e, RawHit raw);
// Reads an answer already fetched (the search reader on its own).
Result<SearchPage, ContentError> read_search_answer(const ModrinthEndpoints& e, std::string_view body);
// One page at a complete search address.
Result<SearchPage, ContentError> modrinth_search(const ModrinthClient& client, const std::string& url);
// One page of the version 3 server search; hits without a server are left out.
Result<SearchPage, ContentError> modrinth_server_search(const ModrinthClient& client, const std::string& url);

// "relevance", "downloads", "updated", "newest" (the tagged form {"name": null} too).
Result<content::SearchSort, json::Error> deserialize_search_sort(std::string_view json_text);

}  // namespace launcher_core::modrinth
