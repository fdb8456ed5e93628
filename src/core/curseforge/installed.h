// Which CurseForge projects an instance already holds: those its content records name, those
// CurseForge recognises among all its content files (mods, shader packs, resource packs, whatever
// put them there) by fingerprint, and the CurseForge twins (names table) of the Modrinth projects
// it holds, so a build from Modrinth that CurseForge does not carry still counts. What CurseForge
// answers is kept in the identity cache per SHA-1 (the project, or that it does not know the
// file), so a file is asked about once. Blocking.
#pragma once

#include <cstdint>
#include <set>

#include "base/result.h"
#include "core/content/identify/names_table.h"
#include "core/content/identity.h"
#include "core/content/journal.h"
#include "core/content/side_files.h"
#include "core/curseforge/client.h"

namespace launcher_core::curseforge {

// Without a key only the records (and their twins) count. A kind folder that cannot be listed or
// a file in it that cannot be hashed fails the call; a file that cannot be fingerprinted, and a
// failed match, are logged and leave only those files out: the next plan asks for them again.
Result<std::set<uint32_t>, content::ContentError> identify_by_fingerprint(const content::ContentPaths& paths,
                                                                         const content::ContentRecords& records,
                                                                         content::IdentityCache& cache,
                                                                         const CurseForgeClient& client,
                                                                         const content::names::NamesTable& names);

}  // namespace launcher_core::curseforge
