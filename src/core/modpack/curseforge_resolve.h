// Resolving a read CurseForge pack against the platforms: every listed file becomes a download
// from CurseForge's file hosts, the same bytes from Modrinth when the author forbids other
// programs to download it and Modrinth has them, or a file the player fetches by hand (claimed
// later). Three look-ups at most: the files, their projects, and Modrinth by SHA-1 (only for
// hand-fetched candidates). Blocking; nothing is written.
#pragma once

#include "base/result.h"
#include "core/curseforge/client.h"
#include "core/modpack/curseforge_pack.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"
#include "core/modrinth/client.h"

namespace launcher_core::modpack {

Result<PackImportPlan, ModpackError> read_curseforge_pack(curseforge::CurseForgePack pack,
                                                          const launcher_core::curseforge::CurseForgeClient& client,
                                                          const modrinth::ModrinthClient& modrinth);

}  // namespace launcher_core::modpack
