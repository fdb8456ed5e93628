// The one record of a project found on a platform (`ProjectHit`, with `ServerInfo` for a
// multiplayer server and `Side`), one page of them (`SearchPage`), and the small conversions that
// fill a hit from Modrinth's answers: page and author addresses (only for identifiers of letters,
// digits, '-', '.', '_'), the side from the client/server support texts, the showcase image (https
// only), game versions as releases newest first, and a hit of the server list. A hit is written
// with all nineteen keys (absent values as null) and reads back to the same record; the favourites
// store it unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.h"
#include "core/json/json.h"
#include "core/modrinth/endpoints.h"

namespace launcher_core::modrinth {

enum class Side { Client, Server, Both, Either };
ORVI_JSON_ENUM(Side, {Side::Client, "client", " 只装在客户端；服务器用不了"}, {Side::Server, "server", " 只装在服务器"},
               {Side::Both, "both", " 两端都要装"}, {Side::Either, "either", " 装在哪一端都行"})
constexpr std::string_view orvi_registry_module(const Side*) { return "launcher_core::content::modrinth"; }
constexpr std::string_view orvi_registry_doc(const Side*) { return " 一个项目要装在哪一端。"; }

struct ServerInfo {
  std::string address;
  std::optional<double> players_online;
  std::optional<double> players_max;
  std::vector<std::string> game_versions;  // releases, newest first
  std::optional<std::string> modpack_version;
  std::optional<std::string> modpack_project;
  bool operator==(const ServerInfo&) const = default;
};
ORVI_JSON_RECORD(ServerInfo, "ServerInfo", ORVI_FIELD(address, "address", json::doc(" 服务器地址（可能带端口）")),
                 ORVI_FIELD(players_online, "playersOnline", json::doc(" 在线人数 / 人数上限（平台上次测得的）")),
                 ORVI_FIELD(players_max, "playersMax"),
                 ORVI_FIELD(game_versions, "gameVersions", json::kDefault, json::doc(" 支持的游戏版本（新的在前）")),
                 ORVI_FIELD(modpack_version, "modpackVersion",
                            json::doc(" 有值时进服前要先装服务器自己的整合包：它在 Modrinth 上的版本编号")),
                 ORVI_FIELD(modpack_project, "modpackProject",
                            json::doc(" 那个整合包的项目编号：多数是服务器自己的项目，也可能是别人发布的整合包")))
constexpr std::string_view orvi_registry_module(const ServerInfo*) { return "launcher_core::content::modrinth"; }
constexpr std::string_view orvi_registry_doc(const ServerInfo*) { return " 一个多人服务器（Modrinth 的服务器列表）。"; }

struct ProjectHit {
  std::string project_id;
  std::string slug{};
  std::string title;
  std::string description{};
  std::string author{};
  std::optional<std::string> icon_url{};
  double downloads = 0;
  std::vector<std::string> display_categories{};
  content::ContentSource source = content::ContentSource::Modrinth;
  std::optional<Side> side{};
  std::optional<std::string> page_url{};
  std::optional<std::string> gallery_url{};
  std::optional<std::string> author_url{};
  std::optional<std::string> updated{};
  std::optional<std::string> published{};
  std::optional<ServerInfo> server{};
  bool manual_only = false;
  std::optional<std::string> title_zh{};
  std::optional<std::string> twin_id{};
  bool operator==(const ProjectHit&) const = default;
};
ORVI_JSON_RECORD(ProjectHit, "ProjectHit", ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(slug, "slug"),
                 ORVI_FIELD(title, "title"), ORVI_FIELD(description, "description"),
                 ORVI_FIELD(author, "author"), ORVI_FIELD(icon_url, "iconUrl"),
                 ORVI_FIELD(downloads, "downloads"), ORVI_FIELD(display_categories, "displayCategories"),
                 ORVI_FIELD(source, "source", json::doc(" 哪个平台的项目（`projectId` 是这个平台的编号）")),
                 ORVI_FIELD(side, "side", json::doc(" 要装在哪一端（Modrinth 的标记；CurseForge 没有）")),
                 ORVI_FIELD(page_url, "pageUrl", json::doc(" 项目在平台网站上的页面（界面在浏览器里打开）")),
                 ORVI_FIELD(gallery_url, "galleryUrl",
                            json::doc(" 大卡片的展示图：Modrinth 的精选图，CurseForge 的第一张截图")),
                 ORVI_FIELD(author_url, "authorUrl", json::doc(" 作者主页（点作者名时在浏览器里打开）")),
                 ORVI_FIELD(updated, "updated", json::doc(" 最后更新时间（ISO 8601，界面换算成「4 小时前」）")),
                 ORVI_FIELD(published, "published",
                            json::doc(" 项目创建时间（ISO 8601；两个平台合在一起按「最新发布」排时用）")),
                 ORVI_FIELD(server, "server", json::doc(" 只有多人服务器才有：地址、在线人数、要不要先装它的整合包")),
                 ORVI_FIELD(manual_only, "manualOnly", json::kDefault,
                            json::doc(" 作者不允许第三方启动器下载（CurseForge 的设置），只能到平台页面手动下载")),
                 ORVI_FIELD(title_zh, "titleZh", json::doc(" 中文名（来自内置名称表或装过的这个项目的文件）")),
                 ORVI_FIELD(twin_id, "twinId", json::doc(" 同一个项目在另一个平台上的编号（名称表或相同的文件确认的）")))
constexpr std::string_view orvi_registry_module(const ProjectHit*) { return "launcher_core::content::modrinth"; }
constexpr std::string_view orvi_registry_doc(const ProjectHit*) {
  return " 搜索结果里的一个项目。\n 给界面用的搜索结果（字段齐全，不含可选的怪形状）\n 收藏夹也原样存这一份（所以能读回来）";
}

struct SearchPage {
  std::vector<ProjectHit> hits;
  uint32_t total = 0;
  uint32_t offset = 0;
  bool operator==(const SearchPage&) const = default;
};
ORVI_JSON_RECORD(SearchPage, "SearchPage", ORVI_FIELD(hits, "hits"), ORVI_FIELD(total, "total"),
                 ORVI_FIELD(offset, "offset"))
constexpr std::string_view orvi_registry_module(const SearchPage*) { return "launcher_core::content::modrinth"; }

// Compact JSON of a hit and of a page (every key, absent values as null).
std::string serialize_project_hit(const ProjectHit& hit);
std::string serialize_search_page(const SearchPage& page);

// Letters, digits, '-', '.', '_' and not empty: the texts that may go into a page address.
bool is_address_identifier(std::string_view text);
// site/{type}/{slug} for a project type with a page ("mod", "shader", "plugin", "modpack",
// "datapack", "resourcepack") and an identifier slug.
std::optional<std::string> modrinth_page_url(const ModrinthEndpoints& e, std::string_view project_type,
                                             std::string_view slug);
// site/user/{name} for an identifier name.
std::optional<std::string> modrinth_user_url(const ModrinthEndpoints& e, std::string_view name);
std::optional<Side> modrinth_side(std::string_view client_side, std::string_view server_side);
// The featured image when present and not empty, else the first gallery image; kept only when https.
std::optional<std::string> showcase_image(const std::optional<std::string>& featured,
                                          const std::vector<std::string>& gallery);
// Releases only ("1.20.1": two or more u32 numbers), newest first, equal neighbours once.
std::vector<std::string> release_game_versions(std::vector<std::string> versions);

// The version 3 server search's answer.
struct RawPingData {
  std::optional<double> players_online;
  std::optional<double> players_max;
};
ORVI_JSON_RECORD(RawPingData, "RawPingData", ORVI_FIELD(players_online, "players_online"),
                 ORVI_FIELD(players_max, "players_max"))
struct RawPing {
  std::optional<RawPingData> data;
};
ORVI_JSON_RECORD(RawPing, "RawPing", ORVI_FIELD(data, "data"))
struct RawServerContent {
  std::string kind;
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
};
ORVI_JSON_RECORD(RawServerContent, "RawServerContent", ORVI_FIELD(kind, "kind", json::kDefault),
                 ORVI_FIELD(version_id, "version_id"), ORVI_FIELD(project_id, "project_id"))
struct RawJavaServer {
  std::string address;
  std::optional<RawServerContent> content;
  std::optional<RawPing> ping;
};
ORVI_JSON_RECORD(RawJavaServer, "RawJavaServer", ORVI_FIELD(address, "address", json::kDefault),
                 ORVI_FIELD(content, "content"), ORVI_FIELD(ping, "ping"))
struct RawServerHit {
  std::string project_id;
  std::string slug;
  std::string name;
  std::string summary;
  std::string author;
  std::optional<std::string> icon_url;
  double downloads = 0;
  std::vector<std::string> display_categories;
  std::optional<std::string> featured_gallery;
  std::vector<std::string> gallery;
  std::optional<std::string> date_modified;
  std::optional<std::string> date_created;
  std::vector<std::string> game_versions;
  std::optional<RawJavaServer> minecraft_java_server;
};
ORVI_JSON_RECORD(RawServerHit, "RawServerHit", ORVI_FIELD(project_id, "project_id"),
                 ORVI_FIELD(slug, "slug", json::kDefault), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(summary, "summary", json::kDefault), ORVI_FIELD(author, "author", json::kDefault),
                 ORVI_FIELD(icon_url, "icon_url"), ORVI_FIELD(downloads, "downloads", json::kDefault),
                 ORVI_FIELD(display_categories, "display_categories", json::kDefault),
                 ORVI_FIELD(featured_gallery, "featured_gallery"), ORVI_FIELD(gallery, "gallery", json::kDefault),
                 ORVI_FIELD(date_modified, "date_modified"), ORVI_FIELD(date_created, "date_created"),
                 ORVI_FIELD(game_versions, "game_versions", json::kDefault),
                 ORVI_FIELD(minecraft_java_server, "minecraft_java_server"))
struct ServerSearchResponse {
  std::vector<RawServerHit> hits;
  uint32_t offset = 0;
  uint32_t total_hits = 0;
};
ORVI_JSON_RECORD(ServerSearchResponse, "ServerSearchResponse", ORVI_FIELD(hits, "hits"),
                 ORVI_FIELD(offset, "offset", json::kDefault), ORVI_FIELD(total_hits, "total_hits", json::kDefault))

// None for a hit without a Java server or with a blank address.
std::optional<ProjectHit> server_hit_to_project_hit(const ModrinthEndpoints& e, RawServerHit hit);

}  // namespace launcher_core::modrinth
