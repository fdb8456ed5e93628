// The HTTP client against the loopback fakes: user agent, TLS with the test authority, the
// connect-to seam with real host names, proxies, time-outs and error classification.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/net/http_client.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/proxy_servers.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using namespace std::chrono_literals;
using orvi_test::FakeHttpProxy;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;
using orvi_test::FakeSocks5Proxy;
using orvi_test::TestCa;

namespace {

ClientConfig test_config(const FakeHttpServer& server, std::vector<std::string> hosts = {}) {
  ClientConfig c = with_user_agent({});
  // Generous: the machine may be busy; tests of time-outs set their own.
  c.connect_timeout = 10000ms;
  c.read_timeout = 10000ms;
  c.extra_ca_pem = TestCa::shared().ca_pem();
  clear_proxies(c);
  for (auto& h : hosts) c.connect_to.push_back({h, 443, "127.0.0.1", server.port()});
  return c;
}

ClientHandle build(ClientConfig c) {
  auto client = HttpClient::build(std::move(c));
  EXPECT_TRUE(client.ok());
  return *client;
}

}  // namespace

TEST(HttpClient, SendsUserAgentAndReadsResponse) {
  FakeHttpServer server;
  orvi_test::FakeResponse r = FakeResponse::text("hello");
  r.headers.emplace_back("X-Extra", "  padded  ");
  server.route("/a", r);
  auto client = build(test_config(server));
  auto resp = client->get(server.url("/a?q=1"));
  ASSERT_TRUE(resp.ok()) << resp.error().display();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "hello");
  EXPECT_EQ(resp->header("x-extra"), "padded");
  EXPECT_EQ(resp->http_version, "HTTP/1.1");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("User-Agent"), "DevaDuzezavo/0.7.0");
  EXPECT_EQ(kUserAgent.size(), 18u);
  EXPECT_EQ(reqs[0].target, "/a?q=1");
}

TEST(HttpClient, PostsABodyWithoutWaitingForContinue) {
  FakeHttpServer server;
  server.route("/dns-query", [](const orvi_test::RecordedRequest& r) {
    return FakeResponse::text(std::to_string(r.body.size()) + " " + r.method);
  });
  auto client = build(test_config(server));
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/dns-query");
  req.headers.push_back({"Content-Type", "application/dns-message"});
  req.body = std::string(4096, 'q');
  auto r = client->send(req);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, "4096 POST");
  EXPECT_FALSE(server.requests()[0].has_header("Expect"));
}

TEST(HttpClient, TlsToRealHostNameWithTestAuthorityAndRefusalWithout) {
  FakeHttpServer server({.tls = true, .names = {"piston-meta.mojang.com"}});
  server.route("/mc/game/version_manifest_v2.json", FakeResponse::text("{}"));
  const std::string url = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

  auto trusted = build(test_config(server, {"piston-meta.mojang.com"}));
  auto ok = trusted->get(url);
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->body, "{}");
  EXPECT_EQ(server.requests().at(0).host, "piston-meta.mojang.com");
  EXPECT_TRUE(server.requests().at(0).tls);

  ClientConfig c = test_config(server, {"piston-meta.mojang.com"});
  c.extra_ca_pem.reset();
  auto untrusted = build(c);
  auto refused = untrusted->get(url);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, TransportError::Kind::Certificate);
  EXPECT_TRUE(refused.error().certificate);

  // A certificate for another name is refused even with the authority trusted.
  FakeHttpServer other({.tls = true, .names = {"other.example"}});
  auto wrong_name = build(test_config(other, {"piston-meta.mojang.com"}))->get(url);
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_TRUE(wrong_name.error().certificate);
}

