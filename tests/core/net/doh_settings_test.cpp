// The settings hook of the network state (DoH switch, custom server, limits, speed limit), the
// route queries, the reset after a client swap, and the DNS summary and TUN route of the transfer
// telemetry.
#include <gtest/gtest.h>

#include <mutex>

#include "base/log.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/resolver.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace std::chrono_literals;

namespace {

// Replaces the process-wide log sink for its lifetime and stores each line of one target as
// "message name=value". The sink captures this, so the object must stay in place until the
// destructor restores the previous sink.
struct LogLines {
  std::mutex mu;  // guards: lines
  std::vector<std::string> lines;
  log::Sink previous;
  LogLines() {
    previous = log::set_sink([this](log::Level, std::string_view target, std::string_view message,
                                    const std::vector<log::Field>& fields) {
      // Lines of other targets are ignored, so the tests can compare the whole list exactly.
      if (target != "launcher_core::net::doh") return;
      std::string line(message);
      for (const auto& f : fields) line += " " + f.name + "=" + f.value;
      std::lock_guard lock(mu);
      lines.push_back(line);
    });
  }
  ~LogLines() { log::set_sink(previous); }
  // Empties the list as it returns it, so the next call shows only what was logged since.
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(lines, {});
  }
};

// A complete network state on a temporary directory and a manual clock. The state keeps a pointer
// to clock, so clock is declared before it and is destroyed after it; a Stack must not be moved.
struct Stack {
  orvi_test::TempDir tmp;
  ManualClock clock;
  std::shared_ptr<ProxyWatch> watch;
  std::shared_ptr<NetState> state;

  explicit Stack(ProxySettings proxy = {ProxyMode::Direct}, SystemProxy system = {}) {
    watch = std::make_shared<ProxyWatch>(system, clock);
    NetStateOptions options;
    options.clock = &clock;
    options.mountinfo = tmp / "no-mounts";  // every disk kind unknown
    auto made = NetState::init(watch, proxy, tmp.path(), tmp.path(), options);
    EXPECT_TRUE(made.ok());
    state = *made;
  }
  doh::DohResolver& r() { return *state->doh(); }
  // A marker the reset would remove.
  void learn() { doh::doh_record_failure(r(), "quad9"); }
  // Uses count because operator[] would create the very entry it is looking for.
  bool learned() { return r().health.value.count("quad9") != 0; }
};

}  // namespace

TEST(DohSettings, SwitchAndCustomServerResetOnlyWhenTheyChange) {
  LogLines logs;
  Stack s;
  config::DownloadSettings d;
  // The defaults match the state's starting values, so even the first of the two calls counts as
  // no change.
  s.learn();
  s.state->apply_doh_settings(d);
  s.state->apply_doh_settings(d);
  EXPECT_TRUE(s.learned());
  EXPECT_TRUE(logs.take().empty());

  d.doh_enabled = false;
  s.state->apply_doh_settings(d);
  EXPECT_FALSE(s.learned());
  EXPECT_FALSE(s.r().enabled);
  // The reset has removed the marker, so it is planted again before each further change.
  s.learn();
  d.doh_enabled = true;
  s.state->apply_doh_settings(d);
  EXPECT_FALSE(s.learned());
  EXPECT_EQ(logs.take(), (std::vector<std::string>{"DoH 开关变了 enabled=false", "DoH 开关变了 enabled=true"}));

  s.learn();
  d.custom_doh_url = "https://dns.example.net/dns-query";
  s.state->apply_doh_settings(d);
  EXPECT_FALSE(s.learned());
  EXPECT_EQ(s.r().custom_url.value, "https://dns.example.net/dns-query");
  // The switch did not change this time, so only the line about the address appears.
  EXPECT_EQ(logs.take(), std::vector<std::string>{"自定义 DoH 地址已更新"});
  s.state->apply_doh_settings(d);
  EXPECT_TRUE(logs.take().empty());

  // Only an address that passes the public https gate is used.
  for (const char* refused : {"http://dns.example.net/dns-query", "https://192.168.1.1/dns-query", "https://localhost/q"}) {
    // The first refused address follows a valid one: the resolver ends up with no custom server
    // instead of keeping the old one.
    d.custom_doh_url = refused;
    s.state->apply_doh_settings(d);
    EXPECT_FALSE(s.r().custom_url.value) << refused;
  }
}

