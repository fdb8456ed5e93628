// Which CurseForge projects an instance already holds: those its content records name, and those
// CurseForge recognises among all its content files (mods, shader packs, resource packs, whatever
// put them there) by fingerprint. What CurseForge answers is kept in the identity cache per SHA-1
// (the project, or that it does not know the file), so a file is asked about once. Blocking.
#pragma once

#include <cstdint>
#include <set>

#include "core/content/identity.h"
#include "core/content/journal.h"
#include "core/content/side_files.h"
#include "core/curseforge/client.h"

namespace launcher_core::curseforge {

// Without a key only the records count. A file that cannot be listed, hashed or fingerprinted, and
// a failed match, are logged and leave only those files out: the plan then asks for them again.
std::set<uint32_t> identify_by_fingerprint(const content::ContentPaths& paths, const content::ContentRecords& records,
                                           content::IdentityCache& cache, const CurseForgeClient& client);

}  // namespace launcher_core::curseforge
