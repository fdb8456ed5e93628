/*
 * Resolves a batch of updates in two passes. The first matches each update to its file in the
 * looked-up answers and returns an error at the first one that does not fit; files with an address
 * go straight to the output, the rest wait in a pending list. The second pass seeks Modrinth
 * copies and project pages for those, and there a failed request only leads to more hand
 * downloads. Hand downloads refer to positions in the prepared list, so that list may only be
 * appended to.
 */
#include "core/curseforge/update_prepare.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "base/error_of.h"
#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/modrinth/lookups.h"
#include "core/paths.h"

namespace launcher_core::curseforge {

namespace {

using content::ContentError;
constexpr std::string_view kPrepareUpdateLog = "launcher_core::content";

ContentError prepare_update_api_error(std::string text) {
  return error_of<ContentError>(ContentError::Kind::Api, &ContentError::text, std::move(text));
}
ContentError prepare_update_cf_error(std::string text) {
  return error_of<ContentError>(ContentError::Kind::CurseForge, &ContentError::text, std::move(text));
}

// The page the update brought, when it lies on the CurseForge website.
std::optional<std::string> prepare_update_own_page(const content::UpdateInfo& info) {
  // An address outside the website is ignored, and the page is then built from the project
  // instead.
  if (info.page_url && info.page_url->starts_with(kWebsiteBase)) return info.page_url;
  return std::nullopt;
}

// Keeps the project and file ids as numbers for the second pass, because the update itself holds
// its project id as text.
struct PendingUpdate {
  content::PreparedUpdate update;
  uint32_t project_id = 0;
  uint32_t file_id = 0;
};

}  // namespace

Result<PreparedUpdates, ContentError> prepare_update_downloads(const modrinth::ModrinthClient& modrinth,
                                                              const CurseForgeClient& curseforge,
                                                              const std::vector<content::UpdateInfo>& updates) {
  std::vector<std::string> version_ids;
  std::vector<std::string> file_texts;
  // Any source other than Modrinth is treated as CurseForge, here and in the main loop; the two
  // tests must stay alike.
  for (const auto& u : updates) {
    if (u.source == content::ContentSource::Modrinth) version_ids.push_back(u.version_id);
    else file_texts.push_back(u.version_id);
  }
  // A bad id returns here, before any platform is asked.
  ORVI_TRY(file_ids, curseforge_file_ids(file_texts));
  std::vector<modrinth::Version> versions;
  if (!version_ids.empty()) {
    ORVI_TRY(answered, modrinth::versions_by_ids(modrinth, version_ids));
    versions = std::move(answered);
  }
  std::vector<File> files;
  if (!file_ids.empty()) {
    ORVI_TRY(answered, curseforge_get_files(curseforge, file_ids));
    files = std::move(answered);
  }

  PreparedUpdates out;
  std::vector<PendingUpdate> pending;
  for (const auto& u : updates) {
    if (u.source == content::ContentSource::Modrinth) {
      // The version must be the asked one of the item's own project.
      auto v = std::find_if(versions.begin(), versions.end(), [&](const modrinth::Version& candidate) {
        // An update without a project id is matched by version id alone.
        return candidate.id == u.version_id && (!u.project_id || candidate.project_id == *u.project_id);
      });
      if (v == versions.end()) return err(prepare_update_api_error("找不到版本 " + u.version_number));
      if (v->files.empty()) return err(prepare_update_api_error("版本 " + v->version_number + " 没有文件"));
      // The primary file, else the first. The check for an empty list above is what makes begin()
      // usable.
      auto chosen = std::find_if(v->files.begin(), v->files.end(), [](const auto& f) { return f.primary; });
      if (chosen == v->files.end()) chosen = v->files.begin();
      // The name comes from the platform's answer and will name a file on disk, so it must be a
      // single path segment. Only the verdict is used here.
      if (auto safe = paths::push_safe_segment(chosen->filename); !safe) return err(ContentError::unsafe_path(safe.error()));
      auto sha1 = chosen->hashes.find("sha1");
      if (sha1 == chosen->hashes.end())
        return err(prepare_update_api_error(chosen->filename + " 没有 SHA-1，无法校验"));
      content::PreparedUpdate p;
      p.info = u;
      // The number in the platform's answer replaces the one the update carried.
      p.info.version_number = v->version_number;
      p.project_id = v->project_id;
      p.file_name = chosen->filename;
      p.sha1 = sha1->second;
      p.urls = std::vector<std::string>{chosen->url};
      p.size = chosen->size;
      p.source = content::ContentSource::Modrinth;
      out.prepared.push_back(std::move(p));
      continue;
    }
    // Parsed again rather than taken from file_ids, which covers only the CurseForge updates and
    // so does not line up with the positions in updates.
    const auto file_id = parse_u32_decimal(u.version_id);
    if (!file_id) return err(prepare_update_cf_error("文件编号不对：" + u.version_id));
    std::optional<uint32_t> project;
    if (u.project_id) {
      project = parse_u32_decimal(*u.project_id);
      if (!project) return err(prepare_update_cf_error("找不到版本 " + u.version_number));
    }
    auto f = std::find_if(files.begin(), files.end(), [&](const File& candidate) {
      return candidate.id == *file_id && (!project || candidate.mod_id == *project);
    });
    if (f == files.end()) return err(prepare_update_cf_error("找不到版本 " + u.version_number));
    if (auto safe = paths::push_safe_segment(f->file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
    auto sha1 = curseforge_file_sha1(f->hashes);
    if (!sha1) return err(prepare_update_cf_error(f->file_name + " 没有 SHA-1，无法校验"));
    content::PreparedUpdate p;
    p.info = u;
    const bool blank = std::all_of(f->display_name.begin(), f->display_name.end(),
                                   [](unsigned char c) { return std::isspace(c) != 0; });
    // With a blank or empty display name the version number the update came with is kept.
    if (!blank) p.info.version_number = f->display_name;
    p.project_id = std::to_string(f->mod_id);
    p.file_name = f->file_name;
    p.sha1 = *sha1;
    p.size = f->file_length;
    p.source = content::ContentSource::CurseForge;
    if (auto cdn = curseforge_cdn_url(*f)) {
      p.urls = std::vector<std::string>{*cdn};
      out.prepared.push_back(std::move(p));
    } else {
      // No address yet: the update waits so that Modrinth can be asked about all such files at
      // once. This is why these land behind the direct ones in the output.
      pending.push_back({std::move(p), f->mod_id, f->id});
    }
  }
  // When every file has an address, neither of the two further requests is made.
  if (pending.empty()) return out;

  std::map<std::string, modrinth::VersionFile> copies;
  std::vector<std::string> hashes;
  for (const auto& w : pending) hashes.push_back(w.update.sha1);
  if (auto same = modrinth::same_files(modrinth, hashes)) {
    copies = std::move(same).value();
  } else {
    log::warn(kPrepareUpdateLog, "问 Modrinth 有没有同样的更新文件失败，走补件", {{"error", same.error().to_string()}});
  }
  // Copies are looked up by lower-case hash, so a CurseForge hash written "AB12" finds the entry
  // "ab12". This relies on the keys being in lower case.
  auto copy_of = [&](const std::string& sha1) {
    std::string lower = sha1;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return copies.find(lower);
  };

  std::vector<uint32_t> need_pages;
  // A project is looked up only if its file has no copy on Modrinth and its update brought no
  // usable page.
  for (const auto& w : pending)
    if (copy_of(w.update.sha1) == copies.end() && !prepare_update_own_page(w.update.info)) need_pages.push_back(w.project_id);
  std::unordered_map<uint32_t, Mod> projects;
  if (!need_pages.empty()) {
    // A failure is tolerated: the map stays empty and the page address is built without the
    // project's website address.
    if (auto mods = curseforge_get_mods(curseforge, need_pages)) projects = std::move(mods).value();
  }

  for (auto& w : pending) {
    if (auto copy = copy_of(w.update.sha1); copy != copies.end()) {
      // Only the address changes. Source, ids and the SHA-1 to verify against remain those of
      // CurseForge.
      w.update.urls = std::vector<std::string>{copy->second.url};
      out.prepared.push_back(std::move(w.update));
      continue;
    }
    std::optional<std::string> page = prepare_update_own_page(w.update.info);
    if (!page) {
      std::optional<std::string> website;
      if (auto mod = projects.find(w.project_id); mod != projects.end()) website = mod->second.links.website_url;
      page = curseforge_page_url(website, w.file_id);
    }
    // The size is read before the update is appended, so it equals the index the next line fills:
    // with 4 prepared, install is 4. Swapping the two lines would shift the index by one and read
    // the version number from a moved-from update.
    out.by_hand.push_back({out.prepared.size(), w.project_id, w.file_id, w.update.info.version_number, std::move(page)});
    out.prepared.push_back(std::move(w.update));
  }
  return out;
}

}  // namespace launcher_core::curseforge
