// The endpoint probes of the connectivity check against loopback fakes under the real host names:
// statuses and their rows, HEAD answered 405 asked again with GET, and the six failure rows in the
// table's order when nothing answers.
#include "core/net/diagnostics.h"

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/net/client_pool.h"
#include "fakes/http_server.h"
#include "fakes/loopback_listener.h"
#include "fakes/test_ca.h"
#include "support/thread_spawner.h"

using namespace launcher_core::net;
using namespace launcher_core::net::diagnostics;
using namespace std::chrono_literals;
namespace t = orvi_test;

namespace {

// Direct mode keeps a proxy set on the machine out of the way, and the test authority is trusted
// so that the fake's TLS certificate is accepted. The map sends real host names to loopback ports.
NetworkInputs inputs_to(std::vector<ConnectTo> map) {
  NetworkInputs in;
  in.proxy.mode = launcher_core::config::ProxyMode::Direct;
  in.extra_ca_pem = t::TestCa::shared().ca_pem();
  in.connect_to = std::move(map);
  return in;
}

// The probe client's settings with time-outs a loaded test machine cannot run into.
ClientHandle patient_client_to(std::vector<ConnectTo> map) {
  ClientConfig c = with_user_agent({});
  c.connect_timeout = 15s;
  c.total_timeout = 30s;
  c.read_timeout = 0ms;
  // The map and the certificate have to be in the config before the client is built from it.
  apply_resolver_and_proxy(c, inputs_to(std::move(map))).value();
  return HttpClient::build(c).value();
}

}  // namespace

TEST(EndpointDiagnostics, StatusesOfAnsweringEndpoints) {
  const auto endpoints = diagnostic_endpoints();
  // Stops here if the table changes size, because the checks below pick rows by position.
  ASSERT_EQ(endpoints.size(), 6u);
  std::vector<std::string> hosts;
  for (const auto& e : endpoints) hosts.push_back(e.host);
  // TLS still checks the real host names even though the connections end on loopback, so the fake
  // has to answer under each of them.
  t::FakeHttpServer fake({.tls = true, .names = hosts});
  fake.route("login.microsoftonline.com", "/consumers/v2.0/.well-known/openid-configuration", t::FakeResponse::status_only(204));
  fake.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", [](const t::RecordedRequest& r) {
    return r.method == "HEAD" ? t::FakeResponse::status_only(405) : t::FakeResponse::text("{}");
  });
  fake.route("api.modrinth.com", "/v2/tag/loader", t::FakeResponse::status_only(403));
  fake.route("api.curseforge.com", "/v1/games", t::FakeResponse::status_only(403));
  fake.route("maven.neoforged.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", t::FakeResponse::status_only(429));
  fake.route("maven.creeperhost.net", "/releases/net/neoforged/neoforge/maven-metadata.xml", t::FakeResponse::status_only(503));
  std::vector<ConnectTo> map;
  // All six hosts lead to the same port; the fake tells them apart by host and path.
  for (const auto& h : hosts) map.push_back({h, 443, "127.0.0.1", fake.port()});

  auto rows = probe_endpoints(patient_client_to(map), endpoints, orvi_test::thread_spawner());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].id, "microsoftAuth");
  EXPECT_EQ(rows[0].status, EndpointStatus::Ok);
  EXPECT_EQ(rows[0].http_version, "HTTP/1.1");
  EXPECT_TRUE(rows[0].latency_ms);
  EXPECT_EQ(rows[1].status, EndpointStatus::Ok);  // HEAD 405, then GET 200
  EXPECT_EQ(rows[1].http_status, 200);
  EXPECT_EQ(rows[2].status, EndpointStatus::Restricted);  // 403 elsewhere
  EXPECT_FALSE(rows[2].failure_cause);
  EXPECT_EQ(rows[3].status, EndpointStatus::Ok);  // 403 from the CurseForge API: no key, but reachable
  // Of the refusing answers, 429 alone carries a failure cause; the 403 and the 503 are restricted
  // without one.
  EXPECT_EQ(rows[4].failure_cause, diagnosis::RootCauseKind::RateLimited429);
  EXPECT_EQ(rows[5].status, EndpointStatus::Restricted);
  EXPECT_FALSE(rows[5].failure_cause);
  // Only the 405 leads to a second request. The endpoints that answered 204, 403, 429 or 503 were
  // settled by HEAD alone.
  size_t gets = 0;
  for (const auto& r : fake.requests()) gets += r.method == "GET";
  EXPECT_EQ(gets, 1u);
  const std::string json = launcher_core::json::to_json(rows[5]);
  // `rfind` with position 0 checks the beginning only. The latency differs from run to run, so the
  // text is compared in two pieces around it.
  EXPECT_EQ(json.rfind(R"x({"id":"neoforgeCdn","host":"maven.creeperhost.net","status":"restricted","httpStatus":503,"latencyMs":)x", 0), 0u) << json;
  EXPECT_NE(json.find(R"x(,"error":null,"httpVersion":"HTTP/1.1","failureCause":null})x"), std::string::npos) << json;
}

TEST(EndpointDiagnostics, NothingAnsweringGivesSixFailureRowsPromptly) {
  const auto endpoints = diagnostic_endpoints();
  const uint16_t closed = t::closed_loopback_port();
  // Half refuse the connection, half accept it and never say a word.
  t::LoopbackListener silent([&](int) { silent.sleep_for(60s); });
  std::vector<ConnectTo> map;
  // Even rows get the closed port and report "connect"; odd rows get the silent one and report
  // "timeout".
  for (size_t i = 0; i < endpoints.size(); ++i)
    map.push_back({endpoints[i].host, 443, "127.0.0.1", i % 2 ? silent.port() : closed});
  const auto start = std::chrono::steady_clock::now();
  // Uses the real probe client, not the patient one, since its short time-outs are what is
  // measured: the silent listener would hold a connection for 60 seconds.
  auto rows = probe_endpoints(build_probe_client(inputs_to(map)).value(), endpoints, orvi_test::thread_spawner());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // 1.2 s to connect at most
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, endpoints[i].id);
    EXPECT_EQ(rows[i].status, EndpointStatus::Failed);
    EXPECT_FALSE(rows[i].http_status || rows[i].latency_ms || rows[i].http_version);
    EXPECT_EQ(rows[i].error, i % 2 ? "timeout" : "connect") << rows[i].id;
    // Neither ever had a connection: both are the connect cause.
    EXPECT_EQ(rows[i].failure_cause, diagnosis::RootCauseKind::DnsPoisoned) << rows[i].id;
  }
  // Without an answer there is no latency to vary, so here the whole text can be compared.
  EXPECT_EQ(launcher_core::json::to_json(rows[0]),
            R"({"id":"microsoftAuth","host":"login.microsoftonline.com","status":"failed","httpStatus":null,)"
            R"("latencyMs":null,"error":"connect","httpVersion":null,"failureCause":"dnsPoisoned"})");
}
