// What the content tests set up before the launcher starts: the record an instance keeps of an
// installed file, a platform version whose one file has a given name, a CurseForge file record, and
// large mods to update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/modrinth/records.h"

namespace orvi_test {

// The record of a file installed from `source`'s project `project`, version `version` (numbered "1").
launcher_core::content::Record content_record(const std::string& project, const std::string& version,
                                              const std::string& title, launcher_core::content::ContentSource source);

// The fake Modrinth version `id` of `project` (numbered `id`) whose file is named `file`.
launcher_core::modrinth::Version modrinth_file_version(const std::string& project, const std::string& id,
                                                       std::vector<std::string> loaders,
                                                       std::vector<std::string> games, const std::string& file);

// The fake CurseForge file `id` of project `mod` ("m<mod>.jar", displayed as "v<id>", a release)
// holding `bytes` (its length and SHA-1), with a required dependency on each of `deps`.
nlohmann::json curseforge_file_json(uint32_t id, uint32_t mod, const std::string& bytes, std::vector<uint32_t> deps = {});

// Writes `count` mods of `size` bytes each into `instance_dir`/mods ("big-1.jar", ...), sparse: quick
// to make, as long to read as full ones. The `content_update` list that updates each one (Modrinth
// project "BBBB000<n>", version "BIG<n>").
nlohmann::json write_large_mods(const std::filesystem::path& instance_dir, int count, uintmax_t size);

}  // namespace orvi_test
