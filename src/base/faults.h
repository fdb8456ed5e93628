// What every layer shares of the exception barrier (core/barrier.h builds the barrier on it): the
// one line a fault is logged with, and the test build's step faults. A step whose place is armed
// throws "step fault" where its work would begin, so a test sees the step's own failure through
// the program. A program started by a test is armed by its environment instead:
// ORVI_TEST_STEP_FAULTS names the places, separated by ','. Outside the test build arming does
// nothing and no step looks.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace launcher_core::barrier {

// A fresh reference: 8 lowercase hexadecimal digits from the system's random source.
std::string new_reference();

// The text of an exception: its `what()`, "未知异常" for a non-standard one.
std::string exception_text(std::exception_ptr error);

// Logs a fault at error level ("操作异常结束") under `target` with the fields `place`, `reference`
// (a fresh one, returned) and `error` (`what`, as the caller worded it; the log's sink redacts).
std::string log_fault(std::string_view target, std::string_view place, std::string_view what);

void arm_step_fault(std::string_view place);
void disarm_step_faults();
void step_fault_point(std::string_view place);

}  // namespace launcher_core::barrier
