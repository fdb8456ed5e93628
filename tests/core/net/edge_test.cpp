// The CDN edge optimisation: which transfers start a probe sweep, the hourly probe budget, the
// choice of a faster edge and its roll-back, a whole sweep against loopback DoH and edge fakes,
// the HTML test, and the mirror twins and candidate order of download URLs.
#include <gtest/gtest.h>

#include <cmath>

#include "core/net/doh/address.h"
#include "core/net/doh/connect_failure.h"
#include "core/net/edge/edge.h"
#include "core/net/edge/mirror.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "doh_fixture.h"
#include "fakes/doh_server.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::edge;
using namespace std::chrono_literals;
using orvi_test::DohReply;

namespace {

constexpr double KiB = 1024.0;
constexpr double MiB = 1024.0 * 1024.0;
const std::string kHost = "piston-data.mojang.com";
const std::string kUrl = "https://piston-data.mojang.com/v1/objects/abc/client.jar";

IpAddress edge_ip(const char* t) { return *ip::parse_ip_literal(t); }

// A network state whose DoH client reaches loopback fakes of the five servers; sweeps are held
// until the test runs them.
struct EdgeStack {
  orvi_test::TempDir tmp;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::map<std::string, std::unique_ptr<orvi_test::FakeDohServer>> doh;
  std::shared_ptr<ProxyWatch> watch = std::make_shared<ProxyWatch>(SystemProxy{}, *clock);
  std::shared_ptr<NetState> state;
  std::vector<std::function<void()>> held;

  explicit EdgeStack(std::vector<ConnectTo> extra = {}, ProxySettings proxy = {ProxyMode::Direct}) {
    NetStateOptions options;
    options.clock = clock.get();
    options.doh_options.clock = clock;
    options.doh_options.system_lookup = [](const std::string& h) -> Result<std::vector<IpAddress>, std::string> {
      return err(h + " 解析不到地址");
    };
    options.mountinfo = tmp / "no-mounts";
    options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
    for (const char* a : {"1.0.0.1", "1.1.1.1", "9.9.9.9", "1.12.12.12", "223.5.5.5"}) {
      doh[a] = std::make_unique<orvi_test::FakeDohServer>(a);
      options.base.connect_to.push_back(doh[a]->connect_to());
    }
    options.base.connect_to.insert(options.base.connect_to.end(), extra.begin(), extra.end());
    auto made = NetState::init(watch, proxy, tmp.path(), tmp.path(), options);
    EXPECT_TRUE(made.ok());
    state = *made;
    state->doh()->set_doh_client(orvi_test::DohFixture::patient_doh_client(options.base));
    state->edge()->spawn = [this](std::function<void()> fn) { held.push_back(std::move(fn)); };
    // Probes are judged by the manual clock; real time only bounds them, generously under sanitizers.
    state->edge()->probe_connect_timeout = std::chrono::seconds(20);
    state->edge()->probe_total_timeout = std::chrono::seconds(30);
  }
  doh::DohResolver& r() { return *state->doh(); }
  EdgeState& edge() { return *state->edge(); }
  void finished(double bytes, double seconds, std::string url = kUrl) {
    const double speed = bytes / seconds;
    auto host = https_url_host(url);
    if (!host || !is_edge_optimizable_host(*host)) return;
    if (!rollback_edge_choice(edge(), *host, speed, r().now(), r(), state->telemetry()))
      probe_edge_nodes(state->edge(), state, *host, url, speed);
  }
  std::vector<telemetry::TelemetryEventKind> events() {
    std::vector<telemetry::TelemetryEventKind> out;
    for (const auto& e : state->telemetry().recent_events()) out.push_back(e.kind);
    return out;
  }
};

}  // namespace

