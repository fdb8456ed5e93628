// The first path segments inside an instance that belong to the launcher, not to the game or the
// player: its own folder "Orvi" and the names that folder had in earlier versions. A pack never
// writes there, and scans of a pack's or an instance's files pass them over. One list, so a
// renamed folder is added in one place.
#pragma once

#include <array>
#include <string_view>

namespace launcher_core::instance {

inline constexpr std::array<std::string_view, 4> kLauncherOwnedFolders = {"Orvi", "Varnhollow", "Pelvander",
                                                                          "Quillmere"};

// Whether `segment` names one of the launcher's folders, ignoring ASCII letter case.
constexpr bool is_launcher_owned_folder(std::string_view segment) {
  for (std::string_view owned : kLauncherOwnedFolders) {
    if (owned.size() != segment.size()) continue;
    bool same = true;
    for (size_t i = 0; i < owned.size() && same; ++i) {
      char a = owned[i], b = segment[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return true;
  }
  return false;
}

}  // namespace launcher_core::instance
