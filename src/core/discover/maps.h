// World maps (CurseForge's Worlds class) for an instance's saves: the file that suits the
// instance's game version (one exactly for it, else the newest-listed file for no later
// version), the archive's download (only from the CurseForge file hosts, with its size and, when
// CurseForge gives one, its SHA-1), and the unpacking of the downloaded archive into a new world
// folder, after which the archive is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/content/archives/world.h"
#include "core/content/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/records.h"
#include "core/net/download/records.h"

namespace launcher_core::discover {

// The file of a map for `game_version`: from the files listed for that version, else from all
// files those listing only versions not newer than it; `NoCompatibleVersion` when none fits.
Result<curseforge::File, content::ContentError> pick_map_file(const curseforge::CurseForgeClient& client,
                                                             uint32_t project_id, const std::string& game_version);
// Whether a file listing `listed` game versions fits an instance on `instance_parts`.
bool map_file_fits(const std::vector<std::string>& listed, const std::optional<std::vector<uint32_t>>& instance_parts);

// "map-<project>-<file>.zip" in `work_dir`, fetched from the file's address; none when the file
// has no address on the CurseForge file hosts (its author keeps it for the browser).
std::optional<net::download::DownloadItem> map_download_item(const curseforge::File& file, uint32_t project_id,
                                                             const std::filesystem::path& work_dir);

// Unpacks the archive's world into a new folder of `saves` (named from the archive, else from
// `title`), then removes the archive whatever the outcome; the new folder's name. A quit
// (`stopping`) ends the unpacking as Stopped; the world's incoming folder is recorded in `own`
// (content/archives/world.h), and `before_naming` called once it is whole, before its naming rename.
Result<std::string, content::archives::MapError> unpack_map(const std::filesystem::path& archive,
                                                            const std::filesystem::path& saves, std::string_view title,
                                                            const content::archives::Stopping& stopping,
                                                            fs::OwnWork* own = nullptr,
                                                            const content::archives::BeforeNaming& before_naming = {});

}  // namespace launcher_core::discover
