/*
 * Builds Modrinth request addresses and bodies, sends them through the client's `get_json` and
 * `post_hashes`, and reshapes the answers into lists or maps keyed by project id or file hash. The
 * id and hash look-ups share one path: `lookup_batches` cuts the list, each run is asked in turn,
 * and the parts are merged into one result. `same_files` and `identify_hashes_on_modrinth` both
 * start from `version_files` and then narrow or enrich what it found. Nothing is kept between
 * calls, so apart from the client they are given the functions are independent of each other.
 */
#include "core/modrinth/lookups.h"

#include <algorithm>

#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::modrinth {

namespace {

// Splits a list into runs of at most kLookupBatch.
std::vector<std::vector<std::string>> lookup_batches(const std::vector<std::string>& items) {
  std::vector<std::vector<std::string>> out;
  // The end is clamped to the list's size: 250 items give runs of 100, 100 and 50. An empty list
  // gives no runs at all, so the callers' loops send no request.
  for (size_t i = 0; i < items.size(); i += kLookupBatch)
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + kLookupBatch)));
  return out;
}

// Folds only A to Z, without regard to the locale; all other bytes must match exactly.
bool lookup_same_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string lookup_ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool is_cdn_file_url(const ModrinthEndpoints& e, std::string_view url) {
  // `substr` from 0 shortens itself on a short text, so an address under eight characters simply
  // fails the comparison.
  if (!lookup_same_ascii_nocase(url.substr(0, 8), "https://")) return false;
  auto parts = net::parse_url(url);
  if (!parts || parts->scheme != "https" || !parts->user.empty() || !parts->password.empty()) return false;
  // Only the address's host is lowered, so `cdn_host` has to be in lower case for anything to
  // match. The port is not compared.
  return lookup_ascii_lower(parts->host) == e.cdn_host;
}

std::optional<std::string> https_only(const std::optional<std::string>& url) {
  if (url && url->starts_with("https://")) return url;
  return std::nullopt;
}

nlohmann::json strings_to_json_array(const std::vector<std::string>& texts) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

std::string json_string_array(const std::vector<std::string>& texts) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
  return out;
}

std::string json_single_array(const std::string& text) { return json_string_array({text}); }

std::string project_versions_url(const ModrinthEndpoints& e, const std::string& project_id,
                                 const std::vector<std::string>& loaders, const std::string& game_version) {
  // Each filter is a JSON array that is percent-encoded as a whole, since its quotes and brackets
  // can't stand raw in a query. Loader "fabric" with version "1.20.1" gives
  // loaders=["fabric"]&game_versions=["1.20.1"] before encoding.
  return e.api + "/project/" + text::url_encode(project_id) + "/version?loaders=" +
         text::url_encode(json_string_array(loaders)) + "&game_versions=" +
         text::url_encode(json_single_array(game_version));
}

std::string project_versions_browse_url(const ModrinthEndpoints& e, const std::string& project_id,
                                        const std::optional<std::string>& game_version,
                                        const std::optional<std::string>& loader) {
  std::vector<std::string> parts;
  // Trimming serves only the blank test; the text itself is sent with any surrounding spaces.
  if (game_version && !text::trim(*game_version).empty())
    parts.push_back("game_versions=" + text::url_encode(json_single_array(*game_version)));
  if (loader && !text::trim(*loader).empty())
    parts.push_back("loaders=" + text::url_encode(json_single_array(*loader)));
  std::string url = e.api + "/project/" + text::url_encode(project_id) + "/version";
  // The first filter present takes the "?", whichever it is, so a loader alone still gives a
  // well-formed query.
  for (size_t i = 0; i < parts.size(); ++i) url += (i == 0 ? "?" : "&") + parts[i];
  return url;
}

Result<std::vector<Version>, ContentError> get_versions(const ModrinthClient& client, const std::vector<std::string>& urls) {
  return get_json<std::vector<Version>>(client, urls);
}

Result<Version, ContentError> get_version(const ModrinthClient& client, const std::string& version_id) {
  return get_json<Version>(client, {client.endpoints.api + "/version/" + text::url_encode(version_id)});
}

