/*
 * Finds download links for a plan's files on Modrinth and CurseForge and writes them back into the
 * plan. match_export_links picks the candidates by their position in plan.items, runs one look-up
 * for each platform as a branch of run_all, and changes the plan only after both are done, so the
 * branches share it as read-only data. Those positions are what ties a fingerprint or an answer to
 * its item, so the items must not be added to, removed or reordered in between. Each branch leaves
 * a result or an error in its own slot, and the two slots are merged separately.
 */
#include "core/modpack/export/links.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "core/barrier.h"
#include "core/curseforge/fingerprint.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"
#include "core/text/unicode.h"

namespace launcher_core::modpack::pack_export {

namespace {

namespace curseforge = ::launcher_core::curseforge;
namespace modrinth = ::launcher_core::modrinth;

constexpr std::string_view kLinksLog = "launcher_core::modpack::export";

using ModrinthAnswer = Result<std::map<std::string, modrinth::VersionFile>, content::ContentError>;
using CurseForgeAnswer = Result<std::map<size_t, CurseForgeLink>, content::ContentError>;

// Works in three steps: fingerprint the candidates, match all fingerprints in one call, then fetch
// the matched files' projects for names, authors and addresses. Only a failed match is returned as
// an error; no fingerprints or no matches give an empty map.
CurseForgeAnswer curseforge_links(const curseforge::CurseForgeClient& client, const ExportPlan& plan,
                                  const std::vector<size_t>& candidates, const FingerprintRunner& run) {
  std::map<size_t, CurseForgeLink> links;
  // A fingerprinting that fails itself as a whole links nothing on CurseForge and reports nothing.
  const auto fingerprint_all = [&] {
    return barrier::step("export-fingerprints", log::Level::Warn, kLinksLog, "算 CurseForge 指纹的任务异常结束", [&] {
             Fingerprints prints;
             for (size_t pos : candidates) {
               // A file that cannot be read gets no CurseForge link; nothing else changes.
               if (auto fp = curseforge::fingerprint_file(plan.items[pos].files.front().path)) prints.emplace(pos, *fp);
             }
             return prints;
           })
        .value_or(Fingerprints{});
  };
  const Fingerprints prints = run ? run(fingerprint_all) : fingerprint_all();
  if (prints.empty()) return links;
  std::vector<uint32_t> sent;
  // Two candidates with the same content put the same fingerprint here twice. The last loop goes
  // over the positions, not over the matches, so both still get their link.
  for (const auto& [_, fp] : prints) sent.push_back(fp);
  auto matched = curseforge::curseforge_match_fingerprints(client, sent);
  if (!matched) return err(matched.error());
  if (matched->empty()) return links;
  std::vector<uint32_t> mod_ids;
  for (const auto& [_, file] : *matched) mod_ids.push_back(file.mod_id);
  // unique drops only equal neighbours, so the sort has to come first: 7, 3, 7 becomes 3, 7 and
  // each project is asked for once.
  std::sort(mod_ids.begin(), mod_ids.end());
  mod_ids.erase(std::unique(mod_ids.begin(), mod_ids.end()), mod_ids.end());
  // Without the projects the files still link, named by their own display names.
  auto mods = curseforge::curseforge_get_mods(client, mod_ids);
  const std::unordered_map<uint32_t, curseforge::Mod> none;
  const auto& mod_map = mods ? mods.value() : none;
  for (const auto& [pos, fp] : prints) {
    auto file = matched->find(fp);
    if (file == matched->end()) continue;
    const curseforge::File& f = file->second;
    CurseForgeLink link;
    link.project_id = f.mod_id;
    link.file_id = f.id;
    link.name = f.display_name;
    if (auto m = mod_map.find(f.mod_id); m != mod_map.end()) {
      // A blank project name leaves the file's display name in place, and a project without
      // authors leaves the author empty.
      if (!text::trim(m->second.name).empty()) link.name = m->second.name;
      if (!m->second.authors.empty()) link.author = m->second.authors.front().name;
      if (m->second.links.website_url) link.url = m->second.links.website_url;
    }
    links.emplace(pos, std::move(link));
  }
  return links;
}

}  // namespace

ExportMatchReport match_export_links(const ::launcher_core::modrinth::ModrinthClient& modrinth,
                                     const ::launcher_core::curseforge::CurseForgeClient& curseforge, ExportPlan& plan,
                                     const Spawner& spawn, const FingerprintRunner& fingerprints) {
  ExportMatchReport report;
  std::vector<size_t> candidates;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const auto& item = plan.items[i];
    if (item.is_content_file && !item.disabled && item.files.size() == 1) candidates.push_back(i);
  }
  if (candidates.empty()) return report;
  std::vector<std::string> sha1s;
  // An item without a SHA-1 is not asked about on Modrinth but stays a candidate for CurseForge,
  // which goes by the fingerprint.
  for (size_t pos : candidates)
    if (plan.items[pos].sha1) sha1s.push_back(*plan.items[pos].sha1);

  std::optional<ModrinthAnswer> from_modrinth;
  std::optional<CurseForgeAnswer> from_curseforge;
  const ExportPlan& reading = plan;
  std::vector<std::function<bool()>> branches;
  branches.emplace_back([&] {
    from_modrinth.emplace(::launcher_core::modrinth::same_files(modrinth, sha1s));
    return true;
  });
  branches.emplace_back([&] {
    // The empty map counts as a success, so a missing key shows up as no links and not as an
    // error.
    if (!curseforge.key) from_curseforge.emplace(std::map<size_t, CurseForgeLink>{});
    else from_curseforge.emplace(curseforge_links(curseforge, reading, candidates, fingerprints));
    return true;
  });
  // Both branches must have finished when this returns: they hold references to locals, and the
  // code below reads both slots without testing that they are filled.
  run_all<bool>(spawn, std::move(branches));

  if (from_modrinth->has_value()) {
    const auto& answer = from_modrinth->value();
    for (size_t pos : candidates) {
      auto& item = plan.items[pos];
      if (!item.sha1) continue;
      auto found = answer.find(*item.sha1);
      if (found == answer.end()) continue;
      const ::launcher_core::modrinth::VersionFile& file = found->second;
      auto sha512 = file.hashes.find("sha512");
      // The answer was found by SHA-1, and the SHA-512 is the one it states, not one computed from
      // the file. The size is thus the one further comparison with what the scan saw.
      if (sha512 == file.hashes.end() || file.size != item.files.front().size) continue;
      std::string lower = sha512->second;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      item.modrinth_link = ModrinthLink{file.url, std::move(lower)};
      report.modrinth_linked.push_back(item.key);
    }
  } else {
    const std::string text = from_modrinth->error().to_string();
    log::warn(kLinksLog, "导出整合包时查询 Modrinth 外链失败", {{"error", text}});
    report.modrinth_error = text;
  }
  if (from_curseforge->has_value()) {
    for (auto& [pos, link] : from_curseforge->value()) {
      plan.items[pos].curseforge_link = std::move(link);
      report.curseforge_linked.push_back(plan.items[pos].key);
    }
  } else {
    const std::string text = from_curseforge->error().to_string();
    log::warn(kLinksLog, "导出整合包时查询 CurseForge 外链失败", {{"error", text}});
    report.curseforge_error = text;
  }
  return report;
}

}  // namespace launcher_core::modpack::pack_export
