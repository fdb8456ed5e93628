// The rate estimator of job progress: a sliding window of (monotonic time, amount) samples that
// gives a rate once its oldest sample is 0.3 s old, keeps at most the last 5 s (and always the
// two newest samples), and starts over when the amount goes down.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace launcher_core::jobs {

struct RateSample {
  std::chrono::steady_clock::time_point at;
  double amount = 0;
};

using RateWindow = std::deque<RateSample>;

struct RateEstimate {
  std::optional<double> speed;  // units per second
  std::optional<double> eta;    // seconds left, when asked for
};

RateEstimate push_speed_sample(RateWindow& window, std::chrono::steady_clock::time_point now,
                               double amount, bool want_eta, double remaining);

}  // namespace launcher_core::jobs
