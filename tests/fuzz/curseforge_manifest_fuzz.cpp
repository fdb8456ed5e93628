// Feeds arbitrary bytes to the CurseForge manifest reader and its loader choice. A refusal must
// carry a pack error's text; an accepted manifest has a game version that is not blank, and its
// loader (when one is chosen) is one the reader's tables know.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/modpack/curseforge_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cf = launcher_core::modpack::curseforge;
  using launcher_core::modpack::ModpackError;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = cf::parse_manifest(text);
  if (!manifest) {
    if (manifest.error().kind != ModpackError::Kind::Invalid) std::abort();
    return 0;
  }
  if (manifest->manifest_version != 1 || manifest->minecraft.version.empty()) std::abort();
  auto loader = cf::manifest_loader(*manifest);
  if (!loader) {
    const auto kind = loader.error().kind;
    if (kind != ModpackError::Kind::Invalid && kind != ModpackError::Kind::UnsupportedLoader) std::abort();
  } else if (manifest->minecraft.mod_loaders.empty() != !loader.value().has_value()) {
    std::abort();
  }
  return 0;
}