TEST(EdgeOptimisation, WhichTransfersStartASweep) {
  EXPECT_TRUE(is_edge_optimizable_host("Piston-Data.Mojang.com."));
  for (const char* h : {"libraries.minecraft.net", "resources.download.minecraft.net", "cdn.modrinth.com",
                        "mediafilez.forgecdn.net", "edge.forgecdn.net", "maven.creeperhost.net"})
    EXPECT_TRUE(is_edge_optimizable_host(h)) << h;
  EXPECT_FALSE(is_edge_optimizable_host("maven.neoforged.net"));

  EdgeStack s;
  s.finished(600 * KiB, 2.0);  // 300 KiB/s: slow
  EXPECT_EQ(s.held.size(), 1u);
  EXPECT_TRUE(s.edge().probing.count(kHost));
  s.finished(600 * KiB, 2.0);  // the sweep still runs
  s.held.clear();
  s.edge().probing.clear();
  s.clock->advance(299s);
  s.finished(600 * KiB, 2.0);  // within 300 s of the last start
  EXPECT_TRUE(s.held.empty());
  s.clock->advance(1s);
  s.finished(600 * KiB, 2.0);
  EXPECT_EQ(s.held.size(), 1u);
  s.held.clear();
  s.edge().probing.clear();

  s.clock->advance(300s);
  s.finished(3670016.0 * 2, 2.0);              // exactly 3.5 MiB/s is not slow
  s.finished(600 * KiB, 2.0, "http://piston-data.mojang.com/a");  // not https
  s.finished(600 * KiB, 2.0, "https://maven.neoforged.net/a");    // not optimisable
  EXPECT_TRUE(s.held.empty());

  // The gate: every one of these stops a sweep.
  const auto now = s.r().now();
  const ProbeGate open;
  EXPECT_TRUE(should_probe_edge(s.edge(), kHost, 300 * KiB, open, now));
  for (ProbeGate g : {ProbeGate{.sni_blocked = true}, ProbeGate{.proxied_route = true}, ProbeGate{.metered = true},
                      ProbeGate{.speed_limit_kib = 100}, ProbeGate{.doh_enabled = false}})
    EXPECT_FALSE(should_probe_edge(s.edge(), kHost, 300 * KiB, g, now));
  EXPECT_FALSE(should_probe_edge(s.edge(), kHost, 0.0, open, now));
  EXPECT_FALSE(should_probe_edge(s.edge(), kHost, std::nan(""), open, now));

  // Through a proxy, on a metered line, or with a speed limit the trigger itself starts nothing.
  EdgeStack proxied({}, {ProxyMode::Custom, ProxyScheme::Http, "127.0.0.1", 1});
  proxied.finished(600 * KiB, 2.0);
  EXPECT_TRUE(proxied.held.empty());
  s.state->set_metered(true);
  s.finished(600 * KiB, 2.0);
  EXPECT_TRUE(s.held.empty());
}

TEST(EdgeOptimisation, HourlyProbeBudget) {
  EdgeStack s;
  const auto now = s.r().now();
  s.edge().probe_ledger.emplace_back(now - 3599s, uint64_t(7.5 * MiB));
  EXPECT_TRUE(should_probe_edge(s.edge(), kHost, 300 * KiB, {}, now));
  EXPECT_EQ(reserve_probe_budget(s.edge(), 3, now), 2u);  // 0.5 MiB left: two probes of 256 KiB
  EXPECT_FALSE(should_probe_edge(s.edge(), kHost, 300 * KiB, {}, now));
  EXPECT_EQ(reserve_probe_budget(s.edge(), 3, now), 0u);
  EXPECT_EQ(s.edge().probe_ledger.size(), 2u);  // a refusal records nothing
  EXPECT_EQ(reserve_probe_budget(s.edge(), 0, now + 1s), 0u);
  // An hour after a grant it no longer counts.
  EXPECT_EQ(probe_traffic_in_window(s.edge().probe_ledger, now + 1s), uint64_t(0.5 * MiB));
  EXPECT_EQ(reserve_probe_budget(s.edge(), 3, now + 3600s), 3u);
}

