/*
 * Takes automatic world covers while a game runs, on a task separate from the launch. A launch
 * step adds a follower to the session's events; the Started event with a process id starts the
 * task, and later state events reach it as an in-world flag through a shared CoverStates. The task
 * blocks in next() between captures and reads the auto-cover setting through a callback. Closing
 * the shared object is what tells it that the game is over.
 */
#include "app/modules/worlds/auto_cover.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "app/services/instances.h"
#include "app/services/launch_run.h"
#include "base/clock.h"
#include "core/config/settings_store.h"
#include "core/launch/autocover/autocover.h"
#include "core/saves/auto_capture.h"
#include "platform/window_capture.h"

namespace launcher_app::modules::worlds {

namespace {

namespace autocover = launcher_core::launch::autocover;
namespace cover = launcher_core::saves::cover;
using launcher_core::launch::SessionEvent;
using launcher_core::launch::session::GameKind;

// The session's in-world flag on its way to the cover task: only the latest unseen value is kept.
class CoverStates {
 public:
  void send(bool in_world) {
    {
      std::lock_guard lock(mutex_);
      // last_sent_ outlives the hand-over that empties pending_, so a repeated state does not wake
      // the task again. The first call passes even with false, as nothing was sent before. Sent
      // true, true, false before one next(), the task sees a single Changed with false.
      if (last_sent_ == in_world) return;
      last_sent_ = in_world;
      pending_ = in_world;
    }
    changed_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Without a wait it blocks until a flag or the close arrives, so TimedOut can only come from a
  // call that gave one.
  autocover::StateEvent next(std::optional<std::chrono::seconds> wait) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return pending_.has_value() || closed_; };
    if (wait) {
      changed_.wait_for(lock, *wait, ready);
    } else {
      changed_.wait(lock, ready);
    }
    // Checked before closed_, so a flag sent just ahead of the close is still delivered; the
    // following call returns Closed, as does each later one with nothing pending.
    if (pending_) {
      const bool in_world = *pending_;
      pending_.reset();
      return {autocover::StateEvent::Kind::Changed, in_world};
    }
    return {closed_ ? autocover::StateEvent::Kind::Closed : autocover::StateEvent::Kind::TimedOut, false};
  }

 private:
  std::mutex mutex_;  // guards: pending_, last_sent_, closed_
  std::condition_variable changed_;
  std::optional<bool> pending_;
  std::optional<bool> last_sent_;
  bool closed_ = false;
};

autocover::CaptureOutcome as_task_outcome(cover::CaptureOutcome o) {
  switch (o) {
    case cover::CaptureOutcome::Saved: return autocover::CaptureOutcome::Stored;
    case cover::CaptureOutcome::NotNow: return autocover::CaptureOutcome::NotNow;
    case cover::CaptureOutcome::Refused: return autocover::CaptureOutcome::Refused;
    case cover::CaptureOutcome::Failed: return autocover::CaptureOutcome::Failed;
  }
  // Reached only by a value outside the enumerators; it counts as a failed capture.
  return autocover::CaptureOutcome::Failed;
}

// The wait before the first capture: ORVI_TEST_AUTO_COVER_FIRST_DELAY (whole seconds, at least 1)
// in the test build, so a test session need not wait a minute; kFirstDelay in every other build.
std::chrono::seconds first_capture_delay() {
#ifdef ORVI_TEST_SEAMS
  if (const char* text = std::getenv("ORVI_TEST_AUTO_COVER_FIRST_DELAY"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number no larger than kFirstDelay: "5" gives five seconds, while
    // "5s" or "0" falls back to kFirstDelay.
    if (end != nullptr && *end == '\0' && v >= 1 && v <= autocover::kFirstDelay.count()) return std::chrono::seconds(v);
  }
#endif
  return autocover::kFirstDelay;
}

void start_cover_task(AppState& state, std::shared_ptr<CoverStates> states, std::filesystem::path instance_dir,
                      uint32_t pid) {
  // The task holds the CoverStates itself, not the Closer: holding the Closer would keep its
  // destructor from running while the task waits for that very close.
  services::spawn_task(state, [states, settings = state.settings, dir = std::move(instance_dir), pid] {
    autocover::AutoCoverDeps deps;
    deps.next = [states](std::optional<std::chrono::seconds> wait) { return states->next(wait); };
    // Takes a new snapshot at each call, so a change during the game counts; without a settings
    // store covers are on.
    deps.enabled = [settings] { return !settings || settings->snapshot().appearance.auto_cover; };
    deps.capture = [dir, pid](uint64_t entered_at) {
      return as_task_outcome(cover::capture_auto_cover(dir, pid, entered_at,
                                                       &launcher_platform::window_capture::capture_process_window,
                                                       launcher_core::system_clock()));
    };
    deps.now_ms = [] { return launcher_core::system_clock().now_unix_ms(); };
    deps.first_delay = first_capture_delay();
    autocover::run_auto_cover(deps);
  });
}

}  // namespace

launcher_core::Status<std::string> add_auto_cover_step(AppState& state) {
  services::LaunchStep step;
  step.name = "auto cover";
  step.phase = services::LaunchPhase::Run;
  step.run = [](services::LaunchRun& r) -> launcher_core::Status<AppError> {
    // Closed at the game's last state, or at the latest when the launch lets its followers go.
    struct Closer {
      std::shared_ptr<CoverStates> states = std::make_shared<CoverStates>();
      ~Closer() { states->close(); }
    };
    // Copies of the follower share one Closer, so the close comes when the last copy goes. A
    // second close after the game's end changes nothing.
    r.followers.push_back([&r, closer = std::make_shared<Closer>()](const SessionEvent& ev) {
      if (ev.kind == SessionEvent::Kind::Started && ev.pid > 0) {
        start_cover_task(r.state, closer->states, r.instance_dir, static_cast<uint32_t>(ev.pid));
      } else if (ev.kind == SessionEvent::Kind::State) {
        if (ev.state.kind == GameKind::Exited || ev.state.kind == GameKind::Crashed) {
          closer->states->close();
        } else {
          closer->states->send(ev.state.kind == GameKind::InWorld);
        }
      }
    });
    return launcher_core::ok_unit();
  };
  // Placed ahead of the "game" step so that the follower is registered before that step runs.
  return services::add_launch_step(state, std::move(step), services::LaunchPosition::before("game"));
}

}  // namespace launcher_app::modules::worlds
