// A part of a test run in a child process of its own with some system calls refused
// (support/syscall_filter.h), as on an older kernel or under a sandbox's filter, the rest of the
// test run left as it is: the child's failures are printed there and counted as the test's own.
#pragma once

#include <functional>

#include "support/syscall_filter.h"

namespace orvi_test {

enum class ChildEnd { Passed, Failed, NoFilter };

// Runs `body` in a forked child under the filter `refused`; how it ended (NoFilter: this machine
// will not have the filter, `body` did not run).
ChildEnd run_refusing(const Refused& refused, const std::function<void()>& body);

// Runs `body` in a forked child once `prepare` has made the child's world (a filter, a namespace of
// its own); NoFilter when `prepare` could not, and `body` did not run.
ChildEnd run_in_child(const std::function<bool()>& prepare, const std::function<void()>& body);

}  // namespace orvi_test
