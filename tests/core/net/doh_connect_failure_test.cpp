// What failed connections teach the resolver: each failure class and the marks it leaves, the
// Fake-IP bypass, the IPv6 switch, SNI blocks, troubled hosts and what a response forgets. The
// classes are checked once against real errors of the HTTP client (reset, certificate, refused,
// time-out) from loopback fakes.
#include <gtest/gtest.h>

#include "core/net/doh/address.h"
#include "core/net/doh/connect_failure.h"
#include "core/net/http_client.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using namespace launcher_core::net::doh;
using namespace std::chrono_literals;

namespace {

struct Memory {
  std::shared_ptr<launcher_core::ManualClock> clock = std::make_shared<launcher_core::ManualClock>();
  std::shared_ptr<DohResolver> r = DohResolver::create({.clock = clock});
  const IpAddress fake_ip = ipa("198.18.0.5");

  static IpAddress ipa(const char* t) { return *launcher_core::ip::parse_ip_literal(t); }
  void handed(const std::string& host, const char* address, std::optional<std::string_view> source = std::nullopt) {
    record_handed_out(*r, host, ipa(address), source);
    dns_cache_insert(*r, host, {ipa(address)}, source.value_or(kSystemSource), 300);
  }
  bool failed(const std::string& host, const char* address, std::chrono::seconds left) {
    auto it = r->failed_addrs.value.find({host, ipa(address)});
    return it != r->failed_addrs.value.end() && it->second - r->now() == left;
  }
  bool cached(const std::string& host) { return dns_cache_get(*r, host).has_value(); }
};

TransportError error_of(bool reset, bool certificate, bool timeout, bool connect) {
  TransportError e;
  e.reset = reset;
  e.certificate = certificate;
  e.timeout = timeout;
  e.connect = connect;
  return e;
}
const TransportError kReset = error_of(true, false, false, false);
const TransportError kCertificate = error_of(false, true, false, true);
const TransportError kTimeout = error_of(false, false, true, false);
const TransportError kRefused = error_of(false, false, false, true);
const TransportError kOther = error_of(false, false, false, false);

}  // namespace

TEST(DohConnectFailure, RealClientErrorsFallIntoTheirClasses) {
  orvi_test::FakeHttpServer resetting({.tls = true, .reset_on_hello = true});
  orvi_test::FakeHttpServer untrusted({.tls = true});
  orvi_test::FakeHttpServer slow;
  slow.route("/slow", [] {
    orvi_test::FakeResponse r = orvi_test::FakeResponse::text("late");
    r.delay = 3000ms;
    return r;
  }());
  // Only the slow case is meant to time out; the others get time enough for a loaded machine.
  auto client_with = [](std::chrono::milliseconds total) {
    ClientConfig c = with_user_agent({});
    clear_proxies(c);
    c.connect_timeout = 20000ms;
    c.total_timeout = total;
    return HttpClient::build(c).value();
  };
  struct Case {
    std::string url;
    FailureClass cls;
    std::chrono::milliseconds total = 30000ms;
  } cases[] = {
      {resetting.url("/x"), FailureClass::Reset},
      {untrusted.url("/x"), FailureClass::Certificate},  // the test authority is not trusted here
      {slow.url("/slow"), FailureClass::TimeoutOrConnect, 500ms},
      {"http://127.0.0.1:" + std::to_string(orvi_test::closed_loopback_port()) + "/", FailureClass::TimeoutOrConnect},
  };
  for (const auto& k : cases) {
    auto r = client_with(k.total)->get(k.url);
    ASSERT_FALSE(r.ok()) << k.url;
    EXPECT_EQ(classify_failure(r.error()), k.cls) << k.url << ": " << r.error().display();
  }
  EXPECT_EQ(classify_failure(kOther), FailureClass::OtherFailure);
}

