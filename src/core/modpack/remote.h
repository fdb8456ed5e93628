// Packs on the platforms: which Modrinth versions the launcher can install (a loader it installs
// itself), the display names of loaders, the installable versions of a pack on Modrinth or
// CurseForge as `PackVersion`s (the platform's order, newest first, one recommended), the checks
// that turn a chosen version's pack file into the one download item of an online install (the
// platform's own file host, a usable SHA-1, the right extension), the platform record of that
// version, the fetch of one version's pack file into a folder (an update's preview), and the pack
// key that names an online install's work folder. The look-ups and the fetch go through the
// platform clients and the download engine; everything else is pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"
#include "core/jobs/cancel.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"
#include "core/modrinth/client.h"
#include "core/modrinth/records.h"
#include "core/net/download/records.h"

namespace launcher_core::modpack {

// The file names the pack file gets in an online install's download folder.
inline constexpr std::string_view kModrinthPackFile = "pack.mrpack";
inline constexpr std::string_view kCurseForgePackFile = "pack.zip";

// Whether a Modrinth version names a loader the launcher installs: fabric, quilt or neoforge, or
// forge for a game version from 1.5.2 on (or major above 25).
bool pack_version_installable(const modrinth::Version& version);

// "Forge", "Quilt", "Fabric", "Babric", "NeoForge", "Legacy Fabric" for the ids they stand for
// (case ignored), in first appearance, each once; other ids are left out.
std::vector<std::string> loader_display_names(const std::vector<std::string>& ids);

// The installable versions among Modrinth's answer (a qualifying loader and a file), in its order.
std::vector<PackVersion> modrinth_pack_version_list(std::vector<modrinth::Version> versions);
// A project's files as versions: server packs dropped, only game versions beginning with a digit.
std::vector<PackVersion> curseforge_pack_version_list(std::vector<::launcher_core::curseforge::File> files);

// Project (id or slug) versions of the four installable loaders; Remote on a failed request.
Result<std::vector<PackVersion>, ModpackError> modrinth_pack_versions(const modrinth::ModrinthClient& client,
                                                                      const std::string& project_id);
// The first page (50) of the project's files; Remote on a failed request.
Result<std::vector<PackVersion>, ModpackError> curseforge_pack_versions(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                                        uint32_t project_id);

// The pack file of a Modrinth version as the item to download into `folder`/pack.mrpack:
// UnsupportedLoader, Invalid (no file, not a .mrpack, no SHA-1) or Rejected (not on Modrinth's
// file host) otherwise.
Result<net::download::DownloadItem, ModpackError> modrinth_pack_download(const modrinth::ModrinthEndpoints& endpoints,
                                                                          const modrinth::Version& version,
                                                                          const std::filesystem::path& folder);
// The pack file of a CurseForge file into `folder`/pack.zip: Invalid (not a .zip, downloads by
// other programs not allowed, no SHA-1) or Rejected (not on CurseForge's file hosts) otherwise.
Result<net::download::DownloadItem, ModpackError> curseforge_pack_download(const ::launcher_core::curseforge::File& file,
                                                                            const std::filesystem::path& folder);

// The platform record of the chosen version (Remote on a failed request; for CurseForge, Invalid
// "CurseForge 上找不到这个版本" when the answer has no file of that id).
Result<modrinth::Version, ModpackError> modrinth_pack_version(const modrinth::ModrinthClient& client,
                                                              const std::string& version_id);
Result<::launcher_core::curseforge::File, ModpackError> curseforge_pack_file(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                            uint32_t file_id);

// As above, and the version belongs to the pack asked for: Invalid "这个版本不属于这个整合包：<id>"
// otherwise (a version of another project is never installed under this one).
Result<modrinth::Version, ModpackError> modrinth_pack_version_of(const modrinth::ModrinthClient& client,
                                                                 const std::string& project_id,
                                                                 const std::string& version_id);
Result<::launcher_core::curseforge::File, ModpackError> curseforge_pack_file_of(
    const ::launcher_core::curseforge::CurseForgeClient& client, uint32_t mod_id, uint32_t file_id);

// A version's pack file fetched into a folder: the archive, and the version's changelog (trimmed;
// none when empty or when the platform sends it elsewhere).
struct FetchedPack {
  std::filesystem::path archive;
  std::optional<std::string> changelog;
};
// The version's record, refused (Invalid "这个版本不属于这个整合包：…") unless it belongs to
// `project_id`, then its pack file through the engine into `folder`/pack.mrpack (the folder made
// when missing). The record's and the item's errors as above; a failed download is Download.
Result<FetchedPack, ModpackError> fetch_modrinth_pack(const modrinth::ModrinthClient& client, const std::string& project_id,
                                                      const std::string& version_id, const std::filesystem::path& folder,
                                                      const net::download::DownloadContext& downloads,
                                                      const jobs::CancelToken& cancel);
// The same for a CurseForge file of the project `mod_id`, into `folder`/pack.zip (no changelog).
Result<FetchedPack, ModpackError> fetch_curseforge_pack(const ::launcher_core::curseforge::CurseForgeClient& client,
                                                        uint32_t mod_id, uint32_t file_id,
                                                        const std::filesystem::path& folder,
                                                        const net::download::DownloadContext& downloads,
                                                        const jobs::CancelToken& cancel);

// A Modrinth id as the platform writes them: 1 to 64 ASCII letters and digits.
bool is_modrinth_version_id(std::string_view id);
// "mr-" + the Modrinth version id, "cf-" + the CurseForge file number in decimal.
std::string modrinth_pack_key(std::string_view version_id);
std::string curseforge_pack_key(uint32_t file_id);

// The cover of a pack's project: the icon, else the first gallery picture, only over https.
std::optional<std::string> pack_cover_url(const std::optional<std::string>& icon,
                                          const std::optional<std::string>& first_gallery);

}  // namespace launcher_core::modpack