TEST(DohSettings, LimitsAndTheEffectiveSpeedLimit) {
  Stack s;
  config::DownloadSettings d;
  // Manual clamps to 1..128, so 0 becomes 1 and 500 becomes 128. Auto ignores max_concurrency: 5
  // still gives 64.
  struct Case {
    config::ConcurrencyMode mode;
    uint32_t max;
    uint32_t expected;
  } connections[] = {{config::ConcurrencyMode::Manual, 0, 1},
                     {config::ConcurrencyMode::Manual, 500, 128},
                     {config::ConcurrencyMode::Manual, 20, 20},
                     {config::ConcurrencyMode::Auto, 5, 64}};
  for (const auto& c : connections) {
    d.concurrency_mode = c.mode;
    d.max_concurrency = c.max;
    s.state->apply_doh_settings(d);
    EXPECT_EQ(s.state->max_connections(), c.expected) << c.max;
  }
  // The mountinfo path set in Stack keeps the real disk of the machine out of this result.
  d.disk_write_mode = config::DiskWriteMode::Auto;
  s.state->apply_doh_settings(d);
  EXPECT_EQ(s.state->disk_writer_limit(), 10u);  // a disk the table does not know
  d.disk_write_mode = config::DiskWriteMode::Manual;
  // Manual clamps to 1..32 here: 0 becomes 1, 200 becomes 32 and 6 is kept.
  for (auto [writers, expected] : {std::pair<uint8_t, uint32_t>{0, 1}, {200, 32}, {6, 6}}) {
    d.max_disk_writers = writers;
    s.state->apply_doh_settings(d);
    EXPECT_EQ(s.state->disk_writer_limit(), expected);
  }

  d.metered_policy = config::MeteredPolicy::Throttle;
  d.metered_speed_limit_kib_per_sec = 50;
  d.speed_limit_kib_per_sec = 0;
  // Also reaches the resolver, which then asks its servers one at a time.
  s.state->set_metered(true);
  EXPECT_TRUE(s.r().metered);
  s.state->apply_doh_settings(d);
  // The metered limit of 50 is raised to 128, and a general limit of 0 means none, so 128 applies.
  EXPECT_EQ(s.state->speed_limit_kib(), 128u);
  d.speed_limit_kib_per_sec = 100;
  s.state->apply_doh_settings(d);
  // The lower of the two limits wins, 100 against 128; the floor of 128 is not applied to the
  // general limit.
  EXPECT_EQ(s.state->speed_limit_kib(), 100u);
  // Under Warn the metered limit plays no part, and with no general limit the result is 0,
  // unlimited.
  d.metered_policy = config::MeteredPolicy::Warn;
  d.speed_limit_kib_per_sec = 0;
  s.state->apply_doh_settings(d);
  EXPECT_EQ(s.state->speed_limit_kib(), 0u);
}

TEST(DohSettings, TunRouteAndTheTelemetrySummary) {
  {
    // A configured proxy, custom or from the system, counts as a TUN route without any lease.
    Stack custom({ProxyMode::Custom, ProxyScheme::Http, "127.0.0.1", 1});
    EXPECT_TRUE(custom.state->tun_route_active());
    SystemProxy on;
    on.enabled = true;
    Stack system({ProxyMode::System}, on);
    EXPECT_TRUE(system.state->tun_route_active());
  }
  Stack s;
  EXPECT_FALSE(s.state->tun_route_active());
  auto snap = [&] { return telemetry::snapshot_transfer_telemetry(*s.state); };
  EXPECT_FALSE(snap().doh_summary);  // no health yet

  doh::doh_record_success(s.r(), "alidns", 20.0);   // 90 ms
  doh::doh_record_success(s.r(), "quad9", 5.0);     // 85.5 ms, then a failure: never shown
  doh::doh_record_failure(s.r(), "quad9");
  doh::doh_record_success(s.r(), "user_custom", 5.0);
  // 0.7 * 120 + 0.3 * 5 = 85.5 after the first sample, 0.7 * 85.5 + 0.3 * 5 = 61.35 after the
  // second, shown as 61. That is the lowest average among the servers without a failure.
  doh::doh_record_success(s.r(), "user_custom", 5.0);  // 61.35 ms
  EXPECT_EQ(snap().doh_summary, "自定义 DoH 61ms");
  EXPECT_EQ(snap().doh_summary_text, launcher_core::local_text("jobText.net.dohServer", {{"server", "自定义 DoH"},
                                                                                        {"serverKey", "jobText.net.dohCustom"},
                                                                                        {"ms", "61"}}));
  doh::doh_record_failure(s.r(), "user_custom");
  // "quad9" has the lower average at 85.5 ms, but its failure keeps it out, so the next one shown
  // is "alidns".
  EXPECT_EQ(snap().doh_summary, "阿里 DoH 90ms");

  // The lease is set by hand in place of a probe. While it runs, the summary names the proxy and
  // no server, though "alidns" is still healthy.
  doh::set_route_mode(s.r(), doh::RouteMode::TunLease, s.r().now() + 30s);
  EXPECT_TRUE(s.state->tun_route_active());
  auto t = snap();
  EXPECT_EQ(t.doh_summary, "代理接管 DNS");
  EXPECT_EQ(t.doh_summary_text, launcher_core::local_text("jobText.net.dohTunnel"));
  EXPECT_EQ(t.route_kind, telemetry::ActiveRouteKind::TunFakeIp);
  EXPECT_EQ(t.route_label, "TUN 代理接管");
  s.r().enabled = false;
  // With DoH off there is no summary, even though the lease is still running.
  EXPECT_FALSE(snap().doh_summary);
  s.r().enabled = true;
  // Lands exactly on the end of the lease, which already counts as expired. The lease is cleared
  // while the snapshot is taken, so reading telemetry can change the route mode.
  s.clock.advance(30s);
  EXPECT_EQ(snap().route_label, "直连");
  EXPECT_FALSE(s.r().route_mode.value);  // the expired lease was cleared
}

TEST(DohSettings, ClientSwapGivesTheResolverTheNewProbeClientAndForgets) {
  Stack s;
  const ClientHandle before = s.r().doh_client();
  EXPECT_EQ(before, s.state->probe_client());
  s.learn();
  auto built = s.state->build_clients({ProxyMode::Direct});
  // Stops the test here on a failed build, because the next line takes the value out. Building
  // alone installs nothing; the swap happens in install_clients.
  ASSERT_TRUE(built.ok());
  s.state->install_clients(std::move(built).value());
  EXPECT_NE(s.r().doh_client(), before);
  // The resolver and the state have to share one probe client after the swap, just as they did
  // before it.
  EXPECT_EQ(s.r().doh_client(), s.state->probe_client());
  EXPECT_FALSE(s.learned());
}
