// Fetch with fallback sources, the network error texts, and the failure explanations.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/net/client_pool.h"
#include "core/net/download/failures.h"
#include "core/net/explain.h"
#include "core/net/fetch.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/test_ca.h"

using namespace launcher_core;
using namespace launcher_core::net;
using diagnosis::QuickFixAction;
using diagnosis::RootCauseKind;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;

namespace {

struct RecordingReporter : HostReporter, SniBlockCheck {
  std::vector<std::string> events;
  std::vector<std::string> blocked;
  void forget_host_dns(std::string_view host) override { events.push_back("answered " + std::string(host)); }
  void classify_connect_failure(std::string_view host, const TransportError&) override {
    events.push_back("failed " + std::string(host));
  }
  bool is_sni_blocked(std::string_view host) override {
    return std::find(blocked.begin(), blocked.end(), host) != blocked.end();
  }
};

struct WarnCapture {
  std::mutex mu;
  std::vector<std::string> lines;
  log::Sink previous;
  WarnCapture() {
    previous = log::set_sink([this](log::Level level, std::string_view target, std::string_view msg,
                                    const std::vector<log::Field>& fields) {
      if (level != log::Level::Warn) return;
      std::string line = std::string(target) + " " + std::string(msg);
      for (const auto& f : fields) line += " " + f.name + "=" + f.value;
      std::lock_guard lock(mu);
      lines.push_back(line);
    });
  }
  ~WarnCapture() { log::set_sink(previous); }
};

ClientHandle lane_client(const FakeHttpServer& server, std::vector<std::string> hosts = {},
                         std::vector<ConnectTo> extra = {}) {
  NetworkInputs in;
  in.connect_to = std::move(extra);
  in.proxy = {ProxyMode::Direct};
  in.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  for (auto& h : hosts) in.connect_to.push_back({h, 443, "127.0.0.1", server.port()});
  auto pool = build_client_pool(in);
  EXPECT_TRUE(pool.ok());
  return pool->lanes[1];
}

}  // namespace

TEST(NetError, DisplayTexts) {
  EXPECT_EQ(NetError::build("x").display(), "无法创建网络客户端");
  EXPECT_EQ(NetError::invalid_proxy("h:1").display(), "自定义代理地址无效：h:1");
  EXPECT_EQ(NetError::request("u", std::string("e")).display(), "网络请求失败：u");
  EXPECT_EQ(NetError::http_status(503, "u").display(), "服务器返回 503：u");
  EXPECT_EQ(NetError::decode("u", "e").display(), "返回的数据格式不对：u");
  EXPECT_EQ(NetError::all_sources_failed("x").display(), "所有下载源都失败了（最后一个错误：x）");
}

TEST(Fetch, FallbackStopsAtFirstSuccessAndLogsEachFailure) {
  FakeHttpServer server;
  server.route("/a", FakeResponse::text("nope", 404));
  server.route("/b", FakeResponse::text("second"));
  server.route("/c", FakeResponse::text("third"));
  server.route("/empty", FakeResponse::status_only(204));
  server.route("/busy", FakeResponse::text("", 503));
  auto client = lane_client(server);
  RecordingReporter reporter;
  {
    WarnCapture warns;
    auto body = http_get_text_with_fallback(*client, {server.url("/a"), server.url("/b"), server.url("/c")},
                                            &reporter);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, "second");
    EXPECT_EQ(server.count("/c"), 0u);
    ASSERT_EQ(warns.lines.size(), 1u);
    EXPECT_EQ(warns.lines[0], "launcher_core::net::http 请求失败，尝试下一个下载源 url=" + server.url("/a") +
                                  " error=服务器返回 404：" + server.url("/a"));
  }
  // Plain http candidates tell the resolver nothing.
  EXPECT_TRUE(reporter.events.empty());

  auto empty = http_get_once(*client, server.url("/empty"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto all = http_get_text_with_fallback(*client, {server.url("/a"), server.url("/busy")}, nullptr);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().kind, NetError::Kind::AllSourcesFailed);
  EXPECT_EQ(all.error().display(), "所有下载源都失败了（最后一个错误：服务器返回 503：" + server.url("/busy") + "）");
  auto none = http_get_text_with_fallback(*client, {}, nullptr);
  EXPECT_EQ(none.error().display(), "所有下载源都失败了（最后一个错误：没有可用的地址）");
}

