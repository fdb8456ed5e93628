// Proxy settings: normalisation, the custom proxy's checks, the system proxy from the environment,
// and requests really carried by the loopback proxies.
#include <gtest/gtest.h>

#include <map>

#include "core/net/client_pool.h"
#include "core/net/proxy.h"
#include "fakes/http_server.h"
#include "fakes/proxy_servers.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using orvi_test::FakeHttpProxy;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;
using orvi_test::FakeSocks5Proxy;

namespace {

ProxySettings custom(std::string host, uint16_t port, ProxyScheme scheme = ProxyScheme::Http) {
  return {ProxyMode::Custom, scheme, std::move(host), port};
}

}  // namespace

TEST(ProxySettings, CustomProxyChecks) {
  // url_or_text has two meanings: the expected proxy URL when error is empty, otherwise the
  // expected error text. An empty text in a refused row skips the text comparison and checks the
  // kind alone.
  struct Case {
    ProxySettings settings;
    std::optional<NetError::Kind> error;
    std::string url_or_text;
  } cases[] = {
      {custom("127.0.0.1", 8080), std::nullopt, "http://127.0.0.1:8080"},
      {custom(" proxy.lan ", 1080, ProxyScheme::Socks5), std::nullopt, "socks5h://proxy.lan:1080"},
      {custom("::1", 3128), std::nullopt, "http://[::1]:3128"},
      {custom("[::1]", 3128, ProxyScheme::Socks5), std::nullopt, "socks5h://[::1]:3128"},
      {custom("proxy.lan:8080", 3128), NetError::Kind::Build, ""},
      {custom("user:secret@proxy.lan", 3128), NetError::Kind::InvalidProxy, "自定义代理地址无效：***@proxy.lan:3128"},
      {custom("proxy.lan/path", 1), NetError::Kind::InvalidProxy, "自定义代理地址无效：proxy.lan/path:1"},
      {custom("proxy.lan?q", 1), NetError::Kind::InvalidProxy, ""},
      {custom("proxy.lan#f", 1), NetError::Kind::InvalidProxy, ""},
      {custom("http://proxy.lan", 1), NetError::Kind::InvalidProxy, ""},
      {custom("  ", 1), NetError::Kind::InvalidProxy, "自定义代理地址无效：  :1"},
      {custom("proxy.lan", 0), NetError::Kind::InvalidProxy, "自定义代理地址无效：proxy.lan:0"},
  };
  for (const auto& c : cases) {
    // A new config for each row, so the count of one proxy below cannot include an entry from an
    // earlier row.
    ClientConfig config;
    auto s = apply_proxy_settings(config, c.settings, nullptr);
    if (!c.error) {
      ASSERT_TRUE(s.ok()) << c.settings.host << ": " << s.error().display();
      ASSERT_EQ(config.proxies.size(), 1u);
      // Accepted hosts are normalised: surrounding spaces go, a bare ::1 gains brackets and [::1]
      // is not bracketed twice. SOCKS5 becomes socks5h, which leaves resolving names to the proxy.
      EXPECT_EQ(config.proxies[0].url, c.url_or_text);
      EXPECT_EQ(config.proxies[0].scope, ProxyScope::All);
    } else {
      ASSERT_FALSE(s.ok()) << c.settings.host;
      // The kind matters: a host with its own port, proxy.lan:8080 plus 3128, fails as Build,
      // while user info, a path, a query, a fragment, a scheme, blanks or port 0 fail as
      // InvalidProxy.
      EXPECT_EQ(s.error().kind, *c.error) << c.settings.host;
      if (!c.url_or_text.empty()) {
        EXPECT_EQ(s.error().display(), c.url_or_text);
      }
      // Checked for every refused row, including those whose text is not compared, so a password
      // cannot slip into any of these messages.
      EXPECT_EQ(s.error().display().find("secret"), std::string::npos);
    }
  }
  // Direct clears everything, also what the library would detect itself.
  ClientConfig direct;
  ASSERT_TRUE(apply_proxy_settings(direct, {ProxyMode::Direct}, nullptr).ok());
  // proxies_set separates "no proxy, by choice" from "nothing decided". An empty list alone would
  // not tell the two apart.
  EXPECT_TRUE(direct.proxies_set);
  EXPECT_TRUE(direct.proxies.empty());
}

