// Redirect rules: the target checks, the two chain limits (4 followed automatically, 5 by hand),
// the CurseForge API rule, and the scoped header that never follows a redirect to another host.
#include <gtest/gtest.h>

#include "core/net/client_pool.h"
#include "core/ip/ip_public.h"
#include "core/net/redirect.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using namespace launcher_core::ip;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;
using orvi_test::RecordedRequest;

namespace {

UrlParts url(const char* text) {
  auto p = parse_url(text);
  EXPECT_TRUE(p.ok()) << text;
  return *p;
}

// Builds a client for which port 443 of each listed host leads to the fake server, so real host
// names work on loopback. An empty list suits a plain HTTP server addressed by its own URL.
ClientHandle client_for(const FakeHttpServer& server, const std::vector<std::string>& hosts,
                        RedirectPolicy policy) {
  ClientConfig c = with_user_agent({});
  c.connect_timeout = std::chrono::milliseconds(10000);
  c.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  // Without this a proxy configured on the test machine could take over the requests.
  clear_proxies(c);
  for (const auto& h : hosts) c.connect_to.push_back({h, 443, "127.0.0.1", server.port()});
  c.redirect_policy = std::move(policy);
  auto built = HttpClient::build(std::move(c));
  EXPECT_TRUE(built.ok());
  return *built;
}

// /r/N redirects to /r/N-1 ... /r/0 answers "end".
void add_chain(FakeHttpServer& server, int length) {
  // Each step goes down by one, so the number in the path is the number of redirects still ahead:
  // /r/4 needs four to reach "end".
  for (int i = 1; i <= length; ++i)
    server.route("/r/" + std::to_string(i), FakeResponse::redirect(302, "/r/" + std::to_string(i - 1)));
  server.route("/r/0", FakeResponse::text("end"));
}

}  // namespace

TEST(RedirectRules, TargetChecks) {
  // An empty refusal means the redirect is allowed; otherwise the exact message is expected, with
  // the target host in lower case.
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> refusal;
  } cases[] = {
      {"https://a.example/", "ftp://b.example/", "不支持的重定向协议：ftp"},
      {"https://a.example/", "http://B.Example/x", "拒绝从 HTTPS 降级重定向到 HTTP：b.example"},
      {"HTTPS://a.example/", "http://a.example/x", "拒绝从 HTTPS 降级重定向到 HTTP：a.example"},
      {"http://a.example/", "https://a.example/", std::nullopt},
      {"https://a.example/", "https://user@b.example/", "拒绝包含凭据字段的重定向地址"},
      {"https://a.example/", "https://user:pw@b.example/", "拒绝包含凭据字段的重定向地址"},
      {"https://a.example/", "https://intranet/", "拒绝重定向到本地内部域名：intranet"},
      {"https://a.example/", "https://nas.local/", "拒绝重定向到本地内部域名：nas.local"},
      {"https://a.example/", "https://router.home/", "拒绝重定向到本地内部域名：router.home"},
      {"https://a.example/", "https://LOCALHOST/", "拒绝重定向到本地内部域名：localhost"},
      {"http://localhost:1/", "http://localhost:2/", std::nullopt},
      {"http://127.0.0.1:1/", "http://app.localhost/", std::nullopt},
      {"http://127.0.0.1:1/", "http://nas.local/", "拒绝重定向到本地内部域名：nas.local"},
      {"https://a.example/", "https://192.168.1.1/", "拒绝重定向到内网或保留地址：192.168.1.1"},
      {"https://a.example/", "https://127.0.0.1/", "拒绝重定向到内网或保留地址：127.0.0.1"},
      {"http://127.0.0.1:1/", "http://127.0.0.1:2/", std::nullopt},
      {"http://127.0.0.1:1/", "http://[::1]:2/", std::nullopt},
      {"http://[::ffff:127.0.0.1]:1/", "http://127.0.0.2/", std::nullopt},
      {"https://a.example/", "https://[fd00::1]/", "拒绝重定向到内网或保留地址：fd00::1"},
      {"https://a.example/", "https://8.8.8.8/", std::nullopt},
      {"https://a.example/", "https://cdn.example.net/f", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_redirect_target(url(c.from), url(c.to)), c.refusal) << c.from << " -> " << c.to;
}

