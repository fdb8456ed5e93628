/*
 * Adds one progress sample to a caller-owned window, then works out the speed from the window's
 * oldest and newest entries.
 */
#include "core/jobs/speed.h"

#include <algorithm>

namespace launcher_core::jobs {

RateEstimate push_speed_sample(RateWindow& window, std::chrono::steady_clock::time_point now,
                               double amount, bool want_eta, double remaining) {
  using namespace std::chrono;
  if (!window.empty() && window.back().amount > amount) window.clear();
  window.push_back({now, amount});
  while (window.size() > 2 && now - window.front().at > seconds(5)) window.pop_front();

  auto span = now - window.front().at;
  if (span < nanoseconds(0)) span = nanoseconds(0);
  if (span < milliseconds(300)) return {};
  double secs = duration_cast<duration<double>>(span).count();
  // Samples of 100 at 0 s and 500 at 2 s give 200 units per second.
  double rate = (amount - window.front().amount) / secs;
  // Written as a negation so that a NaN rate also gives no estimate.
  if (!(rate > 0)) return {};
  RateEstimate out;
  out.speed = rate;
  if (want_eta) out.eta = std::max(remaining, 0.0) / rate;
  return out;
}

}  // namespace launcher_core::jobs
