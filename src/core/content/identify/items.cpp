/*
 * Joins what is on disk with what is known about it to produce the rows of the content list.
 * build_content_items loads records, locks, the identity cache and the game's selections once,
 * then matches each file by two keys: its item key for records and locks, and its hash for
 * identities. item_project_ref reduces those to one project, from which the links, Chinese title
 * and twin id follow. The icon functions share the store's icons folder: save_content_icon returns
 * the name that icon_data_url later takes.
 */
#include "core/content/identify/items.h"

#include <algorithm>
#include <iterator>
#include <set>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "base/hex.h"
#include "base/log.h"
#include "core/content/identify/names_table.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "core/fs/atomic.h"
#include "core/fs/read.h"
#include "core/image/codec.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kItemsLog = "launcher_core::content";

ContentSource items_other(ContentSource p) {
  return p == ContentSource::Modrinth ? ContentSource::CurseForge : ContentSource::Modrinth;
}

// True for an empty string, so a caller that needs at least one character has to check that
// itself.
bool items_only_chars(std::string_view s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

std::string items_base64(std::string_view bytes) {
  // Four characters for every started group of three bytes: 4 bytes need 8. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

IdentitySource items_source_of(ContentSource s) {
  return s == ContentSource::Modrinth ? IdentitySource::Modrinth : IdentitySource::CurseForge;
}

}  // namespace

std::optional<ProjectRef> item_project_ref(const Record* record, const Identity* identity, const std::string* sha1,
                                           const IdentityCache& cache) {
  // A record outranks the identity, even when the two name different projects.
  if (record) return ProjectRef{record->source, record->project_id};
  if (!identity) return std::nullopt;
  if (identity->source == IdentitySource::Modrinth) {
    if (!identity->project_id) return std::nullopt;
    return ProjectRef{ContentSource::Modrinth, *identity->project_id};
  }
  // A CurseForge identity gets its project number from a separate table keyed by hash, so without
  // a hash there is no project.
  if (identity->source == IdentitySource::CurseForge && sha1) {
    auto it = cache.curseforge_projects.find(*sha1);
    if (it == cache.curseforge_projects.end()) return std::nullopt;
    return ProjectRef{ContentSource::CurseForge, std::to_string(it->second)};
  }
  return std::nullopt;
}

std::optional<std::string> twin_id_for_project(const identify::IdentityIndex& index, ContentSource platform,
                                               const std::string& id) {
  // The shared names table is asked first; the index built from local files only fills its gaps.
  if (auto twin = names::name_twin(names::shared_names_table(), platform, id)) return twin;
  return index.twin(platform, id);
}

std::optional<std::string> zh_title_for_project(const identify::IdentityIndex& index, ContentSource platform,
                                                const std::string& id) {
  const auto& table = names::shared_names_table();
  // Needed by both fallbacks below. The order is the table under this id, the table under the
  // twin, the index under this id, then the index under the twin, so a table name beats one found
  // in a mod's files.
  const auto twin = twin_id_for_project(index, platform, id);
  if (const auto* e = names::find_name_entry(table, platform, id)) return e->zh;
  if (twin) {
    if (const auto* e = names::find_name_entry(table, items_other(platform), *twin)) return e->zh;
  }
  if (auto zh = index.zh_name(platform, id)) return zh;
  if (twin) return index.zh_name(items_other(platform), *twin);
  return std::nullopt;
}

// Both reading and saving go through this join, so a name it refuses is neither opened nor
// written. The file itself need not exist.
std::optional<std::filesystem::path> saved_icon_path(const std::filesystem::path& store_root, std::string_view name) {
  auto joined = paths::join_relative_safe(store_root / "icons", name);
  if (!joined) return std::nullopt;
  return *joined;
}

std::optional<std::string> icon_data_url(const std::filesystem::path& store_root, std::string_view name) {
  const auto path = saved_icon_path(store_root, name);
  if (!path) return std::nullopt;
  auto read = fs::read_whole_file(*path, kContentIconCap);
  if (!read) return std::nullopt;
  const std::string& bytes = read.value();
  // The type comes from the bytes because the name can't tell: save_content_icon gives JPEG data a
  // ".png" name too.
  const auto format = image::detect_format(bytes);
  if (!format) return std::nullopt;
  const char* type = *format == image::Format::Png ? "image/png" : "image/jpeg";
  return std::string("data:") + type + ";base64," + items_base64(bytes);
}

std::optional<std::string> save_content_icon(const std::filesystem::path& store_root, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kContentIconCap || !image::detect_format(bytes)) return std::nullopt;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Named by content, so saving the same image twice gives the same name and needs only one file.
  const std::string name = to_hex(digest, sizeof digest) + ".png";
  const auto path = saved_icon_path(store_root, name);
  if (!path) return std::nullopt;
  std::error_code ec;
  // symlink_status doesn't follow links, so a link under this name counts as existing and is left
  // alone. If the check itself fails, the write below is tried anyway.
  if (std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found && !ec) return name;
  if (auto written = fs::atomic::atomic_write(*path, bytes); !written) {
    log::warn(kItemsLog, "保存图标失败", {{"error", written.error().to_string()}});
    return std::nullopt;
  }
  return name;
}

std::string title_from_file_name(std::string_view name) {
  if (name.size() >= 4 && (name.ends_with(".jar") || name.ends_with(".zip"))) name.remove_suffix(4);
  return std::string(name);
}