TEST(ProxySettings, MaskUserInfo) {
  // Only the part between the scheme and the @ is replaced; host, port and path stay readable.
  EXPECT_EQ(mask_proxy_userinfo("http://u:p@host:1/x"), "http://***@host:1/x");
  EXPECT_EQ(mask_proxy_userinfo("u@host"), "***@host");
  EXPECT_EQ(mask_proxy_userinfo("host:1"), "host:1");
  // The last @ ends the user info. Cutting at the first one would leave "c@host" and show part of
  // the password.
  EXPECT_EQ(mask_proxy_userinfo("socks5h://a:b@c@host"), "socks5h://***@host");
}

TEST(SystemProxy, EntriesAndEnvironment) {
  // The second argument is the scheme for entries that name none; an entry with its own scheme
  // keeps it, apart from the SOCKS renaming below.
  EXPECT_EQ(normalize_proxy_entry(" 10.0.0.1:8080 ", "http"), "http://10.0.0.1:8080");
  // Schemes are matched without regard to case, and plain "socks" means SOCKS5 with names resolved
  // by the proxy. socks4a in the next line stays as it is.
  EXPECT_EQ(normalize_proxy_entry("SOCKS://h:1", "http"), "socks5h://h:1");
  EXPECT_EQ(normalize_proxy_entry("socks4a://h:1", "http"), "socks4a://h:1");
  EXPECT_EQ(normalize_proxy_entry("ftp://h:1", "http"), std::nullopt);
  EXPECT_EQ(normalize_proxy_entry("://h", "http"), std::nullopt);
  EXPECT_EQ(normalize_proxy_entry("http://  ", "http"), std::nullopt);
  // Spaces around an entry are trimmed, but a control character inside it makes the whole entry
  // unusable.
  EXPECT_EQ(normalize_proxy_entry("h\n:1", "http"), std::nullopt);

  // The names mix lower and upper case, and the bypass list mixes commas, semicolons, stray spaces
  // and a repeated entry.
  std::map<std::string, std::string> env = {
      {"http_proxy", "proxy.lan:3128"},
      {"HTTPS_PROXY", "https://secure.lan:443"},
      {"ALL_PROXY", "socks5://s.lan"},
      {"no_proxy", "localhost, .corp.example ;127.0.0.1,localhost"},
  };
  // The reader stands in for the process environment and matches names exactly. It holds env by
  // reference, so assigning a new map later changes what the next read sees.
  auto reader = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  SystemProxy sp = read_system_proxy_from(reader);
  EXPECT_TRUE(sp.enabled);
  EXPECT_EQ(sp.http, "http://proxy.lan:3128");
  EXPECT_EQ(sp.https, "https://secure.lan:443");
  EXPECT_EQ(sp.all, "socks5h://s.lan");
  // The list is rejoined with commas in its first-seen order; the second localhost is dropped and
  // the leading dot of .corp.example kept.
  EXPECT_EQ(sp.bypass, "localhost,.corp.example,127.0.0.1");

  ClientConfig c;
  ASSERT_TRUE(apply_system_proxy(c, sp).ok());
  ASSERT_EQ(c.proxies.size(), 3u);
  EXPECT_EQ(c.proxies[0].scope, ProxyScope::Http);
  EXPECT_EQ(c.proxies[1].scope, ProxyScope::Https);
  // Reading left sp.all without a port; the SOCKS default 1080 is added only when the settings are
  // applied.
  EXPECT_EQ(c.proxies[2].url, "socks5h://s.lan:1080");  // SOCKS without a port
  EXPECT_EQ(c.proxies[2].bypass, sp.bypass);

  // Upper-case HTTP_PROXY is not read; nothing set means direct.
  env = {{"HTTP_PROXY", "evil:1"}};
  SystemProxy none = read_system_proxy_from(reader);
  EXPECT_FALSE(none.enabled);
  ClientConfig d;
  ASSERT_TRUE(apply_system_proxy(d, none).ok());
  EXPECT_TRUE(d.proxies_set);
  EXPECT_TRUE(d.proxies.empty());

  // Enabled with an auto-configuration URL only: the library's own detection stays.
  SystemProxy pac;
  pac.auto_config_url = "http://wpad/wpad.dat";
  ClientConfig e;
  ASSERT_TRUE(apply_system_proxy(e, pac).ok());
  // Unlike the direct case above, the flag stays false. Setting it with an empty list would switch
  // off the detection that can use the configuration URL.
  EXPECT_FALSE(e.proxies_set);
}

