// A CurseForge project's page: the project and its description asked for at the same time and
// turned into a `ProjectDetail` (a failed or blank description leaves the summary as the body,
// logged), a file's changelog, and the discover pages' version list of a project (server packs
// left out; a file the author keeps for the browser is "manual" with its download page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/spawn.h"
#include "core/curseforge/client.h"
#include "core/discover/detail.h"

namespace launcher_core::discover {

// The detail of a project record and its description (none: the description failed).
ProjectDetail curseforge_detail_from(curseforge::Mod mod, const std::optional<std::string>& description);
Result<ProjectDetail, content::ContentError> curseforge_project_detail(const curseforge::CurseForgeClient& client,
                                                                       uint32_t mod_id, const Spawner& spawn);
Result<std::string, content::ContentError> curseforge_changelog(const curseforge::CurseForgeClient& client,
                                                                uint32_t mod_id, uint32_t file_id);

// One file of the list; `page_base` is the project's website address when known.
ContentVersion content_version_from_curseforge(const curseforge::File& file, const std::optional<std::string>& page_base);
// The first page of the project's files as versions; a game version or loader that is blank adds
// no filter, and a loader CurseForge does not number lists every loader.
Result<std::vector<ContentVersion>, content::ContentError> curseforge_versions(
    const curseforge::CurseForgeClient& client, uint32_t mod_id, const std::optional<std::string>& game_version,
    const std::optional<std::string>& loader);

}  // namespace launcher_core::discover
