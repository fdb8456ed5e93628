/*
 * Builds the callbacks through which the content refresh asks Modrinth and CurseForge, and
 * reshapes the platforms' records into the refresh's own small types. A callback that talks to a
 * platform holds a copy of its client, so the pointers passed in need to live only for the call. A
 * failed request comes back as an error, while an id without a usable author is simply absent from
 * the returned map. Finding a Modrinth author takes two requests, projects first and then their
 * teams, whereas a CurseForge project record already carries its authors.
 */
#include "core/curseforge/content_lookups.h"

#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/json/json.h"
#include "core/modrinth/lookups.h"
#include "core/modrinth/records.h"
#include "core/text/url.h"

#include <algorithm>

namespace launcher_core::curseforge {
namespace {

// Accepts a non-empty text of ASCII letters, digits, '-', '.' and '_'. The ranges are compared
// directly, so the locale has no say. It decides which team ids may enter the teams query.
bool lookups_plain_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

// Owner 0; lead, author, creator, project lead, lead developer 1; anything else 2.
int lookups_role_class(std::string role) {
  // Both searches give npos together when the role is blank, so testing `first` is enough; a blank
  // role ends in class 2. " Owner " is trimmed and lower-cased to "owner" and gives 0.
  const auto first = role.find_first_not_of(" \t\r\n");
  const auto last = role.find_last_not_of(" \t\r\n");
  role = first == std::string::npos ? "" : role.substr(first, last - first + 1);
  for (char& c : role)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (role == "owner") return 0;
  for (const char* lead : {"lead", "author", "creator", "project lead", "lead developer"})
    if (role == lead) return 1;
  return 2;
}

// The first member of each team, owners first, then leads, then by `ordering`.
Result<std::map<std::string, std::optional<std::string>>, content::ContentError> lookups_modrinth_authors(
    const modrinth::ModrinthClient& client, const std::vector<std::string>& ids) {
  ORVI_TRY(projects, modrinth::get_projects(client, ids));
  std::vector<std::string> teams;
  // Several projects may share a team, so an id is added only once. The linear search keeps the
  // teams in the order they were first met.
  for (const auto& [id, p] : projects)
    if (lookups_plain_name(p.team) && std::find(teams.begin(), teams.end(), p.team) == teams.end()) teams.push_back(p.team);
  std::map<std::string, std::string> team_author;
  // Without a usable team id no second request is made and the result is an empty map.
  if (!teams.empty()) {
    const std::string url = client.endpoints.api + "/teams?ids=" + text::url_encode(modrinth::json_string_array(teams));
    // Every member is read by the team record's rules: an answer that does not fit fails the
    // step, so nothing is recorded and the next refresh asks again.
    ORVI_TRY(answer, modrinth::get_json<std::vector<std::vector<modrinth::RawMember>>>(client, {url}));
    for (const auto& members : answer) {
      if (members.empty()) continue;
      // Pairs compare the role class first and `ordering` second: an owner with ordering 5 is (0,
      // 5) and goes before a lead with ordering 0, which is (1, 0).
      const auto key = [](const modrinth::RawMember& m) { return std::pair{lookups_role_class(m.role), m.ordering}; };
      // The first of the smallest key: members of equal rank keep the answer's order.
      const auto best = std::min_element(members.begin(), members.end(),
                                         [&](const auto& a, const auto& b) { return key(a) < key(b); });
      // A team is recognised by the id its members carry, not by its place in the answer, so a
      // team left out cannot shift the authors of the others. The empty test above makes front()
      // and `best` valid.
      team_author[members.front().team_id] = best->user.username;
    }
  }
  std::map<std::string, std::optional<std::string>> out;
  // The result is keyed by the ids as the caller gave them. A project that was not found, or whose
  // team gave no author, gets no entry.
  for (const auto& id : ids) {
    auto p = projects.find(id);
    if (p == projects.end()) continue;
    if (auto a = team_author.find(p->second.team); a != team_author.end()) out[id] = a->second;
  }
  return out;
}

}  // namespace

content::OnlineLookups content_online_lookups(const modrinth::ModrinthClient* modrinth,
                                              const CurseForgeClient* curseforge) {
  content::OnlineLookups out;
  if (modrinth) {
    out.modrinth_by_hash = [client = *modrinth](const std::vector<std::string>& sha1s)
        -> Result<std::map<std::string, content::OnlineVersion>, content::ContentError> {
      auto found = modrinth::identify_hashes_on_modrinth(client, sha1s);
      if (!found) return err(found.error());
      // This map belongs to the callback and hides the OnlineLookups named `out` outside, which
      // the callback does not capture.
      std::map<std::string, content::OnlineVersion> out;
      for (auto& [sha1, v] : *found)
        out[sha1] = {v.project_id, v.version_id, v.version_number, v.title, v.icon_url};
      return out;
    };
  }
  if (modrinth) {
    out.modrinth_authors = [client = *modrinth](const std::vector<std::string>& ids) {
      return lookups_modrinth_authors(client, ids);
    };
  }
  // The null test comes first because the key is read through the pointer. Returning here leaves
  // `fingerprint` unset too, although hashing a file needs no client.
  if (!curseforge || !curseforge->key) return out;
  out.curseforge_authors = [client = *curseforge](const std::vector<uint32_t>& ids)
      -> Result<std::map<uint32_t, std::optional<std::string>>, content::ContentError> {
    auto mods = curseforge_get_mods(client, ids);
    if (!mods) return err(mods.error());
    std::map<uint32_t, std::optional<std::string>> out;
    // The first listed author stands for the project. One without authors is skipped, which also
    // keeps front() off an empty list.
    for (auto& [id, mod] : *mods)
      if (!mod.authors.empty()) out[id] = mod.authors.front().name;
    return out;
  };
  out.fingerprint = [](const std::filesystem::path& file) { return fingerprint_file(file); };
  out.curseforge_by_fingerprint = [client = *curseforge](const std::vector<uint32_t>& prints)
      -> Result<std::unordered_map<uint32_t, content::FingerprintMatch>, content::ContentError> {
    auto matched = curseforge_match_fingerprints(client, prints);
    if (!matched) return err(matched.error());
    std::unordered_map<uint32_t, content::FingerprintMatch> out;
    for (auto& [print, file] : *matched) out[print] = {file.mod_id, file.display_name};
    return out;
  };
  out.curseforge_projects = [client = *curseforge](const std::vector<uint32_t>& ids)
      -> Result<std::unordered_map<uint32_t, content::CurseForgeProjectInfo>, content::ContentError> {
    auto mods = curseforge_get_mods(client, ids);
    if (!mods) return err(mods.error());
    std::unordered_map<uint32_t, content::CurseForgeProjectInfo> out;
    // The logo is optional and is tested before its thumbnail is read; a project without one still
    // gets an entry with its name.
    for (auto& [id, mod] : *mods)
      out[id] = {mod.name, mod.logo ? mod.logo->thumbnail_url : std::nullopt};
    return out;
  };
  return out;
}

}  // namespace launcher_core::curseforge
