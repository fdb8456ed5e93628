// The platform look-ups of the content refresh made from the two clients: Modrinth by SHA-1,
// CurseForge by fingerprint and its projects by id. Without a CurseForge key (or client) the
// CurseForge look-ups are left empty, so the refresh does not ask CurseForge at all.
#pragma once

#include "core/content/identify/refresh.h"
#include "core/curseforge/client.h"
#include "core/modrinth/client.h"

namespace launcher_core::curseforge {

content::OnlineLookups content_online_lookups(const modrinth::ModrinthClient* modrinth,
                                              const CurseForgeClient* curseforge);

}  // namespace launcher_core::curseforge
