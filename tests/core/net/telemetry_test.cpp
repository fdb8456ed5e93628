// Transfer telemetry: the snapshot's JSON form, sequence numbers, the event ring, the speed window,
// the protocol and route rules, and the metered limits, on a network state with a manual clock.
#include "core/net/telemetry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::telemetry;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  orvi_test::TempDir tmp;
  ManualClock clock;
  std::shared_ptr<ProxyWatch> watch = std::make_shared<ProxyWatch>(SystemProxy{}, clock);
  std::shared_ptr<NetState> state;

  explicit Fixture(ProxySettings proxy = {ProxyMode::Direct}) {
    NetStateOptions options;
    options.clock = &clock;
    options.mountinfo = tmp / "no-mounts";  // an empty disk table: every kind is unknown
    auto made = NetState::init(watch, proxy, tmp.path(), tmp.path(), options);
    EXPECT_TRUE(made.ok());
    state = *made;
  }
  TelemetryRecorder& rec() { return state->telemetry(); }
  TransferTelemetry snap() { return snapshot_transfer_telemetry(*state); }
};

}  // namespace

TEST(Telemetry, IdleSnapshotWritesEveryKeyInOrderAndNumbersFollowOneAnother) {
  Fixture f;
  EXPECT_EQ(json::to_json(f.snap()),
            R"({"seq":0,"timestampMs":1700000000000.0,"speedBytesPerSec":0.0,"routeKind":"direct",)"
            R"("routeLabel":"直连","proxyEpoch":1,"protocol":"idle","activeConnections":0,"maxConnections":64,)"
            R"("activeH2Streams":0,"activeH1Segments":0,"memBufferUsedBytes":0.0,"diskKind":"unknown",)"
            R"("diskWritersActive":0,"diskWritersLimit":12,"diskQueueDepth":0,"diskWriteEwmaMs":5.0,)"
            R"("reusedBytes":0.0,"reusedFiles":0,"workSteals":0,"fallbacks":0,"metered":false,)"
            R"("meteredThrottled":false,"effectiveSpeedLimitKib":0,"recentEvents":[],"activeDiagnosis":null,)"
            R"("dohSummary":null})");
  EXPECT_EQ(f.snap().seq, 1u);
  EXPECT_EQ(f.snap().seq, 2u);

  // A diagnosis and events appear in the next snapshot; clearing the diagnosis removes it.
  diagnosis::FailureDiagnosis d;
  d.cause = diagnosis::RootCauseKind::RateLimited429;
  d.summary = "限流";
  f.rec().set_active_diagnosis(d);
  f.rec().record_event(TelemetryEventKind::RateLimitCooldown, "触发下载源 429 限流，等待退避恢复", f.clock);
  auto t = f.snap();
  ASSERT_TRUE(t.active_diagnosis);
  EXPECT_EQ(*t.active_diagnosis, d);
  EXPECT_EQ(json::to_json(t.recent_events),
            R"([{"atMs":1700000000000.0,"kind":"rateLimitCooldown","message":"触发下载源 429 限流，等待退避恢复"}])");
  f.rec().set_active_diagnosis(std::nullopt);
  EXPECT_FALSE(f.snap().active_diagnosis);
}

TEST(Telemetry, EventRingKeepsTheTwelveNewest) {
  Fixture f;
  for (int i = 0; i < 13; ++i) {
    f.rec().record_event(TelemetryEventKind::WorkStolen, "e" + std::to_string(i), f.clock);
    f.clock.advance(1ms);
  }
  auto events = f.snap().recent_events;
  ASSERT_EQ(events.size(), 12u);
  EXPECT_EQ(events.front().message, "e1");
  EXPECT_EQ(events.back().message, "e12");
  EXPECT_EQ(events.front().at_ms + 11.0, events.back().at_ms);
}

