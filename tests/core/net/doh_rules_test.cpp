// The resolver's small rules: host keys and public names, the rebinding filter, the choice of one
// address, the server plan by host class, and the health ladder and scores of the servers.
#include <gtest/gtest.h>

#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/plan.h"

using namespace launcher_core::net::doh;
using namespace std::chrono_literals;

namespace {

// A resolver on a hand-driven clock with no server or system answers scripted: the tests call the
// rule functions directly and write the resolver's maps themselves. The clock is declared before r
// because r's initializer reads it and members are initialised in declaration order.
struct Rules {
  std::shared_ptr<launcher_core::ManualClock> clock = std::make_shared<launcher_core::ManualClock>();
  std::shared_ptr<DohResolver> r = DohResolver::create({.clock = clock});
};

// Dereferences the parse result unchecked, so the text must be a valid IP literal.
IpAddress ipa(const char* text) { return *launcher_core::ip::parse_ip_literal(text); }

// Keeps the plan's order, since order is what the tests compare. The result holds views, so with a
// temporary plan it is compared within the same expression.
std::vector<std::string_view> ids(const std::vector<PlanEntry>& plan) {
  std::vector<std::string_view> out;
  for (const auto& e : plan) out.push_back(e.id);
  return out;
}

using Ids = std::vector<std::string_view>;

}  // namespace

TEST(DohRules, HostKeysAndPublicNames) {
  // The outer blanks have to go before the dots are at the end, and both dots are stripped, not
  // just one.
  EXPECT_EQ(normalize_host("  Maven.NeoForged.NET.. "), "maven.neoforged.net");
  // Two labels are enough to be public ("a.b"); a single label, an IP literal or a local last
  // label is not. Only the last label counts, so "local.org" stays public, and neither capitals
  // nor a trailing dot hides "PRINTER.LOCAL.".
  struct Case {
    const char* host;
    bool is_public;
  } cases[] = {{"a.b", true},          {"example.org", true},      {"localhost", false},     {"nas", false},
               {"192.168.1.10", false}, {"::1", false},             {"printer.local", false}, {"X.LAN", false},
               {"h.home", false},       {"svc.internal", false},    {"a.localhost", false},   {"PRINTER.LOCAL.", false},
               {"local.org", true}};
  for (const auto& c : cases) EXPECT_EQ(is_public_name(c.host), c.is_public) << c.host;

  const std::string refused = "DNS 解析返回非公网地址（已拦截潜在 DNS 重绑定）：example.org";
  EXPECT_EQ(dns_filter_public("example.org", {ipa("10.0.0.5")}, true).error(), refused);
  // For a public name an empty list is refused with the same text as a private address. A local
  // name gets its empty list back as a value, as the last check here shows.
  EXPECT_EQ(dns_filter_public("example.org", {}, true).error(), refused);
  EXPECT_EQ(dns_filter_public("example.org", {ipa("198.18.0.7")}, false).error(), refused);
  EXPECT_EQ(dns_filter_public("example.org", {ipa("198.18.0.7")}, true).value(), std::vector{ipa("198.18.0.7")});
  EXPECT_EQ(dns_filter_public("example.org", {ipa("10.0.0.5"), ipa("1.2.3.4")}, false).value(), std::vector{ipa("1.2.3.4")});
  EXPECT_EQ(dns_filter_public("nas.local", {ipa("10.0.0.5")}, false).value(), std::vector{ipa("10.0.0.5")});
  EXPECT_TRUE(dns_filter_public("nas.local", {}, false).value().empty());
}

