// What a pack update compares: the content category of a pack path, the SHA-1 of every override
// entry of a new pack archive (read from the archive, streamed), and which of the planned files an
// instance holds now (mods also under their ".disabled" name) with the files in its mods,
// resource pack and shader pack folders that no planned key names. Both inventories only read.
// Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"
#include "core/modpack/update/records.h"

namespace launcher_core::modpack::update {

// By the first '/'-separated segment (ASCII case ignored): mods, resourcepacks, shaderpacks,
// config/defaultconfigs/kubejs; the top-level files servers.dat and options.txt are configs.
PackFileCategory classify_pack_path(std::string_view path);

// Whether the update leaves the key alone: the launcher's own folders and the worlds.
bool is_reserved_pack_path(std::string_view key);

// 40 lower-case hex digits of the file's bytes; Io with the path on failure.
Result<std::string, ModpackError> sha1_file_hex(const std::filesystem::path& path);

struct HashedArchiveEntry {
  std::string entry_name;
  std::string key;
  std::string sha1;
  uint64_t size = 0;  // uncompressed, as the archive records it
};

// Every override entry not under a reserved path, in list order, hashed by up to `hash_workers()`
// workers through `spawn` (none: here, one after another). The archive's open error; Invalid
// "读取 <entry> 失败：…" for an entry that is missing or cannot be read.
Result<std::vector<HashedArchiveEntry>, ModpackError> hash_pack_archive_entries(
    const std::filesystem::path& archive, const std::vector<OverrideEntry>& overrides, const Spawner& spawn = {});

struct CurrentPackFile {
  std::string path;  // relative to the instance; ends in ".disabled" when only that form exists
  std::string sha1;
  bool disabled = false;
};

struct PackInventory {
  std::unordered_map<std::string, CurrentPackFile> current;  // planned keys whose file exists
  std::vector<std::string> player_files;                     // sorted, e.g. mods/extra.jar
};

// `planned` holds (key, relative path) pairs; `known` every planned key; the files are hashed as
// above. UnsafePath for a path that does not join, Io for a file that cannot be read.
Result<PackInventory, ModpackError> scan_current_pack_files(const std::filesystem::path& instance_dir,
                                                            const std::vector<std::pair<std::string, std::string>>& planned,
                                                            const std::unordered_set<std::string>& known,
                                                            const Spawner& spawn = {});

}  // namespace launcher_core::modpack::update
