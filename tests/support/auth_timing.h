// Time for sign-in tests: a manual clock and a sleeper that records each wait and returns at once
// (advancing the clock by the wait), so retry schedules are checked without sleeping.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "core/auth/request.h"

namespace orvi_test {

class RecordingTiming {
 public:
  RecordingTiming() {
    timing.clock = &clock;
    timing.poll = std::chrono::milliseconds(5);
    timing.sleep = [this](std::chrono::milliseconds d, const launcher_core::jobs::CancelToken& cancel) {
      {
        std::lock_guard lock(mu_);
        waits_.push_back(d.count());
      }
      clock.advance(d);
      return !cancel.is_cancelled();
    };
  }
  std::vector<long> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

  launcher_core::ManualClock clock;
  launcher_core::auth::AuthTiming timing;

 private:
  mutable std::mutex mu_;  // guards: waits_
  std::vector<long> waits_;
};

}  // namespace orvi_test
