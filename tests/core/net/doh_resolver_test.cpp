// The resolver against loopback DoH fakes: one address per DoH look-up, the cache and its TTL
// bounds, the system resolver for local names, with DoH off and after every server failed, the
// hedged race and the metered one-by-one order, shared look-ups, cooldown and recovery, the TUN
// lease, the rebinding defence, and the pooled clients resolving through it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/resolver.h"
#include "doh_fixture.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"

using namespace launcher_core::net::doh;
using namespace std::chrono_literals;
using orvi_test::DohFixture;
using orvi_test::DohReply;
using Strings = std::vector<std::string>;

namespace {

const std::string kRebinding = "error: DNS 解析返回非公网地址（已拦截潜在 DNS 重绑定）：";

std::optional<std::string_view> cached_source(DohResolver& r, const std::string& key) {
  auto hit = dns_cache_get(r, key);
  if (!hit) return std::nullopt;
  return hit->source;
}

}  // namespace

TEST(DohResolver, OneAddressPerLookupCachedWithinItsTtlBounds) {
  DohFixture f;
  auto& cf = f.server("1.0.0.1");
  cf.on("example.org", 1, DohReply::addresses({"93.184.216.34", "93.184.216.35"}, 60));
  cf.on("zero.example.org", 1, DohReply::addresses({"93.184.216.36"}, 0));
  cf.on("long.example.org", 1, DohReply::addresses({"93.184.216.37"}, 86400));

  EXPECT_EQ(f.resolve("Example.ORG."), Strings{"93.184.216.34"});
  EXPECT_EQ(cached_source(*f.resolver, "example.org"), "cf_secondary");
  EXPECT_EQ(handed_out_record(*f.resolver, "example.org")->source, "cf_secondary");
  EXPECT_EQ(f.resolve("example.org"), Strings{"93.184.216.34"});
  EXPECT_EQ(cf.count(), 1u);
  f.clock->advance(59s);
  f.resolve("example.org");
  EXPECT_EQ(cf.count(), 1u);
  f.clock->advance(2s);
  f.resolve("example.org");
  EXPECT_EQ(cf.count(), 2u);

  // TTL 0 is kept 30 s, a day is kept 600 s.
  for (auto [host, kept] : {std::pair{"zero.example.org", 30s}, std::pair{"long.example.org", 600s}}) {
    f.resolve(host);
    const size_t asked = cf.count();
    f.clock->advance(kept - 1s);
    f.resolve(host);
    EXPECT_EQ(cf.count(), asked) << host;
    f.clock->advance(2s);
    f.resolve(host);
    EXPECT_EQ(cf.count(), asked + 1) << host;
  }
}

TEST(DohResolver, CacheHoldsAtMost512Entries) {
  DohFixture f;
  auto& r = *f.resolver;
  const IpAddress a = *launcher_core::ip::parse_ip_literal("1.2.3.4");
  for (int i = 0; i < 512; ++i) dns_cache_insert(r, "h" + std::to_string(i) + ".org", {a}, "quad9", 300);
  dns_cache_insert(r, "new.org", {a}, "quad9", 300);
  EXPECT_EQ(r.cache.value.size(), 1u);  // all unexpired: emptied first

  for (int i = 0; i < 10; ++i) dns_cache_insert(r, "old" + std::to_string(i) + ".org", {a}, "quad9", 30);
  f.clock->advance(31s);
  for (int i = 0; i < 501; ++i) dns_cache_insert(r, "h" + std::to_string(i) + ".org", {a}, "quad9", 300);
  ASSERT_EQ(r.cache.value.size(), 512u);
  dns_cache_insert(r, "another.org", {a}, "quad9", 300);
  EXPECT_EQ(r.cache.value.size(), 503u);  // the 10 expired ones went
  EXPECT_FALSE(dns_cache_get(r, "old1.org"));
  dns_cache_insert(r, "another.org", {*launcher_core::ip::parse_ip_literal("5.6.7.8")}, "system", 300);
  EXPECT_EQ(dns_cache_get(r, "another.org")->source, "system");
}

TEST(DohResolver, LocalNamesAndDohOffGoToTheSystemResolver) {
  DohFixture f;
  f.system("printer.local", {"192.168.1.20"});
  f.system("nas", {"10.0.0.2"});
  f.system("192.168.1.10", {"192.168.1.10"});
  EXPECT_EQ(f.resolve("printer.local"), Strings{"192.168.1.20"});
  EXPECT_EQ(f.resolve("NAS"), Strings{"10.0.0.2"});
  EXPECT_EQ(f.resolve("192.168.1.10"), Strings{"192.168.1.10"});
  EXPECT_EQ(f.resolve("box.internal"), Strings{"error: box.internal 解析不到地址"});
  EXPECT_EQ(f.doh_queries(), 0u);

  f.resolver->enabled = false;
  f.system("example.org", {"2606:2800:220:1::", "93.184.216.34", "93.184.216.35"});
  EXPECT_EQ(f.resolve("example.org"), (Strings{"93.184.216.34", "93.184.216.35", "2606:2800:220:1::"}));
  f.system("evil.example.org", {"10.0.0.5"});
  EXPECT_EQ(f.resolve("evil.example.org"), Strings{kRebinding + "evil.example.org"});
  EXPECT_EQ(f.doh_queries(), 0u);
}

