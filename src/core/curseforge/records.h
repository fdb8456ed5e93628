// The CurseForge project and file records as the launcher reads them from API answers. Reading
// is strict where the launcher relies on a value (a missing required key, a repeated key, a null
// in a non-optional field, a number out of range or with a fraction fails the whole answer) and
// lenient about keys a record does not name (skipped with their values). A record may also come
// as an array of its values by position. The launcher only reads these records, never writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"

namespace launcher_core::curseforge {

// CurseForge numbers the launcher relies on.
inline constexpr uint32_t kClassMod = 6;
inline constexpr uint32_t kClassResourcePack = 12;
inline constexpr uint32_t kClassShader = 6552;
inline constexpr uint32_t kClassWorld = 17;
inline constexpr uint32_t kClassModpack = 4471;
inline constexpr uint32_t kReleaseTypeRelease = 1;
inline constexpr uint32_t kRelationRequired = 3;
inline constexpr uint32_t kHashAlgoSha1 = 1;
inline constexpr uint32_t kMinecraftGameId = 432;

struct FileHash {
  std::string value;
  uint32_t algo = 0;
  bool operator==(const FileHash&) const = default;
};
ORVI_JSON_RECORD(FileHash, "FileHash", ORVI_FIELD(value, "value"), ORVI_FIELD(algo, "algo"))

struct FileDependency {
  uint32_t mod_id = 0;
  uint32_t relation_type = 0;
  bool operator==(const FileDependency&) const = default;
};
ORVI_JSON_RECORD(FileDependency, "FileDependency", ORVI_FIELD(mod_id, "modId"),
                 ORVI_FIELD(relation_type, "relationType"))

// One downloadable file of a project.
struct File {
  uint32_t id = 0;
  uint32_t mod_id = 0;
  std::string display_name;
  std::string file_name;
  uint32_t release_type = 0;  // 1 release, 2 beta, 3 alpha
  std::optional<std::string> file_date;
  std::optional<double> download_count;
  std::vector<FileHash> hashes;
  uint64_t file_length = 0;
  std::optional<std::string> download_url;
  std::vector<std::string> game_versions;  // game versions and loader names
  std::vector<FileDependency> dependencies;
  uint32_t file_fingerprint = 0;
  bool is_server_pack = false;
  bool operator==(const File&) const = default;
};
ORVI_JSON_RECORD(File, "File", ORVI_FIELD(id, "id"), ORVI_FIELD(mod_id, "modId"),
                 ORVI_FIELD(display_name, "displayName", json::kDefault), ORVI_FIELD(file_name, "fileName"),
                 ORVI_FIELD(release_type, "releaseType", json::kDefault), ORVI_FIELD(file_date, "fileDate"),
                 ORVI_FIELD(download_count, "downloadCount"), ORVI_FIELD(hashes, "hashes", json::kDefault),
                 ORVI_FIELD(file_length, "fileLength", json::kDefault),
                 ORVI_FIELD(download_url, "downloadUrl"),
                 ORVI_FIELD(game_versions, "gameVersions", json::kDefault),
                 ORVI_FIELD(dependencies, "dependencies", json::kDefault),
                 ORVI_FIELD(file_fingerprint, "fileFingerprint", json::kDefault),
                 ORVI_FIELD(is_server_pack, "isServerPack", json::kDefault))

struct Links {
  std::optional<std::string> website_url;
  std::optional<std::string> wiki_url;
  std::optional<std::string> issues_url;
  std::optional<std::string> source_url;
  bool operator==(const Links&) const = default;
};
ORVI_JSON_RECORD(Links, "Links", ORVI_FIELD(website_url, "websiteUrl"), ORVI_FIELD(wiki_url, "wikiUrl"),
                 ORVI_FIELD(issues_url, "issuesUrl"), ORVI_FIELD(source_url, "sourceUrl"))

struct Logo {
  std::optional<std::string> thumbnail_url;
  bool operator==(const Logo&) const = default;
};
ORVI_JSON_RECORD(Logo, "Logo", ORVI_FIELD(thumbnail_url, "thumbnailUrl"))

struct Author {
  std::string name;
  std::optional<std::string> url;
  bool operator==(const Author&) const = default;
};
ORVI_JSON_RECORD(Author, "Author", ORVI_FIELD(name, "name"), ORVI_FIELD(url, "url"))

struct Category {
  std::string name;
  bool operator==(const Category&) const = default;
};
ORVI_JSON_RECORD(Category, "Category", ORVI_FIELD(name, "name"))

struct Screenshot {
  std::optional<std::string> title;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> url;
  bool operator==(const Screenshot&) const = default;
};
ORVI_JSON_RECORD(Screenshot, "Screenshot", ORVI_FIELD(title, "title"), ORVI_FIELD(thumbnail_url, "thumbnailUrl"),
                 ORVI_FIELD(url, "url"))

// One entry of a project's newest-file index.
struct FileIndex {
  std::string game_version;
  uint32_t file_id = 0;
  uint32_t release_type = 0;
  std::optional<uint32_t> mod_loader;  // 1 Forge, 4 Fabric, 5 Quilt, 6 NeoForge
  bool operator==(const FileIndex&) const = default;
};
ORVI_JSON_RECORD(FileIndex, "FileIndex", ORVI_FIELD(game_version, "gameVersion", json::kDefault),
                 ORVI_FIELD(file_id, "fileId", json::kDefault),
                 ORVI_FIELD(release_type, "releaseType", json::kDefault), ORVI_FIELD(mod_loader, "modLoader"))

// One project.
struct Mod {
  uint32_t id = 0;
  std::string name;
  std::string summary;
  std::optional<uint32_t> class_id;
  Links links;
  std::optional<Logo> logo;
  std::vector<Author> authors;
  double download_count = 0;
  std::optional<bool> allow_mod_distribution;  // false: other programs may not download its files
  std::vector<Category> categories;
  std::vector<Screenshot> screenshots;
  std::optional<std::string> date_created;
  std::optional<std::string> date_modified;
  std::vector<FileIndex> latest_files_indexes;
  std::vector<File> latest_files;
  bool operator==(const Mod&) const = default;
};
ORVI_JSON_RECORD(Mod, "Mod", ORVI_FIELD(id, "id"), ORVI_FIELD(name, "name"),
                 ORVI_FIELD(summary, "summary", json::kDefault), ORVI_FIELD(class_id, "classId"),
                 ORVI_FIELD(links, "links", json::kDefault), ORVI_FIELD(logo, "logo"),
                 ORVI_FIELD(authors, "authors", json::kDefault),
                 ORVI_FIELD(download_count, "downloadCount", json::kDefault),
                 ORVI_FIELD(allow_mod_distribution, "allowModDistribution"),
                 ORVI_FIELD(categories, "categories", json::kDefault),
                 ORVI_FIELD(screenshots, "screenshots", json::kDefault),
                 ORVI_FIELD(date_created, "dateCreated"), ORVI_FIELD(date_modified, "dateModified"),
                 ORVI_FIELD(latest_files_indexes, "latestFilesIndexes", json::kDefault),
                 ORVI_FIELD(latest_files, "latestFiles", json::kDefault))

// One exact match of the fingerprint lookup.
struct FingerprintMatch {
  File file;
  bool operator==(const FingerprintMatch&) const = default;
};
ORVI_JSON_RECORD(FingerprintMatch, "FingerprintMatch", ORVI_FIELD(file, "file"))

struct FingerprintMatches {
  std::vector<FingerprintMatch> exact_matches;
  bool operator==(const FingerprintMatches&) const = default;
};
ORVI_JSON_RECORD(FingerprintMatches, "FingerprintMatches", ORVI_FIELD(exact_matches, "exactMatches", json::kDefault))

// The answer envelope: only `data` is read (every other member is skipped); an array form takes
// its first element as `data`.
template <class T>
struct Envelope {
  T data{};
};
template <class T>
constexpr auto orvi_json_describe(const Envelope<T>*) {
  using OrviSelf = Envelope<T>;
  return json::detail::make_record<Envelope<T>>("Data", json::kRecordPlain, ORVI_FIELD(data, "data"));
}

// Readers over answer text (the text is one JSON value followed only by white space).
Result<Mod, json::Error> read_mod(std::string_view text);
Result<std::vector<Mod>, json::Error> read_mods(std::string_view text);
Result<File, json::Error> read_file(std::string_view text);
Result<std::vector<File>, json::Error> read_files(std::string_view text);

}  // namespace launcher_core::curseforge
