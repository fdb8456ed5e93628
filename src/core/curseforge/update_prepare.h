// Making chosen updates concrete before anything is downloaded: with one look-up of all Modrinth
// versions and one of all CurseForge files, each update becomes its target file (a safe name, its
// SHA-1 and size) with where to fetch it, decided again from the platforms' answers: the Modrinth
// version's chosen file; a CurseForge file's HTTPS address on CurseForge's file hosts; else the
// same bytes on Modrinth's file host (asked once for all); else a file the player fetches by hand
// through a claim, with the page to fetch it from. The target must belong to the item's project.
// Nothing on disk changes, and one bad update fails the whole batch. Blocking.
#pragma once

#include <vector>

#include "core/content/update/records.h"
#include "core/curseforge/client.h"
#include "core/curseforge/prepare.h"
#include "core/modrinth/client.h"

namespace launcher_core::curseforge {

struct PreparedUpdates {
  // Every update once: first those resolved directly (input order), then the CurseForge ones that
  // needed Modrinth's copy or a hand download (input order). A position here names the update's
  // staging folder.
  std::vector<content::PreparedUpdate> prepared;
  // The hand downloads; `install` is the position in `prepared`, `page_url` on the CurseForge site.
  std::vector<HandFetched> by_hand;
};

// At most four platform calls whatever the number of updates; a call with an empty list is not made.
Result<PreparedUpdates, content::ContentError> prepare_update_downloads(const modrinth::ModrinthClient& modrinth,
                                                                        const CurseForgeClient& curseforge,
                                                                        const std::vector<content::UpdateInfo>& updates);

}  // namespace launcher_core::curseforge
