// One automatic cover taken from the running game (`launcher_core::saves::cover`): the world played
// (the one whose session.lock was touched last, at most 5 minutes before the game entered a world),
// the game's window in front, a frame refused when it is too small or flat (luma spread of a 160
// pixel wide thumbnail below 6), else scored for detail, the crosshair painted out, the hotbar rows
// cut off, at most 1920 pixels wide, stored as a JPEG (quality 85) "<ms>-<score>.jpg" in the
// world's automatic folder, which keeps its newest five. A world with a locked cover gets none.
// Every problem ends in an outcome (and a log line where it matters). Blocking; one run at a time
// per game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "platform/window_capture.h"

namespace launcher_core::saves::cover {

enum class CaptureOutcome {
  Saved,    // a new automatic cover was stored
  NotNow,   // no world recognised, the game window not in front or minimised, no window list
  Refused,  // the world's cover is locked, or the frame was too small or flat
  Failed,   // grabbing the frame or storing the cover failed
};

// The game's window as a picture (launcher_platform::window_capture::capture_process_window).
using GrabWindow = std::function<Result<launcher_platform::window_capture::Picture,
                                        launcher_platform::window_capture::CaptureError>(uint32_t pid)>;

inline constexpr uint64_t kWorldRecentMs = 300000;
inline constexpr size_t kAutoCoversKept = 5;
inline constexpr uint32_t kAutoCoverMaxWidth = 1920;

CaptureOutcome capture_auto_cover(const std::filesystem::path& instance_dir, uint32_t pid, uint64_t in_world_ms,
                                  const GrabWindow& grab, const Clock& clock);

// The pieces of a run, for tests: the world played (none when no world qualifies), the game's
// effective GUI scale for a frame, and a frame's score (none when the frame is unusable).
std::optional<std::string> played_world(const std::filesystem::path& instance_dir, uint64_t in_world_ms);
uint32_t effective_gui_scale(uint32_t width, uint32_t height, uint32_t setting);
std::optional<uint32_t> frame_score(const launcher_platform::window_capture::Picture& frame);

}  // namespace launcher_core::saves::cover
