// Feeds arbitrary bytes to the reading of a MultiMC/Prism pack's `mmc-pack.json`. A refusal must
// be Invalid; an accepted list has a game version that is not blank and keeps no disabled
// component.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/modpack/mmc_pack_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mp = launcher_core::modpack;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto choice = mp::read_mmc_components_choice(text);
  if (!choice) {
    if (choice.error().kind != mp::ModpackError::Kind::Invalid) std::abort();
    return 0;
  }
  if (choice->game_version.empty()) std::abort();
  for (const auto& c : choice->active)
    if (c.disabled) std::abort();
  return 0;
}
