// The Modrinth pack reader: a `.mrpack` (a zip whose root holds `modrinth.index.json` and whose
// "overrides/" and "client-overrides/" hold files to copy) read into a checked preview and import
// plan: game version and loader, the files the client needs with their SHA-1 and addresses on
// the allowed hosts, and the override entries. Reads the archive only. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/json.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

struct FileEnv {
  std::optional<std::string> client;
};
ORVI_JSON_RECORD(FileEnv, "FileEnv", ORVI_FIELD(client, "client"))

struct IndexFile {
  std::string path;
  std::map<std::string, std::string> hashes;
  std::optional<FileEnv> env;
  std::vector<std::string> downloads;
  std::optional<uint64_t> file_size;
};
ORVI_JSON_RECORD(IndexFile, "IndexFile", ORVI_FIELD(path, "path"), ORVI_FIELD(hashes, "hashes", json::kDefault),
                 ORVI_FIELD(env, "env"), ORVI_FIELD(downloads, "downloads", json::kDefault),
                 ORVI_FIELD(file_size, "fileSize"))

struct Index {
  uint32_t format_version = 0;
  std::string game;
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<IndexFile> files;
  std::map<std::string, std::string> dependencies;
};
ORVI_JSON_RECORD(Index, "Index", ORVI_FIELD(format_version, "formatVersion"), ORVI_FIELD(game, "game"),
                 ORVI_FIELD(version_id, "versionId"), ORVI_FIELD(name, "name"), ORVI_FIELD(summary, "summary"),
                 ORVI_FIELD(files, "files", json::kDefault), ORVI_FIELD(dependencies, "dependencies"))

// Whether a download address is https on one of the hosts a pack may download from.
bool is_allowed_pack_download(std::string_view url);

// Rejected "路径不安全（…）" unless a game or loader version from a pack is one safe path segment
// (it goes into version ids, loader metadata and maven addresses).
Status<ModpackError> check_pack_version_text(std::string_view version);

// The plan of a Modrinth pack, or the first failure.
Result<PackImportPlan, ModpackError> read_modrinth_pack(const std::filesystem::path& path);
// The plan from an index text and an opened archive (the part the fuzz target drives).
Result<PackImportPlan, ModpackError> read_modrinth_index(std::string_view index_text);

}  // namespace launcher_core::modpack
