// The proxy test: HEAD to the version manifest through the edited proxy, against loopback fakes.
#include <gtest/gtest.h>

#include "core/net/proxy_check.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/proxy_servers.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using orvi_test::FakeHttpProxy;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;

namespace {

NetworkInputs seams() {
  NetworkInputs in;
  // The fake TLS server's certificate comes from the test CA; without this the handshake inside
  // the tunnel would fail.
  in.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  return in;
}

// The spaces around the address are deliberate: every test that uses this helper also needs the
// host to be trimmed.
ProxySettings http_proxy(uint16_t port) { return {ProxyMode::Custom, ProxyScheme::Http, " 127.0.0.1 ", port}; }

}  // namespace

TEST(ProxyCheck, ThroughTheProxyToTheManifest) {
  // The fake carries the manifest's real host name in its certificate, so the default address can
  // be checked in full without leaving the machine.
  FakeHttpServer meta({.tls = true, .names = {"piston-meta.mojang.com"}});
  meta.route("/mc/game/version_manifest_v2.json", FakeResponse::text("{\"versions\":[]}"));
  FakeHttpProxy proxy;
  // Whatever target the client asks for, the proxy connects to the fake server, so the name is
  // never looked up.
  proxy.forward_all_to(meta.port());

  auto r = test_proxy(http_proxy(proxy.port()), seams());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->ok) << r->error.value_or("");
  EXPECT_EQ(r->http_status, 200);
  EXPECT_TRUE(r->latency_ms.has_value());
  EXPECT_EQ(r->error, std::nullopt);
  ASSERT_EQ(meta.requests().size(), 1u);
  EXPECT_EQ(meta.requests()[0].method, "HEAD");
  EXPECT_EQ(meta.requests()[0].header("User-Agent"), "DevaDuzezavo/0.7.0");
  // The proxy saw host name and port, the form of a CONNECT request: the client opened a tunnel
  // and left resolving the name to the proxy.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});
}

TEST(ProxyCheck, StatusesFailuresAndInvalidSettings) {
  FakeHttpServer meta;
  // 399 and 400 are the two sides of the border: any status below 400 counts as a working proxy.
  meta.route("/m399", FakeResponse::status_only(399));
  meta.route("/m400", FakeResponse::status_only(400));
  FakeHttpProxy proxy;
  proxy.forward_all_to(meta.port());
  // The third argument replaces the manifest address. Plain HTTP needs no tunnel, so the status
  // arrives as an ordinary response.
  auto ok399 = test_proxy(http_proxy(proxy.port()), seams(), "http://meta.example/m399");
  ASSERT_TRUE(ok399.ok());
  EXPECT_TRUE(ok399->ok);
  auto bad400 = test_proxy(http_proxy(proxy.port()), seams(), "http://meta.example/m400");
  ASSERT_TRUE(bad400.ok());
  EXPECT_FALSE(bad400->ok);
  EXPECT_EQ(bad400->error, "返回状态码 400");
  FakeHttpProxy auth;
  // Here the proxy itself answers and nothing is forwarded. Its 407 is reported like a status from
  // the target server.
  auth.answer_all(407);
  auto r407 = test_proxy(http_proxy(auth.port()), seams(), "http://meta.example/m399");
  ASSERT_TRUE(r407.ok());
  EXPECT_FALSE(r407->ok);
  EXPECT_EQ(r407->http_status, 407);
  EXPECT_EQ(r407->error, "返回状态码 407");

  // Nobody listening: a normal result without status or latency.
  uint16_t closed = orvi_test::closed_loopback_port();
  auto down = test_proxy(http_proxy(closed), seams(), "http://meta.example/m399");
  // Two levels of success: the outer ok() says the test could be run with these settings, the
  // inner ok field says whether the proxy worked. A refused connection only clears the inner one.
  ASSERT_TRUE(down.ok());
  EXPECT_FALSE(down->ok);
  EXPECT_EQ(down->http_status, std::nullopt);
  EXPECT_EQ(down->latency_ms, std::nullopt);
  EXPECT_TRUE(down->error.has_value());

  auto invalid = test_proxy({ProxyMode::Custom, ProxyScheme::Http, "me:pw@proxy", 8080}, seams());
  // Settings that cannot form a proxy address are the outer error. The text masks the user info,
  // so the password typed into the host field is not displayed.
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().display(), "自定义代理地址无效：***@proxy:8080");
}
