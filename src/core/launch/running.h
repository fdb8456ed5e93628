// The launch stage from the process start to its end: start the game through the launch pipe,
// write the frame, read both output streams into one queue, turn every text into a log line,
// follow the game's state, obey the user's stop (the whole process group is killed) or let the game
// go on alone when the launcher ends, and decide the final state from the exit code. Everything it
// learns goes to the session event handler.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/launch/log_line.h"
#include "core/launch/pipe.h"
#include "core/launch/prepared_launch.h"
#include "core/launch/session.h"

namespace launcher_core::launch {

struct SessionEvent {
  enum class Kind { Started, State, Line };
  Kind kind = Kind::Line;
  int pid = 0;
  session::GameState state;
  log::LogLine line;
};
using SessionEventHandler = std::function<void(const SessionEvent&)>;

// The stage's first part: the process started and the frame written (then the events Started and
// State starting). `game` is none when a stop came while the frame was written; the stage then
// ended in `ended` (exited without a code), already sent as a State event.
struct StageStart {
  std::optional<StartedGame> game;
  session::GameState ended = session::GameState::exited(std::nullopt);
};
Result<StageStart, LaunchError> start_launch_stage(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                   const Clock& clock, char class_path_separator,
                                                   const SessionEventHandler& on_event);
// The second part: the game's lines and states until it ends, then its final state (also sent as a
// State event). The launch folder is removed at the end. When `leave` is cancelled first (the
// launcher is ending), the game is left running on its own: the state it was in comes back (still
// `running()`), the process is neither killed nor awaited, and its folder stays.
Result<session::GameState, LaunchError> follow_launch_stage(StartedGame& game, const jobs::CancelToken& stop,
                                                            const std::string& access_token,
                                                            const SessionEventHandler& on_event,
                                                            const jobs::CancelToken& leave);

// Both parts. The stage's result: the final state, or the error that ended it.
Result<session::GameState, LaunchError> run_launch_stage(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                         const Clock& clock, char class_path_separator,
                                                         const SessionEventHandler& on_event);

}  // namespace launcher_core::launch
