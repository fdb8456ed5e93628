/*
 * Chooses how many connections a segmented download uses and starts the extra workers. RampState
 * carries the result between calls: ramp_plan fills the limits and splits the table, ramp_setup
 * takes the starting count and byte mark, and ramp_tick turns new bytes into a rate, lets
 * ramp_decide pick a target and spawns a worker for each range cut from the table. Nothing here
 * locks RampState, so calls on the same one must not overlap.
 */
#include "core/net/segmented/ramp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/net/download/services.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::segmented {

namespace {

constexpr uint64_t kRampMiB = 1048576;
// From this size a fresh file starts with twice the default ranges: the ramp's first steps would
// otherwise take a large share of such a file's time on a fast link.
constexpr uint64_t kWideSplitFrom = 64 * kRampMiB;

// The cast is undefined for NaN, negative or too large values. NaN fails the first test and gives
// 0; from 2^64 on the result saturates.
uint64_t to_speed(double rate) {
  if (!(rate > 0)) return 0;
  if (rate >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(rate);
}

// Highest ladder step strictly below the current count, or 1: 8 connections give 4, and 10 give 8.
uint8_t step_below(const RampState& r) {
  uint8_t best = 1;
  for (uint8_t s : r.ladder)
    if (s < r.connections) best = std::max(best, s);
  return best;
}

bool disk_slow(Attempt& a) { return a.net.disk_write_ewma_ms() >= 50.0; }

bool permits_free(Attempt& a) {
  if (a.net.connection_limiter()->available() == 0) return false;
  return !a.ctx.extra_permit || a.net.second_connection_limiter()->available() > 0;
}

void event(Attempt& a, telemetry::TelemetryEventKind kind, std::string text) {
  a.net.telemetry().record_event(kind, std::move(text), a.net.clock());
}

}  // namespace

TransferRoute transfer_route(EngineServices& net) {
  const ProxySettings proxy = net.proxy_settings();
  if (proxy.mode == config::ProxyMode::Custom)
    return proxy.scheme == config::ProxyScheme::Socks5 ? TransferRoute::CustomSocks5 : TransferRoute::CustomHttp;
  // An enabled system proxy makes tun_route_active true as well: it is asked first.
  if (proxy.mode == config::ProxyMode::System && current_system_proxy(*net.proxy_watch()).enabled)
    return TransferRoute::SystemProxy;
  if (net.tun_route_active()) return TransferRoute::TunFakeIp;
  return TransferRoute::Direct;
}

// The ladder may reach past the cap, since ramp_decide limits each step to it. On a TUN route a
// setting of 16 gives cap 4; max_connections can lower the cap further, but never below 1.
RampState ramp_limits(const config::DownloadSettings& s, bool tun_route, uint32_t max_connections) {
  RampState r;
  uint32_t cap = 1;
  if (tun_route) {
    cap = std::min<uint32_t>(std::max<uint32_t>(s.max_segments_per_file, 1), 4);
    r.ladder = {1, 2, 4};
    r.gain_threshold = 1.25;
  } else {
    r.ladder = {1, 2, 4, 8, 12, 16, 24, 32};
    r.gain_threshold = 1.1;
    switch (s.segment_mode) {
      case config::SegmentMode::Auto: cap = 16; break;
      case config::SegmentMode::Aggressive: cap = std::clamp<uint32_t>(s.max_segments_per_file, 4, 32); break;
      case config::SegmentMode::Off: cap = 1; break;
    }
  }
  cap = std::max<uint32_t>(std::min(cap, max_connections), 1);
  r.cap = static_cast<uint8_t>(std::min<uint32_t>(cap, 255));
  return r;
}

uint32_t first_split_count(const RampState& ramp, bool tun_route, uint64_t size) {
  if (ramp.cap < 2) return 1;
  uint32_t n = tun_route ? 2 : (size >= kWideSplitFrom ? 8 : 4);
  if (ramp.host_profile) n = std::max<uint32_t>(n, ramp.host_profile->k_opt);
  n = std::min<uint32_t>(n, ramp.cap);
  // Keeps parts at 1 MiB or more: 10 MiB with a learned count of 12 gives 10. From 256 MiB the
  // quotient exceeds the largest possible cap, 255, so the test is not needed. Below 1 MiB the
  // result is 0, which ramp_plan treats as no split.
  if (size <= 268435455) n = static_cast<uint32_t>(std::min<uint64_t>(n, size / kRampMiB));
  return n;
}

// An answer after 50 ms gives 250 ms, after 120 ms 480 ms, and after 300 ms 800 ms.
std::chrono::milliseconds ramp_tick_period(std::chrono::steady_clock::duration first_answer) {
  const auto four = std::chrono::duration_cast<std::chrono::milliseconds>(4 * first_answer);
  return std::clamp(four, std::chrono::milliseconds(250), std::chrono::milliseconds(800));
}

void ramp_plan(Attempt& a, RampState& ramp) {
  const bool tun = a.net.tun_route_active();
  const RampState limits = ramp_limits(a.net.settings_copy(), tun, a.net.max_connections());
  ramp.cap = limits.cap;
  ramp.ladder = limits.ladder;
  ramp.gain_threshold = limits.gain_threshold;
  ramp.host = https_url_host(*a.ctx_url).value_or("");
  // A resumed download keeps its saved layout. Its network_key also stays unset, so ramp_setup
  // looks up no profile and learn_host_profile stores nothing.
  if (a.resumed) return;
  if (!ramp.host.empty()) {
    ramp.network_key = current_network_key(transfer_route(a.net), a.net.metered());
    ramp.host_profile = a.net.profiles().lookup(ramp.network_key, ramp.host);
  }
  const uint32_t n = first_split_count(ramp, tun, a.total);
  if (n >= 2) a.table->split_first(n, a.front ? kFrontWindowBytes : 0);
}

void ramp_setup(Attempt& a, RampState& ramp) {
  // A redirect sends the ranges elsewhere: what this download learns belongs to the host that served it.
  if (auto served = https_url_host(a.final_url); served && *served != ramp.host) {
    ramp.host = *served;
    if (!ramp.network_key.empty()) ramp.host_profile = a.net.profiles().lookup(ramp.network_key, ramp.host);
  }
  ramp.connections = static_cast<uint8_t>(std::clamp<size_t>(a.table->active_count(), 1, 255));
  ramp.settled = ramp.connections >= ramp.cap || ramp.cap == 1;
  ramp.k_opt = ramp.connections;
  // Bytes counted before this point must not inflate the first tick's rate.
  ramp.last_bytes = a.byte_counter.load();
  ramp.proxy_epoch = a.net.proxy_watch()->epoch();
}

uint8_t ramp_decide(RampState& r, const RampSample& s, bool& rollback) {
  rollback = false;
  if (r.settled) return r.connections;
  uint8_t next_step = r.connections;
  for (uint8_t step : r.ladder)
    if (step > r.connections) {
      next_step = step;
      break;
    }
  next_step = std::min(next_step, r.cap);
  // With a 250 ms tick, 20 MB/s needs about 9.4 MB left. The floor of 1 on the rate avoids a
  // division by zero.
  const bool room = r.connections < r.cap && !s.disk_slow &&
                    static_cast<double>(s.remaining_total) / std::max(s.rate, 1.0) >= 1.875 * s.tick_seconds &&
                    s.largest_remaining >= kRampMiB;
  // A rate of 1 or less leaves the baseline unset, so the next tick comes through here again.
  if (r.baseline_rate <= 1.0) {
    // No baseline: this tick's rate is the one the first step must beat.
    r.baseline_rate = s.rate;
    return room ? next_step : r.connections;
  }
  const double gain = s.rate / std::max(r.baseline_rate, 1.0);
  r.baseline_rate = s.rate;
  // Only k_opt drops, for example from 8 to 4. The returned count is unchanged, so no running
  // worker is stopped.
  if (gain < 0.92 || s.disk_slow) {
    r.settled = true;
    r.k_opt = step_below(r);
    rollback = true;
    return r.connections;
  }
  if (gain < r.gain_threshold) {
    r.settled = true;
    // At 8 connections a gain of 1.02 shows the last step brought nothing and gives k_opt 4; a
    // gain of 1.05 keeps 8.
    r.k_opt = gain <= 1.03 ? step_below(r) : r.connections;
    return r.connections;
  }
  if (!room) {
    r.settled = true;
    r.k_opt = r.connections;
    return r.connections;
  }
  return next_step;
}

void ramp_tick(Attempt& a, RampState& r, double seconds) {
  const uint64_t epoch = a.net.proxy_watch()->epoch();
  // Rates from before and after a proxy change cannot be compared, so the baseline and this tick's
  // bytes are dropped and the ramp reopens from the current count.
  if (epoch != r.proxy_epoch) {
    r.proxy_epoch = epoch;
    r.baseline_rate = 0;
    r.last_bytes = a.byte_counter.load();
    r.settled = false;
    return;
  }
  const uint64_t bytes = a.byte_counter.load();
  // A counter that went backwards counts as 0 bytes instead of wrapping around, and a very short
  // tick is taken as 50 ms.
  const double rate = static_cast<double>(bytes > r.last_bytes ? bytes - r.last_bytes : 0) / std::max(seconds, 0.05);
  const bool grew = bytes > r.last_bytes;
  r.last_bytes = bytes;
  r.peak_rate = std::max(r.peak_rate, rate);
  if (grew && !r.host.empty()) a.net.offer_edge_sample(r.host, a.final_url.empty() ? *a.ctx_url : a.final_url, rate);
  // Peak rate and edge samples are updated above, so they continue after the ramp has settled.
  if (r.settled) return;
  // Must be read before ramp_decide overwrites the baseline; it selects the event text below.
  const bool first_step = r.baseline_rate <= 1.0;
  bool rollback = false;
  const uint8_t target =
      ramp_decide(r, {rate, a.table->remaining_total(), a.table->largest_remaining(), disk_slow(a), r.tick_seconds}, rollback);
  if (rollback) {
    event(a, telemetry::TelemetryEventKind::RampRollback, "并发增益不足，稳态锁定 " + std::to_string(r.k_opt) + " 条连接");
    return;
  }
  // A step only takes connections nobody waits for: while every permit is held (other files of
  // the batch queue for them), a new range would only take a connection from another file.
  if (target > r.connections && !permits_free(a)) return;
  bool started = false;
  // One split per pass, so going from 4 to 8 needs four; the step ends early when no range can be
  // split.
  while (r.connections < target) {
    // A step on a short tick may share a range with less than a second left: the new range
    // still runs for a couple of ticks.
    auto stolen = a.front ? a.table->take_front() : std::nullopt;
    // The thief is assumed to get an even share of the rate. The share shrinks as connections are
    // added: 20 MB/s gives 5 MB/s at 4 and 4 MB/s at 5.
    if (!stolen)
      stolen = a.table->split_for_steal(to_speed(rate / std::max<double>(r.connections, 1)), std::min(1.0, 2 * r.tick_seconds));
    if (!stolen) break;
    ++r.connections;
    spawn_worker(a, stolen->segment, stolen->victim_stalled, false);
    started = true;
  }
  if (!started) return;
  // Counts what really started, which may be less than the target.
  r.k_opt = r.connections;
  event(a, telemetry::TelemetryEventKind::RampUp,
        first_step ? "并发爬坡试探 " + std::to_string(r.connections) + " 条分段连接"
                   : "净增益达标，并发爬坡至 " + std::to_string(r.connections) + " 条分段连接");
}

// The new worker replaces the finished one, so r.connections stays as it is. The thief's speed is
// the larger of the average share and the finished segment's own rate, with a floor of 128 KiB/s
// while neither is known.
void take_over_for_idle_worker(Attempt& a, RampState& r, uint32_t finished_id) {
  if (a.run.cancelled() || a.child.is_cancelled() || disk_slow(a)) return;
  const uint64_t speed = std::max({to_speed(r.baseline_rate / std::max<double>(r.connections, 1)), a.table->rate_of(finished_id),
                                   uint64_t{131072}});
  auto stolen = a.table->split_for_steal(speed);
  if (!stolen) return;
  spawn_worker(a, stolen->segment, stolen->victim_stalled, false);
  a.net.telemetry().work_steals.fetch_add(1);
  // At most two events are recorded per RampState, while work_steals counts every takeover.
  if (r.takeover_events < 2) {
    ++r.takeover_events;
    event(a, telemetry::TelemetryEventKind::WorkStolen, "快连接已接管慢分段尾部，保持满速收尾");
  }
}

void learn_host_profile(Attempt& a, const RampState& r) {
  if (r.host.empty() || r.k_opt < 2 || !(r.peak_rate > 0) || r.network_key.empty()) return;
  a.net.profiles().record(r.network_key, r.host, r.k_opt, r.peak_rate);
}

}  // namespace launcher_core::net::segmented
