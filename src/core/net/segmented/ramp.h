// The connection ramp of a segmented download: limits from the settings and the route, the first
// split of a fresh download (made before the first request), and a tick that adds connections
// along a fixed ladder while each step raises the rate by a clear margin, then settles on the
// count that paid off (learned per network and host for the next download). The tick follows how
// fast the server answered the first range: four times that time, between 250 and 800 ms, so a
// near, fast server reaches its full count within about a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/settings.h"
#include "core/net/profile.h"
#include "core/net/segmented/attempt.h"

namespace launcher_core::net::segmented {

struct RampState {
  uint8_t cap = 1;
  std::vector<uint8_t> ladder;
  double gain_threshold = 1.1;
  uint8_t connections = 1;
  uint8_t k_opt = 1;
  bool settled = false;
  bool warmed_up = false;
  double baseline_rate = 0;
  double peak_rate = 0;
  uint64_t last_bytes = 0;
  uint64_t proxy_epoch = 0;
  uint8_t takeover_events = 0;
  double tick_seconds = 0.8;  // the tick this download runs on (ramp_tick_period)
  std::string host;
  std::string network_key;
  std::optional<HostPerfProfile> host_profile;
};

// What one tick measured.
struct RampSample {
  double rate = 0;                 // bytes per second over the tick
  uint64_t remaining_total = 0;    // bytes still open over all segments
  uint64_t largest_remaining = 0;  // the largest open range
  bool disk_slow = false;          // the disk-write average is 50 ms or more
  double tick_seconds = 0.8;       // the ramp's tick
};

// The tick's decision on the measured sample (proxy epoch and peak already handled): the count of
// connections to ramp to (the current count for none), with `settled`, `k_opt` and the baseline
// updated. A tick without a baseline takes the first step of the ladder when there is room for
// one, so that the next tick measures what that step brought; every later step must raise the
// rate by the threshold. A step needs room: at least one MiB in the largest open range and, at the
// current rate, work left for about two ticks (1.5 s with the 800 ms tick). `rollback` is set when
// the ramp settles below the current count because the rate fell or the disk fell behind.
uint8_t ramp_decide(RampState& ramp, const RampSample& sample, bool& rollback);

// Limits (cap, ladder, threshold) for the route and settings.
RampState ramp_limits(const config::DownloadSettings& settings, bool tun_route, uint32_t max_connections);
// The first split's count for a fresh file of `size` bytes: 4 (2 on a TUN route), 8 from 64 MiB.
uint32_t first_split_count(const RampState& ramp, bool tun_route, uint64_t size);
// The ramp's tick for a server that answered the first range in `first_answer`.
std::chrono::milliseconds ramp_tick_period(std::chrono::steady_clock::duration first_answer);

// The route a transfer takes, as the network key names it: the custom proxy, an enabled system
// proxy followed by the launcher, a TUN proxy seen through Fake-IP answers, or direct.
TransferRoute transfer_route(EngineServices& net);

// Before the probe: limits, and for a fresh download the network key, the host profile and the
// first split, so that the probe asks only for its own range and no byte is sent twice.
void ramp_plan(Attempt& a, RampState& ramp);
// Once the server has answered with a range: the starting values (and the host that served it).
void ramp_setup(Attempt& a, RampState& ramp);
// One tick, `seconds` after the last one (or the warm-up): may start workers on ranges cut from
// the slowest segments, but only while a connection permit is free (the second limiter's too
// when the batch takes both): with every permit held, other files wait for them.
void ramp_tick(Attempt& a, RampState& ramp, double seconds);
// A worker finished while others still run: give the tail of the slowest range to a new worker.
void take_over_for_idle_worker(Attempt& a, RampState& ramp, uint32_t finished_id);
// All segments complete: store the count that paid off and the peak rate for the host.
void learn_host_profile(Attempt& a, const RampState& ramp);

}  // namespace launcher_core::net::segmented
