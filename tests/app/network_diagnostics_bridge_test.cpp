// net_doh_test and net_diagnostics in the real program, over its bridge, with no network at all:
// the launcher's test seams send every DoH server and every probed endpoint to closed loopback
// ports and give it a system look-up that knows no name, so nothing leaves the machine. (The rows
// of answering servers are tested against the fakes in tests/core/net.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/diagnostics.h"
#include "fakes/loopback_listener.h"
#include "support/running_launcher.h"

using namespace std::chrono_literals;

namespace {

std::string connect_to(const std::vector<std::pair<std::string, uint16_t>>& map) {
  std::string out;
  for (const auto& [host, port] : map) out += (out.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(port);
  return out;
}

}  // namespace

TEST(NetworkDiagnosticsBridge, BothTestsAnswerWithFailureRowsWithoutNetwork) {
#ifndef ORVI_LAUNCHER_HAS_TEST_SEAMS
  // The skip returns from the test here, before a launcher starts, so a build without the seams
  // never tries the real servers.
  GTEST_SKIP() << "the program was built without its network test seams (-DORVI_TEST_SEAMS=ON)";
#endif
  // A closed loopback port refuses at once instead of letting a connection time out, which keeps
  // both commands well inside their 6 s.
  const uint16_t closed = orvi_test::closed_loopback_port();
  std::vector<std::pair<std::string, uint16_t>> map;
  // The last address is no default server: it is the custom one saved at the end, and must be
  // listed now because the environment is fixed when the launcher starts.
  for (const char* doh : {"1.0.0.1", "1.1.1.1", "9.9.9.9", "1.12.12.12", "223.5.5.5", "8.26.56.26"})
    map.emplace_back(doh, closed);
  // Taken from the program's own list, so an endpoint added there is redirected too.
  for (const auto& e : launcher_core::net::diagnostics::diagnostic_endpoints()) map.emplace_back(e.host, closed);
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CONNECT_TO", connect_to(map)},
                                       {"ORVI_TEST_SYSTEM_HOSTS", ""}});

  std::pair<int, std::string> doh;
  EXPECT_LT(launcher.timed([&] { doh = launcher.invoke("net_doh_test", "{}"); }), 6s);
  const auto& [doh_status, doh_body] = doh;
  ASSERT_EQ(doh_status, 200) << doh_body;
  auto rows = nlohmann::json::parse(doh_body);
  ASSERT_EQ(rows.size(), 6u) << doh_body;
  // The five DoH rows in their fixed order; the sixth row, the system look-up, is compared
  // separately because its error text differs.
  const std::vector<std::string> labels{"Cloudflare DoH (1.0.0.1)", "Cloudflare DoH (1.1.1.1)", "Quad9 DoH (9.9.9.9)",
                                        "DNSPod DoH (1.12.12.12)", "阿里 DoH (223.5.5.5)"};
  for (size_t i = 0; i < labels.size(); ++i) {
    // Whole rows are compared, so an added or missing field fails the test as well as a wrong
    // value.
    nlohmann::json expected{{"name", labels[i]},      {"ms", nullptr},
                            {"addresses", nlohmann::json::array()}, {"error", "连不上"},
                            {"nameText", nullptr},     {"errorText", {{"key", "net.dohRow.failed"}, {"args", nlohmann::json::object()}}}};
    // Of these five, only the label with Chinese text (index 4) carries a translation key for its
    // name.
    if (i == 4) expected["nameText"] = {{"key", "net.dohRow.ali"}, {"args", nlohmann::json::object()}};
    EXPECT_EQ(rows[i], expected);
  }
  EXPECT_EQ(rows[5], nlohmann::json::parse(R"({"name":"系统 DNS","ms":null,"addresses":[],"error":"出错了",
      "nameText":{"key":"net.dohRow.system","args":{}},"errorText":{"key":"net.dohRow.failed","args":{}}})"));

  std::pair<int, std::string> diag;
  EXPECT_LT(launcher.timed([&] { diag = launcher.invoke("net_diagnostics", "{}"); }), 6s);
  const auto& [diag_status, diag_body] = diag;
  ASSERT_EQ(diag_status, 200) << diag_body;
  auto probes = nlohmann::json::parse(diag_body);
  ASSERT_EQ(probes.size(), 6u) << diag_body;
  const std::vector<std::string> ids{"microsoftAuth", "mojang", "modrinth", "curseforge", "neoforgeMain", "neoforgeCdn"};
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(probes[i]["id"], ids[i]);
    // Pins the number of fields, which the checks by name would not notice.
    EXPECT_EQ(probes[i].size(), 8u);
    EXPECT_EQ(probes[i]["status"], "failed") << probes[i];
    EXPECT_EQ(probes[i]["error"], "connect");
    EXPECT_TRUE(probes[i]["httpStatus"].is_null() && probes[i]["latencyMs"].is_null() && probes[i]["httpVersion"].is_null());
    EXPECT_EQ(probes[i]["failureCause"], "dnsPoisoned");
  }

  // A custom DoH server saved in the settings gets the first row.
  auto settings = nlohmann::json::parse(launcher.invoke("settings_get", "{}").second);
  // The settings are read, changed in this one field and sent back whole, so the rest stays as it
  // was.
  settings["download"]["customDohUrl"] = "https://8.26.56.26/dns-query";
  ASSERT_EQ(launcher.invoke("settings_set", nlohmann::json{{"settings", settings}}.dump()).first, 200);
  rows = nlohmann::json::parse(launcher.invoke("net_doh_test", "{}").second);
  // The custom server is added to the six earlier rows and replaces none of them; its row is named
  // after the host in the URL.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0]["name"], "DoH 8.26.56.26");
  EXPECT_EQ(rows[0]["error"], "连不上");
}
