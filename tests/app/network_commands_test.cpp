// The network commands through the dispatcher, against loopback fakes, and applying network
// settings in two steps (build, then put in use after the save).
#include <gtest/gtest.h>

#include "app/commands/network.h"
#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "core/net/net_state.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/proxy_servers.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

using namespace launcher_app;
using Kind = DispatchOutcome::Kind;
namespace net = launcher_core::net;

namespace {

const CallerContext kPage{true};

// Members are destroyed in reverse order, so the dispatcher goes before the state it was built
// from, and the temporary folder outlives the network state that was given its path.
struct Fixture {
  orvi_test::TempDir tmp;
  orvi_test::FakeHttpServer meta{{.tls = true, .names = {"piston-meta.mojang.com"}}};
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::shared_ptr<const registry::CommandRegistry> registry;

  Fixture() {
    meta.route("/mc/game/version_manifest_v2.json", orvi_test::FakeResponse::text("{}"));
    net::NetStateOptions options;
    // The fake manifest host presents a certificate for the real name; with the test CA added, the
    // handshake through a proxy can finish and the test request can reach status 200.
    options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
    // Direct mode and an empty system proxy keep the machine's own proxy settings out of the
    // result: the only proxy a test request goes through is the one in its arguments.
    auto made = net::NetState::init(std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock()),
                                    {net::ProxyMode::Direct}, tmp.path(), tmp.path(), options);
    EXPECT_TRUE(made.ok());
    state.net = *made;
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok()) << surface.error();
    registry = surface->commands;
    // Built last, once the registry exists and the state already holds its network part.
    dispatcher = std::make_unique<Dispatcher>(registry, state);
  }

  // Blocks until the command has finished, so a test can look at the fakes right after it returns.
  DispatchOutcome call(std::string_view name, std::string args) {
    return dispatcher->invoke(name, std::move(args), kPage).get();
  }
};

}  // namespace

TEST(NetworkCommands, TestProxyThroughTheDispatcher) {
  Fixture f;
  orvi_test::FakeHttpProxy proxy;
  proxy.forward_all_to(f.meta.port());
  // The spaces around the host are on purpose: the command must still reach the proxy on
  // 127.0.0.1.
  auto ok = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"http","host":" 127.0.0.1 ","port":)" +
                                         std::to_string(proxy.port()) + "}}");
  ASSERT_EQ(ok.kind, Kind::Ok) << ok.json;
  // The latency differs from run to run, so the text before it and the text after it are checked
  // apart; rfind from position 0 matches a prefix only.
  EXPECT_EQ(ok.json.rfind(R"({"ok":true,"latencyMs":)", 0), 0u) << ok.json;
  EXPECT_NE(ok.json.find(R"("httpStatus":200,"error":null})"), std::string::npos) << ok.json;
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});

  // A proxy that cannot be reached is a result, not a rejection: the outcome is still Ok, with ok
  // false and both numbers null.
  auto down = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"socks5","host":"127.0.0.1","port":)" +
                                           std::to_string(orvi_test::closed_loopback_port()) + "}}");
  ASSERT_EQ(down.kind, Kind::Ok) << down.json;
  EXPECT_EQ(down.json.rfind(R"({"ok":false,"latencyMs":null,"httpStatus":null,"error":")", 0), 0u) << down.json;

  auto invalid = f.call("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"http","host":"me:pw@h","port":1}})");
  ASSERT_EQ(invalid.kind, Kind::RejectedAppError);
  EXPECT_EQ(invalid.json,
            R"({"code":"network.invalid_proxy","message":"自定义代理地址无效：***@h:1","detail":null})");

  // An unknown mode is turned down with a plain string, unlike the invalid host above, which gives
  // an error object with a code.
  auto bad_args = f.call("net_test_proxy", R"({"proxy":{"mode":"tunnel"}})");
  EXPECT_EQ(bad_args.kind, Kind::RejectedString);
}

TEST(NetworkCommands, NetworkSettingsAreBuiltFirstAndPutInUseAfterTheSave) {
  Fixture f;
  auto before = f.state.net->client_pool_handles().general;
  launcher_core::config::Settings settings;
  // The slash makes the host invalid. It carries no user name or password, so the message shows it
  // whole, where "me:pw@h" becomes "***@h".
  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Http, "bad/host", 8080};
  auto failed = commands::prepare_network_settings(f.state, settings);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "network.invalid_proxy");
  EXPECT_EQ(failed.error().message, "自定义代理地址无效：bad/host:8080");

  settings.download.proxy = {net::ProxyMode::Custom, net::ProxyScheme::Socks5, "127.0.0.1", 1080};
  auto prepared = commands::prepare_network_settings(f.state, settings);
  ASSERT_TRUE(prepared.ok());
  // A save that fails here would simply drop `prepared`: nothing has changed yet.
  EXPECT_EQ(f.state.net->client_pool_handles().general, before);
  // Read after the prepare step, so the rise by exactly one below belongs to the commit alone.
  uint64_t epoch = f.state.net->proxy_watch()->epoch();
  commands::commit_network_settings(f.state, std::move(*prepared));
  EXPECT_NE(f.state.net->client_pool_handles().general, before);
  EXPECT_EQ(f.state.net->proxy_settings(), settings.download.proxy);
  EXPECT_EQ(f.state.net->proxy_watch()->epoch(), epoch + 1);
}