TEST(DohRules, AddressChoiceSteersAroundMarkedAddresses) {
  Rules t;
  DohResolver& r = *t.r;
  const std::string h = "example.org";
  const IpAddress A = ipa("2400:cb00::1"), B = ipa("1.2.3.4"), C = ipa("5.6.7.8");
  const std::vector<IpAddress> list{A, B, C};
  const auto now = r.now();
  // A leads the list but is IPv6; with nothing marked, the first IPv4 address wins.
  EXPECT_EQ(choose_address(r, h, list, "quad9"), B);
  EXPECT_EQ(handed_out_record(r, h)->source, "quad9");
  // Marks are kept per host and address, with the time they end. B is out for this host, so the
  // next IPv4 address, C, is taken.
  r.failed_addrs.value[{h, B}] = now + 120s;
  EXPECT_EQ(choose_address(r, h, list, std::nullopt), C);
  // Each choice overwrites the hand-out record, so a choice without a source also clears the
  // "quad9" stored before.
  EXPECT_FALSE(handed_out_record(r, h)->source);
  r.failed_addrs.value.clear();
  // With both IPv4 addresses avoided, the unmarked IPv6 address A is preferred to either of them.
  r.avoided_addrs.value[{h, B}] = now + 600s;
  r.avoided_addrs.value[{h, C}] = now + 600s;
  EXPECT_EQ(choose_address(r, h, list, std::nullopt), A);
  // This rules A out, leaving only avoided addresses. Avoided is weaker than failed, so B, the
  // first of them, is still handed out rather than nothing.
  r.ipv4_only_until.value = now + 600s;
  EXPECT_EQ(choose_address(r, h, list, std::nullopt), B);  // rule 3: IPv4 not failed

  // A failed mark that has passed no longer counts and is removed.
  r.avoided_addrs.value.clear();
  r.ipv4_only_until.value.reset();
  r.failed_addrs.value[{h, B}] = now + 1s;
  t.clock->advance(2s);
  EXPECT_EQ(choose_address(r, h, list, std::nullopt), B);
  EXPECT_TRUE(r.failed_addrs.value.empty());

  // A live pin wins unless its address is marked; a marked pin is dropped.
  r.pins.value[h] = Pin{C, r.now() + 1200s};
  // Without the pin the list order would give B.
  EXPECT_EQ(choose_address(r, h, list, "cf_primary"), C);
  EXPECT_EQ(handed_out_record(r, h)->source, "cf_primary");
  r.avoided_addrs.value[{h, C}] = r.now() + 600s;
  EXPECT_EQ(choose_address(r, h, list, std::nullopt), B);
  // choose_address itself erases the pin it passes over, so the pin does not return when the mark
  // on C ends.
  EXPECT_TRUE(r.pins.value.empty());
  r.pins.value[h] = Pin{C, r.now() + 1s};
  t.clock->advance(1s);
  // Reading a pin can change the map: pinned_address erases the one it declines to return.
  EXPECT_FALSE(pinned_address(r, h));
  EXPECT_TRUE(r.pins.value.empty());
}

TEST(DohRules, PlanByHostClassAndHealth) {
  Rules t;
  DohResolver& r = *t.r;
  // No health is recorded yet, so no score separates the servers and the table order shows
  // through.
  const Ids all{"cf_secondary", "cf_primary", "quad9", "dnspod", "alidns"};
  EXPECT_EQ(ids(doh_server_plan(r, "example.org")), all);
  EXPECT_EQ(ids(doh_server_plan(r, "not-neoforged.net")), all);  // a longer name, not a subdomain
  EXPECT_EQ(ids(doh_server_plan(r, "notneoforged.net")), all);
  // For these hosts "dnspod" and "alidns" are left out altogether, not just moved to the back. The
  // spelling with blanks, capitals and a final dot shows that the host is normalised before it is
  // matched.
  const Ids overseas{"cf_secondary", "cf_primary", "quad9"};
  for (const char* h : {"maven.neoforged.net", " CDN.Modrinth.com. ", "raw.githubusercontent.com", "piston-data.mojang.com",
                        "login.microsoftonline.com"})
    EXPECT_EQ(ids(doh_server_plan(r, h)), overseas) << h;
  // The same five servers in another order: nothing is dropped for these hosts. The bare "CN" and
  // "aliyun.com" show that a suffix also matches itself.
  for (const char* h : {"mirrors.example.cn", "CN", "oss.aliyuncs.com", "aliyun.com"})
    EXPECT_EQ(ids(doh_server_plan(r, h)), (Ids{"dnspod", "alidns", "cf_secondary", "cf_primary", "quad9"})) << h;

  // An official host gets "dnspod" only when every overseas server cools down and no custom one is set.
  const auto now = r.now();
  for (const char* id : {"cf_secondary", "cf_primary", "quad9"}) r.health.value[id].cooldown_until = now + 30s;
  EXPECT_EQ(ids(doh_server_plan(r, "libraries.minecraft.net")), Ids{"dnspod"});
  // The "dnspod" exception does not reach this host. An empty plan is a valid result: the resolver
  // then turns to the system resolver.
  EXPECT_TRUE(doh_server_plan(r, "cdn.modrinth.com").empty());
  // Written straight into the resolver, so the address check of the settings hook is not involved
  // here.
  r.custom_url.value = "https://dns.example.net/dns-query";
  auto with_custom = doh_server_plan(r, "libraries.minecraft.net");
  EXPECT_EQ(ids(with_custom), Ids{"user_custom"});
  EXPECT_EQ(with_custom[0].url, "https://dns.example.net/dns-query");
  // A custom server cooling down is left out; once its cooldown has passed (ending exactly now
  // counts as passed) it is first again whatever its score.
  r.health.value["user_custom"] = ServerHealth{now + 10s, 2000.0, 3, 2, 3};
  // The three overseas servers still have their 30 s cooldown, which leaves only these two.
  EXPECT_EQ(ids(doh_server_plan(r, "example.org")), (Ids{"dnspod", "alidns"}));
  t.clock->advance(10s);
  EXPECT_EQ(ids(doh_server_plan(r, "example.org")).front(), "user_custom");
}

