/*
 * Turns CurseForge answers into the records the discover pages share. A project page starts with
 * two requests, the project record and its description; the record is required and the description
 * optional, and both meet in `curseforge_detail_from`, which does no I/O. The version list takes
 * another path: the files are fetched with the filters, the project's website address is looked up
 * only when some file needs a manual download, and each remaining file passes through
 * `content_version_from_curseforge`. Nothing is kept between calls.
 */
#include "core/discover/curseforge_detail.h"

#include <algorithm>

#include "base/log.h"
#include "core/curseforge/files.h"
#include "core/curseforge/lookups.h"
#include "core/curseforge/search.h"
#include "core/text/unicode.h"

namespace launcher_core::discover {

namespace {

// Gives the lower-case name that `ProjectDetail::loaders` holds. No code, or a number outside the
// four cases, gives none, and the caller then skips that index entry.
std::optional<std::string> cf_detail_loader_name(std::optional<uint32_t> code) {
  if (!code) return std::nullopt;
  switch (*code) {
    case 1: return "forge";
    case 4: return "fabric";
    case 5: return "quilt";
    case 6: return "neoforge";
    default: return std::nullopt;
  }
}

// Keeps the order of first appearance. The search is linear, which suits the handful of loaders or
// game versions of one project.
template <class T>
void cf_detail_push_once(std::vector<T>& list, T value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Releases of the latest-files index, newest first, equal numbers once (the first kept).
std::vector<std::string> cf_detail_releases(const std::vector<curseforge::FileIndex>& index) {
  // Pairs the numeric parts with the original text: the parts decide order and equality, the text
  // is what gets shown. Entries that do not parse as a version number never enter.
  std::vector<std::pair<std::vector<uint32_t>, std::string>> found;
  for (const auto& entry : index)
    if (auto parts = curseforge::version_number_parts(entry.game_version)) found.emplace_back(*parts, entry.game_version);
  // Compares number by number, so parts {1, 21, 1} come before {1, 9}, where a text comparison
  // would put "1.9" first. The stable sort is what lets the first of several equal entries survive
  // the loop below.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  // After sorting, equal numbers are neighbours, so a look at the previous entry is enough to drop
  // repeats.
  for (size_t i = 0; i < found.size(); ++i)
    if (i == 0 || found[i].first != found[i - 1].first) out.push_back(found[i].second);
  return out;
}

}  // namespace

// Builds the page without any request. `mod` is taken by value because its parts are moved out
// along the way.
ProjectDetail curseforge_detail_from(curseforge::Mod mod, const std::optional<std::string>& description) {
  ProjectDetail d;
  // The summary is copied, not moved, since `mod` is still needed whole for the hit at the end.
  d.body = description && !is_blank(*description) ? *description : mod.summary;
  d.body_format = BodyFormat::Html;
  for (auto& shot : curseforge::curseforge_gallery_shots(mod.screenshots))
    d.gallery.push_back({std::move(shot.url), std::move(shot.thumb_url), std::move(shot.title)});
  // The order of these calls matters when two addresses are equal: `add_link` keeps the first, so
  // one used for both source and issues shows as source.
  add_link(d.links, LinkKind::Source, mod.links.source_url);
  add_link(d.links, LinkKind::Issues, mod.links.issues_url);
  add_link(d.links, LinkKind::Wiki, mod.links.wiki_url);
  d.published = mod.date_created;
  d.game_versions = cf_detail_releases(mod.latest_files_indexes);
  // The index has one entry per file and game version, so the same loader can come up many times;
  // each name is kept once.
  for (const auto& entry : mod.latest_files_indexes)
    if (auto name = cf_detail_loader_name(entry.mod_loader)) cf_detail_push_once(d.loaders, *name);
  for (const auto& author : mod.authors) {
    ProjectMember m{.name = author.name};
    // A profile address outside the CurseForge site is left out, while the author's name stays in
    // the list.
    if (author.url && curseforge::is_curseforge_site_url(*author.url)) m.url = author.url;
    d.members.push_back(std::move(m));
  }
  // Must stay last: it moves `mod` away, and every field read above would be gone.
  d.hit = curseforge::curseforge_mod_to_hit(std::move(mod));
  return d;
}

Result<ProjectDetail, content::ContentError> curseforge_project_detail(const curseforge::CurseForgeClient& client,
                                                                       uint32_t mod_id, const Spawner& spawn) {
  const std::string path = "/mods/" + std::to_string(mod_id);
  using Fetched = Result<std::string, content::ContentError>;
  // The results come back in the order of the tasks: index 0 is the project, index 1 the
  // description. The project is fetched as raw text because it is parsed below, where a format
  // error gets its own message.
  auto bodies = run_all<Fetched>(
      spawn, {[&] { return curseforge::curseforge_send_raw(client, {.path = path, .what = "查询项目详情"}); },
              [&]() -> Fetched {
                return curseforge::curseforge_send<std::string>(
                    client, {.path = path + "/description", .what = "读取项目介绍"});
              }});
  // Without the project record there is no page, so its error is returned even when the
  // description arrived.
  if (!bodies[0]) return err(std::move(bodies[0]).error());
  auto mod = json::from_json<curseforge::Envelope<curseforge::Mod>>(bodies[0].value());
  if (!mod) return err(curseforge::curseforge_format_error("查询项目详情", mod.error()));
  std::optional<std::string> description;
  if (bodies[1]) {
    description = std::move(bodies[1]).value();
  } else {
    // A failed description is not an error of the page: `description` stays none and the body
    // falls back to the summary.
    log::warn(curseforge::kLogTarget, "读取 CurseForge 项目介绍失败，详情页只显示简介",
              {{"error", bodies[1].error().to_string()}, {"mod_id", std::to_string(mod_id)}});
  }
  return curseforge_detail_from(std::move(mod.value().data), description);
}

Result<std::string, content::ContentError> curseforge_changelog(const curseforge::CurseForgeClient& client,
                                                                uint32_t mod_id, uint32_t file_id) {
  return curseforge::curseforge_send<std::string>(
      client, {.path = "/mods/" + std::to_string(mod_id) + "/files/" + std::to_string(file_id) + "/changelog",
               .what = "读取版本更新日志"});
}

// Maps one file without any request. `changelog` stays none; its text comes separately from
// `curseforge_changelog`.
ContentVersion content_version_from_curseforge(const curseforge::File& file, const std::optional<std::string>& page_base) {
  ContentVersion c;
  c.id = std::to_string(file.id);
  c.project_id = std::to_string(file.mod_id);
  c.source = content::ContentSource::CurseForge;
  // `version_number` takes the same text below, so it is a display or file name here and not
  // something to compare as a number.
  c.name = is_blank(file.display_name) ? file.file_name : file.display_name;
  c.version_number = c.name;
  c.release_type = file.release_type == 2 ? ReleaseType::Beta : file.release_type == 3 ? ReleaseType::Alpha : ReleaseType::Release;
  // CurseForge mixes loader names and game versions in this one list. "NeoForge" is lowered and
  // goes to `loaders`, an entry that parses as a version number goes to `game_versions` unchanged,
  // and anything else is dropped.
  for (const auto& entry : file.game_versions) {
    std::string lower = entry;
    for (auto& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lower == "fabric" || lower == "forge" || lower == "quilt" || lower == "neoforge")
      cf_detail_push_once(c.loaders, lower);
    else if (curseforge::version_number_parts(entry))
      cf_detail_push_once(c.game_versions, entry);
  }
  c.published = file.file_date;
  c.downloads = file.download_count;
  c.changelog_format = BodyFormat::Html;
  c.file_name = file.file_name;
  c.file_size = static_cast<double>(file.file_length);
  // Having a CDN address decides the delivery. Without one the file is manual, and `page_url` is
  // set only if the project's website address is known.
  if (curseforge::curseforge_cdn_url(file)) {
    c.delivery = content::Delivery::Direct;
  } else {
    c.delivery = content::Delivery::Manual;
    if (page_base) c.page_url = curseforge::curseforge_page_url(page_base, file.id);
  }
  return c;
}

Result<std::vector<ContentVersion>, content::ContentError> curseforge_versions(
    const curseforge::CurseForgeClient& client, uint32_t mod_id, const std::optional<std::string>& game_version,
    const std::optional<std::string>& loader) {
  // Blank filters become none here, so that blank text is not sent as a game version.
  std::optional<std::string> version;
  if (game_version && !is_blank(*game_version)) version = game_version;
  std::optional<uint32_t> loader_type;
  if (loader && !is_blank(*loader)) loader_type = curseforge::curseforge_loader_type(*loader);
  ORVI_TRY(files, curseforge::curseforge_mod_files(client, mod_id, version, loader_type));

  std::optional<std::string> page_base;
  // Server packs are skipped here as in the final loop; otherwise a manual server pack alone would
  // cause a request whose answer is not used.
  const bool any_manual = std::any_of(files.begin(), files.end(), [](const curseforge::File& f) {
    return !f.is_server_pack && !curseforge::curseforge_cdn_url(f);
  });
  if (any_manual) {
    // Only for the download pages of manual files: a failure leaves them without a page.
    auto mods = curseforge::curseforge_get_mods(client, {mod_id});
    if (mods)
      if (auto it = mods->find(mod_id); it != mods->end()) page_base = it->second.links.website_url;
  }
  std::vector<ContentVersion> out;
  for (const auto& f : files)
    if (!f.is_server_pack) out.push_back(content_version_from_curseforge(f, page_base));
  return out;
}

}  // namespace launcher_core::discover
