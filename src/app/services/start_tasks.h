// Work the start leaves for the background (the recovery of restores and content changes cut off
// last time, the removal of the work folders earlier runs left): the setup steps queue it while
// the state is built, and the shell hands it to the task pool (the file removals to the blocking
// pool), in the order queued, as soon as it lends the pools, before it serves anything. So the bridge and the window come up without waiting for it; whatever must not run
// before the work is done waits on its own terms (a game directory's turn, `content_recovered`).
#pragma once

#include <functional>

#include "app/state.h"

namespace launcher_app::services {

// Queues `work` for after the start; once the queued work has been handed out, `work` is spawned
// on its own at once. `first` puts it ahead of the work queued without it (an interrupted change
// that the other recoveries must find settled).
void run_after_start(AppState& state, std::function<void()> work, bool first = false);

// Queues file work that nothing waits for (the removal of what earlier runs left) for the blocking
// pool once the start is done; after the hand-out it is posted at once.
void run_blocking_after_start(AppState& state, std::function<void()> work);

// Hands the queued work to `state.spawn` (on the calling thread when it is empty) as one task that
// runs each piece after the other, and the queued file work to `blocking` (the same way). Called
// once by the shell.
void start_background_work(AppState& state, const std::function<void(std::function<void()>)>& blocking = {});

}  // namespace launcher_app::services
