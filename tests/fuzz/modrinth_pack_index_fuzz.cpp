// Feeds arbitrary bytes to the Modrinth pack index reader. A refusal must be one of the pack
// errors with its text; an accepted index must give a plan whose every download has a 40-digit
// lower-case SHA-1, an allowed address and a safe path.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/modpack/archive.h"
#include "core/modpack/modrinth_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mp = launcher_core::modpack;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plan = mp::read_modrinth_index(text);
  if (!plan) {
    const auto kind = plan.error().kind;
    if (kind != mp::ModpackError::Kind::Invalid && kind != mp::ModpackError::Kind::Rejected &&
        kind != mp::ModpackError::Kind::UnsupportedLoader)
      std::abort();
    if (plan.error().to_string().empty()) std::abort();
    return 0;
  }
  for (const auto& d : plan->downloads) {
    if (d.sha1.size() != 40 || d.urls.empty()) std::abort();
    for (char c : d.sha1)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    for (const auto& u : d.urls)
      if (!mp::is_allowed_pack_download(u)) std::abort();
    if (!mp::check_safe_relative_path(d.path)) std::abort();
  }
  if (plan->preview.file_count != plan->downloads.size()) std::abort();
  return 0;
}
