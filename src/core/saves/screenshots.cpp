/*
 * Turns the image files of a game directory's "screenshots" folder into a list sorted newest
 * first.
 */
#include "core/saves/screenshots.h"

#include <algorithm>
#include <chrono>

#include "core/instance/config.h"
#include "core/saves/world_list.h"
#include "core/text/unicode.h"

namespace launcher_core::saves {

double file_time_ms(std::filesystem::file_time_type t) {
  // The standard leaves file_clock's epoch open, so the time is converted to system time before it
  // is counted.
  const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::vector<Screenshot> list_screenshots(const std::filesystem::path& game_dir) {
  std::vector<Screenshot> out;
  for (auto& file : list_images(game_dir / "screenshots")) {
    // Has to come before the next line, which moves file.path away.
    std::string name = text::from_utf8_lossy(file.path.filename().string());
    out.push_back(Screenshot{std::move(file.path), std::move(name), file_time_ms(file.modified)});
  }
  // The comparison is strict and the sort stable: times 5, 9, 5 give 9, then both 5s as listed.
  std::stable_sort(out.begin(), out.end(), [](const Screenshot& a, const Screenshot& b) {
    return instance::total_order_key(a.taken_at) > instance::total_order_key(b.taken_at);
  });
  return out;
}

}  // namespace launcher_core::saves