TEST(EdgeOptimisation, SwitchNeedsAClearlyFasterPublicEdge) {
  EdgeStack s;
  const std::string key = kHost;
  const auto now = s.r().now();
  const IpAddress current = edge_ip("1.2.3.4"), other = edge_ip("5.6.7.8"), third = edge_ip("9.9.9.10");
  auto apply = [&](std::optional<IpAddress> cur, double baseline, std::vector<EdgeProbeResult> results) {
    return apply_edge_choice(s.edge(), key, cur, baseline, results, now, s.r(), s.state->telemetry());
  };
  EXPECT_FALSE(apply(current, 1 * MiB, {{current, 1.2 * MiB, 262144}, {other, 1.45 * MiB, 262144}}));
  EXPECT_TRUE(s.r().pins.value.empty());
  EXPECT_EQ(apply(current, 1 * MiB, {{current, 1.2 * MiB, 262144}, {other, 1.5 * MiB, 262144}}), other);
  EXPECT_DOUBLE_EQ(s.edge().chosen[key].expected_bps, 1.2 * MiB);
  EXPECT_EQ(s.r().pins.value[key].address, other);
  EXPECT_EQ(s.r().pins.value[key].until - now, 1200s);
  EXPECT_EQ(s.events(), std::vector{telemetry::TelemetryEventKind::RouteSwitched});

  s.r().avoided_addrs.value[{key, third}] = now + 600s;
  EXPECT_EQ(apply(std::nullopt, 100 * KiB, {{other, 600 * KiB, 262144}, {third, 600 * KiB, 262144}}), third);
  EXPECT_DOUBLE_EQ(s.edge().chosen[key].expected_bps, 524288.0);
  EXPECT_TRUE(s.r().avoided_addrs.value.empty());  // pinning lifts the avoidance
  EXPECT_FALSE(apply(std::nullopt, 100 * KiB, {{edge_ip("10.1.2.3"), 5 * MiB, 262144}}));  // not public
  EXPECT_FALSE(apply(std::nullopt, 100 * KiB, {{other, 500 * KiB, 262144}}));          // below 512 KiB/s
  EXPECT_FALSE(apply(std::nullopt, 100 * KiB, {{other, 5 * MiB, 0}}));                 // no bytes
}

TEST(EdgeOptimisation, TwoSlowTransfersInARowRollTheSwitchBack) {
  EdgeStack s;
  const IpAddress edge = edge_ip("5.6.7.8");
  apply_edge_choice(s.edge(), kHost, std::nullopt, 1 * MiB, {{edge, 4 * MiB, 262144}}, s.r().now(), s.r(),
                    s.state->telemetry());
  auto judge = [&](double speed) {
    return rollback_edge_choice(s.edge(), kHost, speed, s.r().now(), s.r(), s.state->telemetry());
  };
  EXPECT_TRUE(judge(10 * KiB));  // within 1.5 s of the switch: not judged
  EXPECT_EQ(s.edge().chosen[kHost].strikes, 0u);
  s.clock->advance(2s);
  EXPECT_TRUE(judge(0.5 * MiB));
  EXPECT_EQ(s.edge().chosen[kHost].strikes, 1u);
  EXPECT_TRUE(judge(0.9 * MiB));  // a good one resets the strikes
  EXPECT_EQ(s.edge().chosen[kHost].strikes, 0u);
  EXPECT_TRUE(judge(0.5 * MiB));
  EXPECT_TRUE(judge(0.5 * MiB));
  EXPECT_FALSE(s.edge().chosen.count(kHost));
  EXPECT_TRUE(s.r().pins.value.empty());
  EXPECT_EQ((s.r().avoided_addrs.value[{kHost, edge}] - s.r().now()), 600s);
  EXPECT_EQ(s.events().back(), telemetry::TelemetryEventKind::RampRollback);
  EXPECT_FALSE(judge(0.5 * MiB));  // nothing in force any more
  s.finished(600 * KiB, 2.0);      // and no new sweep for 300 s
  EXPECT_TRUE(s.held.empty());

  // A choice whose pin the resolver dropped is forgotten at the next transfer, which may probe.
  s.clock->advance(300s);
  apply_edge_choice(s.edge(), kHost, std::nullopt, 1 * MiB, {{edge_ip("9.9.9.10"), 4 * MiB, 262144}}, s.r().now(), s.r(),
                    s.state->telemetry());
  doh::unpin_edge_choice(s.r(), kHost, std::nullopt);
  s.clock->advance(300s);
  s.finished(600 * KiB, 2.0);
  EXPECT_FALSE(s.edge().chosen.count(kHost));
  EXPECT_EQ(s.held.size(), 1u);
}

