// Real zip archives for tests, written with libzip: entries by raw name (bytes as given, so names
// that are not UTF-8 can be made) and content, stored deflated. Hostile archives are written byte
// by byte (write_raw_zip): link entries, sizes and checksums that lie, zip64 records, as many
// entries as wanted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvi_test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the archive (replacing a file of that name); a name ending in "/" adds a folder entry.
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);
// The archive's bytes.
std::string zip_bytes(const ZipEntries& entries);

// One entry of a hand-written archive.
struct RawZipEntry {
  std::string name;  // stored bytes, as given
  std::string data;  // the uncompressed content
  bool deflate = false;
  std::optional<uint64_t> declared_size{};  // the uncompressed size written down (default: the true one)
  std::optional<uint32_t> crc{};            // the CRC-32 written down (default: the true one)
  std::optional<uint32_t> unix_mode{};      // a Unix mode in the external attributes (e.g. 0120777 for a link)
  bool zip64 = false;                     // sizes in a zip64 extra field
  bool encrypted = false;                 // marked encrypted (the data is not)
  // The stored bytes, already deflated (`raw_deflate`), written as they are: many large entries
  // made from one deflate. `data` then only gives the default CRC and size.
  std::optional<std::string> deflated{};
};

// The raw deflate stream (no zlib header) of `data`.
std::string raw_deflate(const std::string& data);
// The gzip stream of `data` (a header, the deflate stream and the trailer).
std::string gzip_bytes(const std::string& data);

// Writes the entries as they are described; more than 65,535 entries (or any zip64 entry) add
// the zip64 end records.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries);
// A deflated entry of `zeros` zero bytes whose CRC is wrong: a reader inflates all of it before it
// can tell. One deflate per size serves any number of them (a 16 MiB one takes about 16 KiB).
RawZipEntry crc_broken_entry(std::string name, uint64_t zeros);
// A mod jar whose three nested-jar lists (fabric.mod.json, quilt.mod.json, the jar-in-jar index)
// each name `per_list` distinct entries of 16 MiB zeros with a wrong CRC (a0.jar…, b0.jar…,
// c0.jar… in META-INF/jars), the fabric list then the jars of `after`, stored as given. About
// 16 KiB on disk an entry.
void write_broken_nested_jars_mod(const std::filesystem::path& path, size_t per_list, const ZipEntries& after = {});
// A symbolic-link entry pointing at `target`.
RawZipEntry link_entry(std::string name, std::string target);
// `count` empty stored entries named prefix + number.
std::vector<RawZipEntry> many_entries(uint64_t count, const std::string& prefix);

}  // namespace orvi_test
