// Work the start leaves for the background (the recovery of restores and content changes cut off
// last time, the removal of the work folders earlier runs left): the setup steps queue it while
// the state is built, and the shell hands it to the task pool (the file removals to the blocking
// pool), in the order queued, as soon as it lends the pools, before it serves anything. So the bridge and the window come up without waiting for it; whatever must not run
// before the work is done waits on its own terms (a game directory's turn, `content_recovered`).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/state.h"

namespace launcher_app::services {

// Queues `work` for after the start; once the queued work has been handed out, `work` is spawned
// on its own at once. `first` puts it ahead of the work queued without it (an interrupted change
// that the other recoveries must find settled).
void run_after_start(AppState& state, std::function<void()> work, bool first = false);

// Asked by file work between its steps: true once the launcher is quitting.
using Stopping = std::function<bool()>;

// Queues file work that nothing waits for (the removal of what earlier runs left) for the blocking
// pool once the start is done; after the hand-out it is posted at once. Work that can take long
// asks `stopping` and returns as soon as it answers true: a quit does not wait for it.
void run_blocking_after_start(AppState& state, std::function<void(const Stopping& stopping)> work);
void run_blocking_after_start(AppState& state, std::function<void()> work);

// The same question for other long file work of this run (false until the shell hands the work
// out, then true once the launcher is quitting).
Stopping quitting(AppState& state);

// The test build's gate for start work (and other work a test holds at a named moment, such as a
// world backup before it zips): with `gate_variable` naming a FIFO in the environment, the work
// first opens it for reading, so it waits until the test opens it for writing. Never looked at
// outside the test build.
void hold_start_work_for_test(const char* gate_variable);

// Hands the queued work to `state.spawn` (on the calling thread when it is empty) as one task that
// runs each one after the other, and the queued file work to `blocking` (the same way), whose
// `stopping` reads `quitting`. Called once by the shell.
void start_background_work(AppState& state, const std::function<void(std::function<void()>)>& blocking = {},
                           std::shared_ptr<const std::atomic<bool>> quitting = {});

// A start that ends before the shell hands the work out: every queued task is dropped unrun (its
// drop notice runs), and what is queued later is dropped the same way. The queued work holds the
// queue's own answer to `quitting`, so only this lets the queue go with the state.
void drop_background_work(AppState& state);

}  // namespace launcher_app::services
