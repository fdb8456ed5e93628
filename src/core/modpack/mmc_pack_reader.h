// The MultiMC/Prism pack reader: an instance exported as a zip (`mmc-pack.json`, `instance.cfg`,
// component patches, local libraries and the game folder, at the root or in one top folder) read
// into an import plan: game version and loader from the components, whether the pack's own
// patches provide the loader, the patches in component order, and the library and override
// entries to extract. Uses the instance-data readers of the other launchers' import. Blocking.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

inline constexpr uint64_t kMaxMmcEntryBytes = 4ull << 20;  // mmc-pack.json, instance.cfg, one patch

Result<PackImportPlan, ModpackError> read_mmc_pack(const std::filesystem::path& path);

}  // namespace launcher_core::modpack
