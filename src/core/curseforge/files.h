// One project's file list and the small pure rules applied to CurseForge records: which file to
// install, a loader's CurseForge number, which download addresses may be used (HTTPS on the two
// file hosts only), which hash is the file's SHA-1, the page where a player downloads a file by
// hand, which project image may be shown, a title from a file name, and which texts are version
// numbers. Only the listing touches the network; every query value in it is percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/content/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"

namespace launcher_core::curseforge {

inline constexpr uint32_t kFilesPageSize = 50;
// The website base every accepted manual download page begins with (27 characters).
inline constexpr std::string_view kWebsiteBase = "https://www.curseforge.com/";

// The first page (50) of a project's files, newest (highest id) first; the game version and the
// loader number filter the listing when given (an empty version still counts as given).
Result<std::vector<File>, content::ContentError> curseforge_mod_files(const CurseForgeClient& client, uint32_t mod_id,
                                                                      const std::optional<std::string>& game_version,
                                                                      std::optional<uint32_t> loader_type);

// Server packs dropped; the first release, else the first remaining file; none when nothing remains.
std::optional<File> pick_curseforge_file(std::vector<File> files);
// forge 1, fabric 4, quilt 5, neoforge 6 (ASCII case ignored); none for every other name.
std::optional<uint32_t> curseforge_loader_type(std::string_view loader);
// The file's download address when it is HTTPS on one of the two file hosts; none otherwise.
std::optional<std::string> curseforge_cdn_url(const File& file);
// The first algorithm-1 hash that, lower-cased, is 40 hexadecimal digits.
std::optional<std::string> curseforge_file_sha1(const std::vector<FileHash>& hashes);
// The page where a player downloads the file by hand: the project page (trailing '/' removed) on
// the CurseForge website, then "/download/<file id>"; none off the website.
std::optional<std::string> curseforge_page_url(const std::optional<std::string>& website_url, uint32_t file_id);
// The project's logo thumbnail when it begins with "https://".
std::optional<std::string> https_url_or_none(const Mod& mod);
// The name without a final ".jar" or ".zip" (lower case exactly), else the whole name.
std::string archive_file_name_if_mod(std::string_view file_name);
// The numbers of a dotted version text ("1.20.1" gives 1, 20, 1); none for fewer than two pieces
// or a piece that is not an unsigned 32-bit decimal number.
std::optional<std::vector<uint32_t>> version_number_parts(std::string_view version);

}  // namespace launcher_core::curseforge
