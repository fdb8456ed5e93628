// Which projects a version switch's target already holds, for the look-up of new required
// dependencies: the switched-on content files (mods, shader packs, resource packs) identified by
// SHA-1 on Modrinth and by fingerprint on CurseForge. A switched-off mod is not counted: the game
// does not load it, so a library the player switched off is still missing for a mod that needs
// it. The identity cache answers first (and keeps the SHA-1s and CurseForge answers); the rest is
// asked in one request per platform. Blocking.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/result.h"
#include "core/content/records.h"
#include "core/content/identity.h"
#include "core/content/journal.h"
#include "core/curseforge/client.h"
#include "core/modrinth/client.h"

namespace launcher_core::upgrade {

Result<std::set<std::string>, content::ContentError> identify_by_hash(const content::ContentPaths& paths,
                                                                      content::IdentityCache& cache,
                                                                      const modrinth::ModrinthClient& client);

Result<std::set<uint32_t>, content::ContentError> identify_by_fingerprint(const content::ContentPaths& paths,
                                                                          content::IdentityCache& cache,
                                                                          const curseforge::CurseForgeClient& client);

}  // namespace launcher_core::upgrade