TEST(DohConnectFailure, TimeoutsAvoidTheAddressAndTwoMarkTheHostTroubled) {
  Memory m;
  const std::string h = "cdn.example.org";
  m.handed(h, "1.2.3.4", "quad9");
  m.r->pins.value[h] = Pin{Memory::ipa("1.2.3.4"), m.r->now() + 1200s};
  EXPECT_FALSE(classify_connect_failure(*m.r, "CDN.example.org.", kTimeout));
  EXPECT_TRUE(m.failed(h, "1.2.3.4", 120s));
  EXPECT_TRUE(m.r->pins.value.empty());  // the pin on that address went
  EXPECT_FALSE(m.cached(h));
  EXPECT_FALSE(is_host_troubled(*m.r, h));
  m.clock->advance(30s);
  EXPECT_TRUE(classify_connect_failure(*m.r, h, kRefused));
  EXPECT_TRUE(is_host_troubled(*m.r, h));
  EXPECT_FALSE(is_sni_blocked(*m.r, h));
  m.clock->advance(121s);
  EXPECT_FALSE(is_host_troubled(*m.r, h));
  // A failure more than 60 s after the previous one starts the count again.
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kTimeout));

  // Other failures change nothing; a host never resolved by us changes no address table.
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kOther));
  const std::string never = "never.example.org";
  dns_cache_insert(*m.r, never, {Memory::ipa("5.6.7.8")}, "quad9", 300);
  EXPECT_FALSE(classify_connect_failure(*m.r, never, kCertificate));
  EXPECT_FALSE(m.cached(never));
  EXPECT_FALSE(classify_connect_failure(*m.r, never, kReset));
  EXPECT_TRUE(classify_connect_failure(*m.r, never, kTimeout));  // the second failure in 60 s
  EXPECT_EQ(m.r->failed_addrs.value.size(), 1u);                // only the first host's
}

TEST(DohConnectFailure, CertificateErrorsBlameTheServerThatGaveTheAddress) {
  Memory m;
  m.handed("a.example.org", "1.2.3.4", "cf_primary");
  EXPECT_FALSE(classify_connect_failure(*m.r, "a.example.org", kCertificate));
  EXPECT_TRUE(m.failed("a.example.org", "1.2.3.4", 600s));
  const ServerHealth h = m.r->health.value["cf_primary"];
  EXPECT_EQ(h.rejected, 1u);
  EXPECT_EQ(*h.cooldown_until - m.r->now(), 120s);
  // An address from the system resolver blames nobody.
  m.handed("b.example.org", "5.6.7.8");
  EXPECT_FALSE(classify_connect_failure(*m.r, "b.example.org", kCertificate));
  EXPECT_TRUE(m.failed("b.example.org", "5.6.7.8", 600s));
  EXPECT_EQ(m.r->health.value.size(), 1u);
}

TEST(DohConnectFailure, ResetsOnTwoAddressesMarkTheHostSniBlocked) {
  Memory m;
  const std::string h = "blocked.example.org";
  m.handed(h, "1.2.3.4");
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kReset));
  m.handed(h, "1.2.3.4");
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kReset));  // the same address again
  m.clock->advance(10s);
  m.handed(h, "5.6.7.8");
  EXPECT_TRUE(classify_connect_failure(*m.r, h, kReset));
  EXPECT_TRUE(is_sni_blocked(*m.r, h));
  EXPECT_TRUE(is_host_troubled(*m.r, h));
  m.clock->advance(61s);
  EXPECT_FALSE(is_sni_blocked(*m.r, h));
  EXPECT_TRUE(is_host_troubled(*m.r, h));  // troubled lasts 120 s

  // A second reset 61 s after the first, on another address, does not block.
  const std::string g = "late.example.org";
  m.handed(g, "1.2.3.4");
  classify_connect_failure(*m.r, g, kReset);
  m.clock->advance(61s);
  m.handed(g, "5.6.7.8");
  EXPECT_FALSE(classify_connect_failure(*m.r, g, kReset));
  EXPECT_FALSE(is_sni_blocked(*m.r, g));
}