Result<std::vector<Version>, ContentError> versions_by_ids(const ModrinthClient& client, const std::vector<std::string>& ids) {
  std::vector<Version> out;
  for (const auto& batch : lookup_batches(ids)) {
    ORVI_TRY(part, get_versions(client, {client.endpoints.api + "/versions?ids=" +
                                         text::url_encode(json_string_array(batch))}));
    // The versions stand in the order of the answers, which need not be the order of `ids`;
    // callers have to match them by id.
    for (auto& v : part) out.push_back(std::move(v));
  }
  return out;
}

Result<std::map<std::string, Project>, ContentError> get_projects(const ModrinthClient& client,
                                                                  const std::vector<std::string>& ids) {
  std::map<std::string, Project> out;
  for (const auto& batch : lookup_batches(ids)) {
    ORVI_TRY(part, get_json<std::vector<Project>>(
                       client, {client.endpoints.api + "/projects?ids=" + text::url_encode(json_string_array(batch))}));
    for (auto& p : part) {
      // The key is copied out before `p` is moved, so it doesn't depend on whether the map builds
      // its key or its value first.
      std::string id = p.id;
      out.insert_or_assign(std::move(id), std::move(p));
    }
  }
  return out;
}

Result<Project, ContentError> get_project(const ModrinthClient& client, const std::string& id_or_slug) {
  return get_json<Project>(client, {client.endpoints.api + "/project/" + text::url_encode(id_or_slug)});
}

Result<std::map<std::string, Version>, ContentError> version_files(const ModrinthClient& client,
                                                                   const std::vector<std::string>& sha1s) {
  std::map<std::string, Version> out;
  for (const auto& batch : lookup_batches(sha1s)) {
    nlohmann::json body = nlohmann::json::object();
    body["algorithm"] = "sha1";
    body["hashes"] = strings_to_json_array(batch);
    ORVI_TRY(part, post_hashes(client, "version_files", body, "识别已装文件"));
    // The keys are the hashes as the answer spells them, which is why `same_files` compares them
    // without case and lowers them itself.
    for (auto& [hash, version] : part) out.insert_or_assign(hash, std::move(version));
  }
  return out;
}

Result<std::map<std::string, VersionFile>, ContentError> same_files(const ModrinthClient& client,
                                                                    const std::vector<std::string>& sha1s) {
  ORVI_TRY(found, version_files(client, sha1s));
  std::map<std::string, VersionFile> out;
  for (auto& [digest, version] : found) {
    for (auto& file : version.files) {
      auto sha1 = file.hashes.find("sha1");
      if (sha1 == file.hashes.end() || !lookup_same_ascii_nocase(sha1->second, digest)) continue;
      // A matching file on another host adds no entry, and the break below still ends the search,
      // so a later file with the same digest is not tried. Moving the file out is fine because
      // `found` is local and not read again.
      if (is_cdn_file_url(client.endpoints, file.url)) out.insert_or_assign(lookup_ascii_lower(digest), std::move(file));
      break;  // only the first file with the digest counts
    }
  }
  return out;
}

Result<std::map<std::string, IdentifiedVersion>, ContentError> identify_hashes_on_modrinth(
    const ModrinthClient& client, const std::vector<std::string>& sha1s) {
  ORVI_TRY(found, version_files(client, sha1s));
  std::vector<std::string> project_ids;
  // Several files can belong to one project, so each project id is collected once to keep the
  // look-up below short.
  for (const auto& [hash, version] : found)
    if (std::find(project_ids.begin(), project_ids.end(), version.project_id) == project_ids.end())
      project_ids.push_back(version.project_id);
  ORVI_TRY(projects, get_projects(client, project_ids));
  std::map<std::string, IdentifiedVersion> out;
  for (const auto& [hash, version] : found) {
    // The fourth value is the title: it starts as the project id and stays so when the project
    // look-up returns no such project.
    IdentifiedVersion id{version.project_id, version.id, version.version_number, version.project_id, std::nullopt};
    if (auto p = projects.find(version.project_id); p != projects.end()) {
      id.title = p->second.title;
      id.icon_url = https_only(p->second.icon_url);
    }
    out.emplace(hash, std::move(id));
  }
  return out;
}

}  // namespace launcher_core::modrinth
