// The MultiMC/Prism pack reader: an instance exported as a zip (`mmc-pack.json`, `instance.cfg`,
// component patches, local libraries and the game folder, at the root or in one top folder) read
// into an import plan: game version and loader from the components, whether the pack's own
// patches provide the loader, the patches in component order, and the library and override
// entries to extract. Uses the instance-data readers of the other launchers' import. Blocking.
#pragma once

#include <filesystem>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/linked/mmc_pack.h"
#include "core/modpack/error.h"
#include "core/modpack/records.h"

namespace launcher_core::modpack {

inline constexpr uint64_t kMaxMmcEntryBytes = 4ull << 20;  // mmc-pack.json, instance.cfg, one patch
inline constexpr uint64_t kMaxMmcLibraryBytes = 512ull << 20;  // every local library together

// What `mmc-pack.json` alone decides: the enabled components, the game version, the loader (kind
// adjusted for old game versions and the Legacy Fabric marker) and whether LWJGL 3 replaces 2.
struct MmcComponentsChoice {
  std::vector<linked::MmcComponent> active;
  std::string game_version;
  std::optional<instance::LoaderRef> loader;
  bool replace_lwjgl2 = false;
};
Result<MmcComponentsChoice, ModpackError> read_mmc_components_choice(std::string_view text);

Result<PackImportPlan, ModpackError> read_mmc_pack(const std::filesystem::path& path);

}  // namespace launcher_core::modpack