// A fetch whose sources all failed keeps each source's failure, so the diagnosis reads the failed
// connections (and offers DNS over HTTPS) rather than a generic interruption; a document missing
// on every source is no network failure.
TEST(Fetch, TheDiagnosisOfAFailedFetchReadsEachSource) {
  FakeHttpServer server({.tls = true, .names = {"meta.example.net"}});
  server.route("/gone", FakeResponse::text("nope", 404));
  const uint16_t closed = orvi_test::closed_loopback_port();
  auto client = lane_client(server, {"meta.example.net"},
                            {{"down-a.example", 443, "127.0.0.1", closed}, {"down-b.example", 443, "127.0.0.1", closed}});
  const std::string a = "https://down-a.example/v.json", b = "https://down-b.example/v.json",
                    gone = "https://meta.example.net/gone";

  auto down = http_get_text_with_fallback(*client, {a, b}, nullptr);
  ASSERT_FALSE(down.ok());
  ASSERT_EQ(down.error().sources.size(), 2u);
  EXPECT_EQ(down.error().sources[1].text, b);
  auto card = download::diagnose_request_error(down.error(), nullptr);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->cause, RootCauseKind::DnsPoisoned);
  EXPECT_EQ(card->primary_fix, QuickFixAction::EnableDohAndRetry);
  EXPECT_EQ(card->host, std::optional<std::string>("down-a.example"));

  // Not found on one source, no connection to the other: the connection is the cause.
  auto mixed = http_get_json_with_fallback(*client, {gone, b}, nullptr);
  ASSERT_FALSE(mixed.ok());
  auto mixed_card = download::diagnose_request_error(mixed.error(), nullptr);
  ASSERT_TRUE(mixed_card);
  EXPECT_EQ(mixed_card->cause, RootCauseKind::DnsPoisoned);
  EXPECT_EQ(mixed_card->host, std::optional<std::string>("down-b.example"));

  auto missing = http_get_read_with_fallback(*client, {gone, gone}, nullptr, [](std::string_view) {
    return std::optional<std::string>();
  });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().sources.size(), 2u);
  EXPECT_FALSE(download::diagnose_request_error(missing.error(), nullptr));
}

TEST(Fetch, ReportsHttpsHostsToTheResolver) {
  FakeHttpServer server({.tls = true, .names = {"meta.example.net"}});
  server.route("/500", FakeResponse::text("", 500));
  // down.example leads to a loopback port where nothing listens (no name is ever looked up).
  auto client = lane_client(server, {"meta.example.net"},
                            {{"down.example", 443, "127.0.0.1", orvi_test::closed_loopback_port()}});
  RecordingReporter reporter;
  auto r = http_get_attempt(*client, "https://meta.example.net/500", &reporter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, NetError::Kind::Status);
  EXPECT_EQ(r.error().status, 500);
  auto gone = http_get_attempt(*client, "https://down.example/x", &reporter);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, NetError::Kind::Request);
  EXPECT_EQ(reporter.events,
            (std::vector<std::string>{"answered meta.example.net", "failed down.example"}));
}