Result<std::vector<ContentItem>, ContentError> build_content_items(const ContentPaths& paths, ContentKind kind,
                                                                   const ContentSites& sites, bool with_icons) {
  const ContentRecords records = read_content_records(paths.home_dir());
  const std::set<std::string> locks = read_content_locks(paths.home_dir());
  const IdentityCache cache = load_identity_cache(paths.store);
  const identify::IdentityIndex index = identify::build_identity_index(cache);
  const auto shader = read_shader_settings(paths.root);
  const auto packs = read_options_resource_packs(paths.root);
  ORVI_TRY(all_files, list_content_files(paths.root, kind));
  // One row per item.
  const std::vector<ListedFile> listed = one_file_per_item(std::move(all_files));
  std::vector<ContentItem> items;
  items.reserve(listed.size());
  for (const ListedFile& f : listed) {
    // Uses the enabled name, so a record or lock still matches while the file is disabled.
    const std::string key = item_key(kind, f.name);
    const Record* record = nullptr;
    if (auto it = records.find(key); it != records.end()) record = &it->second;
    const std::string* sha1 = nullptr;
    // Uses the name on disk with size and time, so an edited file no longer finds its old hash.
    // Without a record it then falls back to its file name as title.
    if (auto it = cache.file_hashes.find(file_hash_key(kind, f.name_on_disk, f.size, f.mtime_ms));
        it != cache.file_hashes.end())
      sha1 = &it->second;
    const Identity* identity = nullptr;
    if (sha1) {
      if (auto it = cache.by_hash.find(*sha1); it != cache.by_hash.end()) identity = &it->second;
    }

    ContentItem item;
    item.kind = kind;
    item.file_name = f.name;
    item.title = record ? record->title : identity ? identity->title : title_from_file_name(f.name);
    // A mod is on unless its file is disabled. A shader pack must also be the one selected, and a
    // resource pack must be in the game's list, where "pack.zip" appears as "file/pack.zip".
    switch (kind) {
      case ContentKind::Mod: item.enabled = !f.disabled; break;
      case ContentKind::Shader: item.enabled = !f.disabled && shader && *shader == f.name; break;
      case ContentKind::ResourcePack:
        item.enabled = !f.disabled && std::find(packs.begin(), packs.end(), "file/" + f.name) != packs.end();
        break;
    }
    item.size = f.is_dir ? 0 : double(f.size);
    const auto ref = item_project_ref(record, identity, sha1, cache);
    if (ref) item.project_id = ref->id;
    // Version and source come from one side only: a record that lacks a version isn't topped up
    // from the identity.
    if (record) {
      item.version_id = record->version_id;
      item.version_number = record->version_number;
      item.source = items_source_of(record->source);
    } else if (identity) {
      item.version_id = identity->version_id;
      item.version_number = identity->version;
      item.source = identity->source;
    }
    // A lock stored under a folder's key has no effect.
    item.locked = !f.is_dir && locks.contains(key);
    // Web addresses come first, so a stored icon is read and encoded only when neither the record
    // nor the identity has one.
    if (record && record->icon_url) item.icon_url = record->icon_url;
    else if (identity && identity->icon_url) item.icon_url = identity->icon_url;
    else if (with_icons && identity && identity->icon_file) item.icon_url = icon_data_url(paths.store, *identity->icon_file);
    item.is_folder = f.is_dir;
    if (ref) {
      const std::string author_key =
          std::string(ref->platform == ContentSource::Modrinth ? "modrinth:" : "curseforge:") + ref->id;
      if (auto it = cache.authors.find(author_key); it != cache.authors.end() && !it->second.empty())
        item.author = it->second;
      // The name goes into the address unescaped, so one with a space or a non-ASCII letter is
      // still shown as author but gets no link.
      if (ref->platform == ContentSource::Modrinth && item.author && items_only_chars(*item.author, "-._"))
        item.author_url = sites.modrinth + "/user/" + *item.author;
      // The empty check is needed because items_only_chars accepts an empty id, which would link
      // to no project.
      if (!ref->id.empty() && items_only_chars(ref->id, "-_"))
        item.page_url = ref->platform == ContentSource::Modrinth ? sites.modrinth + "/project/" + ref->id
                                                                 : sites.curseforge + "/projects/" + ref->id;
      item.title_zh = zh_title_for_project(index, ref->platform, ref->id);
      item.twin_id = twin_id_for_project(index, ref->platform, ref->id);
    }
    // Last resort, by the file's own hash: this also reaches files that have no project at all,
    // which the index can't cover.
    if (!item.title_zh && sha1) {
      if (auto it = cache.zh_names.find(*sha1); it != cache.zh_names.end() && !it->second.empty())
        item.title_zh = it->second;
    }
    item.modified = f.mtime_ms > 0 ? double(f.mtime_ms) : 0.0;  // before 1970: 0
    items.push_back(std::move(item));
  }
  if (items.size() >= 2) {
    // Lower-cases each title once, not in every comparison, and pairs it with its position. The
    // stable sort keeps listing order for equal titles, and since each position occurs once, each
    // item is moved from exactly once.
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(text::to_lower_full(items[i].title), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ContentItem> sorted;
    sorted.reserve(items.size());
    for (const auto& [k, i] : keys) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
  }
  return items;
}

}  // namespace launcher_core::content
