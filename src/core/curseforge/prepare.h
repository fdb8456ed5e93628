// Making a confirmed CurseForge install plan concrete: one look-up of every planned file, each
// checked against its project, its name a safe segment and its SHA-1 known, then how to get it,
// decided again from CurseForge's answer (the plan came through the interface): its HTTPS address
// on CurseForge's file hosts, else the same bytes on Modrinth's CDN (asked once), else by hand
// through a claim, the file then taken from the content store. Nothing partial is returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/content/install.h"
#include "core/curseforge/client.h"
#include "core/modrinth/client.h"
#include "core/modrinth/plan.h"

namespace launcher_core::curseforge {

// One file the player must fetch by hand.
struct HandFetched {
  size_t install = 0;  // its index in `installs` (an install without addresses)
  uint32_t project_id = 0;
  uint32_t file_id = 0;
  std::string display_name;
  std::optional<std::string> page_url;  // only on the CurseForge website
  size_t item = 0;  // its plan item's index
};

struct PreparedCurseForge {
  // Those on CurseForge's own hosts, then the others (a Modrinth copy, by hand), each in plan order.
  std::vector<content::PreparedInstall> installs;
  std::vector<size_t> items;  // the plan item's index of each install
  std::vector<HandFetched> by_hand;
};

// The prepared installs of the plan's CurseForge items (items of another platform are refused).
Result<PreparedCurseForge, content::ContentError> prepare_curseforge_installs(const CurseForgeClient& client,
                                                                              const modrinth::ModrinthClient& modrinth,
                                                                              const std::vector<modrinth::PlanItem>& plan);

}  // namespace launcher_core::curseforge
