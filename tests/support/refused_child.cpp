/*
 * Forks, runs a prepare step and then the body in the child, and passes the outcome back as the
 * exit code: 0 for no new failures, 1 for some, 2 when the prepare step returned false.
 * run_refusing() uses a system call filter as that step.
 */
#include "support/refused_child.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvi_test {

namespace {

int failed_parts() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

}  // namespace

ChildEnd run_in_child(const std::function<bool()>& prepare, const std::function<void()>& body) {
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "no child process";
    return ChildEnd::Failed;
  }
  if (child == 0) {
    const int before = failed_parts();
    if (!prepare()) std::_Exit(2);
    body();
    std::fflush(nullptr);
    // _Exit skips the exit handlers and static destructors copied from the parent.
    std::_Exit(failed_parts() == before ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended with status " << status;
    return ChildEnd::Failed;
  }
  return WEXITSTATUS(status) == 2 ? ChildEnd::NoFilter : WEXITSTATUS(status) == 0 ? ChildEnd::Passed : ChildEnd::Failed;
}

ChildEnd run_refusing(const Refused& refused, const std::function<void()>& body) {
  return run_in_child(
      [&] {
        if (refuse_calls(refused)) return true;
        std::fprintf(stderr, "no seccomp filter here\n");
        return false;
      },
      body);
}

}  // namespace orvi_test
