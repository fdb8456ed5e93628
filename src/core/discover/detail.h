// The records of a project's page and of its installable versions, shared by both platforms:
// `ProjectDetail` (the hit, the raw description, gallery, links, licence, releases, loaders,
// members) and `ContentVersion`. They only go out to the interface; descriptions and changelogs
// stay raw (the interface cleans them). Also the small rules both platforms apply: the web
// address check, blank texts, and release game versions newest first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.h"
#include "core/json/json.h"
#include "core/modpack/records.h"
#include "core/modrinth/hits.h"

namespace launcher_core::discover {

using modpack::BodyFormat;

// The release channel of a version. `Release` is also what a CurseForge file gets when its type
// number is neither the beta nor the alpha one.
enum class ReleaseType { Release, Beta, Alpha };
// These strings are the values the interface sees. Renaming an enumerator is harmless to it, while
// changing a string is not.
ORVI_JSON_ENUM(ReleaseType, {ReleaseType::Release, "release"}, {ReleaseType::Beta, "beta"},
               {ReleaseType::Alpha, "alpha"})
constexpr std::string_view orvi_registry_module(const ReleaseType*) { return "launcher_core::content::detail"; }
// The pointer parameter has no name and is not read; its type alone selects the overload. The
// returned text is data that goes out, so an edit here changes more than a comment would.
constexpr std::string_view orvi_registry_doc(const ReleaseType*) { return " 版本发布通道（正式版 / 测试版 / 预览版）。"; }

// What a link leads to. The CurseForge page fills only the first three kinds, from the project's
// source, issues and wiki addresses.
enum class LinkKind { Source, Issues, Wiki, Discord, Website, Donate };
ORVI_JSON_ENUM(LinkKind, {LinkKind::Source, "source"}, {LinkKind::Issues, "issues"}, {LinkKind::Wiki, "wiki"},
               {LinkKind::Discord, "discord"}, {LinkKind::Website, "website"}, {LinkKind::Donate, "donate"})
constexpr std::string_view orvi_registry_module(const LinkKind*) { return "launcher_core::content::detail"; }

// One outside link of a project. Adding it through `add_link` is what ensures a trimmed https
// address that appears once in the list; the struct itself checks nothing.
struct ProjectLink {
  LinkKind kind = LinkKind::Source;
  // Serves as the link's identity when duplicates are looked for; `kind` plays no part in that.
  std::string url;
  bool operator==(const ProjectLink&) const = default;
};
ORVI_JSON_RECORD(ProjectLink, "ProjectLink", ORVI_FIELD(kind, "kind"), ORVI_FIELD(url, "url"))
constexpr std::string_view orvi_registry_module(const ProjectLink*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const ProjectLink*) {
  return " 项目的外部链接（源码、问题反馈……），用系统浏览器打开。";
}

// One picture with its two addresses. Both are plain strings and not optional, so whoever fills
// the record has to supply a thumbnail address, falling back to the large picture when there is
// none.
struct GalleryImage {
  std::string url;
  std::string thumb_url;
  std::optional<std::string> title;
  bool operator==(const GalleryImage&) const = default;
};
ORVI_JSON_RECORD(GalleryImage, "GalleryImage", ORVI_FIELD(url, "url", json::doc(" 大图")),
                 ORVI_FIELD(thumb_url, "thumbUrl", json::doc(" 缩略图（列表里用，平台没给就和大图一样）")),
                 ORVI_FIELD(title, "title"))
constexpr std::string_view orvi_registry_module(const GalleryImage*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const GalleryImage*) { return " 作者放的一张图。"; }

// One person of the team. The optional fields have initialisers so that a member can be made from
// the name alone, as the CurseForge mapping does with `{.name = ...}`.
struct ProjectMember {
  std::string name;
  // Stays none for CurseForge authors, as does `avatar_url`.
  std::optional<std::string> role{};
  std::optional<std::string> avatar_url{};
  // For CurseForge, set only when the address belongs to the CurseForge site.
  std::optional<std::string> url{};
  bool operator==(const ProjectMember&) const = default;
};
ORVI_JSON_RECORD(ProjectMember, "ProjectMember", ORVI_FIELD(name, "name"),
                 ORVI_FIELD(role, "role", json::doc(" 角色（Owner、Maintainer……，平台原样给的）")),
                 ORVI_FIELD(avatar_url, "avatarUrl"), ORVI_FIELD(url, "url", json::doc(" 个人主页")))
constexpr std::string_view orvi_registry_module(const ProjectMember*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const ProjectMember*) {
  return " 作者团队里的一个人（CurseForge 只有作者名单，没有角色）。";
}

// Everything one project page shows, in a form independent of the platform. Fields a platform has
// no value for stay none or empty: a CurseForge project leaves `license` and `followers` unset.
struct ProjectDetail {
  modrinth::ProjectHit hit;
  std::string body;
  // Tells the interface how to read `body`, so the two must be set together. The default is
  // Markdown; the CurseForge mapping sets Html, also when the body is only the summary.
  BodyFormat body_format = BodyFormat::Markdown;
  std::vector<GalleryImage> gallery;
  std::vector<ProjectLink> links;
  std::optional<std::string> license;
  std::optional<std::string> published;
  // A double, like the other counts in these records; whole numbers are exact up to 2^53. None
  // means unknown, which differs from zero followers.
  std::optional<double> followers;
  // Sorted by whoever fills it, as the record does not enforce an order. The CurseForge side sorts
  // by the numeric parts and keeps equal numbers once.
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<ProjectMember> members;
  bool operator==(const ProjectDetail&) const = default;
};
// The second argument of each field is the JSON name, in camel case, while the C++ names use
// underscores. A field added to the struct has to be added here too, or it does not go out.
ORVI_JSON_RECORD(ProjectDetail, "ProjectDetail",
                 ORVI_FIELD(hit, "hit", json::doc(" 和搜索结果同一个形状（标题、图标、作者、下载量……），详情页的页头直接用")),
                 ORVI_FIELD(body, "body", json::doc(" 介绍原文（还没清洗，见模块说明）")),
                 ORVI_FIELD(body_format, "bodyFormat"), ORVI_FIELD(gallery, "gallery"), ORVI_FIELD(links, "links"),
                 ORVI_FIELD(license, "license", json::doc(" 许可证（例如「MIT」「保留所有权利」）")),
                 ORVI_FIELD(published, "published", json::doc(" 第一次发布（ISO 8601）")),
                 ORVI_FIELD(followers, "followers", json::doc(" 关注人数（Modrinth 才有）")),
                 ORVI_FIELD(game_versions, "gameVersions",
                            json::doc(" 支持的游戏版本：只留正式版（1.21.1、26.3 这种，快照不要），从新到旧")),
                 ORVI_FIELD(loaders, "loaders", json::doc(" 支持的加载器（小写：neoforge、fabric、forge、quilt……）")),
                 ORVI_FIELD(members, "members", json::doc(" 作者团队（项目所有者在前）")))
constexpr std::string_view orvi_registry_module(const ProjectDetail*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const ProjectDetail*) { return " 一个项目的详情。"; }

// One installable file of a project. Ids are text even where the platform numbers them: the
// CurseForge mapping writes its numeric file and project ids in decimal.
struct ContentVersion {
  std::string id;
  std::string project_id;
  content::ContentSource source = content::ContentSource::Modrinth;
  std::string name;
  // Equal to `name` for CurseForge, where both come from the file's display name or, if that is
  // blank, its file name.
  std::string version_number;
  ReleaseType release_type = ReleaseType::Release;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::optional<std::string> published;
  std::optional<double> downloads;
  // None does not mean that there is no changelog: the CurseForge list leaves it out, and the text
  // is asked for per file.
  std::optional<std::string> changelog;
  // Set even while `changelog` is none, so the CurseForge list already says Html for a text
  // fetched later.
  BodyFormat changelog_format = BodyFormat::Markdown;
  std::string file_name;
  // In bytes, converted from the file's integer length.
  double file_size = 0;
  // Direct means the launcher has an address to download from; Manual means the player has to
  // fetch the file in the browser.
  content::Delivery delivery = content::Delivery::Direct;
  // Goes with Manual delivery. It can be none even then, when the project's website address could
  // not be found, so the interface must cope with a manual file without a page.
  std::optional<std::string> page_url;
  bool operator==(const ContentVersion&) const = default;
};
ORVI_JSON_RECORD(ContentVersion, "ContentVersion", ORVI_FIELD(id, "id"), ORVI_FIELD(project_id, "projectId"),
                 ORVI_FIELD(source, "source"), ORVI_FIELD(name, "name"), ORVI_FIELD(version_number, "versionNumber"),
                 ORVI_FIELD(release_type, "releaseType"), ORVI_FIELD(game_versions, "gameVersions"),
                 ORVI_FIELD(loaders, "loaders"), ORVI_FIELD(published, "published"),
                 ORVI_FIELD(downloads, "downloads"), ORVI_FIELD(changelog, "changelog"),
                 ORVI_FIELD(changelog_format, "changelogFormat"), ORVI_FIELD(file_name, "fileName"),
                 ORVI_FIELD(file_size, "fileSize"), ORVI_FIELD(delivery, "delivery"), ORVI_FIELD(page_url, "pageUrl"))
constexpr std::string_view orvi_registry_module(const ContentVersion*) { return "launcher_core::content::detail"; }
constexpr std::string_view orvi_registry_doc(const ContentVersion*) {
  return " 项目的一个可安装版本（项目「版本」页签与实例「切换版本」共用）。";
}

// At least 8 bytes beginning with "https://" exactly.
bool passes_web_check(std::string_view url);
// Empty or only white space.
bool is_blank(std::string_view text);
// Appends a link of the trimmed address when it passes the web check and is not listed yet.
void add_link(std::vector<ProjectLink>& links, LinkKind kind, const std::optional<std::string>& url);

}  // namespace launcher_core::discover