TEST(Telemetry, SpeedWindowMeasuresOnlyWhileSomethingRuns) {
  Fixture f;
  auto& r = f.rec();
  r.in_flight = 1;
  EXPECT_EQ(f.snap().speed_bytes_per_sec, 0.0);  // the first sample is too young
  r.received_bytes += 50'000;
  f.clock.advance(150ms);
  EXPECT_EQ(f.snap().speed_bytes_per_sec, 0.0);  // 150 ms of samples are not enough
  r.received_bytes += 50'000;
  f.clock.advance(350ms);
  EXPECT_DOUBLE_EQ(f.snap().speed_bytes_per_sec, 200'000.0);  // 100 kB over 0.5 s
  // Samples older than 1.5 s leave the window (two are always kept).
  for (int i = 0; i < 20; ++i) {
    f.clock.advance(100ms);
    r.received_bytes += 10'000;
    f.snap();
  }
  EXPECT_NEAR(f.snap().speed_bytes_per_sec, 100'000.0, 1.0);

  // Idle: speed 0 and the window starts over, so a new burst is measured from fresh samples.
  r.in_flight = 0;
  EXPECT_EQ(f.snap().speed_bytes_per_sec, 0.0);
  r.active_h1_segments = 1;
  r.received_bytes += 1'000'000;  // received while idle: not part of the next window
  EXPECT_EQ(f.snap().speed_bytes_per_sec, 0.0);
  f.clock.advance(1000ms);
  r.received_bytes += 3'000;
  EXPECT_DOUBLE_EQ(f.snap().speed_bytes_per_sec, 3'000.0);
}

TEST(Telemetry, ProtocolRouteAndMeteredRules) {
  struct Case {
    uint32_t h2, h1, in_flight;
    TransportProtocol expected;
  } cases[] = {{0, 0, 0, TransportProtocol::Idle},        {0, 0, 1, TransportProtocol::H2},
               {3, 0, 0, TransportProtocol::H2},          {0, 2, 0, TransportProtocol::H1Segmented},
               {3, 2, 0, TransportProtocol::Mixed}};
  Fixture f;
  for (const auto& c : cases) {
    f.rec().active_h2_streams = c.h2;
    f.rec().active_h1_segments = c.h1;
    f.rec().in_flight = c.in_flight;
    auto t = f.snap();
    EXPECT_EQ(t.protocol, c.expected) << c.h2 << "/" << c.h1 << "/" << c.in_flight;
    EXPECT_EQ(t.active_connections, c.h2 + c.h1);
    EXPECT_EQ(f.rec().transfers_active(), c.h2 + c.h1 + c.in_flight > 0);
  }

  using config::ProxyScheme;
  auto custom = route_of({ProxyMode::Custom, ProxyScheme::Socks5, "user:pw@proxy.example", 7890}, true, true);
  EXPECT_EQ(custom.kind, ActiveRouteKind::CustomProxy);
  EXPECT_EQ(custom.label, "自定义代理 :7890");  // never the host
  EXPECT_EQ(route_of({ProxyMode::System}, true, false).label, "系统代理");
  EXPECT_EQ(route_of({ProxyMode::System}, false, false).kind, ActiveRouteKind::Direct);
  EXPECT_EQ(route_of({ProxyMode::Direct}, true, true).label, "TUN 代理接管");
  EXPECT_EQ(route_of({ProxyMode::Direct}, true, false).label, "直连");

  // The route follows the system proxy of the state; the limits follow the settings copy.
  Fixture sys({ProxyMode::System});
  SystemProxy enabled;
  enabled.enabled = true;
  enabled.all = "http://127.0.0.1:3128";
  sys.watch->replace(enabled);
  EXPECT_EQ(sys.snap().route_kind, ActiveRouteKind::SystemProxy);
  config::DownloadSettings settings;
  settings.metered_policy = config::MeteredPolicy::Throttle;
  settings.metered_speed_limit_kib_per_sec = 50;
  sys.state->replace_settings_copy(settings);
  sys.state->set_metered(true);
  auto t = sys.snap();
  EXPECT_TRUE(t.metered_throttled);
  EXPECT_EQ(t.effective_speed_limit_kib, 128u);
  settings.metered_policy = config::MeteredPolicy::Warn;
  sys.state->replace_settings_copy(settings);
  t = sys.snap();
  EXPECT_TRUE(t.metered);
  EXPECT_FALSE(t.metered_throttled);
  EXPECT_EQ(t.effective_speed_limit_kib, 0u);
}
