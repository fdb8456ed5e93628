// The exception barrier: runs a piece of work and turns anything it throws into a `Fault` value,
// so the thread that runs it (the command dispatcher's) goes on. A fault carries a short random
// reference; the log gets one error line with the place, the reference and the exception's text,
// redacted. The code below the barrier reports its failures as values; the barrier only catches
// what escaped that rule, and never retries or hides it. `step` is the same for one step of a
// job's work: what the step throws becomes that step's own failure, which the job answers or logs
// in its own words, as a command answers its declared task failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/faults.h"
#include "base/log.h"
#include "base/result.h"

namespace launcher_core::barrier {

struct Fault {
  std::string reference;  // 8 lowercase hexadecimal digits, also written in the log line
  std::string what;       // the exception's text, redacted; "未知异常" for a non-standard one
};

// The fault of `error`, logged at error level ("操作异常结束") under `target` with the fields
// `place`, `reference` and `error` (redacted).
Fault record_fault(std::string_view target, std::string_view place, std::exception_ptr error);

// The fault of `error` as one step of a job records it: `message` at `level` under `target`, with
// the exception's text (redacted) as the field `error`; an empty `message` writes no line (a step
// whose failure its caller reports on its own).
Fault record_step_fault(log::Level level, std::string_view target, std::string_view message,
                        std::exception_ptr error);

// The text of work a stopping pool dropped before it ran, as a step's failure gives it.
inline constexpr std::string_view kDroppedWork = "后台任务在结束前被取消";
// The fault of such work, recorded as `record_step_fault` records a throw.
Fault record_dropped_step(log::Level level, std::string_view target, std::string_view message);

// The test build's seam for the steps (`arm_step_fault`, `step_fault_point`) and `new_reference`
// are base/faults.h's.

namespace detail {
template <class F, class Record>
auto run_guarded(F&& fn, Record&& record, std::string_view place = {}) {
  using R = std::invoke_result_t<F>;
  using T = std::conditional_t<std::is_void_v<R>, Unit, R>;
  using Out = Result<T, Fault>;
  try {
    if (!place.empty()) step_fault_point(place);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(fn)();
      return Out(Unit{});
    } else {
      return Out(std::forward<F>(fn)());
    }
  } catch (...) {
    return Out(err(record(std::current_exception())));
  }
}
}  // namespace detail

// The value of `fn`, or the recorded fault of whatever it threw. A `void` function gives Unit.
template <class F>
auto guard(std::string_view target, std::string_view place, F&& fn) {
  return detail::run_guarded(std::forward<F>(fn), [&](std::exception_ptr e) { return record_fault(target, place, std::move(e)); });
}

// One step of a job's work, named by `place` ("instance-copy", "map-unpack"): the value of `fn`,
// or the fault of whatever it threw, logged as `message` at `level` (the step's own line:
// "复制实例的任务异常结束", a warning when the job goes on without the step; none for an empty
// `message`). The job then answers the step's failure in its own words with `Fault::what` as the
// detail.
template <class F>
auto step(std::string_view place, log::Level level, std::string_view target, std::string_view message, F&& fn) {
  return detail::run_guarded(
      std::forward<F>(fn),
      [&](std::exception_ptr e) { return record_step_fault(level, target, message, std::move(e)); }, place);
}

}  // namespace launcher_core::barrier