TEST(EdgeOptimisation, SweepProbesDistinctNetworksAndPinsTheFastEdge) {
  namespace t = orvi_test;
  const t::FakeHttpServer::Options tls{.tls = true, .names = {kHost}};
  t::FakeHttpServer html(tls), good(tls), short_body(tls);
  std::shared_ptr<ManualClock> clock;  // set below; the good edge takes 0.25 s on it
  html.route("/v1/objects/abc/client.jar", [] {
    t::FakeResponse r = t::FakeResponse::text("\n\n  <!DOCTYPE HTML><html>blocked</html>" + std::string(300000, ' '));
    return r;
  }());
  good.route("/v1/objects/abc/client.jar", [&](const t::RecordedRequest& req) {
    EXPECT_EQ(req.header("range"), "bytes=0-262143");
    clock->advance(250ms);
    return t::FakeResponse::text(std::string(400000, 'x'));
  });
  short_body.route("/v1/objects/abc/client.jar", t::FakeResponse::text(std::string(10000, 'x')));
  EdgeStack s({{"1.2.3.4", 443, "127.0.0.1", html.port()},
               {"5.6.7.8", 443, "127.0.0.1", good.port()},
               {"9.10.11.12", 443, "127.0.0.1", short_body.port()}});
  clock = s.clock;
  s.doh.at("1.0.0.1")->on(kHost, 1, DohReply::addresses({"1.2.3.4", "1.2.3.9", "5.6.7.8"}));
  s.doh.at("1.1.1.1")->on(kHost, 1, DohReply::addresses({"9.10.11.12", "13.14.15.16"}));

  s.finished(600 * KiB, 2.0);
  ASSERT_EQ(s.held.size(), 1u);
  s.held.front()();
  EXPECT_FALSE(s.edge().probing.count(kHost));
  EXPECT_EQ(html.count("/v1/objects/abc/client.jar"), 1u);
  EXPECT_EQ(good.count("/v1/objects/abc/client.jar"), 1u);
  EXPECT_EQ(short_body.count("/v1/objects/abc/client.jar"), 1u);
  ASSERT_EQ(s.r().pins.value.count(kHost), 1u);
  EXPECT_EQ(s.r().pins.value[kHost].address, edge_ip("5.6.7.8"));
  EXPECT_EQ(s.edge().probe_ledger.back().second, 3u * 262144u);
  EXPECT_EQ(doh::pinned_address(s.r(), kHost), edge_ip("5.6.7.8"));

  // A proxy change while the probes run: no switch, the grant stays spent.
  s.r().pins.value.clear();
  s.edge().chosen.clear();
  good.route("/v1/objects/abc/client.jar", [&](const t::RecordedRequest&) {
    s.watch->advance_epoch();
    return t::FakeResponse::text(std::string(400000, 'x'));
  });
  s.clock->advance(301s);
  s.held.clear();
  s.finished(600 * KiB, 2.0);
  ASSERT_EQ(s.held.size(), 1u);
  s.held.front()();
  EXPECT_TRUE(s.r().pins.value.empty());
  EXPECT_EQ(s.edge().probe_ledger.size(), 2u);
}

