#include "core/discover/modrinth_detail.h"

#include <algorithm>

#include "base/log.h"
#include "core/text/unicode.h"
#include "core/text/url.h"

namespace launcher_core::discover {

namespace {

constexpr std::string_view kMrDetailLog = "launcher_core::content::modrinth";

int mr_detail_role_weight(std::string_view role) {
  std::string r(text::trim(role));
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (r == "owner") return 0;
  if (r == "lead" || r == "author" || r == "creator" || r == "project lead" || r == "lead developer") return 1;
  return 2;
}

std::vector<GalleryImage> mr_detail_gallery(std::vector<RawGallery> images) {
  std::stable_sort(images.begin(), images.end(), [](const RawGallery& a, const RawGallery& b) {
    if (a.featured != b.featured) return a.featured;
    return a.ordering < b.ordering;
  });
  std::vector<GalleryImage> out;
  for (auto& g : images) {
    if (!g.url.starts_with("https://")) continue;
    std::optional<std::string> title;
    if (g.title && !is_blank(*g.title)) title = std::move(g.title);
    out.push_back({g.url, g.url, std::move(title)});
  }
  return out;
}

}  // namespace

Result<RawProject, json::Error> deserialize_raw_project(std::string_view body) { return json::from_json<RawProject>(body); }

Result<std::vector<RawMember>, json::Error> deserialize_raw_members(std::string_view body) {
  return json::from_json<std::vector<RawMember>>(body);
}

std::vector<ProjectMember> modrinth_project_members(const modrinth::ModrinthEndpoints& e, std::vector<RawMember> members) {
  std::stable_sort(members.begin(), members.end(), [](const RawMember& a, const RawMember& b) {
    const int wa = mr_detail_role_weight(a.role), wb = mr_detail_role_weight(b.role);
    if (wa != wb) return wa < wb;
    return a.ordering < b.ordering;
  });
  std::vector<ProjectMember> out;
  for (auto& m : members) {
    ProjectMember p;
    p.url = modrinth::modrinth_user_url(e, m.user.username);
    p.name = std::move(m.user.username);
    if (!is_blank(m.role)) p.role = std::move(m.role);
    if (m.user.avatar_url && m.user.avatar_url->starts_with("https://")) p.avatar_url = std::move(m.user.avatar_url);
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::string> modrinth_license_text(const std::optional<RawLicense>& license) {
  if (!license) return std::nullopt;
  std::string text = is_blank(license->name) ? license->id : license->name;
  constexpr std::string_view kRef = "LicenseRef-";
  if (text.starts_with(kRef)) {
    text = text.substr(kRef.size());
    std::replace(text.begin(), text.end(), '-', ' ');
  }
  if (is_blank(text)) return std::nullopt;
  return text;
}

ProjectDetail modrinth_detail_from(const modrinth::ModrinthEndpoints& e, RawProject p, std::vector<RawMember> members) {
  ProjectDetail d;
  d.members = modrinth_project_members(e, std::move(members));
  d.gallery = mr_detail_gallery(std::move(p.gallery));
  add_link(d.links, LinkKind::Source, p.source_url);
  add_link(d.links, LinkKind::Issues, p.issues_url);
  add_link(d.links, LinkKind::Wiki, p.wiki_url);
  add_link(d.links, LinkKind::Discord, p.discord_url);
  for (const auto& donation : p.donation_urls) add_link(d.links, LinkKind::Donate, donation.url);
  d.license = modrinth_license_text(p.license);
  d.published = p.published;
  d.followers = p.followers;
  d.game_versions = modrinth::release_game_versions(std::move(p.game_versions));
  d.loaders = std::move(p.loaders);
  d.body = std::move(p.body);
  d.body_format = BodyFormat::Markdown;

  auto& hit = d.hit;
  hit.page_url = modrinth::modrinth_page_url(e, p.project_type, p.slug);
  hit.side = modrinth::modrinth_side(p.client_side, p.server_side);
  if (!d.members.empty()) {
    hit.author = d.members.front().name;
    hit.author_url = modrinth::modrinth_user_url(e, hit.author);
  }
  if (p.icon_url && !p.icon_url->empty()) hit.icon_url = std::move(p.icon_url);
  if (!d.gallery.empty()) hit.gallery_url = d.gallery.front().url;
  hit.project_id = std::move(p.id);
  hit.slug = std::move(p.slug);
  hit.title = std::move(p.title);
  hit.description = std::move(p.description);
  hit.downloads = p.downloads;
  hit.display_categories = std::move(p.categories);
  hit.source = content::ContentSource::Modrinth;
  hit.updated = std::move(p.updated);
  hit.published = std::move(p.published);
  return d;
}

Result<ProjectDetail, content::ContentError> modrinth_project_detail(const modrinth::ModrinthClient& client,
                                                                     const std::string& project_id,
                                                                     const Spawner& spawn) {
  const std::string base = client.endpoints.api + "/project/" + text::url_encode(project_id);
  using Fetched = Result<std::string, content::ContentError>;
  auto bodies = run_all<Fetched>(spawn, {[&] { return modrinth::get_text(client, {base}); },
                                         [&] { return modrinth::get_text(client, {base + "/members"}); }});
  if (!bodies[0]) return err(std::move(bodies[0]).error());
  ORVI_TRY(project, modrinth::decode_answer<RawProject>(bodies[0].value()));
  std::vector<RawMember> members;
  std::optional<std::string> members_error;
  if (!bodies[1]) {
    members_error = bodies[1].error().to_string();
  } else if (auto read = deserialize_raw_members(bodies[1].value()); !read) {
    members_error = "Modrinth 返回的数据格式不对：" + read.error().to_string();
  } else {
    members = std::move(read).value();
  }
  if (members_error)
    log::warn(kMrDetailLog, "读取 Modrinth 项目成员失败，详情页不显示作者",
              {{"error", *members_error}, {"project", project_id}});
  return modrinth_detail_from(client.endpoints, std::move(project), std::move(members));
}

std::optional<ContentVersion> content_version_from_modrinth(modrinth::Version v) {
  if (v.files.empty()) return std::nullopt;
  auto file = std::find_if(v.files.begin(), v.files.end(), [](const auto& f) { return f.primary; });
  if (file == v.files.end()) file = v.files.begin();
  ContentVersion c;
  c.name = is_blank(v.name) ? v.version_number : std::move(v.name);
  c.id = std::move(v.id);
  c.project_id = std::move(v.project_id);
  c.source = content::ContentSource::Modrinth;
  c.version_number = std::move(v.version_number);
  c.release_type = v.version_type == "beta"    ? ReleaseType::Beta
                   : v.version_type == "alpha" ? ReleaseType::Alpha
                                               : ReleaseType::Release;
  c.game_versions = std::move(v.game_versions);
  c.loaders = std::move(v.loaders);
  c.published = std::move(v.date_published);
  if (v.downloads) c.downloads = static_cast<double>(*v.downloads);
  if (v.changelog && !is_blank(*v.changelog)) c.changelog = std::move(v.changelog);
  c.changelog_format = BodyFormat::Markdown;
  c.file_name = file->filename;
  c.file_size = static_cast<double>(file->size);
  c.delivery = content::Delivery::Direct;
  return c;
}

}  // namespace launcher_core::discover
