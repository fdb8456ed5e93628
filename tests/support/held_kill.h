// A kill point of the test build (ORVI_TEST_KILL_AT) that lands when the test says: the program
// waits at the moment's gate (ORVI_TEST_KILL_GATE) until its job's row is in the saved history,
// so the next start finds the job as it does after a crash that comes some time after the start,
// on a machine of any speed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fifo_gate.h"
#include "support/running_launcher.h"

namespace orvi_test {

class HeldKill {
 public:
  // The gate's FIFO is made in `folder` (which must exist and outlive the program's run).
  HeldKill(const std::filesystem::path& folder, std::string moment);

  // The two variables for the program's environment.
  RunningLauncher::Env env() const;
  // Waits until the saved `jobs-history.json` holds `job_id` and the program waits at the moment,
  // lets it on and waits for its end; false when one of them did not come within `timeout`.
  bool kill_once_saved(RunningLauncher& launcher, std::string_view job_id, std::chrono::milliseconds timeout);

 private:
  std::string moment_;
  FifoGate gate_;
};

}  // namespace orvi_test
