// Work the start leaves for the background (the recovery of restores and content changes cut off
// last time): the setup steps queue it while the state is built, and the shell hands it to the
// task pool as one task, in the order queued, as soon as it lends the pool, before it serves
// anything. So the bridge and the window come up without waiting for it; whatever must not run
// before the work is done waits on its own terms (a game directory's turn, `content_recovered`).
#pragma once

#include <functional>

#include "app/state.h"

namespace launcher_app::services {

// Queues `work` for after the start; once the queued work has been handed out, `work` is spawned
// on its own at once.
void run_after_start(AppState& state, std::function<void()> work);

// Hands the queued work to `state.spawn` (on the calling thread when it is empty) as one task that
// runs each piece after the other. Called once by the shell.
void start_background_work(AppState& state);

}  // namespace launcher_app::services