TEST(DohRules, HealthLadderScoresAndLatency) {
  Rules t;
  DohResolver& r = *t.r;
  // Dereferences the cooldown unchecked, so it may only be called after a failure has set one.
  auto cooldown_left = [&] { return *r.health.value["quad9"].cooldown_until - r.now(); };
  // The clock stands still, so each value is a full new cooldown counted from now. The fourth
  // failure stays at 120 s while the failure count goes on to 4.
  for (auto expected : {30s, 60s, 120s, 120s}) {
    doh_record_failure(r, "quad9");
    EXPECT_EQ(cooldown_left(), expected);
  }
  EXPECT_EQ(r.health.value["quad9"].failures, 4u);
  doh_record_success(r, "quad9", 20.0);
  EXPECT_EQ(r.health.value["quad9"].failures, 0u);
  EXPECT_EQ(r.health.value["quad9"].level, 0u);
  EXPECT_FALSE(r.health.value["quad9"].cooldown_until);
  doh_record_failure(r, "quad9");
  EXPECT_EQ(cooldown_left(), 30s);  // a fresh ladder

  doh_record_success(r, "dnspod", 20.0);
  // The average starts at 120 ms and a sample weighs 0.3: 0.7 * 120 + 0.3 * 20 = 84 + 6 = 90.
  EXPECT_DOUBLE_EQ(r.health.value["dnspod"].ewma_ms, 90.0);
  doh_record_success(r, "alidns", 3.0);
  // Samples are clamped to 5..2200 ms before they are averaged: 3 counts as 5 and gives 85.5, and
  // 9000 below counts as 2200 and gives 744.
  EXPECT_DOUBLE_EQ(r.health.value["alidns"].ewma_ms, 0.7 * 120 + 0.3 * 5);
  doh_record_success(r, "cf_primary", 9000.0);
  EXPECT_DOUBLE_EQ(r.health.value["cf_primary"].ewma_ms, 0.7 * 120 + 0.3 * 2200);

  doh_record_rejected(r, "alidns");
  doh_record_success(r, "alidns", 5.0);
  EXPECT_EQ(r.health.value["alidns"].rejected, 1u);  // not forgiven by a good answer

  // Scores: 40 ms with one failure (340) after 300 ms clean; a rejection after both.
  std::unordered_map<std::string, ServerHealth> h;
  h["cf_secondary"] = ServerHealth{std::nullopt, 40.0, 1, 0, 1};
  h["cf_primary"] = ServerHealth{std::nullopt, 300.0, 0, 0, 0};
  // The fastest of the three at 5 ms, yet one rejection puts it behind the server with a failure.
  h["quad9"] = ServerHealth{std::nullopt, 5.0, 0, 1, 0};
  EXPECT_EQ(ids(doh_server_filter_sort(h, r.now(), kOverseasServers, 3)), (Ids{"cf_primary", "cf_secondary", "quad9"}));
  h["cf_primary"].cooldown_until = r.now();  // ends exactly now: stays
  // A single millisecond left is enough to drop a server.
  h["quad9"].cooldown_until = r.now() + 1ms;
  EXPECT_EQ(ids(doh_server_filter_sort(h, r.now(), kOverseasServers, 3)), (Ids{"cf_primary", "cf_secondary"}));
  // The count cuts the table before the sort: "cf_primary" scores better and is not cooling down,
  // but only the first table entry is considered.
  EXPECT_EQ(ids(doh_server_filter_sort(h, r.now(), kOverseasServers, 1)), Ids{"cf_secondary"});
}
