// The DoH test: one row per server (the custom one first), then the system row; labels, the
// outcome texts, at most three addresses, and what the exchanges teach the servers' health.
#include "core/net/doh/probe.h"

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/net/doh/exchange.h"
#include "doh_fixture.h"
#include "support/thread_spawner.h"

using namespace launcher_core::net::doh;
using namespace std::chrono_literals;
using orvi_test::DohFixture;
using orvi_test::DohReply;

namespace {

std::vector<std::string> names(const std::vector<DnsProbe>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace

TEST(DohProbe, RowsForEveryServerAndTheSystem) {
  DohFixture f;
  const std::string host(kProbeHost);
  f.server("1.0.0.1").on(host, 1, DohReply::addresses({"1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.4", "1.2.3.5"}));
  f.server("1.1.1.1").on(host, 1, DohReply::http_error(503));
  f.server("9.9.9.9").on(host, 1, DohReply::nxdomain());
  f.server("1.12.12.12").on(host, 1, DohReply::addresses({"10.0.0.1"}));
  f.server("223.5.5.5").on(host, 1, DohReply::addresses({"2.3.4.5"}));
  f.system(host, {"198.18.0.1", "198.19.255.254"});
  f.resolver->enabled = false;  // the test asks every server whatever the switch says
  doh_record_failure(*f.resolver, "alidns");  // ...and while a server cools down

  auto rows = probe_doh_servers(*f.resolver, orvi_test::thread_spawner());
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Cloudflare DoH (1.0.0.1)", "Cloudflare DoH (1.1.1.1)",
                                                   "Quad9 DoH (9.9.9.9)", "DNSPod DoH (1.12.12.12)",
                                                   "阿里 DoH (223.5.5.5)", "系统 DNS（代理接管）"}));
  EXPECT_EQ(rows[0].addresses, (std::vector<std::string>{"1.2.3.1", "1.2.3.2", "1.2.3.3"}));
  EXPECT_TRUE(rows[0].ms && !rows[0].error);
  EXPECT_EQ(launcher_core::json::to_json(rows[1]),
            R"x({"name":"Cloudflare DoH (1.1.1.1)","ms":null,"addresses":[],"error":"服务返回 503","nameText":null,)x"
            R"x("errorText":{"key":"net.dohRow.failed","args":{}}})x");
  EXPECT_EQ(rows[2].error, "没有这个域名的地址");
  // The rows the interface words in its own language carry their keys.
  EXPECT_EQ(rows[2].error_text, launcher_core::local_text("net.dohRow.noAddress"));
  EXPECT_EQ(rows[4].name_text, launcher_core::local_text("net.dohRow.ali"));
  EXPECT_EQ(rows[5].name_text, launcher_core::local_text("net.dohRow.systemProxied"));
  EXPECT_FALSE(rows[0].name_text);
  EXPECT_EQ(rows[3].error, "返回了异常/保留地址");
  EXPECT_EQ(rows[4].addresses, std::vector<std::string>{"2.3.4.5"});
  EXPECT_EQ(rows[5].addresses, (std::vector<std::string>{"198.18.0.1", "198.19.255.254"}));

  auto& health = f.resolver->health.value;
  EXPECT_EQ(health["cf_primary"].failures, 1u);
  EXPECT_EQ(*health["cf_primary"].cooldown_until - f.resolver->now(), 30s);
  EXPECT_EQ(health["quad9"].failures, 0u);
  EXPECT_DOUBLE_EQ(health["quad9"].ewma_ms, 0.7 * 120 + 0.3 * 5);  // an empty answer still teaches latency
  EXPECT_EQ(health["dnspod"].rejected, 1u);
  EXPECT_EQ(*health["dnspod"].cooldown_until - f.resolver->now(), 120s);
  EXPECT_FALSE(health["alidns"].cooldown_until);  // a good answer ends the cooldown
  // Only A is asked.
  for (auto& [a, s] : f.servers)
    for (const auto& q : s->queries()) EXPECT_EQ(q.qtype, 1u) << a;

  // One IPv6 address, or one outside the range, makes it the plain system row; no address at
  // all is "出错了".
  f.system(host, {"198.18.0.1", "198.20.0.1"});
  EXPECT_EQ(probe_doh_servers(*f.resolver, orvi_test::thread_spawner()).back().name, "系统 DNS");
  f.system(host, {});
  EXPECT_EQ(launcher_core::json::to_json(probe_doh_servers(*f.resolver, orvi_test::thread_spawner()).back()),
            R"({"name":"系统 DNS","ms":null,"addresses":[],"error":"出错了","nameText":{"key":"net.dohRow.system",)"
            R"("args":{}},"errorText":{"key":"net.dohRow.failed","args":{}}})");
}

TEST(DohProbe, CustomServerRowComesFirst) {
  DohFixture f({}, {"8.26.56.26"});
  const std::string host(kProbeHost);
  f.server("8.26.56.26").on(host, 1, DohReply::addresses({"3.4.5.6"}));
  f.resolver->custom_url.value = "https://8.26.56.26/dns-query";
  auto rows = probe_doh_servers(*f.resolver, orvi_test::thread_spawner());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].name, "DoH 8.26.56.26");
  EXPECT_EQ(rows[0].addresses, std::vector<std::string>{"3.4.5.6"});
  EXPECT_EQ(f.resolver->health.value["user_custom"].failures, 0u);
  EXPECT_EQ(f.resolver->health.value.count("user_custom"), 1u);

  // The custom address equal to a built-in one gives two rows with one label; a name or the
  // second Alibaba address get their labels too.
  EXPECT_EQ(dns_probe_label("https://1.1.1.1/dns-query"), "Cloudflare DoH (1.1.1.1)");
  EXPECT_EQ(dns_probe_label("https://223.6.6.6/dns-query"), "阿里 DoH (223.5.5.5)");
  EXPECT_EQ(dns_probe_label("https://Dns.Example.net/dns-query"), "DoH dns.example.net");
  EXPECT_EQ(dns_probe_label("tls://8.8.8.8"), "DoH tls://8.8.8.8");
}
