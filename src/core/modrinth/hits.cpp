/*
 * Turns raw Modrinth values into the fields of a project hit, dropping what can't be shown or
 * linked. Addresses are built only from checked identifiers, images are kept only with an https
 * address, and version lists are reduced to sorted releases. The server conversion at the end
 * combines these helpers, and a value that fails its check leaves its field empty instead of
 * failing the hit.
 */
#include "core/modrinth/hits.h"

#include <algorithm>
#include <charconv>

#include "core/text/unicode.h"

namespace launcher_core::modrinth {

namespace {

constexpr std::string_view kHitsPageTypes[] = {"mod", "shader", "plugin", "modpack", "datapack", "resourcepack"};

std::optional<std::string> hits_https(const std::optional<std::string>& url) {
  if (url && url->starts_with("https://")) return url;
  return std::nullopt;
}

// The numbers of a release text, or none ("1.20.1" -> 1, 20, 1; "23w13a", "1" -> none).
std::optional<std::vector<uint32_t>> hits_release_numbers(std::string_view text) {
  std::vector<uint32_t> out;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // `std::from_chars` doesn't accept a plus sign, so one is removed first: "+1.20" gives 1, 20,
    // while "++1.20" gives none.
    if (part.starts_with('+')) part.remove_prefix(1);
    // Catches empty text and stray dots, as in "1..2" or "1.20.".
    if (part.empty()) return std::nullopt;
    uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The whole part must be used up: for "1.20-pre1" parsing stops at '-' after 20, so the text
    // is no release. A number above 4,294,967,295 sets `ec` and is rejected too.
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

}  // namespace

std::string serialize_project_hit(const ProjectHit& hit) { return json::to_json(hit); }
std::string serialize_search_page(const SearchPage& page) { return json::to_json(page); }

// Plain range checks keep the result independent of the locale. No accepted character needs
// escaping in an address, so callers join the text in as it is.
bool is_address_identifier(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<std::string> modrinth_page_url(const ModrinthEndpoints& e, std::string_view project_type,
                                             std::string_view slug) {
  if (std::find(std::begin(kHitsPageTypes), std::end(kHitsPageTypes), project_type) == std::end(kHitsPageTypes))
    return std::nullopt;
  if (!is_address_identifier(slug)) return std::nullopt;
  return e.site + "/" + std::string(project_type) + "/" + std::string(slug);
}

std::optional<std::string> modrinth_user_url(const ModrinthEndpoints& e, std::string_view name) {
  if (!is_address_identifier(name)) return std::nullopt;
  return e.site + "/user/" + std::string(name);
}

// Order matters: required on both sides also satisfies the last test, so `Both` has to be decided
// before `Either`. Required with optional gives `Either`, required with unsupported gives
// `Client`. Unsupported on both sides, or an unknown word paired with anything, gives none.
std::optional<Side> modrinth_side(std::string_view client, std::string_view server) {
  const bool client_any = client == "required" || client == "optional";
  const bool server_any = server == "required" || server == "optional";
  if (client_any && server == "unsupported") return Side::Client;
  if (client == "unsupported" && server_any) return Side::Server;
  if (client == "required" && server == "required") return Side::Both;
  if (client_any && server_any) return Side::Either;
  return std::nullopt;
}

std::optional<std::string> showcase_image(const std::optional<std::string>& featured,
                                          const std::vector<std::string>& gallery) {
  // A featured image that isn't https ends the search with none; the gallery is not tried in its
  // place.
  if (featured && !featured->empty()) return hits_https(featured);
  if (gallery.empty()) return std::nullopt;
  return hits_https(gallery.front());
}

std::vector<std::string> release_game_versions(std::vector<std::string> versions) {
  std::vector<std::pair<std::vector<uint32_t>, std::string>> entries;
  for (auto& v : versions)
    if (auto numbers = hits_release_numbers(v)) entries.emplace_back(std::move(*numbers), std::move(v));
  // Newest first; of two lists where one is the other's prefix, the longer first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].first != entries[i - 1].first) out.push_back(std::move(entries[i].second));
  return out;
}

std::optional<ProjectHit> server_hit_to_project_hit(const ModrinthEndpoints& e, RawServerHit raw) {
  if (!raw.minecraft_java_server) return std::nullopt;
  // A reference into `raw`, so the moves below must leave this member alone while `java` is in
  // use.
  RawJavaServer& java = *raw.minecraft_java_server;
  ServerInfo server;
  server.address = std::string(text::trim(java.address));
  if (server.address.empty()) return std::nullopt;
  if (java.ping && java.ping->data) {
    server.players_online = java.ping->data->players_online;
    server.players_max = java.ping->data->players_max;
  }
  // Other content kinds leave both pack fields empty. The two identifiers are checked separately,
  // so one can be set without the other.
  if (java.content && java.content->kind == "modpack") {
    if (java.content->version_id && is_address_identifier(*java.content->version_id))
      server.modpack_version = java.content->version_id;
    if (java.content->project_id && is_address_identifier(*java.content->project_id))
      server.modpack_project = java.content->project_id;
  }
  // The versions belong to the server part; the hit has no list of its own.
  server.game_versions = release_game_versions(std::move(raw.game_versions));

  ProjectHit hit;
  // The page and author addresses must be made before `project_id` and `author` are moved into the
  // hit. Afterwards the source strings have unspecified contents, and the identifier check would
  // work on those.
  hit.page_url = is_address_identifier(raw.project_id) ? std::optional(e.site + "/project/" + raw.project_id)
                                                       : std::nullopt;
  hit.author_url = modrinth_user_url(e, raw.author);
  hit.gallery_url = showcase_image(raw.featured_gallery, raw.gallery);
  hit.project_id = std::move(raw.project_id);
  hit.slug = std::move(raw.slug);
  hit.title = std::move(raw.name);
  hit.description = std::move(raw.summary);
  hit.author = std::move(raw.author);
  hit.icon_url = hits_https(raw.icon_url);
  hit.downloads = raw.downloads;
  hit.display_categories = std::move(raw.display_categories);
  hit.updated = std::move(raw.date_modified);
  hit.published = std::move(raw.date_created);
  hit.source = content::ContentSource::Modrinth;
  hit.server = std::move(server);
  return hit;
}

}  // namespace launcher_core::modrinth