TEST(DohResolver, SecondServerIsAskedWhenTheFirstSaysNothingFor180ms) {
  DohFixture f;
  auto& first = f.server("1.0.0.1");
  auto& second = f.server("1.1.1.1");
  first.on("slow.example.org", 1, DohReply::addresses({"1.2.3.4"}).after(5000ms));
  second.on("slow.example.org", 1, DohReply::addresses({"5.6.7.8"}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.resolve("slow.example.org"), Strings{"5.6.7.8"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4500ms);
  ASSERT_EQ(second.count(), 1u);
  EXPECT_GE(second.queries()[0].at - start, 180ms);
  EXPECT_EQ(handed_out_record(*f.resolver, "slow.example.org")->source, "cf_primary");


  // A first server that fails: the others are asked (the second raced or after it), the third
  // only once both have failed.
  first.on("fail.example.org", 1, DohReply::http_error(503));
  second.on("fail.example.org", 1, DohReply::http_error(503));
  f.server("9.9.9.9").on("fail.example.org", 1, DohReply::addresses({"9.9.9.10"}));
  // The health of the first two now orders the plan: reset it so the table order holds.
  reset_doh_state(*f.resolver);
  EXPECT_EQ(f.resolve("fail.example.org"), Strings{"9.9.9.10"});
  auto q1 = first.queries().back(), q2 = second.queries().back(), q3 = f.server("9.9.9.9").queries().back();
  EXPECT_EQ(q1.name, "fail.example.org");
  EXPECT_LE(q1.at, q3.at);
  EXPECT_LE(q2.at, q3.at);

  // The query abandoned at the start still waits on the slow server: the resolver's end stops it
  // at once and waits for its thread.
  const auto ending = std::chrono::steady_clock::now();
  f.resolver.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s);
}

TEST(DohResolver, FirstServerAnsweringInTimeIsTheOnlyOneAsked) {
  // A long hedge delay keeps a busy machine's handshake from starting the race.
  DohFixture f({.hedge_delay = 1500ms});
  f.server("1.0.0.1").on("fast.example.org", 1, DohReply::addresses({"1.2.3.5"}).after(50ms));
  f.server("1.1.1.1").on("fast.example.org", 1, DohReply::addresses({"5.6.7.8"}));
  EXPECT_EQ(f.resolve("fast.example.org"), Strings{"1.2.3.5"});
  EXPECT_EQ(f.server("1.1.1.1").count(), 0u);
}

TEST(DohResolver, MeteredConnectionAsksOneServerAtATime) {
  DohFixture f;
  f.resolver->metered = true;
  auto& first = f.server("1.0.0.1");
  auto& second = f.server("1.1.1.1");
  first.on("m.example.org", 1, DohReply::http_error(503).after(400ms));
  second.on("m.example.org", 1, DohReply::addresses({"5.6.7.9"}));
  EXPECT_EQ(f.resolve("m.example.org"), Strings{"5.6.7.9"});
  ASSERT_EQ(first.count(), 1u);
  ASSERT_EQ(second.count(), 1u);
  EXPECT_GE(second.queries()[0].at - first.queries()[0].at, 400ms);
}

TEST(DohResolver, ConcurrentLookupsOfOneHostShareOneExchange) {
  DohFixture f({.hedge_delay = 2000ms});
  auto& cf = f.server("1.0.0.1");
  cf.on("shared.example.org", 1, DohReply::addresses({"1.2.3.4"}).after(300ms));
  const Strings spellings{"shared.example.org", "SHARED.example.org", "shared.example.org.", "Shared.Example.Org"};
  std::vector<std::future<Strings>> callers;
  for (int i = 0; i < 10; ++i)
    callers.push_back(std::async(std::launch::async, [&, i] { return f.resolve(spellings[i % spellings.size()]); }));
  for (auto& c : callers) EXPECT_EQ(c.get(), Strings{"1.2.3.4"});
  EXPECT_EQ(f.doh_queries(), 1u);
  EXPECT_TRUE(f.resolver->in_flight.value.empty());
}

TEST(DohResolver, FailingServerCoolsDownAndComesBackAfterAGoodExchange) {
  // No hedge: a loaded machine must not let the second server answer before the first has failed.
  DohFixture f({.hedge_delay = 20000ms});
  auto& first = f.server("1.0.0.1");
  auto& second = f.server("1.1.1.1");
  first.otherwise(DohReply::http_error(503));
  second.otherwise(DohReply::addresses({"5.6.7.8"}));
  EXPECT_EQ(f.resolve("one.example.org"), Strings{"5.6.7.8"});
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(f.resolver->health.value["cf_secondary"].failures, 1u);

  EXPECT_EQ(f.resolve("two.example.org"), Strings{"5.6.7.8"});
  EXPECT_EQ(first.count(), 1u);  // cooling down: not in the plan

  // 30 s later it is back, behind the healthier servers; once it answers, it is forgiven.
  f.clock->advance(30s);
  first.otherwise(DohReply::addresses({"1.2.3.4"}));
  second.otherwise(DohReply::http_error(503));
  f.server("9.9.9.9").otherwise(DohReply::http_error(503));
  EXPECT_EQ(f.resolve("three.example.org"), Strings{"1.2.3.4"});
  const ServerHealth h = f.resolver->health.value["cf_secondary"];
  EXPECT_EQ(h.failures, 0u);
  EXPECT_EQ(h.level, 0u);
  EXPECT_FALSE(h.cooldown_until);
}

TEST(DohResolver, SystemResolverTakesOverWhenEveryServerFails) {
  DohFixture f;
  for (auto& [a, s] : f.servers) s->otherwise(DohReply::http_error(503));
  f.system("down.example.org", {"2606:2800:220:1::", "93.184.216.34"});
  EXPECT_EQ(f.resolve("down.example.org"), Strings{"93.184.216.34"});
  EXPECT_EQ(cached_source(*f.resolver, "down.example.org"), "system");
  EXPECT_FALSE(handed_out_record(*f.resolver, "down.example.org")->source);
  const size_t asked = f.doh_queries();
  EXPECT_EQ(f.resolve("down.example.org"), Strings{"93.184.216.34"});
  EXPECT_EQ(f.doh_queries(), asked);

  // Every server cooling down now: the plan is empty and the system answers at once.
  f.system("next.example.org", {"93.184.216.40"});
  EXPECT_EQ(f.resolve("next.example.org"), Strings{"93.184.216.40"});
  EXPECT_EQ(f.doh_queries(), asked);

  f.clock->advance(31s);  // a system answer is kept 30 s
  EXPECT_FALSE(dns_cache_get(*f.resolver, "down.example.org"));
}

TEST(DohResolver, FakeIpProbeGrantsATunLease) {
  DohFixture f({.fake_ip_probe_limit = 5000ms});  // the scripted system answers at once anyway
  f.system("meta.example.org", {"198.18.0.5"});
  EXPECT_EQ(f.resolve("meta.example.org"), Strings{"198.18.0.5"});
  EXPECT_TRUE(tun_lease_active(*f.resolver));
  EXPECT_EQ(f.doh_queries(), 0u);

  // During the lease the system resolver answers first, for any public name.
  f.system("other.example.org", {"198.18.0.6"});
  EXPECT_EQ(f.resolve("other.example.org"), Strings{"198.18.0.6"});
  EXPECT_EQ(f.doh_queries(), 0u);
  f.clock->advance(31s);
  EXPECT_FALSE(tun_lease_active(*f.resolver));

  // A probe answer that is not all Fake-IP is ignored: DoH answers.
  f.system("mixed.example.org", {"198.18.0.7", "93.184.216.34"});
  f.server("1.0.0.1").on("mixed.example.org", 1, DohReply::addresses({"93.184.216.50"}));
  EXPECT_EQ(f.resolve("mixed.example.org"), Strings{"93.184.216.50"});
  EXPECT_FALSE(tun_lease_active(*f.resolver));
}

TEST(DohResolver, SlowSystemProbeIsNotWaitedForAndWaitersGetTheLeadersFakeIpAnswer) {
  DohFixture f;
  for (auto& [a, s] : f.servers) s->otherwise(DohReply::http_error(503).after(200ms));
  f.system("tun.example.org", {"198.18.0.9"});
  f.system_delay = 600ms;  // the 400 ms probe gives up; the fall-back waits
  std::vector<std::future<Strings>> callers;
  for (int i = 0; i < 5; ++i) callers.push_back(std::async(std::launch::async, [&] { return f.resolve("tun.example.org"); }));
  for (auto& c : callers) EXPECT_EQ(c.get(), Strings{"198.18.0.9"});
  EXPECT_FALSE(dns_cache_get(*f.resolver, "tun.example.org"));  // an all-Fake-IP answer is not cached
  EXPECT_TRUE(tun_lease_active(*f.resolver));
}

TEST(DohResolver, NonPublicAnswersAreRefusedAndTheServerPenalised) {
  DohFixture f;
  f.server("1.0.0.1").on("evil.example.org", 1, DohReply::addresses({"10.0.0.5"}));
  f.server("1.1.1.1").on("evil.example.org", 1, DohReply::addresses({"127.0.0.1"}));
  f.server("9.9.9.9").on("evil.example.org", 1, DohReply::addresses({"192.168.0.4"}));
  f.server("1.12.12.12").on("evil.example.org", 1, DohReply::addresses({"169.254.0.1"}));
  f.server("223.5.5.5").on("evil.example.org", 1, DohReply::addresses({"198.18.0.1"}));
  f.system("evil.example.org", {"10.0.0.5"});
  EXPECT_EQ(f.resolve("evil.example.org"), Strings{kRebinding + "evil.example.org"});
  const ServerHealth h = f.resolver->health.value["cf_secondary"];
  EXPECT_EQ(h.rejected, 1u);
  EXPECT_EQ(h.failures, 0u);
  ASSERT_TRUE(h.cooldown_until);
  EXPECT_EQ(*h.cooldown_until - f.resolver->now(), 120s);
  EXPECT_FALSE(dns_cache_get(*f.resolver, "evil.example.org"));
}

TEST(DohResolver, ExchangeFailureTexts) {
  DohFixture f({}, {"8.26.56.26"});
  auto& s = f.server("8.26.56.26");
  const PlanEntry entry{"https://8.26.56.26/dns-query", kCustomServerId};
  auto exchange = [&](const std::string& name) { return doh_exchange(*f.resolver, entry, name, 1); };
  s.on("a.example.org", 1, DohReply::http_error(404));
  s.on("b.example.org", 1, DohReply{.raw_body = "<html><body>blocked</body></html>"});
  s.on("c.example.org", 1, DohReply{.raw_body = std::string(70000, '\0')});
  s.on("d.example.org", 1, DohReply::nxdomain());
  s.on("e.example.org", 1, DohReply{.truncated = true});
  EXPECT_EQ(exchange("a.example.org").text, "服务返回 404");
  EXPECT_EQ(exchange("b.example.org").text, "DNS 报文异常");
  EXPECT_EQ(exchange("c.example.org").text, "DNS 报文异常");  // longer than a DNS message: refused
  EXPECT_EQ(exchange("e.example.org").text, "DNS 报文异常");
  EXPECT_EQ(f.resolver->health.value["user_custom"].failures, 4u);
  auto nx = exchange("d.example.org");
  EXPECT_EQ(nx.kind, DohOutcome::Kind::NoAddress);
  EXPECT_TRUE(nx.nxdomain);
  EXPECT_EQ(f.resolver->health.value["user_custom"].failures, 0u);  // an answer, even an empty one
  EXPECT_EQ(exchange("").kind, DohOutcome::Kind::InvalidName);

  // Nothing listening: "连不上".
  launcher_core::net::NetworkInputs in;
  in.proxy.mode = launcher_core::config::ProxyMode::Direct;
  in.connect_to = {{"8.26.56.26", 443, "127.0.0.1", orvi_test::closed_loopback_port()}};
  f.resolver->set_doh_client(launcher_core::net::build_probe_client(in).value());
  EXPECT_EQ(exchange("a.example.org").text, "连不上");
}

TEST(DohResolver, PooledClientsResolveThroughIt) {
  DohFixture f;
  orvi_test::FakeHttpServer local;
  local.route("/x", orvi_test::FakeResponse::text("here"));
  for (auto& [a, s] : f.servers) s->on("evil.example.org", 1, DohReply::addresses({"10.0.0.9"}));
  f.system("evil.example.org", {"10.0.0.9"});
  f.system("localhost", {"127.0.0.1"});
  launcher_core::net::NetworkInputs in;
  in.proxy.mode = launcher_core::config::ProxyMode::Direct;
  in.name_resolver = f.resolver->name_resolver();
  auto pool = launcher_core::net::build_client_pool(in);
  ASSERT_TRUE(pool.ok());
  auto ok = pool->general->get("http://localhost:" + std::to_string(local.port()) + "/x");
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->body, "here");
  EXPECT_EQ(f.system_calls("localhost"), 1u);

  // A refused answer ends the request; the system resolver is not asked behind the resolver.
  auto refused = pool->lanes[1]->get("https://evil.example.org/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().connect);
  EXPECT_NE(refused.error().detail.find("已拦截潜在 DNS 重绑定"), std::string::npos) << refused.error().detail;
}
