// Starting a thread of one's own, the one way, for every layer (the platform's threads too). The
// system may refuse a new thread (a process or memory limit: `std::thread` throws
// `std::system_error`); `start_thread` answers that refusal as a value, never a throw, and hands
// the work back unrun, so the caller runs it another way or fails it as that work's own failure
// says, and the launcher goes on. What the work throws on its new thread is stopped there (logged
// at error level with `place`), never ending the process. The caller still owns the thread: it
// joins it (or detaches it) and gives the work a way to end on a quit.
// The test build's seam: the step fault "thread-start:<place>" (barrier::arm_step_fault of
// base/faults.h, or ORVI_TEST_STEP_FAULTS) makes every start of that place refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace launcher_core {

struct ThreadNotStarted {
  std::string what;            // why: the system's text ("Resource temporarily unavailable")
  std::function<void()> work;  // the work, not run
};

// A thread running `work`, or why none was started (logged at warning level "无法启动新线程"
// with the fields `place` and `error`).
Result<std::thread, ThreadNotStarted> start_thread(std::string_view place, std::function<void()> work);

// The seam's place for `place`: "thread-start:<place>".
std::string thread_start_fault_place(std::string_view place);

}  // namespace launcher_core
