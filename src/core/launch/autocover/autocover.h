// Automatic world covers (`launcher_core::launch::autocover`): beside each game session one task
// follows the session's game state and, while the game is in a world, asks now and then for one
// capture of the game's window as that world's cover: 60 s after entering a world, then 20 s
// after a capture that could not be taken right now and 180 s after any other outcome (or while
// the setting is off). A state change restarts the wait; leaving the world drops it. The task ends
// when the session's state channel closes.
//
// The waiting is done by the caller's StateSource (the session's state channel and a timer), so
// tests drive the task with a manual clock and no sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace launcher_core::launch::autocover {

enum class CaptureOutcome { NotNow, Stored, Refused, Pinned, Failed };

inline constexpr std::chrono::seconds kFirstDelay{60};
inline constexpr std::chrono::seconds kNotNowDelay{20};
inline constexpr std::chrono::seconds kAfterDelay{180};

// What the task waits for: the next look at the session's game state.
struct StateEvent {
  enum class Kind { Changed, Closed, TimedOut };
  Kind kind = Kind::Closed;
  bool in_world = false;  // Changed: whether the new state is "in world"
};

struct AutoCoverDeps {
  // Returns the unseen current state (Changed; the first call gives the state at start), Closed
  // once the channel is closed and nothing new was sent, or TimedOut when `wait` (if any) passed.
  std::function<StateEvent(std::optional<std::chrono::seconds> wait)> next;
  // The setting autoCover, read afresh before each capture.
  std::function<bool()> enabled;
  // One capture (blocking); an exception is a failed capture task.
  std::function<CaptureOutcome(uint64_t entered_at_ms)> capture;
  // The wall clock in Unix milliseconds (the moment of entering a world).
  std::function<uint64_t()> now_ms;
  // The wait before the first capture in a world (kFirstDelay; shorter only in test runs).
  std::chrono::seconds first_delay = kFirstDelay;
};

// Runs until the state channel closes.
void run_auto_cover(const AutoCoverDeps& deps);

}  // namespace launcher_core::launch::autocover
