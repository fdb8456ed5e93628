// The bandwidth bucket on a manual clock, the effective limit, the disk-writer permits, the
// disk-latency average and its back-pressure event, and the connection limits from the settings.
#include "core/net/throttle.h"

#include <gtest/gtest.h>

#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::throttle;
using namespace std::chrono_literals;

TEST(Throttle, TheBucketHoldsItsLimitOverTenSeconds) {
  for (uint32_t kib : {100u, 2048u, 10u}) {
    ManualClock clock;
    TokenBucket bucket(clock);
    bucket.set_limit_kib(kib);
    // A reader that asks for 64 KiB pieces and waits as told, for ten simulated seconds.
    uint64_t granted = 0;
    const auto end = clock.now_steady() + 10s;
    while (clock.now_steady() < end) {
      auto g = bucket.take(65536);
      granted += g.granted;
      if (g.granted < 65536) clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(g.wait) + 1ms);
    }
    const double rate = granted / 10.0, want = kib * 1024.0;
    EXPECT_NEAR(rate, want, want * 0.10) << kib;
    EXPECT_LE(bucket.tokens(), std::max(want, 65536.0));
  }
  ManualClock clock;
  TokenBucket open(clock);
  EXPECT_EQ(open.take(1 << 30).granted, 1u << 30);  // no limit: everything at once
  TokenBucket b(clock);
  b.set_limit_kib(10000);
  clock.advance(5s);
  b.take(1);
  EXPECT_GT(b.tokens(), 102400.0);
  b.set_limit_kib(100);
  EXPECT_LE(b.tokens(), 102400.0);  // a lowered limit caps the saved tokens at once
  EXPECT_GE(b.take(1 << 20).wait, 2ms);
  EXPECT_LE(b.take(1 << 20).wait, 100ms);
}

TEST(Throttle, LimitsFromTheSettings) {
  config::DownloadSettings s;
  s.metered_policy = config::MeteredPolicy::Throttle;
  s.metered_speed_limit_kib_per_sec = 50;
  EXPECT_EQ(effective_speed_limit_kib(s, true), 128u);
  s.speed_limit_kib_per_sec = 300;
  s.metered_speed_limit_kib_per_sec = 200;
  EXPECT_EQ(effective_speed_limit_kib(s, true), 200u);
  s.speed_limit_kib_per_sec = 100;
  EXPECT_EQ(effective_speed_limit_kib(s, true), 100u);
  s.metered_policy = config::MeteredPolicy::Warn;
  EXPECT_EQ(effective_speed_limit_kib(s, true), 100u);

  s.disk_write_mode = config::DiskWriteMode::Manual;
  s.max_disk_writers = 0;
  EXPECT_EQ(disk_writer_limit_for(s, DiskMediaKind::Ssd), 1u);
  s.max_disk_writers = 40;
  EXPECT_EQ(disk_writer_limit_for(s, DiskMediaKind::Ssd), 32u);
  s.disk_write_mode = config::DiskWriteMode::Auto;
  EXPECT_EQ(disk_writer_limit_for(s, DiskMediaKind::Hdd), 4u);
  EXPECT_EQ(disk_writer_limit_for(s, DiskMediaKind::Unknown), 10u);
  EXPECT_EQ(disk_step_permits(60.0, 12), 6u);
  EXPECT_EQ(disk_step_permits(60.0, 5), 2u);
  EXPECT_EQ(disk_step_permits(60.0, 1), 1u);
  EXPECT_EQ(disk_step_permits(10.0, 12), 1u);
  EXPECT_DOUBLE_EQ(next_disk_ewma(0.0, 200.0, 4 * 1048576), 0.3 * 50.0);
  EXPECT_DOUBLE_EQ(next_disk_ewma(0.0, 3000.0, 100), 0.3 * 2000.0);

  s.concurrency_mode = config::ConcurrencyMode::Manual;
  s.max_concurrency = 0;
  EXPECT_EQ(connection_limit_for(s), 1u);
  s.max_concurrency = 200;
  EXPECT_EQ(connection_limit_for(s), 128u);
  for (auto [max, second] : std::vector<std::pair<uint32_t, uint32_t>>{{64, 48}, {8, 4}, {4, 1}, {1, 1}, {128, 96}})
    EXPECT_EQ(second_connection_limit(max), second) << max;
}

TEST(Throttle, TheNetworkStateAppliesLimitsAndRecordsBackPressureOnce) {
  orvi_test::TempDir tmp;
  ManualClock clock;
  NetStateOptions options;
  options.clock = &clock;
  options.metered_probe = [] { return false; };
  auto state = NetState::init(std::make_shared<ProxyWatch>(SystemProxy{}, clock), {config::ProxyMode::Direct},
                              tmp.path(), tmp.path(), options);
  ASSERT_TRUE(state.ok());
  NetState& net = **state;
  config::DownloadSettings s;
  s.concurrency_mode = config::ConcurrencyMode::Manual;
  s.max_concurrency = 8;
  s.speed_limit_kib_per_sec = 512;
  net.replace_settings_copy(s);
  EXPECT_EQ(net.max_connections(), 8u);
  EXPECT_EQ(net.connection_limiter()->capacity(), 8u);
  EXPECT_EQ(net.second_connection_limiter()->capacity(), 4u);
  EXPECT_EQ(net.bucket()->limit_kib(), 512u);

  for (int i = 0; i < 20; ++i) net.record_disk_write(2000.0, 0);  // slow disk: crosses 50 ms once
  auto events = net.telemetry().recent_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, telemetry::TelemetryEventKind::DiskBackpressure);
  EXPECT_EQ(events[0].message, "磁盘写入延迟升高，自动降档并发保护流畅度");
}