TEST(RedirectRules, AutomaticPolicyFollowsFourAndWalkedChainFive) {
  FakeHttpServer server;
  // Six steps, one more than the longer of the two limits, so both can be exceeded with the same
  // server.
  add_chain(server, 6);
  auto general = client_for(server, {}, make_redirect_policy());
  auto four = general->get(server.url("/r/4"));
  ASSERT_TRUE(four.ok()) << four.error().display();
  EXPECT_EQ(four->body, "end");
  // The chain includes the starting address: /r/4, /r/3, /r/2, /r/1 and /r/0 make five entries for
  // four redirects.
  EXPECT_EQ(four->chain.size(), 5u);
  auto five = general->get(server.url("/r/5"));
  ASSERT_FALSE(five.ok());
  // A refusal by the policy reaches the caller as a transport error of kind Redirect with the
  // message in detail; the walk by hand puts the same message in refusal.
  EXPECT_EQ(five.error().kind, TransportError::Kind::Redirect);
  EXPECT_EQ(five.error().detail, "重定向次数过多");

  // The walk needs a client that follows nothing itself. Otherwise the client would consume the
  // 302 answers and the walk could neither check nor count them.
  auto plain = client_for(server, {}, RedirectPolicy{});
  auto walked = get_with_redirects(*plain, server.url("/r/5"), std::nullopt, std::nullopt);
  ASSERT_TRUE(walked.ok()) << walked.error().display();
  EXPECT_EQ(walked->body, "end");
  // One redirect beyond the limit of five: the walk gives up although /r/0 would have answered.
  auto six = get_with_redirects(*plain, server.url("/r/6"), std::nullopt, std::nullopt);
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error().refusal, "重定向次数过多");

  // Without a policy the client returns the 3xx itself.
  auto raw = plain->get(server.url("/r/1"));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->status, 302);
}