TEST(DohConnectFailure, FakeIpFailuresSwitchToDohForTwentySeconds) {
  Memory m;
  const std::string h = "tun.example.org";
  m.handed(h, "198.18.0.5");
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kTimeout));
  EXPECT_EQ(current_route_mode(*m.r), RouteMode::DohBypass);
  EXPECT_FALSE(m.cached(h));
  EXPECT_TRUE(m.r->failed_addrs.value.empty());
  m.clock->advance(21s);
  EXPECT_FALSE(current_route_mode(*m.r));

  // A Fake-IP connection that worked 3 s ago: no bypass, the failure is counted instead.
  set_route_mode(*m.r, RouteMode::TunLease, m.r->now() + 30s);
  forget_host_dns(*m.r, h);
  EXPECT_EQ(m.r->route_mode.value->second - m.r->now(), 30s);
  m.clock->advance(3s);
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kTimeout));
  EXPECT_EQ(current_route_mode(*m.r), RouteMode::TunLease);
  EXPECT_TRUE(classify_connect_failure(*m.r, h, kTimeout));  // the second within 60 s
  // A reset on a Fake-IP address only counts, whatever came before.
  m.clock->advance(120s);
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kReset));
  EXPECT_FALSE(current_route_mode(*m.r));
  // On a Fake-IP address every class but a fresh time-out counts, other failures included.
  EXPECT_TRUE(classify_connect_failure(*m.r, h, kOther));
}

TEST(DohConnectFailure, TwoIpv6FailuresSwitchToIpv4Only) {
  Memory m;
  const std::string h = "v6.example.org";
  m.handed(h, "2400:cb00::1");
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kTimeout));
  EXPECT_TRUE(m.failed(h, "2400:cb00::1", 120s));  // the first is handled like IPv4
  EXPECT_FALSE(ipv4_only_active(*m.r));
  m.handed(h, "2400:cb00::2");
  EXPECT_FALSE(classify_connect_failure(*m.r, h, kReset));
  EXPECT_TRUE(ipv4_only_active(*m.r));
  EXPECT_EQ(*m.r->ipv4_only_until.value - m.r->now(), 600s);
  EXPECT_FALSE(m.r->failed_addrs.value.count({h, Memory::ipa("2400:cb00::2")}));  // not counted
  EXPECT_EQ(m.r->failure_counts.value[h].first, 1u);
  // A response over IPv4 resets the IPv6 counter.
  m.handed(h, "1.2.3.4");
  forget_host_dns(*m.r, h);
  EXPECT_EQ(m.r->ipv6_failures.value, 0u);
}

TEST(DohConnectFailure, AResponseForgetsCountsAndTroubleButNotBlocksOrAvoidances) {
  Memory m;
  const std::string h = "ok.example.org";
  m.handed(h, "1.2.3.4");
  classify_connect_failure(*m.r, h, kTimeout);
  m.handed(h, "5.6.7.8");
  classify_connect_failure(*m.r, h, kReset);
  m.handed(h, "9.9.9.10");
  classify_connect_failure(*m.r, h, kReset);
  ASSERT_TRUE(is_sni_blocked(*m.r, h));
  forget_host_dns(*m.r, "OK.example.org");
  EXPECT_TRUE(m.r->failure_counts.value.empty());
  EXPECT_TRUE(m.r->reset_seen.value.empty());
  EXPECT_TRUE(m.r->troubled_hosts.value.empty());
  EXPECT_TRUE(is_sni_blocked(*m.r, h));
  EXPECT_EQ(m.r->failed_addrs.value.size(), 3u);

  unpin_edge_choice(*m.r, h, std::pair{Memory::ipa("9.9.9.11"), 600s});
  EXPECT_EQ(m.r->avoided_addrs.value.begin()->second - m.r->now(), 600s);
  reset_doh_state(*m.r);
  EXPECT_FALSE(is_sni_blocked(*m.r, h));
  EXPECT_TRUE(m.r->failed_addrs.value.empty());
  EXPECT_TRUE(m.r->avoided_addrs.value.empty());
}
