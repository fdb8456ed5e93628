/*
 * Turns plan items into installs in three steps that share one index: the ids are parsed, the
 * answered files are matched back to them, and the installs are built, so plan[i], project_ids[i],
 * file_ids[i] and files[i] speak of the same item. The checks of the first two steps come before
 * the Modrinth question and the build, which rely on them. A bad item or a failed file look-up
 * ends the whole call; a failed Modrinth question does not.
 */
#include "core/curseforge/prepare.h"

#include <map>

#include "base/error_of.h"
#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"
#include "core/modrinth/prepare.h"
#include "core/paths.h"

namespace launcher_core::curseforge {

namespace {

using content::ContentError;

ContentError cf_prepare_bad(std::string text) {
  return error_of<ContentError>(ContentError::Kind::CurseForge, &ContentError::text, std::move(text));
}

}  // namespace

Result<PreparedCurseForge, ContentError> prepare_curseforge_installs(const CurseForgeClient& client,
                                                                     const modrinth::ModrinthClient& modrinth,
                                                                     const std::vector<modrinth::PlanItem>& plan) {
  std::vector<uint32_t> project_ids;
  std::vector<uint32_t> file_ids;
  for (const auto& item : plan) {
    const auto project = parse_u32_decimal(item.project_id);
    const auto file = parse_u32_decimal(item.version_id);
    if (item.source != content::ContentSource::CurseForge || !project || !file)
      return err(cf_prepare_bad("文件编号不对：" + item.version_id));
    project_ids.push_back(*project);
    file_ids.push_back(*file);
  }
  ORVI_TRY(answered, curseforge_get_files(client, file_ids));
  std::vector<File> files;
  for (size_t i = 0; i < plan.size(); ++i) {
    // The answers need not follow the plan's order, so each item searches for its file by both
    // ids; a file id paired with another project counts as not found.
    auto it = std::find_if(answered.begin(), answered.end(),
                           [&](const File& f) { return f.id == file_ids[i] && f.mod_id == project_ids[i]; });
    if (it == answered.end())
      return err(cf_prepare_bad("找不到 " + plan[i].title + " 的这个版本"));
    if (auto safe = paths::push_safe_segment(it->file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
    // This check is what lets the SHA-1 be dereferenced without a test further down.
    if (!curseforge_file_sha1(it->hashes)) return err(cf_prepare_bad(it->file_name + " 没有 SHA-1，无法校验"));
    // Copied rather than moved, since a file planned twice matches the same answer again.
    files.push_back(*it);
  }

  // Files without an address of CurseForge's own: Modrinth may hold the same bytes.
  std::vector<std::string> without_address;
  for (const auto& f : files)
    if (!curseforge_cdn_url(f)) without_address.push_back(*curseforge_file_sha1(f.hashes));
  std::map<std::string, modrinth::VersionFile> on_modrinth;
  if (!without_address.empty()) {
    auto same = modrinth::same_files(modrinth, without_address);
    if (same) on_modrinth = std::move(same).value();
    else log::warn(kLogTarget, "问 Modrinth 有没有同样的文件失败，全部走补件", {{"error", same.error().to_string()}});
  }

  const auto deps = modrinth::plan_dependency_projects(plan);
  // Files on CurseForge's own hosts come first, then those from a Modrinth copy or by hand, each
  // in plan order.
  PreparedCurseForge out;
  // With a plan of by hand, CDN, CDN the installs come out as items 1, 2, 0, and the by-hand entry
  // holds install 2 and item 0.
  for (bool cdn_pass : {true, false}) {
    for (size_t i = 0; i < plan.size(); ++i) {
      const auto& item = plan[i];
      const File& f = files[i];
      const auto cdn = curseforge_cdn_url(f);
      if (cdn.has_value() != cdn_pass) continue;
      const std::string sha1 = *curseforge_file_sha1(f.hashes);
      content::Record record;
      record.project_id = std::to_string(f.mod_id);
      record.version_id = std::to_string(f.id);
      record.title = item.title;
      record.version_number = item.version_number;
      record.icon_url = modrinth::https_only(item.icon_url);
      record.source = content::ContentSource::CurseForge;
      record.auto_dependency = item.reason == modrinth::PlanReason::Dependency;
      // A mod that was not itself pulled in as a dependency lists every project in deps but its
      // own, not just those it requires directly.
      if (item.kind == content::ContentKind::Mod && item.reason != modrinth::PlanReason::Dependency) {
        for (const auto& d : deps)
          if (d != record.project_id) record.dep_projects.push_back(d);
      }
      std::optional<std::vector<std::string>> urls;
      if (cdn) urls = std::vector<std::string>{*cdn};
      else if (auto twin = on_modrinth.find(sha1); twin != on_modrinth.end()) urls = std::vector<std::string>{twin->second.url};
      if (!urls) {
        // The page the interface sent is kept only when it lies on the CurseForge website.
        std::optional<std::string> page;
        if (item.page_url && item.page_url->starts_with(kWebsiteBase)) page = item.page_url;
        // Must run before the push below: installs.size() is then the index this install is about
        // to get.
        out.by_hand.push_back({out.installs.size(), f.mod_id, f.id, f.display_name, std::move(page), i});
      }
      out.installs.push_back(
          content::PreparedInstall{f.file_name, sha1, std::move(record), std::move(urls), f.file_length, item.kind});
      out.items.push_back(i);
    }
  }
  return out;
}

}  // namespace launcher_core::curseforge