TEST(SystemProxy, TheEnvironmentComesBeforeTheDesktop) {
  using launcher_platform::desktop_proxy::DesktopProxy;
  SystemProxy env;
  env.enabled = true;
  env.https = "http://env.lan:8080";
  // The environment wins as a whole: it sets only https, and the desktop's http entry is not used
  // to fill the gap.
  EXPECT_EQ(combine_system_proxy(env, DesktopProxy{"http://desk.lan:1", "http://desk.lan:1"}), env);

  const DesktopProxy desktop{"socks://desk.lan:1080", "http://desk.lan:3128"};
  SystemProxy sp = combine_system_proxy(SystemProxy{}, desktop);
  EXPECT_TRUE(sp.enabled);
  EXPECT_EQ(sp.http, "socks5h://desk.lan:1080");
  EXPECT_EQ(sp.https, "http://desk.lan:3128");
  EXPECT_FALSE(sp.all);
  EXPECT_EQ(sp.bypass, "localhost,127.0.0.1,::1");  // local addresses stay direct

  // A desktop that connects directly, or none at all: no proxy.
  EXPECT_EQ(combine_system_proxy(SystemProxy{}, DesktopProxy{}), SystemProxy{});
  EXPECT_EQ(combine_system_proxy(SystemProxy{}, std::nullopt), SystemProxy{});
}

TEST(ProxySettings, RequestsTravelThroughTheChosenProxy) {
  // The origin holds a certificate for the real host name, and both proxies forward every target
  // to it, so TLS is checked end to end on loopback.
  FakeHttpServer origin({.tls = true, .names = {"piston-meta.mojang.com"}});
  origin.route("/m", FakeResponse::text("manifest"));
  FakeHttpProxy http_proxy;
  http_proxy.forward_all_to(origin.port());
  FakeSocks5Proxy socks;
  socks.forward_all_to(origin.port());

  NetworkInputs in;
  in.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();

  // Custom SOCKS5: the proxy resolves the name.
  in.proxy = custom("127.0.0.1", socks.port(), ProxyScheme::Socks5);
  auto c1 = build_proxy_test_client(in);
  ASSERT_TRUE(c1.ok());
  auto r1 = (*c1)->get("https://piston-meta.mojang.com/m");
  ASSERT_TRUE(r1.ok()) << r1.error().display();
  ASSERT_EQ(socks.targets().size(), 1u);
  EXPECT_EQ(socks.targets()[0].host, "piston-meta.mojang.com");
  // by_name tells a host name in the SOCKS request from an address. It is what separates socks5h
  // from a client that resolves the name first.
  EXPECT_TRUE(socks.targets()[0].by_name);

  // System mode with a snapshot whose https entry is the HTTP proxy; a bypassed host goes direct.
  in.proxy = {ProxyMode::System};
  SystemProxy sp;
  sp.enabled = true;
  // Only the https entry is set, which is enough because the requests below use https addresses.
  sp.https = http_proxy.url();
  sp.bypass = "direct.example";
  in.system_proxy = sp;
  in.connect_to = {{"direct.example", 443, "127.0.0.1", origin.port()}};
  auto c2 = build_proxy_test_client(in);
  ASSERT_TRUE(c2.ok());
  ASSERT_TRUE((*c2)->get("https://piston-meta.mojang.com/m").ok());
  // One tunnel so far. The check after the bypassed request relies on this count.
  EXPECT_EQ(http_proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});
  FakeHttpServer direct({.tls = true, .names = {"direct.example"}});
  direct.route("/d", FakeResponse::text("d"));
  // The mapping now points at a server whose certificate names direct.example; the origin's covers
  // only piston-meta.mojang.com. The client is built again because it takes its connection inputs
  // when built.
  in.connect_to = {{"direct.example", 443, "127.0.0.1", direct.port()}};
  auto c3 = build_proxy_test_client(in);
  auto r3 = (*c3)->get("https://direct.example/d");
  ASSERT_TRUE(r3.ok()) << r3.error().display();
  // Still the single target from before: the bypassed request reached its server without touching
  // the proxy.
  EXPECT_EQ(http_proxy.targets().size(), 1u);
  EXPECT_EQ(direct.count("/d"), 1u);
}
