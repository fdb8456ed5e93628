// Download leftovers: the partial files interrupted downloads leave beside their targets
// ("<name>.part", "<name>.part.meta", "<name>.part.s<digits>"). The search looks at files in the
// game directory itself, enters only its folders ".qorn-tmp", ".qorn-store", "libraries",
// "assets", "versions" and "instances", and goes at most eight levels below the game directory,
// never following links.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/clock.h"

namespace launcher_core::fs {

struct LeftoverCount {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

bool is_download_leftover(std::string_view file_name);

// Counts (remove false) or removes (remove true, with the retrying removal; a file already gone
// counts as removed) the leftovers at least `min_age_secs` old. Never fails; unreadable folders
// and files are skipped. Blocking.
LeftoverCount clean_download_leftovers(const std::filesystem::path& game_dir, uint64_t min_age_secs, bool remove,
                                       const Clock& clock = system_clock());

// The start-up sweep of orphan download segments: waits until 15 s after `started` (through
// `wait`, which answers false when the program is stopping), then removes leftovers older than
// 72 hours, logging "启动后台清理孤儿分段碎片完成" with the counts when it removed any. Blocking:
// run it as a detached task on the blocking pool.
LeftoverCount orphan_segment_sweep(const std::filesystem::path& game_dir,
                                   const std::function<bool(std::chrono::milliseconds)>& wait,
                                   const Clock& clock = system_clock());

}  // namespace launcher_core::fs
