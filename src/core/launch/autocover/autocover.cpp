#include "core/launch/autocover/autocover.h"

#include <exception>

#include "base/log.h"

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
      try {
        delay = deps.capture(entered_at) == CaptureOutcome::NotNow ? kNotNowDelay : kAfterDelay;
      } catch (const std::exception& e) {
        launcher_core::log::warn("launcher_core::launch::autocover", "自动封面的后台任务出错", {{"error", e.what()}});
        delay = kAfterDelay;
      } catch (...) {
        launcher_core::log::warn("launcher_core::launch::autocover", "自动封面的后台任务出错", {{"error", "unknown"}});
        delay = kAfterDelay;
      }
    }
  }
}

}  // namespace launcher_core::launch::autocover