TEST(RedirectRules, UnusableLocationsAndRelativeOnes) {
  FakeHttpServer server;
  server.route("/none", FakeResponse::status_only(302));
  server.route("/bytes", FakeResponse::redirect(302, "/caf\xc3\xa9"));
  server.route("/dir/rel", FakeResponse::redirect(301, "next?x=1"));
  server.route("/dir/next", FakeResponse::text("relative"));
  server.route("/to-private", FakeResponse::redirect(302, "http://10.1.2.3/x"));
  auto plain = client_for(server, {}, RedirectPolicy{});
  // A redirect with no Location, or with one holding non-ASCII bytes, is no error: the walk stops
  // and hands back the 302 as its result, so callers have to look at the status.
  for (const char* path : {"/none", "/bytes"}) {
    auto r = get_with_redirects(*plain, server.url(path), std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << path;
    EXPECT_EQ(r->status, 302) << path;
  }
  auto rel = get_with_redirects(*plain, server.url("/dir/rel"), std::nullopt, std::nullopt);
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->body, "relative");
  // "next?x=1" is resolved against the directory of /dir/rel and gives /dir/next?x=1. The query is
  // sent along, while the fake's route matches on the path alone.
  EXPECT_EQ(server.requests().back().target, "/dir/next?x=1");
  auto priv = get_with_redirects(*plain, server.url("/to-private"), std::nullopt, std::nullopt);
  ASSERT_FALSE(priv.ok());
  EXPECT_EQ(priv.error().refusal, "拒绝重定向到内网或保留地址：10.1.2.3");
  auto bad = get_with_redirects(*plain, "not a url", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 tests for a prefix. The rest of the message is the address parser's own
  // text and is left open here.
  EXPECT_EQ(bad.error().refusal.rfind("无效下载地址 not a url：", 0), 0u);
}

TEST(RedirectRules, CurseForgeApiStaysWithinItsCdnAndKeyNeverLeaks) {
  const std::vector<std::string> hosts = {"api.curseforge.com", "edge.forgecdn.net", "files.example.org"};
  // One server plays all three hosts: its certificate lists every name, and the routes are told
  // apart by the host of the request.
  FakeHttpServer server({.tls = true, .names = hosts});
  server.route("api.curseforge.com", "/v1/mods/1/files/2/download",
               FakeResponse::redirect(302, "https://edge.forgecdn.net/files/2/a.jar"));
  server.route("api.curseforge.com", "/v1/elsewhere",
               FakeResponse::redirect(302, "https://files.example.org/a.jar"));
  server.route("edge.forgecdn.net", "/files/2/a.jar", [](const RecordedRequest& r) {
    FakeResponse resp = FakeResponse::text("jar");
    // With ranges on, a request with a Range header gets 206 and the part, one without gets the
    // whole body; both kinds are sent below.
    resp.ranges = true;
    (void)r;
    return resp;
  });
  server.route("edge.forgecdn.net", "/onwards", FakeResponse::redirect(302, "https://files.example.org/a.jar"));
  server.route("files.example.org", "/a.jar", FakeResponse::text("other"));
  // Header name, value, and the hosts that may receive it. The client compares the list with the
  // host of each hop, not just with the first one.
  ScopedHeader key{"x-api-key", "secret-key", {"api.curseforge.com"}};

  // The automatic policy: API -> CDN is fine, API -> another public host is refused.
  auto general = client_for(server, hosts, make_redirect_policy());
  // The same request object is reused with a new address each time, so the key stays attached to
  // every request of the automatic client.
  HttpRequest req;
  req.url = "https://api.curseforge.com/v1/mods/1/files/2/download";
  req.scoped = key;
  auto ok = general->send(req);
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->body, "jar");
  req.url = "https://api.curseforge.com/v1/elsewhere";
  auto refused = general->send(req);
  ASSERT_FALSE(refused.ok());
  // files.example.org is an ordinary public name that the general target checks would accept, so
  // this refusal comes from the CurseForge rule alone.
  EXPECT_EQ(refused.error().detail, "拒绝 CurseForge 接口跨源重定向");
  // A CDN host may send anywhere public.
  req.url = "https://edge.forgecdn.net/onwards";
  // The rule looks at the host that sends the redirect. The same target that was refused from the
  // API is accepted from edge.forgecdn.net.
  ASSERT_TRUE(general->send(req).ok());

  // By hand: Range on every hop, the key only to the API host.
  server.clear_requests();
  auto plain = client_for(server, hosts, RedirectPolicy{});
  auto walked = get_with_redirects(*plain, "https://api.curseforge.com/v1/mods/1/files/2/download",
                                   std::string("bytes=1-"), key);
  ASSERT_TRUE(walked.ok()) << walked.error().display();
  EXPECT_EQ(walked->status, 206);
  // "bytes=1-" skips the first byte of "jar". A Range lost at the redirect would give status 200
  // and the full body.
  EXPECT_EQ(walked->body, "ar");
  auto reqs = server.requests();
  // The log was cleared just before, so entries 0 and 1 are exactly the API hop and the CDN hop of
  // this walk.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].host, "api.curseforge.com");
  EXPECT_EQ(reqs[0].header("x-api-key"), "secret-key");
  EXPECT_EQ(reqs[1].host, "edge.forgecdn.net");
  // The key stops at the API host even though the CDN is an approved target: being allowed as a
  // redirect does not make a host a receiver of the key.
  EXPECT_FALSE(reqs[1].has_header("x-api-key"));
  for (const auto& r : reqs) EXPECT_EQ(r.header("Range"), "bytes=1-");

  // The automatic client decides per hop as well.
  server.clear_requests();
  req.url = "https://api.curseforge.com/v1/mods/1/files/2/download";
  ASSERT_TRUE(general->send(req).ok());
  reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[0].has_header("x-api-key"));
  EXPECT_FALSE(reqs[1].has_header("x-api-key"));
  // Hosts are compared without regard to case, and the bare domain forgecdn.net is not accepted
  // even though hosts below it are.
  EXPECT_TRUE(curseforge_redirect_host_allowed("MEDIAFILEZ.forgecdn.net"));
  EXPECT_FALSE(curseforge_redirect_host_allowed("forgecdn.net"));
}

TEST(RedirectRules, PublicAddressTable) {
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},        {"0.1.2.3", false},      {"10.0.0.1", false},
      {"100.63.0.1", true},     {"100.64.0.1", false},   {"100.127.255.255", false},
      {"169.254.1.1", false},   {"172.15.0.1", true},    {"172.16.0.1", false},
      {"172.31.0.1", false},    {"192.0.0.8", false},    {"192.0.1.1", true},
      {"192.0.2.1", false},     {"198.17.0.1", true},    {"198.18.0.1", false},
      {"198.19.255.1", false},  {"198.51.100.7", false}, {"203.0.113.9", false},
      {"203.0.114.1", true},    {"224.0.0.1", false},    {"255.255.255.255", false},
      {"::", false},            {"::1", false},          {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true}, {"ff02::1", false},      {"fc00::1", false},
      {"fe80::1", false},       {"2001:db8::1", false},  {"2606:4700:4700::1111", true},
      {"3fff::1", true},        {"4000::1", false},      {"::8.8.8.8", false},
      {"64:ff9b::808:808", false},
  };
  for (const auto& c : cases) {
    auto ip = parse_ip_literal(c.ip);
    // A literal that does not parse ends the test here, because the next line needs a value to
    // classify.
    ASSERT_TRUE(ip) << c.ip;
    EXPECT_EQ(ip_is_public(*ip), c.is_public) << c.ip;
  }
}
