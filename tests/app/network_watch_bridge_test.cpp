// The network watcher in the real program: the launcher runs with a private bus as its system bus,
// on which a fake NetworkManager and logind answer and send their signals. A switch to a metered
// connection reaches the download policy and the live status within a second; a resume rebuilds
// the clients and is logged as a resume.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fakes/system_bus.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using orvi_test::EventStream;
using orvi_test::RunningLauncher;

namespace {

// The transfer pictures the launcher has sent since event `from`.
std::vector<json> telemetry_since(const std::vector<EventStream::Event>& events, size_t from) {
  std::vector<json> out;
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].name == "transfer-telemetry-updated") out.push_back(json::parse(events[i].data));
  return out;
}

std::string last_route_event(const json& telemetry) {
  const auto& events = telemetry["recentEvents"];
  return events.empty() ? "" : events.back()["message"].get<std::string>();
}

// The log lines (of every day's file) that carry `message`.
std::vector<std::string> log_lines_with(const stdfs::path& logs, std::string_view message) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& file : stdfs::directory_iterator(logs, ec)) {
    std::istringstream lines(orvi_test::read_file(file.path()));
    for (std::string line; std::getline(lines, line);)
      if (line.find(message) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(NetworkWatchBridge, MeteredSwitchAndResumeFromTheSystemBus) {
  auto bus = orvi_test::FakeSystemBus::start(/*metered=*/4, /*connectivity=*/4);
  ASSERT_TRUE(bus) << "no private bus";
  RunningLauncher launcher({{"DBUS_SYSTEM_BUS_ADDRESS", bus->address()}});
  EventStream stream(launcher);

  auto settings = json::parse(launcher.invoke("settings_get", "{}").second);
  settings["download"]["meteredPolicy"] = "throttle";
  settings["download"]["meteredSpeedLimitKibPerSec"] = 50;
  ASSERT_EQ(launcher.invoke("settings_set", json{{"settings", settings}}.dump()).first, 200);
  auto status = json::parse(launcher.invoke("net_runtime_status", "{}").second);
  EXPECT_EQ(status["metered"], false);
  EXPECT_EQ(status["effectiveSpeedLimitKib"], 0);

  // NetworkManager finds the connection metered: the interface hears of it, and the limit moves.
  size_t from = stream.events().size();
  bus->set_metered(1);
  ASSERT_TRUE(stream.wait_until(
      [&](const auto& events) {
        for (const auto& t : telemetry_since(events, from))
          if (t["metered"] == true) return true;
        return false;
      },
      1s));
  status = json::parse(launcher.invoke("net_runtime_status", "{}").second);
  EXPECT_EQ(status["metered"], true);
  EXPECT_EQ(status["meteredThrottled"], true);
  EXPECT_EQ(status["effectiveSpeedLimitKib"], 128);
  const int epoch = status["proxyEpoch"].get<int>();

  // logind reports a resume: the clients are rebuilt (a new epoch, the resume's own event).
  from = stream.events().size();
  bus->prepare_for_sleep(true);
  bus->prepare_for_sleep(false);
  ASSERT_TRUE(stream.wait_until(
      [&](const auto& events) {
        for (const auto& t : telemetry_since(events, from))
          if (t["proxyEpoch"] == epoch + 1 && last_route_event(t) == "系统休眠唤醒，已丢弃老化连接并重建连接池")
            return true;
        return false;
      },
      5s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<std::string> lines;
  while ((lines = log_lines_with(launcher.data_dir() / "logs", "检测到网络或系统代理变更，热重建连接池并重置 DoH")).empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("epoch=" + std::to_string(epoch + 1) + " woke=true sys_enabled=false"), std::string::npos)
      << lines[0];
  status = json::parse(launcher.invoke("net_runtime_status", "{}").second);
  EXPECT_EQ(status["proxyEpoch"], epoch + 1);
  EXPECT_EQ(status["metered"], true);
}
