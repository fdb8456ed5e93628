// Work handed to a pool that may refuse it, or drop it unstarted while the pool stops. Whoever
// waits for such work must hear that it will not run: `with_drop_notice` wraps the work so that
// `dropped` runs when the wrapper is destroyed without the work having started (on the thread
// that drops it, possibly inside the post that refused it). Exactly one of the two runs.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace launcher_core {

inline std::function<void()> with_drop_notice(std::function<void()> work, std::function<void()> dropped) {
  struct Pending {
    std::function<void()> work;
    std::function<void()> dropped;
    ~Pending() {
      if (dropped) dropped();
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  pending->dropped = std::move(dropped);
  return [pending] {
    pending->dropped = nullptr;  // started: no notice
    if (auto work = std::exchange(pending->work, nullptr)) work();
  };
}

}  // namespace launcher_core
