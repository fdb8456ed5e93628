// The install plan of one CurseForge project (optionally pinned to one of its files) for an
// instance: the project, its required dependencies breadth-first up to six steps below it (a
// deeper one fails the plan, naming it), the shader loader for a shader pack, each project once,
// what the instance has left out. For every file it decides how the install job gets it: straight
// from CurseForge's file hosts, as the same bytes from Modrinth's CDN when the author forbids
// other programs to download it, else by hand in the browser (with the exact download page).
// Only mods, shader packs and resource packs are planned. Requests go one at a time; titles,
// icons and kinds come from one batched project look-up at the end, and Modrinth is asked once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/content/records.h"
#include "core/curseforge/client.h"
#include "core/modrinth/client.h"
#include "core/modrinth/plan.h"

namespace launcher_core::curseforge {

// The CurseForge project of the shader loader a shader pack needs.
inline constexpr uint32_t kShaderLoaderProject = 455508;

// What the plan is told about the instance.
struct PlanContext {
  std::optional<uint32_t> loader_type;  // CurseForge's loader number; none for vanilla or a loader it lacks
  std::string game_version;
  std::set<uint32_t> installed;  // CurseForge project ids already in the instance
};

Result<std::vector<modrinth::PlanItem>, content::ContentError> curseforge_resolve_plan(
    const CurseForgeClient& client, const modrinth::ModrinthClient& modrinth, const PlanContext& context,
    uint32_t project_id, std::optional<uint32_t> file_id, content::ContentKind kind);

}  // namespace launcher_core::curseforge