TEST(Explain, RulesInOrder) {
  auto transport = [](auto set) {
    TransportError e;
    e.detail = "boom";
    set(e);
    return NetError::request("https://cdn.example/f", e);
  };
  auto connect = transport([](TransportError& e) { e.connect = true; });
  auto refused = transport([](TransportError& e) { e.connect = e.refused = true; });
  auto reset = transport([](TransportError& e) { e.reset = true; e.connect = true; });
  auto reset_io = transport([](TransportError& e) { e.reset = true; });
  auto cert = transport([](TransportError& e) { e.certificate = e.connect = true; });
  auto timeout = transport([](TransportError& e) { e.timeout = true; });
  auto other = transport([](TransportError&) {});
  RecordingReporter doh;
  doh.blocked = {"blocked.example"};
  std::string host = "cdn.example";

  struct Case {
    NetError error;
    std::optional<std::string> host;
    ProxyMode mode;
    RootCauseKind cause;
    QuickFixAction primary;
    std::optional<QuickFixAction> secondary;
  } cases[] = {
      {NetError::http_status(403, "u"), host, ProxyMode::Direct, RootCauseKind::AuthDenied,
       QuickFixAction::OpenProxySettings, QuickFixAction::OpenDiagnostics},
      {NetError::http_status(429, "u"), std::nullopt, ProxyMode::Direct, RootCauseKind::RateLimited429,
       QuickFixAction::LowerConcurrencyAndRetry, QuickFixAction::SwitchOfficialCdnAndRetry},
      {NetError::http_status(404, "u"), host, ProxyMode::Direct, RootCauseKind::Unknown,
       QuickFixAction::OpenDiagnostics, std::nullopt},
      {NetError::http_status(404, "u"), "blocked.example", ProxyMode::Direct, RootCauseKind::SniBlocked,
       QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::OpenProxySettings},
      {reset, "blocked.example", ProxyMode::Custom, RootCauseKind::SniBlocked,
       QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::OpenProxySettings},
      {reset_io, host, ProxyMode::Direct, RootCauseKind::SniBlocked,
       QuickFixAction::SwitchOfficialCdnAndRetry, QuickFixAction::OpenProxySettings},
      {cert, host, ProxyMode::Custom, RootCauseKind::ClockSkewCert,
       QuickFixAction::OpenDateTimeSettings, QuickFixAction::OpenDiagnostics},
      {refused, host, ProxyMode::Custom, RootCauseKind::ProxyUnreachable,
       QuickFixAction::SwitchDirectAndRetry, QuickFixAction::OpenProxySettings},
      {connect, host, ProxyMode::System, RootCauseKind::ProxyUnreachable,
       QuickFixAction::OpenProxySettings, QuickFixAction::SwitchDirectAndRetry},
      {refused, host, ProxyMode::Direct, RootCauseKind::DnsPoisoned,
       QuickFixAction::EnableDohAndRetry, QuickFixAction::OpenDiagnostics},
      {timeout, host, ProxyMode::Direct, RootCauseKind::TimeoutOrReset,
       QuickFixAction::LowerConcurrencyAndRetry, QuickFixAction::OpenDiagnostics},
      {other, host, ProxyMode::Custom, RootCauseKind::Unknown, QuickFixAction::OpenDiagnostics, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto d = explain_network_error(c.error, c.host, &doh, c.mode);
    EXPECT_EQ(d.cause, c.cause) << i;
    EXPECT_EQ(d.primary_fix, c.primary) << i;
    EXPECT_EQ(d.secondary_fix, c.secondary) << i;
    if (c.cause != RootCauseKind::RateLimited429) {
      EXPECT_EQ(d.host, c.host) << i;
    }
  }

  auto forbidden = explain_network_error(NetError::http_status(403, "u"), host, nullptr, ProxyMode::Direct);
  EXPECT_EQ(forbidden.summary, "下载源拒绝了请求（HTTP 401/403 或禁止分发）");
  EXPECT_EQ(forbidden.explanation, "服务器返回 HTTP 403");
  auto limited = explain_network_error(NetError::http_status(429, "u"), std::nullopt, nullptr, ProxyMode::Direct);
  EXPECT_EQ(limited.summary, "下载源 限流（HTTP 429），已自动退避");
  EXPECT_EQ(limited.host, "下载源");
  auto proxy = explain_network_error(refused, host, nullptr, ProxyMode::Custom);
  EXPECT_EQ(proxy.explanation, "当前处于代理模式，无法连通代理出口或目标地址（boom）。");
  EXPECT_EQ(explain_rate_limited("").host, std::nullopt);
}

TEST(Explain, RealCertificateFailureFromTheFake) {
  FakeHttpServer server({.tls = true, .names = {"cdn.example"}});
  ClientConfig c = with_user_agent({});
  clear_proxies(c);
  c.connect_to.push_back({"cdn.example", 443, "127.0.0.1", server.port()});
  auto client = *HttpClient::build(c);  // the test authority is not trusted
  auto r = http_get_once(*client, "https://cdn.example/x");
  ASSERT_FALSE(r.ok());
  auto d = explain_network_error(r.error(), std::string("cdn.example"), nullptr, ProxyMode::Custom);
  EXPECT_EQ(d.cause, RootCauseKind::ClockSkewCert);
  EXPECT_EQ(d.summary, "HTTPS 证书校验未通过（可能系统时间不准或节点异常）");
}

TEST(Diagnosis, WireNames) {
  EXPECT_EQ(diagnosis::to_string(RootCauseKind::RateLimited429), "rateLimited429");
  EXPECT_EQ(diagnosis::to_string(RootCauseKind::Unknown), "unknown");
  EXPECT_EQ(diagnosis::to_string(QuickFixAction::EnableMirrorFallbackRetry), "enableMirrorFallbackRetry");
  EXPECT_EQ(diagnosis::root_cause_from_string("dnsPoisoned"), RootCauseKind::DnsPoisoned);
  EXPECT_EQ(diagnosis::root_cause_from_string("DnsPoisoned"), std::nullopt);
  EXPECT_EQ(diagnosis::quick_fix_from_string("openDiagnostics"), QuickFixAction::OpenDiagnostics);
  EXPECT_EQ(diagnosis::quick_fix_from_string("openDiagnostics "), std::nullopt);
}

TEST(Diagnosis, JsonForm) {
  diagnosis::FailureDiagnosis d;
  d.cause = RootCauseKind::Unknown;
  d.summary = "s";
  d.explanation = "e";
  d.primary_fix = QuickFixAction::OpenDiagnostics;
  auto text = json::to_json(d);
  EXPECT_EQ(text,
            R"({"cause":"unknown","host":null,"summary":"s","explanation":"e","primaryFix":"openDiagnostics","secondaryFix":null})");
  auto back = json::from_json<diagnosis::FailureDiagnosis>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, d);
  auto no_second = json::from_json<diagnosis::FailureDiagnosis>(
      R"({"cause":"rateLimited429","host":"h","summary":"s","explanation":"e","primaryFix":"openDiagnostics","extra":1})");
  ASSERT_TRUE(no_second.ok());
  EXPECT_EQ(no_second->secondary_fix, std::nullopt);
  EXPECT_EQ(no_second->host, "h");
  EXPECT_FALSE(json::from_json<diagnosis::FailureDiagnosis>(
                   R"({"cause":"unknown","summary":"s","explanation":"e"})").ok());
  EXPECT_FALSE(json::from_json<diagnosis::FailureDiagnosis>(
                   R"({"cause":"Unknown","summary":"s","explanation":"e","primaryFix":"openDiagnostics"})").ok());
}