// Each client keeps its own trust: one trusting the test authority, one trusting another extra
// authority and one trusting only the system's, used in turn on one thread with fresh connections,
// never lend each other an authority.
TEST(HttpClient, ExtraAuthorityIsTrustedOnlyByTheClientGivenIt) {
  FakeHttpServer server({.tls = true, .names = {"piston-meta.mojang.com"}});
  server.route("/v", FakeResponse::text("v"));
  const std::string url = "https://piston-meta.mojang.com/v";
  const TestCa other("Orvi Other Authority");

  ClientConfig base = test_config(server, {"piston-meta.mojang.com"});
  base.max_idle_per_host = 0;  // every request makes a new connection and TLS context
  ClientConfig system_only = base;
  system_only.extra_ca_pem.reset();
  ClientConfig other_only = base;
  other_only.extra_ca_pem = other.ca_pem();
  auto trusted = build(base);
  auto untrusted = build(system_only);
  auto wrong_ca = build(other_only);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto ok = trusted->get(url);
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok->body, "v");
    auto refused = untrusted->get(url);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().certificate);
    auto refused_other = wrong_ca->get(url);
    ASSERT_FALSE(refused_other.ok());
    EXPECT_TRUE(refused_other.error().certificate);
  }
  // A client built later with the test authority trusts it too, and the others still do not.
  ASSERT_TRUE(build(base)->get(url).ok());
  EXPECT_FALSE(untrusted->get(url).ok());
  EXPECT_FALSE(wrong_ca->get(url).ok());
}

TEST(HttpClient, ConnectionsAreSharedByCopiesAndFreshClientsReconnect) {
  FakeHttpServer server;
  server.route("/x", FakeResponse::text("x"));
  auto pooled = build(test_config(server));
  ClientHandle copy = pooled;
  ASSERT_TRUE(pooled->get(server.url("/x")).ok());
  ASSERT_TRUE(copy->get(server.url("/x")).ok());
  EXPECT_EQ(server.connections(), 1u);

  ClientConfig c = test_config(server);
  c.max_idle_per_host = 0;
  auto fresh = build(c);
  ASSERT_TRUE(fresh->get(server.url("/x")).ok());
  ASSERT_TRUE(fresh->get(server.url("/x")).ok());
  EXPECT_EQ(server.connections(), 3u);
}

TEST(HttpClient, OneClientServesManyThreads) {
  FakeHttpServer server({.tls = true, .names = {"cdn.example"}});
  server.route("/f", FakeResponse::text("data"));
  auto client = build(test_config(server, {"cdn.example"}));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = client->get("https://cdn.example/f");
        if (r.ok() && r->body == "data") ++ok;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 60);
  EXPECT_LE(server.connections(), 6u) << "connections are reused across threads";
}

TEST(HttpClient, ClassifiesTransportFailures) {
  FakeHttpServer server;
  FakeResponse reset;
  reset.reset = true;
  server.route("/reset", reset);
  FakeResponse cut = FakeResponse::text(std::string(1000, 'a'));
  cut.cut_after = 10;
  server.route("/cut", cut);
  FakeResponse stall = FakeResponse::text("late");
  stall.delay = 3000ms;
  server.route("/stall", stall);
  ClientConfig quick = test_config(server);
  quick.read_timeout = 1000ms;
  auto client = build(quick);

  auto r1 = client->get(server.url("/reset"));
  ASSERT_FALSE(r1.ok());
  EXPECT_TRUE(r1.error().reset) << r1.error().display();
  EXPECT_FALSE(r1.error().connect);

  auto r2 = client->get(server.url("/cut"));
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().kind, TransportError::Kind::Io);

  auto r3 = client->get(server.url("/stall"));
  ASSERT_FALSE(r3.ok());
  EXPECT_EQ(r3.error().kind, TransportError::Kind::Timeout);
  EXPECT_TRUE(r3.error().timeout);
  EXPECT_FALSE(r3.error().connect);

  auto r4 = client->get("http://127.0.0.1:" + std::to_string(orvi_test::closed_loopback_port()) + "/");
  ASSERT_FALSE(r4.ok());
  EXPECT_EQ(r4.error().kind, TransportError::Kind::Connect);
  EXPECT_TRUE(r4.error().connect);
  EXPECT_TRUE(r4.error().refused);
}

