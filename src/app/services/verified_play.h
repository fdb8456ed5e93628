// The content history around a play: the launch step whose finish records the verified snapshot
// after a play that reached a world and ended cleanly (the state the one-click return goes back
// to), and the content history's reading of an instance's launch records for the timeline.
#pragma once

#include <string>
#include <vector>

#include "app/state.h"
#include "base/result.h"
#include "core/content/timeline_view.h"
#include "core/launch/record/record.h"

namespace launcher_app::services {

// Adds "verified snapshot" (prepare, after "content recovery"; its finish runs after the sync's
// write-back, while the game directory's turn is still held).
launcher_core::Status<std::string> add_verified_play_step(AppState& state);

// The launch records as the timeline view takes them.
std::vector<launcher_core::content::timeline::TimelineLaunch> timeline_launches(
    const std::vector<launcher_core::launch::record::LaunchRecord>& records);

}  // namespace launcher_app::services
