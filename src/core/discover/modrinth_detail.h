// A Modrinth project's page: the project and its members read from their two documents (asked
// for at the same time), and turned into a `ProjectDetail`: the gallery featured first, links of
// secure addresses without repeats, the licence text, releases newest first, the team with its
// owner first. A failed members request costs the page its authors (logged), not the page.
// Also the version list entries of the discover pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/discover/detail.h"
#include "core/modrinth/client.h"
#include "core/modrinth/records.h"

namespace launcher_core::discover {

struct RawLicense {
  std::string id;
  std::string name;
};
ORVI_JSON_RECORD(RawLicense, "RawLicense", ORVI_FIELD(id, "id", json::kDefault), ORVI_FIELD(name, "name", json::kDefault))

struct RawDonation {
  std::optional<std::string> url;
};
ORVI_JSON_RECORD(RawDonation, "RawDonation", ORVI_FIELD(url, "url"))

struct RawGallery {
  std::string url;
  bool featured = false;
  std::optional<std::string> title;
  int64_t ordering = 0;
};
ORVI_JSON_RECORD(RawGallery, "RawGallery", ORVI_FIELD(url, "url"), ORVI_FIELD(featured, "featured", json::kDefault),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(ordering, "ordering", json::kDefault))

struct RawProject {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  std::optional<std::string> icon_url;
  double downloads = 0;
  std::optional<double> followers;
  std::vector<std::string> categories;
  std::string client_side;
  std::string server_side;
  std::string project_type;
  std::optional<std::string> published;
  std::optional<std::string> updated;
  std::optional<RawLicense> license;
  std::optional<std::string> issues_url;
  std::optional<std::string> source_url;
  std::optional<std::string> wiki_url;
  std::optional<std::string> discord_url;
  std::vector<RawDonation> donation_urls;
  std::vector<RawGallery> gallery;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
};
ORVI_JSON_RECORD(RawProject, "RawProject", ORVI_FIELD(id, "id"), ORVI_FIELD(slug, "slug"), ORVI_FIELD(title, "title"),
                 ORVI_FIELD(description, "description", json::kDefault), ORVI_FIELD(body, "body", json::kDefault),
                 ORVI_FIELD(icon_url, "icon_url"), ORVI_FIELD(downloads, "downloads", json::kDefault),
                 ORVI_FIELD(followers, "followers"), ORVI_FIELD(categories, "categories", json::kDefault),
                 ORVI_FIELD(client_side, "client_side", json::kDefault),
                 ORVI_FIELD(server_side, "server_side", json::kDefault),
                 ORVI_FIELD(project_type, "project_type", json::kDefault), ORVI_FIELD(published, "published"),
                 ORVI_FIELD(updated, "updated"), ORVI_FIELD(license, "license"), ORVI_FIELD(issues_url, "issues_url"),
                 ORVI_FIELD(source_url, "source_url"), ORVI_FIELD(wiki_url, "wiki_url"),
                 ORVI_FIELD(discord_url, "discord_url"), ORVI_FIELD(donation_urls, "donation_urls", json::kDefault),
                 ORVI_FIELD(gallery, "gallery", json::kDefault),
                 ORVI_FIELD(game_versions, "game_versions", json::kDefault),
                 ORVI_FIELD(loaders, "loaders", json::kDefault))

using modrinth::RawMember;
using modrinth::RawUser;

// Readers over a whole answer body (only white space may follow the document).
Result<RawProject, json::Error> deserialize_raw_project(std::string_view body);
Result<std::vector<RawMember>, json::Error> deserialize_raw_members(std::string_view body);

// Team members ordered owner first, then leads and authors, then the rest (by `ordering` within).
std::vector<ProjectMember> modrinth_project_members(const modrinth::ModrinthEndpoints& e, std::vector<RawMember> members);
// The licence text: the name when not blank, else the id; "LicenseRef-A-B" reads "A B"; blank: none.
std::optional<std::string> modrinth_license_text(const std::optional<RawLicense>& license);
// The detail of the two documents (members empty when they failed to read).
ProjectDetail modrinth_detail_from(const modrinth::ModrinthEndpoints& e, RawProject project,
                                   std::vector<RawMember> members);
// Both requests at once (through `spawn`); the id is percent-encoded into the addresses.
Result<ProjectDetail, content::ContentError> modrinth_project_detail(const modrinth::ModrinthClient& client,
                                                                     const std::string& project_id,
                                                                     const Spawner& spawn);

// One version of the discover pages' list; none for a version without files.
std::optional<ContentVersion> content_version_from_modrinth(modrinth::Version version);

}  // namespace launcher_core::discover
