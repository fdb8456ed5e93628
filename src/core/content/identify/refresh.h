// Bringing one content kind of an instance up to date with what is on disk. Files without a
// content record are recognised by SHA-1 on Modrinth, then by fingerprint on CurseForge (only
// with a key), then from their own metadata; mods also get the Chinese name their jar carries.
// What is learned goes into the identity cache (saved once) and icons into the store; content
// files and content.json are never written. Online failures are logged and asked again next time.
// Blocking: callers run it on the blocking pool.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/content/identify/items.h"
#include "core/content/identity.h"
#include "core/content/journal.h"
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

namespace launcher_core::content {

// Titles and versions read from files are cut to this many characters.
inline constexpr size_t kFileTextCap = 300;

// What a content file says about itself.
struct FileMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> icon;  // the icon's bytes
};
FileMetadata read_content_file_metadata(const std::filesystem::path& path, ContentKind kind, std::string_view file_name,
                                        const std::function<bool()>& stopping = {});

// A file Modrinth knows, by SHA-1.
struct OnlineVersion {
  std::string project_id;
  std::string version_id;
  std::string version_number;
  std::string title;                    // the project's title, or its id when not returned
  std::optional<std::string> icon_url;  // https only
};
// A file CurseForge matched by fingerprint, and the project it belongs to.
struct FingerprintMatch {
  uint32_t project_id = 0;
  std::string display_name;
};
struct CurseForgeProjectInfo {
  std::string name;
  std::optional<std::string> logo_url;
};

// The platform look-ups the refresh uses (core/curseforge/content_lookups.h makes them from the
// clients). An empty function means the platform is not asked: no CurseForge key, for example.
struct OnlineLookups {
  std::function<Result<std::map<std::string, OnlineVersion>, ContentError>(const std::vector<std::string>& sha1s)>
      modrinth_by_hash;
  std::function<Result<uint32_t, std::error_code>(const std::filesystem::path& file)> fingerprint;
  std::function<Result<std::unordered_map<uint32_t, FingerprintMatch>, ContentError>(const std::vector<uint32_t>&)>
      curseforge_by_fingerprint;
  std::function<Result<std::unordered_map<uint32_t, CurseForgeProjectInfo>, ContentError>(const std::vector<uint32_t>&)>
      curseforge_projects;
  // Authors by project id (none: the platform names nobody); a missing id counts as none.
  std::function<Result<std::map<std::string, std::optional<std::string>>, ContentError>(const std::vector<std::string>&)>
      modrinth_authors;
  std::function<Result<std::map<uint32_t, std::optional<std::string>>, ContentError>(const std::vector<uint32_t>&)>
      curseforge_authors;
  bool has_curseforge() const { return fingerprint && curseforge_by_fingerprint && curseforge_projects; }
};

struct RefreshServices {
  OnlineLookups online;
  ContentSites sites;
  // True once the launcher quits: no further file is read, and a file read while it turned true
  // is not remembered (its reading may be cut short).
  std::function<bool()> stopping = {};
};

// Fills `authors` of the cache for every project of the kind's files not asked before (an answer
// without an author is kept as ""); a failed platform records nothing and is asked next time.
void backfill_authors(const ContentPaths& paths, ContentKind kind, const OnlineLookups& online, IdentityCache& cache);

// Learns what it can into `cache` (the caller saves it). `cache` must have been loaded for
// `paths.store`.
Status<ContentError> refresh_identities(const ContentPaths& paths, ContentKind kind, const RefreshServices& services,
                                        IdentityCache& cache);

// The whole refresh: loads the store's identity cache, learns into it, saves it under
// `store_lock` ("保存文件失败" when that fails) and returns the fresh list of the kind.
Result<std::vector<ContentItem>, ContentError> refresh_content(const ContentPaths& paths, ContentKind kind,
                                                               const RefreshServices& services, std::mutex& store_lock);

}  // namespace launcher_core::content