TEST(HttpClient, ResetDuringTlsHandshakeIsAResetBeforeAnyConnection) {
  FakeHttpServer server({.tls = true, .names = {"cdn.example"}, .reset_on_hello = true});
  auto client = build(test_config(server, {"cdn.example"}));
  auto r = client->get("https://cdn.example/x");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().reset) << r.error().display() << " curl " << r.error().curl_code;
  EXPECT_TRUE(r.error().connect);
  EXPECT_FALSE(r.error().certificate);
}

TEST(HttpClient, StreamsBodyToSinkAndStopsOnRequest) {
  FakeHttpServer server;
  FakeResponse paced = FakeResponse::text(std::string(4000, 'b'));
  paced.chunk_size = 1000;
  paced.chunk_delay = 5ms;
  server.route("/p", paced);
  auto client = build(test_config(server));
  std::string got;
  HttpRequest req;
  req.url = server.url("/p");
  req.on_body = [&](std::string_view piece) {
    got += piece;
    return true;
  };
  auto r = client->send(req);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(got.size(), 4000u);

  req.on_body = [](std::string_view) { return false; };
  auto stopped = client->send(req);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, TransportError::Kind::Aborted);
}

TEST(HttpClient, ProxiesCarryRequestsByScheme) {
  FakeHttpServer origin({.tls = true, .names = {"api.example.com"}});
  origin.route("/v", FakeResponse::text("via proxy"));
  FakeHttpServer plain;
  plain.route("/plain", FakeResponse::text("plain"));
  FakeHttpProxy http_proxy;
  http_proxy.forward_all_to(origin.port());
  FakeSocks5Proxy socks;
  socks.forward_all_to(origin.port());

  // An HTTPS request through the HTTP proxy: a CONNECT tunnel naming the real host.
  ClientConfig c = test_config(origin);
  add_proxy(c, {http_proxy.url(), ProxyScope::All, std::nullopt});
  auto r = build(c)->get("https://api.example.com/v");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->body, "via proxy");
  EXPECT_EQ(http_proxy.targets(), std::vector<std::string>{"api.example.com:443"});

  // socks5h hands the name to the proxy.
  ClientConfig s = test_config(origin);
  add_proxy(s, {socks.url("socks5h"), ProxyScope::All, std::nullopt});
  auto rs = build(s)->get("https://api.example.com/v");
  ASSERT_TRUE(rs.ok()) << rs.error().display();
  ASSERT_EQ(socks.targets().size(), 1u);
  EXPECT_EQ(socks.targets()[0].host, "api.example.com");
  EXPECT_TRUE(socks.targets()[0].by_name);
  EXPECT_EQ(socks.targets()[0].port, 443);

  // Per-scheme entries: https takes the https entry, http the http entry; bypass goes direct.
  FakeHttpProxy second;
  second.forward_all_to(plain.port());
  ClientConfig m = test_config(origin);
  add_proxy(m, {http_proxy.url(), ProxyScope::Https, std::nullopt});
  add_proxy(m, {second.url(), ProxyScope::Http, std::nullopt});
  add_proxy(m, {socks.url("socks5h"), ProxyScope::All, std::nullopt});
  auto client = build(m);
  ASSERT_TRUE(client->get("https://api.example.com/v").ok());
  ASSERT_TRUE(client->get("http://files.example.com/plain").ok());
  EXPECT_EQ(http_proxy.targets().size(), 2u);
  EXPECT_EQ(second.request_lines(),
            std::vector<std::string>{"GET http://files.example.com/plain HTTP/1.1"});
  EXPECT_EQ(socks.targets().size(), 1u);

  ClientConfig b = test_config(origin);
  add_proxy(b, {http_proxy.url(), ProxyScope::All, std::string("127.0.0.1,localhost")});
  ASSERT_TRUE(build(b)->get(plain.url("/plain")).ok());
  EXPECT_EQ(http_proxy.targets().size(), 2u);  // went direct
}

