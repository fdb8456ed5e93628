// The network commands in the real program: the launcher starts in portable mode in a temporary
// folder, and the test calls it over its browser bridge like the page does. The proxies under
// test are loopback fakes that hand every tunnel to a TLS fake standing in for the official
// version manifest host, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "fakes/http_server.h"
#include "fakes/proxy_servers.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
namespace net = launcher_core::net;
using namespace std::chrono_literals;

namespace {

using orvi_test::RunningLauncher;

std::string custom_proxy(std::string_view scheme, uint16_t port) {
  return R"({"proxy":{"mode":"custom","scheme":")" + std::string(scheme) + R"(","host":"127.0.0.1","port":)" +
         std::to_string(port) + "}}";
}

}  // namespace

TEST(NetworkBridge, ProxyTestAndRuntimeStatusInTheRunningProgram) {
  // The manifest host on loopback, with a certificate the launcher does not trust: the test
  // request reaches it through the proxy and fails in the TLS handshake, an answer of the command.
  orvi_test::FakeHttpServer meta{{.tls = true, .names = {"piston-meta.mojang.com"}}};
  meta.route("/mc/game/version_manifest_v2.json", orvi_test::FakeResponse::text("{}"));
  orvi_test::FakeHttpProxy http_proxy;
  http_proxy.forward_all_to(meta.port());
  orvi_test::FakeSocks5Proxy socks_proxy;
  socks_proxy.forward_all_to(meta.port());

  RunningLauncher launcher;
  for (auto [scheme, port] : {std::pair<std::string, uint16_t>{"http", http_proxy.port()}, {"socks5", socks_proxy.port()}}) {
    auto [status, body] = launcher.invoke("net_test_proxy", custom_proxy(scheme, port));
    ASSERT_EQ(status, 200) << scheme << ": " << body;
    auto answer = nlohmann::json::parse(body);
    EXPECT_EQ(answer["ok"], false) << body;
    EXPECT_TRUE(answer["latencyMs"].is_null() && answer["httpStatus"].is_null()) << body;
    EXPECT_TRUE(answer["error"].is_string()) << body;
  }
  EXPECT_EQ(http_proxy.targets(), std::vector<std::string>{"piston-meta.mojang.com:443"});
  ASSERT_EQ(socks_proxy.targets().size(), 1u);
  EXPECT_EQ(socks_proxy.targets()[0].host, "piston-meta.mojang.com");
  EXPECT_TRUE(socks_proxy.targets()[0].by_name);
  EXPECT_GE(meta.connections(), 2u);

  auto [bad_status, bad_body] =
      launcher.invoke("net_test_proxy", R"({"proxy":{"mode":"custom","scheme":"http","host":"me:pw@h","port":1}})");
  EXPECT_EQ(bad_status, 400);
  EXPECT_EQ(bad_body, R"({"code":"network.invalid_proxy","message":"自定义代理地址无效：***@h:1","detail":null})");
  EXPECT_EQ(launcher.invoke("net_test_proxy", custom_proxy("http", 1), "wrong-token").first, 401);

  // The live status comes from the program's network state; a saved custom proxy rebuilds its
  // clients, which the status shows.
  auto [s0, first] = launcher.invoke("net_runtime_status", "{}");
  ASSERT_EQ(s0, 200) << first;
  auto status = nlohmann::json::parse(first);
  EXPECT_EQ(status["seq"], 0);
  EXPECT_EQ(status["proxyEpoch"], 1);
  EXPECT_EQ(status["protocol"], "idle");
  EXPECT_TRUE(status["dohSummary"].is_null());
  EXPECT_EQ(status.size(), 27u);

  auto settings = nlohmann::json::parse(launcher.invoke("settings_get", "{}").second);
  settings["download"]["proxy"] = {{"mode", "custom"}, {"scheme", "http"}, {"host", "127.0.0.1"}, {"port", 7891}};
  auto [set_status, saved] = launcher.invoke("settings_set", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_EQ(set_status, 200) << saved;
  status = nlohmann::json::parse(launcher.invoke("net_runtime_status", "{}").second);
  EXPECT_EQ(status["seq"], 2);  // settings_set sent one snapshot as its event
  EXPECT_EQ(status["routeKind"], "customProxy");
  EXPECT_EQ(status["routeLabel"], "自定义代理 :7891");
  EXPECT_EQ(status["proxyEpoch"], 2);
}
