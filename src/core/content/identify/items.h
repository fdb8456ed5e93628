// The content list of one kind of one instance, built fresh from disk on every call: for each file
// or unpacked folder of the kind's folder, what its record, lock, the identity cache, the names
// table, the identity index and the game's own selections say about it, sorted by title. Also
// the icons saved in the content store (served as `data:` addresses, only PNG or JPEG of at most
// 256 KiB) and the Chinese title and twin id of a project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/content/identify/identity_index.h"
#include "core/content/identity.h"
#include "core/content/journal.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content {

struct ContentItem {
  ContentKind kind = ContentKind::Mod;
  std::string file_name;
  std::string title;
  bool enabled = false;
  double size = 0;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  bool locked = false;
  std::optional<std::string> icon_url;
  std::optional<IdentitySource> source;
  bool is_folder = false;
  std::optional<std::string> author;
  std::optional<std::string> author_url;
  std::optional<std::string> page_url;
  double modified = 0;
  std::optional<std::string> title_zh;
  std::optional<std::string> twin_id;
  bool operator==(const ContentItem&) const = default;
};
ORVI_JSON_RECORD(ContentItem, "ContentItem", ORVI_FIELD(kind, "kind", json::doc(" 是哪一类内容（模组、光影包或资源包）")),
                 ORVI_FIELD(file_name, "fileName", json::doc(" 启用时的文件名（停用的模组磁盘上多一个 `.disabled`）")),
                 ORVI_FIELD(title, "title", json::doc(" 显示的标题")), ORVI_FIELD(enabled, "enabled", json::doc(" 是否启用")),
                 ORVI_FIELD(size, "size", json::doc(" 文件大小（字节）")),
                 ORVI_FIELD(project_id, "projectId", json::doc(" 在平台上的项目编号")),
                 ORVI_FIELD(version_id, "versionId",
                            json::doc(" 当前安装的版本编号（Modrinth versionId / CurseForge fileId，切换版本高亮用）")),
                 ORVI_FIELD(version_number, "versionNumber", json::doc(" 当前安装的版本号")),
                 ORVI_FIELD(locked, "locked", json::doc(" 是否锁定版本（跳过自动/批量检查与更新）")),
                 ORVI_FIELD(icon_url, "iconUrl", json::doc(" 图标（网址或 `data:` 地址）")),
                 ORVI_FIELD(source, "source", json::doc(" 是怎么认出来的；还没认出来时为空，界面只显示文件名")),
                 ORVI_FIELD(is_folder, "isFolder", json::doc(" 是解压开的文件夹（光影包、资源包可以这样放），不能更新也不能删除")),
                 ORVI_FIELD(author, "author", json::doc(" 作者（刷新时从平台补上，没找到时为空）")),
                 ORVI_FIELD(author_url, "authorUrl", json::doc(" 作者主页（只有 Modrinth 的内容有）")),
                 ORVI_FIELD(page_url, "pageUrl", json::doc(" 项目在平台上的页面（复制链接、在浏览器里打开用）")),
                 ORVI_FIELD(modified, "modified", json::doc(" 文件最后修改的时间（毫秒时间戳，界面按它排序）")),
                 ORVI_FIELD(title_zh, "titleZh", json::doc(" 中文名（来自内置名称表或模组自带的语言文件）")),
                 ORVI_FIELD(twin_id, "twinId", json::doc(" 同一个项目在另一个平台上的编号（资源中心据此标出已安装）")))
constexpr std::string_view orvi_registry_module(const ContentItem*) { return "launcher_core::content"; }
constexpr std::string_view orvi_registry_doc(const ContentItem*) { return " 实例里的一个内容（模组、资源包或光影包）"; }

// The websites the page and author links begin with.
struct ContentSites {
  std::string modrinth = "https://modrinth.com";
  std::string curseforge = "https://www.curseforge.com";
};

// Icons larger than this are neither saved nor sent.
inline constexpr size_t kContentIconCap = 256 * 1024;

struct ProjectRef {
  ContentSource platform = ContentSource::Modrinth;
  std::string id;
};

std::optional<ProjectRef> item_project_ref(const Record* record, const Identity* identity, const std::string* sha1,
                                           const IdentityCache& cache);
std::optional<std::string> twin_id_for_project(const identify::IdentityIndex& index, ContentSource platform,
                                               const std::string& id);
std::optional<std::string> zh_title_for_project(const identify::IdentityIndex& index, ContentSource platform,
                                                const std::string& id);

std::optional<std::filesystem::path> saved_icon_path(const std::filesystem::path& store_root, std::string_view name);
// "data:image/png;base64,..." (or image/jpeg); none for a missing, unsafe, oversized or
// non-PNG/JPEG file.
std::optional<std::string> icon_data_url(const std::filesystem::path& store_root, std::string_view name);
// "<sha1 of the bytes>.png" once stored (an existing file is kept); none for bytes that are not a
// PNG or JPEG image of at most kContentIconCap, or when writing fails ("保存图标失败").
std::optional<std::string> save_content_icon(const std::filesystem::path& store_root, std::string_view bytes);

// The title without a trailing ".jar" or ".zip" (exact case; names under four characters kept).
std::string title_from_file_name(std::string_view name);

// `with_icons` false leaves the stored icons unread (their `iconUrl` stays empty unless an address
// names it): for callers that only need the names, versions and sources.
Result<std::vector<ContentItem>, ContentError> build_content_items(const ContentPaths& paths, ContentKind kind,
                                                                   const ContentSites& sites = {},
                                                                   bool with_icons = true);

}  // namespace launcher_core::content
