// The platform links of an export plan: which content files Modrinth (by SHA-1, same size and a
// SHA-512 it states) and CurseForge (by exact fingerprint) serve, so that an archive can refer to
// them instead of carrying them. Both platforms are asked at once; a failure of one is reported
// in its field and changes nothing of the other. Links are only added or replaced, never removed.
// Without a CurseForge key nothing is fingerprinted or sent to CurseForge. Blocking: the
// look-ups wait on the network and the fingerprints read whole files (as the caller's own piece of
// blocking work when it hands a runner).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "base/spawn.h"
#include "core/curseforge/client.h"
#include "core/modpack/export/records.h"
#include "core/modrinth/client.h"

namespace launcher_core::modpack::pack_export {

// The CurseForge fingerprints of the candidates that could be read: item position -> fingerprint.
using Fingerprints = std::map<size_t, uint32_t>;
// Runs the fingerprinting (every candidate file read whole) as one piece of blocking work of the
// caller's and gives its map; work that fails as a whole gives an empty map, so no CurseForge
// look-up is made and no error is reported. Empty: the fingerprints are taken in place.
using FingerprintRunner = std::function<Fingerprints(const std::function<Fingerprints()>& work)>;

// Writes the links it finds into `plan` (the caller's own copy) and says what it linked. The
// candidates are the single-file content items that are not disabled; the two platforms run
// through `spawn` side by side (one after the other without it).
ExportMatchReport match_export_links(const ::launcher_core::modrinth::ModrinthClient& modrinth,
                                     const ::launcher_core::curseforge::CurseForgeClient& curseforge, ExportPlan& plan,
                                     const Spawner& spawn = {}, const FingerprintRunner& fingerprints = {});

}  // namespace launcher_core::modpack::pack_export
