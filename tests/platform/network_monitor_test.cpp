// The network monitor against a private bus with a fake NetworkManager and logind: the readings
// when NetworkManager is found and as its properties change, the resume, the ticks, and a
// monitor without a bus.
#include "platform/network_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/system_bus.h"

namespace monitor = launcher_platform::network_monitor;
using namespace std::chrono_literals;

namespace {

// What the monitor reported, in order ("metered=1", "connectivity=4", "woke"), and the ticks.
class Reports {
 public:
  monitor::Events events() {
    monitor::Events e;
    e.metered = [this](bool m) { add(std::string("metered=") + (m ? "1" : "0")); };
    e.connectivity = [this](monitor::Connectivity c) { add("connectivity=" + std::to_string(static_cast<int>(c))); };
    e.woke = [this] { add("woke"); };
    e.tick = [this] {
      std::lock_guard lock(mutex_);
      ++ticks_;
      changed_.notify_all();
    };
    return e;
  }
  bool wait_for(const std::function<bool(const std::vector<std::string>&, int ticks)>& done,
                std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(seen_, ticks_); });
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(what));
    changed_.notify_all();
  }
  mutable std::mutex mutex_;  // guards: seen_, ticks_
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  int ticks_ = 0;
};

bool has(const std::vector<std::string>& seen, const std::string& what) {
  return std::find(seen.begin(), seen.end(), what) != seen.end();
}

}  // namespace

TEST(NetworkMonitor, FollowsNetworkManagerAndLogindOnTheBus) {
  auto bus = orvi_test::FakeSystemBus::start(/*metered=*/4, /*connectivity=*/3);
  ASSERT_TRUE(bus) << "no private bus";
  EXPECT_EQ(monitor::query_metered(bus->address()), false);

  Reports reports;
  auto watcher = monitor::NetworkMonitor::start({.bus_address = bus->address(), .tick_period = 20ms}, reports.events());
  // Found on the bus: its current readings.
  ASSERT_TRUE(reports.wait_for([](const auto& s, int) { return has(s, "metered=0") && has(s, "connectivity=3"); }))
      << testing::PrintToString(reports.seen());
  EXPECT_TRUE(watcher->watching());

  bus->set_metered(1);  // yes
  bus->set_connectivity(4);
  ASSERT_TRUE(reports.wait_for([](const auto& s, int) { return has(s, "metered=1") && has(s, "connectivity=4"); }))
      << testing::PrintToString(reports.seen());
  EXPECT_EQ(monitor::query_metered(bus->address()), true);

  // Going to sleep is no news; the resume is.
  bus->prepare_for_sleep(true);
  bus->prepare_for_sleep(false);
  ASSERT_TRUE(reports.wait_for([](const auto& s, int) { return has(s, "woke"); }));
  const auto seen = reports.seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "woke"), 1);
  EXPECT_TRUE(reports.wait_for([](const auto&, int ticks) { return ticks >= 3; }));

  // Once the monitor is gone nothing more is reported.
  watcher.reset();
  const auto before = reports.seen().size();
  bus->set_metered(3);
  bus->prepare_for_sleep(false);
  EXPECT_EQ(monitor::query_metered(bus->address()), true);  // guess-yes is metered too
  EXPECT_EQ(reports.seen().size(), before);
}

TEST(NetworkMonitor, WithoutABusItOnlyTicks) {
  Reports reports;
  const std::string nowhere = "unix:path=/nonexistent/orvi-test-bus";
  auto watcher = monitor::NetworkMonitor::start({.bus_address = nowhere, .tick_period = 10ms}, reports.events());
  EXPECT_TRUE(reports.wait_for([](const auto&, int ticks) { return ticks >= 3; }));
  EXPECT_FALSE(watcher->watching());
  EXPECT_TRUE(reports.seen().empty());
  EXPECT_EQ(monitor::query_metered(nowhere), std::nullopt);
  for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 9u})
    EXPECT_EQ(monitor::connectivity_from_value(v), v <= 4 ? static_cast<monitor::Connectivity>(v) : monitor::Connectivity::Unknown);
}
