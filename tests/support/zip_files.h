// Real zip archives for tests, written with libzip: entries by raw name (bytes as given, so names
// that are not UTF-8 can be made) and content, stored deflated.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvi_test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the archive (replacing a file of that name); a name ending in "/" adds a folder entry.
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);
// The archive's bytes.
std::string zip_bytes(const ZipEntries& entries);

}  // namespace orvi_test
