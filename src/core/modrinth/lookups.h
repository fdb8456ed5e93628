// Look-ups of Modrinth records: a project's versions (optionally filtered by loaders and game
// version), one version, versions and projects by id, versions by file SHA-1, Modrinth's copies of
// files known by SHA-1 (only those served from Modrinth's own file host), and the identification
// of installed files by SHA-1 (versions, then their projects). Identifiers go into addresses
// percent-encoded; id and hash lists go out in batches of `kLookupBatch`, the answers merged in
// the order of the batches. Errors are those of the client (client.h).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/modrinth/client.h"

namespace launcher_core::modrinth {

inline constexpr size_t kLookupBatch = 100;

// Compact JSON array of strings: ["a","b"] (an empty list gives []).
std::string json_string_array(const std::vector<std::string>& texts);
std::string json_single_array(const std::string& text);
nlohmann::json strings_to_json_array(const std::vector<std::string>& texts);

// api/project/{id}/version?loaders=…&game_versions=… (both filters always present).
std::string project_versions_url(const ModrinthEndpoints& e, const std::string& project_id,
                                 const std::vector<std::string>& loaders, const std::string& game_version);
// The discover pages' version list: each filter only when its text is not blank.
std::string project_versions_browse_url(const ModrinthEndpoints& e, const std::string& project_id,
                                        const std::optional<std::string>& game_version,
                                        const std::optional<std::string>& loader);

Result<std::vector<Version>, ContentError> get_versions(const ModrinthClient& client, const std::vector<std::string>& urls);
Result<Version, ContentError> get_version(const ModrinthClient& client, const std::string& version_id);
// Unknown ids are missing from the answer; an empty list asks nothing.
Result<std::vector<Version>, ContentError> versions_by_ids(const ModrinthClient& client, const std::vector<std::string>& ids);
// Keyed by project id; a later project with the same id replaces the earlier one.
Result<std::map<std::string, Project>, ContentError> get_projects(const ModrinthClient& client,
                                                                  const std::vector<std::string>& ids);
// A single project by id or slug.
Result<Project, ContentError> get_project(const ModrinthClient& client, const std::string& id_or_slug);

// SHA-1 -> the version holding a file with it ("识别已装文件"); unknown hashes are missing.
Result<std::map<std::string, Version>, ContentError> version_files(const ModrinthClient& client,
                                                                   const std::vector<std::string>& sha1s);

// Lower-case SHA-1 -> Modrinth's copy of that file, only when its sha1 matches (case aside) and it
// is served over https from the endpoints' CDN host.
Result<std::map<std::string, VersionFile>, ContentError> same_files(const ModrinthClient& client,
                                                                    const std::vector<std::string>& sha1s);

// What identification learns of one file found on Modrinth.
struct IdentifiedVersion {
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::string title;                    // the project's title, or its id when not returned
  std::optional<std::string> icon_url;  // https only
  bool operator==(const IdentifiedVersion&) const = default;
};
ORVI_JSON_RECORD(IdentifiedVersion, "IdentifiedVersion", ORVI_FIELD(project_id, "projectId"),
                 ORVI_FIELD(version_id, "versionId"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(icon_url, "iconUrl"))

// version_files, then get_projects for every version found.
Result<std::map<std::string, IdentifiedVersion>, ContentError> identify_hashes_on_modrinth(
    const ModrinthClient& client, const std::vector<std::string>& sha1s);

// An https address on the endpoints' CDN host (any case, any port), without user information.
bool is_cdn_file_url(const ModrinthEndpoints& e, std::string_view url);

// The text when it begins with "https://", else none.
std::optional<std::string> https_only(const std::optional<std::string>& url);

}  // namespace launcher_core::modrinth
