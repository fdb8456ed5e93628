// The connection ramp's decisions over a sequence of ticks: the limits by route and settings, the
// first step taken on the first measured tick, steps along the ladder while each pays off, and
// settling (or rolling back) when one does not.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/net/net_state.h"
#include "core/net/segmented/ramp.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net::segmented;

namespace {

constexpr uint64_t kRampTestMiB = 1048576;

struct Tick {
  double rate_mb;  // MB/s measured
  uint64_t remaining_mib;
  bool disk_slow;
  int expect_target;  // connections after the tick
  double tick_seconds = 0.8;
};

struct Case {
  const char* name;
  int start_connections;
  std::vector<Tick> ticks;
  bool settled;
  int k_opt;
  bool rolled_back;  // on the last tick
};

}  // namespace

TEST(SegmentRamp, StepsAlongTheLadderWhileEachStepPaysOff) {
  const std::vector<Case> cases = {
      // A per-connection limit: every step doubles the rate until the link is full at 12.
      {"per-connection limit", 4, {{80, 1000, false, 8}, {160, 800, false, 12}, {200, 600, false, 16}, {200, 400, false, 16}},
       true, 12, false},
      // The first measured tick tries a step even from one connection.
      {"single range", 1, {{10, 200, false, 2}, {20, 190, false, 4}}, false, 4, false},
      // A step that brings less than the threshold settles on the count before it.
      {"flat after a step", 4, {{10, 200, false, 8}, {10.2, 190, false, 8}}, true, 4, false},
      // A clear but small gain keeps the count reached.
      {"small gain", 4, {{10, 200, false, 8}, {10.6, 190, false, 8}}, true, 8, false},
      // A falling rate rolls back.
      {"rate fell", 4, {{10, 200, false, 8}, {8, 190, false, 8}}, true, 4, true},
      // A slow disk takes no step and rolls back once measured.
      {"slow disk", 4, {{10, 200, true, 4}, {10, 190, true, 4}}, true, 2, true},
      // Too little left for a new connection (under 1.5 s at the current rate).
      {"almost done", 4, {{100, 120, false, 4}, {100, 100, false, 4}}, true, 2, false},
      {"gain but almost done", 4, {{50, 200, false, 8}, {100, 100, false, 8}}, true, 8, false},
      // On a short tick the same work left still leaves room for the next steps.
      {"short tick", 4, {{100, 120, false, 8, 0.25}, {200, 100, false, 12, 0.25}}, false, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RampState r = ramp_limits({}, false, 64);
    ASSERT_EQ(r.cap, 16);
    r.connections = static_cast<uint8_t>(c.start_connections);
    r.k_opt = r.connections;
    bool rollback = false;
    for (const auto& t : c.ticks) {
      const uint8_t target = ramp_decide(
          r, {t.rate_mb * 1e6, t.remaining_mib * kRampTestMiB, 32 * kRampTestMiB, t.disk_slow, t.tick_seconds}, rollback);
      EXPECT_EQ(target, t.expect_target);
      if (target > r.connections) {
        r.connections = target;  // every split succeeded
        r.k_opt = target;
      }
    }
    EXPECT_EQ(r.settled, c.settled);
    EXPECT_EQ(r.k_opt, c.k_opt);
    EXPECT_EQ(rollback, c.rolled_back);
  }
}

TEST(SegmentRamp, LimitsByRouteAndSettings) {
  config::DownloadSettings s;
  EXPECT_EQ(ramp_limits(s, false, 64).cap, 16);
  EXPECT_EQ(ramp_limits(s, false, 8).cap, 8);
  s.segment_mode = config::SegmentMode::Off;
  EXPECT_EQ(ramp_limits(s, false, 64).cap, 1);
  s.max_segments_per_file = 6;
  const RampState tun = ramp_limits(s, true, 64);
  EXPECT_EQ(tun.cap, 4);
  EXPECT_EQ(tun.ladder, (std::vector<uint8_t>{1, 2, 4}));
  s.segment_mode = config::SegmentMode::Aggressive;
  s.max_segments_per_file = 40;
  EXPECT_EQ(ramp_limits(s, false, 64).cap, 32);
  // A fresh 6 MiB file is split at most once per whole MiB; 4 ranges by default otherwise, 8 from
  // 64 MiB (not on a TUN route).
  RampState r = ramp_limits({}, false, 64);
  EXPECT_EQ(first_split_count(r, false, 6 * kRampTestMiB), 4u);
  EXPECT_EQ(first_split_count(r, false, 3 * kRampTestMiB), 3u);
  EXPECT_EQ(first_split_count(r, false, 63 * kRampTestMiB), 4u);
  EXPECT_EQ(first_split_count(r, false, 64 * kRampTestMiB), 8u);
  EXPECT_EQ(first_split_count(r, true, 512 * kRampTestMiB), 2u);
  // The tick: four times the first answer's time, between 250 and 800 ms.
  using std::chrono::milliseconds;
  EXPECT_EQ(ramp_tick_period(milliseconds(20)), milliseconds(250));
  EXPECT_EQ(ramp_tick_period(milliseconds(100)), milliseconds(400));
  EXPECT_EQ(ramp_tick_period(milliseconds(900)), milliseconds(800));
}

// The route of the network key: an enabled system proxy is its own route, not a TUN proxy (whose
// check is also true behind a system proxy).
TEST(SegmentRamp, TheNetworkKeyNamesTheRouteTheTrafficTakes) {
  using namespace launcher_core::net;
  using config::ProxyMode;
  using config::ProxyScheme;
  struct Case {
    const char* name;
    ProxySettings proxy;
    bool system_enabled;
    TransferRoute route;
  };
  const std::vector<Case> cases = {
      {"system proxy on", {ProxyMode::System}, true, TransferRoute::SystemProxy},
      {"system proxy off", {ProxyMode::System}, false, TransferRoute::Direct},
      {"direct", {ProxyMode::Direct}, true, TransferRoute::Direct},
      {"custom socks", {ProxyMode::Custom, ProxyScheme::Socks5, "127.0.0.1", 1080}, false, TransferRoute::CustomSocks5},
  };
  for (const auto& c : cases) {
    orvi_test::TempDir tmp;
    SystemProxy system;
    system.enabled = c.system_enabled;
    if (c.system_enabled) system.all = "http://127.0.0.1:3128";
    auto watch = std::make_shared<ProxyWatch>(system, system_clock());
    NetStateOptions options;
    options.metered_probe = [] { return false; };
    options.mountinfo = "/nonexistent";
    auto state = NetState::init(watch, c.proxy, tmp.path(), tmp.path(), options);
    ASSERT_TRUE(state.ok()) << c.name;
    EXPECT_EQ(transfer_route(**state), c.route) << c.name;
  }
}
