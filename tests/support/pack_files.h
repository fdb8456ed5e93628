// Pack archives for tests, written with libzip: entries by raw name with an optional Unix mode
// (links) or an MS-DOS origin, and the one change no writer makes on purpose: a central record
// that states another size than the entry holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvi_test {

struct PackEntry {
  std::string name;     // a name ending in "/" adds a folder entry
  std::string content;
  std::optional<uint32_t> unix_mode{};  // e.g. 0120777 for a link, recorded as made on Unix
  bool made_on_dos = false;           // records the same attributes as made on MS-DOS
  bool stored = false;                // not compressed
};

void write_pack(const std::filesystem::path& path, const std::vector<PackEntry>& entries);

// Rewrites the uncompressed size that the central directory states for `entry_name`.
void set_stated_size(const std::filesystem::path& path, const std::string& entry_name, uint32_t size);

// The index of a Modrinth pack "Pack" at `version` for the modern game, with no files to fetch.
nlohmann::json modern_mrpack_index(const std::string& version);

}  // namespace orvi_test