TEST(HttpClient, ExplicitProxyListIgnoresTheProxyEnvironment) {
  FakeHttpServer origin;
  origin.route("/p", FakeResponse::text("p"));
  FakeHttpProxy proxy;
  proxy.forward_all_to(origin.port());
  FakeHttpProxy env_proxy;
  env_proxy.forward_all_to(origin.port());
  ::setenv("no_proxy", "127.0.0.1,files.example", 1);
  ::setenv("http_proxy", env_proxy.url().c_str(), 1);
  ClientConfig c = test_config(origin);
  add_proxy(c, {proxy.url(), ProxyScope::All, std::nullopt});
  auto via_entry = build(c)->get(origin.url("/p"));
  ClientConfig d = test_config(origin);  // direct
  auto direct = build(d)->get("http://127.0.0.1:" + std::to_string(origin.port()) + "/p");
  ::unsetenv("no_proxy");
  ::unsetenv("http_proxy");
  ASSERT_TRUE(via_entry.ok());
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(proxy.targets().size(), 1u);
  EXPECT_TRUE(env_proxy.targets().empty());
}

TEST(HttpClient, ResolverHookIsAskedOnlyWhenTheClientResolves) {
  FakeHttpServer origin;
  origin.route("/r", FakeResponse::text("resolved"));
  FakeHttpProxy proxy;
  proxy.forward_all_to(origin.port());
  FakeSocks5Proxy socks;
  socks.forward_all_to(origin.port());
  std::vector<std::string> asked;
  std::mutex mu;
  ClientConfig c = test_config(origin);
  c.resolver = [&](std::string_view host, uint16_t port) -> std::optional<std::string> {
    std::lock_guard lock(mu);
    asked.push_back(std::string(host) + ":" + std::to_string(port));
    return std::string("127.0.0.1");
  };
  const std::string url = "http://resolved.example:" + std::to_string(origin.port()) + "/r";
  auto direct = build(c)->get(url);
  ASSERT_TRUE(direct.ok()) << direct.error().display();
  EXPECT_EQ(origin.requests().back().host, "resolved.example");
  EXPECT_EQ(asked.size(), 1u);

  ClientConfig via_http = c;
  add_proxy(via_http, {proxy.url(), ProxyScope::All, std::nullopt});
  ASSERT_TRUE(build(via_http)->get(url).ok());
  EXPECT_EQ(asked.size(), 1u);  // the proxy resolves

  ClientConfig via_socks5 = c;
  add_proxy(via_socks5, {socks.url("socks5"), ProxyScope::All, std::nullopt});
  ASSERT_TRUE(build(via_socks5)->get(url).ok());
  EXPECT_EQ(asked.size(), 2u);  // socks5 without "h" connects to an address we resolved
  ASSERT_EQ(socks.targets().size(), 1u);
  EXPECT_EQ(socks.targets()[0].host, "127.0.0.1");
  EXPECT_FALSE(socks.targets()[0].by_name);
}

TEST(HttpClient, ProxyThatIsDownIsAConnectFailure) {
  uint16_t port = orvi_test::closed_loopback_port();
  FakeHttpServer origin;
  ClientConfig c = test_config(origin);
  add_proxy(c, {"http://127.0.0.1:" + std::to_string(port), ProxyScope::All, std::nullopt});
  auto r = build(c)->get("http://example.org/");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().connect);
  EXPECT_TRUE(r.error().refused);
}

TEST(HttpsUrlHost, Cases) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://", std::nullopt},
      {"https://user:pw@:8080/x", std::nullopt},
      {"https://:443/", std::nullopt},
      {"HTTPS://Api.CurseForge.COM/v1", "api.curseforge.com"},
      {"https://u:p@Host.example:8443/p", "host.example"},
      {"https://host.example?x=1", "host.example"},
      {"https://host.example#frag", "host.example"},
      {"http://host.example/", std::nullopt},
      {" https://host.example/", std::nullopt},
      {"ftp://host.example/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(https_url_host(c.url), c.host) << c.url;
}
