#include "core/launch/autocover/autocover.h"

#include "base/log.h"
#include "core/barrier.h"

namespace launcher_core::launch::autocover {

void run_auto_cover(const AutoCoverDeps& deps) {
  using Kind = StateEvent::Kind;
  while (true) {
    // Waiting for a world.
    StateEvent ev = deps.next(std::nullopt);
    if (ev.kind == Kind::Closed) return;
    if (ev.kind != Kind::Changed || !ev.in_world) continue;
    const uint64_t entered_at = deps.now_ms();
    std::chrono::seconds delay = deps.first_delay;
    // Timing: a change restarts the wait, leaving the world ends it.
    while (true) {
      ev = deps.next(delay);
      if (ev.kind == Kind::Closed) return;
      if (ev.kind == Kind::Changed) {
        if (!ev.in_world) break;
        continue;
      }
      if (!deps.enabled()) {
        delay = kAfterDelay;
        continue;
      }
      // A capture that fails itself (it threw) is tried again after the usual wait.
      auto captured = barrier::step("auto-cover", log::Level::Warn, "launcher_core::launch::autocover", "自动封面的后台任务出错",
                                    [&] { return deps.capture(entered_at); });
      delay = captured && *captured == CaptureOutcome::NotNow ? kNotNowDelay : kAfterDelay;
    }
  }
}

}  // namespace launcher_core::launch::autocover
