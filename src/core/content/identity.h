// The identity cache of one game directory (`.qorn-store/identity.json`): what the launcher has
// learned about content files, so that nothing is hashed or asked of a platform twice. Which
// platform project a file's SHA-1 belongs to, the SHA-1 of a file at a given size and time, the
// SHA-1s a platform did not know, the authors of projects and the Chinese names read from files.
//
// Loading never fails: a missing file is an empty cache, a damaged one an empty cache with the
// warning "识别缓存损坏，重新开始" (the file stays where it is until the next save moves it aside to
// "identity.json.corrupt-<ms>"), a readable file of another layout an empty cache. Saving holds
// the store's lock, reads the file as it is now and applies to it only what the caller changed
// since its copy was loaded, so two operations that load, change and save the cache at the same
// time both keep what they learned. The operations on a cache in memory take no lock: a cache
// belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/content/identity_source.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content {

using identify::IdentitySource;

// What one file (by its SHA-1) was recognised as.
struct Identity {
  std::string title;
  std::optional<std::string> version{};
  std::optional<std::string> icon_url{};
  std::optional<std::string> icon_file{};  // "<sha1 of the icon bytes>.png" in the store's `icons`
  std::optional<std::string> project_id{};  // Modrinth
  std::optional<std::string> version_id{};  // Modrinth
  IdentitySource source = IdentitySource::File;
  bool operator==(const Identity&) const = default;
};
ORVI_JSON_RECORD(Identity, "Identity", ORVI_FIELD(title, "title"), ORVI_FIELD(version, "version"),
                 ORVI_FIELD(icon_url, "iconUrl"), ORVI_FIELD(icon_file, "iconFile"),
                 ORVI_FIELD(project_id, "projectId"), ORVI_FIELD(version_id, "versionId"),
                 ORVI_FIELD(source, "source"))

struct IdentityCache {
  uint32_t format = 0;  // 1 once saved; a file of any other layout loads as empty
  std::map<std::string, Identity> by_hash;
  std::map<std::string, std::string> file_hashes;  // file_hash_key(...) -> SHA-1
  std::vector<std::string> not_on_modrinth;
  std::vector<std::string> not_on_curseforge;
  std::map<std::string, std::string> authors;  // "modrinth:<id>" / "curseforge:<id>" -> name
  std::map<std::string, uint32_t> curseforge_projects;  // SHA-1 -> CurseForge project id
  std::map<std::string, std::string> zh_names;  // SHA-1 -> Chinese name, "" for none
  // How the files' own metadata was read (kIdentityFileReading once saved; 0 for a file from
  // before): what was read from the files under an older reading is read again.
  uint32_t file_reading = 0;
  // The cache as it was loaded or last saved (not part of the file): a save applies only the
  // differences from it to the file on disk. Null for a cache made from nothing.
  std::shared_ptr<const IdentityCache> loaded;

  // The contents only (`loaded` is not compared).
  bool operator==(const IdentityCache& o) const;
};
ORVI_JSON_RECORD(IdentityCache, "IdentityCache", ORVI_FIELD(format, "format", json::kDefault),
                 ORVI_FIELD(by_hash, "byHash", json::kDefault), ORVI_FIELD(file_hashes, "fileHashes", json::kDefault),
                 ORVI_FIELD(not_on_modrinth, "notOnModrinth", json::kDefault),
                 ORVI_FIELD(not_on_curseforge, "notOnCurseforge", json::kDefault),
                 ORVI_FIELD(authors, "authors", json::kDefault),
                 ORVI_FIELD(curseforge_projects, "curseforgeProjects", json::kDefault),
                 ORVI_FIELD(zh_names, "zhNames", json::kDefault),
                 ORVI_FIELD(file_reading, "fileReading", json::kDefault))

// The reading of mods' own metadata files the cache's file-read identities and names come from.
// One more whenever a reader of those files (archives/legacy_text.cpp, legacy_words.cpp,
// metadata.cpp, ...) reads any file otherwise: the names an earlier reading kept are then read
// again. OldTextDecoder.ReadingNumberFollowsTheDecoder pins the decoder's outputs to it.
inline constexpr uint32_t kIdentityFileReading = 7;

inline constexpr std::string_view kIdentityCacheFile = "identity.json";

std::filesystem::path identity_cache_path(const std::filesystem::path& store_root);

// The document's cache (any `format`), or why it is unusable.
Result<IdentityCache, json::Error> identity_cache_from_text(std::string_view text);
// The file's bytes: two-space indented JSON and a final line feed.
std::string identity_cache_text(const IdentityCache& cache);

// The cache of the store (`<game dir>/.qorn-store`); never fails (see above). A cache of an older
// file reading comes without the identities and names read from the files themselves, so that
// they are read again.
IdentityCache load_identity_cache(const std::filesystem::path& store_root);

// `mine`'s changes since `base` (map entries set or removed, list entries added or removed)
// applied to `current`; the result has `format` 1, the current file reading and no `loaded`.
IdentityCache merge_identity_changes(const IdentityCache& base, const IdentityCache& mine, IdentityCache current);

// Under `store_lock` (one mutex per store, see IdentityCacheLocks): reads the file as it is,
// merges the cache's changes into it and writes the result atomically. On success the cache
// becomes the merged whole (what others saved meanwhile included); on failure it keeps its
// contents with `format` 1 and the error is `Write`. A damaged file or one of another layout is
// moved aside first.
Status<ContentError> save_identity_cache(IdentityCache& cache, const std::filesystem::path& store_root,
                                         std::mutex& store_lock, const Clock& clock = system_clock());

// One lock per store folder, for the read-merge-write of its identity cache.
class IdentityCacheLocks {
 public:
  std::mutex& for_store(const std::filesystem::path& store_root);

 private:
  std::mutex mutex_;  // guards: locks_
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// Sets byHash[sha1] and drops every copy of sha1 from notOnModrinth.
void remember_identity(IdentityCache& cache, const std::string& sha1, Identity identity);
// Listed in notOnModrinth, or recognised by Modrinth itself.
bool modrinth_checked(const IdentityCache& cache, std::string_view sha1);
// authors[key] = name without leading and trailing white space.
void remember_author(IdentityCache& cache, const std::string& key, std::string_view name);
void mark_not_on_modrinth(IdentityCache& cache, const std::string& sha1);
void mark_not_on_curseforge(IdentityCache& cache, const std::string& sha1);
// Sets curseforgeProjects[sha1] and drops every copy of sha1 from notOnCurseforge.
void remember_curseforge_project(IdentityCache& cache, const std::string& sha1, uint32_t project_id);

}  // namespace launcher_core::content