TEST(EdgeOptimisation, SweepWithoutTwoCandidatesProbesNothing) {
  EdgeStack s;
  s.doh.at("1.0.0.1")->on(kHost, 1, DohReply::addresses({"1.2.3.4", "1.2.3.9"}));  // one network
  s.r().avoided_addrs.value[{kHost, edge_ip("5.6.7.8")}] = s.r().now() + 600s;          // a rolled-back edge
  s.doh.at("1.1.1.1")->on(kHost, 1, DohReply::addresses({"5.6.7.8"}));
  run_edge_probe_sweep(kHost, kUrl, s.edge(), *s.state, 100 * KiB);
  EXPECT_TRUE(s.edge().probe_ledger.empty());
  EXPECT_TRUE(s.r().pins.value.empty());

  // With DoH off the sweep gathers nothing at all.
  s.r().enabled = false;
  const size_t asked = s.doh.at("1.0.0.1")->count();
  run_edge_probe_sweep(kHost, kUrl, s.edge(), *s.state, 100 * KiB);
  EXPECT_EQ(s.doh.at("1.0.0.1")->count(), asked);
}

TEST(EdgeOptimisation, HtmlRecognition) {
  EXPECT_TRUE(looks_like_html("<HTML>"));
  EXPECT_TRUE(looks_like_html("\r\n\t <!DocType Html>"));
  EXPECT_TRUE(looks_like_html("<html"));
  EXPECT_FALSE(looks_like_html("<htm"));
  EXPECT_FALSE(looks_like_html(""));
  EXPECT_FALSE(looks_like_html("   "));
  EXPECT_FALSE(looks_like_html(std::string("PK\x03\x04", 4)));
}

TEST(MirrorUrls, TwinsAndCandidateOrder) {
  EdgeStack s;
  const std::string maven = "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.1/installer.jar";
  const std::string mirror = "https://maven.creeperhost.net/releases/net/neoforged/neoforge/21.1.1/installer.jar";
  const std::string main_cf = "https://mediafilez.forgecdn.net/files/1/2/mod.jar?x=1#f";
  const std::string edge_cf = "https://edge.forgecdn.net/files/1/2/mod.jar?x=1#f";
  using V = std::vector<std::string>;
  EXPECT_EQ(rewrite_forge_mirror_url(maven, &s.r()), (V{maven, mirror}));
  EXPECT_EQ(rewrite_forge_mirror_url(mirror, &s.r()), (V{mirror, maven}));
  EXPECT_EQ(rewrite_forge_mirror_url(main_cf, nullptr), (V{main_cf, edge_cf}));
  EXPECT_EQ(rewrite_forge_mirror_url(edge_cf, nullptr), (V{edge_cf, main_cf}));
  EXPECT_EQ(rewrite_forge_mirror_url("HTTPS://maven.neoforged.net/releases/x", &s.r()), V{"HTTPS://maven.neoforged.net/releases/x"});
  EXPECT_EQ(rewrite_forge_mirror_url("https://maven.neoforged.net/snapshots/x", &s.r()), V{"https://maven.neoforged.net/snapshots/x"});

  // Troubled hosts put the twin first (never for the mirror row); without a resolver never.
  auto trouble = [&](const char* host) { s.r().troubled_hosts.value[host] = s.r().now() + 120s; };
  trouble("maven.neoforged.net");
  trouble("maven.creeperhost.net");
  trouble("mediafilez.forgecdn.net");
  EXPECT_EQ(rewrite_forge_mirror_url(maven, &s.r()), (V{mirror, maven}));
  EXPECT_EQ(rewrite_forge_mirror_url(mirror, &s.r()), (V{mirror, maven}));
  EXPECT_EQ(rewrite_forge_mirror_url(main_cf, &s.r()), (V{edge_cf, main_cf}));
  EXPECT_EQ(rewrite_forge_mirror_url(main_cf, nullptr), (V{main_cf, edge_cf}));
  EXPECT_EQ(collect_edge_candidates({main_cf, edge_cf, main_cf}, nullptr), (V{main_cf, edge_cf}));

  V order{"https://a.example.org/1", "https://b.example.org/2", "https://c.example.org/3", "http://a.example.org/4"};
  trouble("a.example.org");
  trouble("c.example.org");
  order_candidates_by_host_marks(order, s.r());
  EXPECT_EQ(order, (V{"https://b.example.org/2", "http://a.example.org/4", "https://a.example.org/1", "https://c.example.org/3"}));
}
