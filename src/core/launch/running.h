// The launch stage from the process start to its end: start the game through the launch pipe,
// write the frame, read both output streams into one queue, turn every text into a log line,
// follow the game's state, obey the user's stop (the whole process group is killed), and decide
// the final state from the exit code. Everything it learns goes to the session event handler.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "core/jobs/cancel.h"
#include "core/launch/log_line.h"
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

// The stage's result: the final state, or the error that ended it.
Result<session::GameState, LaunchError> run_launch_stage(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                         const Clock& clock, char class_path_separator,
                                                         const SessionEventHandler& on_event);

}  // namespace launcher_core::launch
