// Network changes: a changed system proxy counts only while the launcher follows it, a jump
// between the wall clock and the monotonic clock or a reported resume counts always, and each
// change is reported once. The watcher over a real network state: the metered reading moves the
// speed limit, a change rebuilds every client with its own log and telemetry texts.
#include "core/net/network_change.h"

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "core/net/telemetry_recorder.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using orvi_test::TempDir;

TEST(NetworkChange, ProxyChangesAndClockJumps) {
  ManualClock clock;
  ProxyWatch watch(SystemProxy{}, clock);
  SystemProxy current;
  auto read = [&] { return current; };

  EXPECT_FALSE(poll_network_change(watch, ProxyMode::System, clock, read));
  current.enabled = true;
  current.all = "http://127.0.0.1:7890";
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::Direct, clock, read));  // stored, not reported
  EXPECT_EQ(watch.current(), current);
  EXPECT_EQ(watch.epoch(), 1u);

  current.enabled = false;
  auto change = poll_network_change(watch, ProxyMode::System, clock, read);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->epoch, 2u);
  EXPECT_FALSE(change->clock_jump);
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::System, clock, read));  // once

  clock.set_unix_ms(clock.now_unix_ms() + 30000);  // slept 30 s: the wall clock moved alone
  change = poll_network_change(watch, ProxyMode::Direct, clock, read);
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->clock_jump);
  clock.set_unix_ms(clock.now_unix_ms() + 10000);  // an adjustment of 10 s is no jump
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::Direct, clock, read));
}

TEST(NetworkChange, AReportedResumeOrReconnectionCountsOnce) {
  ManualClock clock;
  ProxyWatch watch(SystemProxy{}, clock);
  auto read = [] { return SystemProxy{}; };

  auto change = poll_network_change(watch, ProxyMode::System, clock, read, {.woke = true});
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->clock_jump);
  EXPECT_FALSE(change->proxy_changed);
  // The same resume seen again (by the clocks or the system) within 30 s is not news.
  clock.advance(std::chrono::seconds(5));
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::System, clock, read, {.woke = true}));
  clock.advance(std::chrono::seconds(26));
  EXPECT_TRUE(poll_network_change(watch, ProxyMode::System, clock, read, {.woke = true}));

  clock.set_unix_ms(clock.now_unix_ms() + 60000);  // a resume seen by the clocks first
  ASSERT_TRUE(poll_network_change(watch, ProxyMode::Direct, clock, read));
  EXPECT_FALSE(poll_network_change(watch, ProxyMode::Direct, clock, read, {.woke = true}));

  change = poll_network_change(watch, ProxyMode::Direct, clock, read, {.reconnected = true});
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->reconnected);
  EXPECT_FALSE(change->clock_jump);
  EXPECT_EQ(change->epoch, watch.epoch());
  EXPECT_EQ(watch.epoch(), 5u);
}

namespace {

// A network state on a manual clock that follows the system proxy, with the watcher over it; the
// system proxy reads as `system`.
struct WatchedNetwork {
  TempDir tmp;
  ManualClock clock;
  SystemProxy system;
  std::shared_ptr<NetState> net;
  std::unique_ptr<NetworkWatcher> watcher;
  int woke_hooks = 0;
  int changed_hooks = 0;

  WatchedNetwork() {
    NetStateOptions options;
    options.clock = &clock;
    auto made = NetState::init(std::make_shared<ProxyWatch>(SystemProxy{}, clock), {ProxyMode::System}, tmp.path(),
                               tmp.path(), options);
    EXPECT_TRUE(made.ok());
    net = std::move(made).value();
    WatcherHooks hooks;
    hooks.woke = [this] { ++woke_hooks; };
    hooks.changed = [this] { ++changed_hooks; };
    watcher = std::make_unique<NetworkWatcher>(net, hooks, [this] { return system; });
  }
  std::string last_event() const {
    auto events = net->telemetry().recent_events();
    return events.empty() ? "" : events.back().message;
  }
};

std::vector<orvi_test::LogRecord> watcher_records(const orvi_test::LogCapture& logs) {
  std::vector<orvi_test::LogRecord> out;
  for (auto& r : logs.records())
    if (r.target == "launcher_core::net::watcher") out.push_back(r);
  return out;
}

}  // namespace

TEST(NetworkWatcher, MeteredReadingSetsTheSpeedLimit) {
  WatchedNetwork w;
  config::DownloadSettings settings;
  settings.metered_policy = config::MeteredPolicy::Throttle;
  settings.metered_speed_limit_kib_per_sec = 50;
  w.net->apply_doh_settings(settings);
  ASSERT_EQ(w.net->speed_limit_kib(), 0u);

  w.watcher->metered(true);
  EXPECT_TRUE(w.net->metered());
  EXPECT_EQ(w.net->speed_limit_kib(), 128u);  // never below 128 KiB/s
  EXPECT_EQ(w.changed_hooks, 1);
  w.watcher->metered(true);  // no change, no news
  EXPECT_EQ(w.changed_hooks, 1);
  w.watcher->metered(false);
  EXPECT_EQ(w.net->speed_limit_kib(), 0u);
  EXPECT_EQ(w.changed_hooks, 2);
  EXPECT_EQ(w.net->proxy_watch()->epoch(), 1u);  // the clients stay
}

TEST(NetworkWatcher, AResumeRebuildsEveryClientAndDropsSessions) {
  orvi_test::LogCapture logs;
  WatchedNetwork w;
  const auto before = w.net->clients().current();
  w.watcher->tick();  // nothing changed
  EXPECT_TRUE(watcher_records(logs).empty());

  w.watcher->woke();
  auto records = watcher_records(logs);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "检测到网络或系统代理变更，热重建连接池并重置 DoH");
  EXPECT_EQ(records[0].field("epoch"), "2");
  EXPECT_EQ(records[0].field("woke"), "true");
  EXPECT_EQ(records[0].field("sys_enabled"), "false");
  EXPECT_EQ(w.last_event(), "系统休眠唤醒，已丢弃老化连接并重建连接池");
  EXPECT_EQ(w.woke_hooks, 1);
  EXPECT_EQ(w.changed_hooks, 1);
  const auto after = w.net->clients().current();
  EXPECT_NE(after.pool.general, before.pool.general);
  EXPECT_NE(after.pool.http1_fresh, before.pool.http1_fresh);
  EXPECT_NE(after.probe, before.probe);
  EXPECT_NE(after.api, before.api);

  // A resume the clocks show (the wall clock ran on while the monotonic one stood).
  w.clock.advance(std::chrono::seconds(40));
  w.clock.set_unix_ms(w.clock.now_unix_ms() + 3'600'000);
  w.watcher->tick();
  EXPECT_EQ(w.woke_hooks, 2);
  EXPECT_EQ(w.net->proxy_watch()->epoch(), 3u);
}

TEST(NetworkWatcher, ProxySwitchAndReconnectionRebuildWithTheirOwnTexts) {
  orvi_test::LogCapture logs;
  WatchedNetwork w;
  w.system.enabled = true;
  w.system.all = "http://127.0.0.1:7890";
  w.watcher->tick();
  auto records = watcher_records(logs);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].field("woke"), "false");
  EXPECT_EQ(records[0].field("sys_enabled"), "true");
  EXPECT_EQ(w.last_event(), "系统代理发生切换，已热切换连接池");
  EXPECT_EQ(w.woke_hooks, 0);
  EXPECT_EQ(w.net->proxy_watch()->current(), w.system);

  // Connectivity: the first reading and "unknown" are no change; coming back online is.
  w.watcher->connectivity(true);
  w.watcher->connectivity(false);
  w.watcher->connectivity(std::nullopt);
  EXPECT_EQ(watcher_records(logs).size(), 1u);
  w.watcher->connectivity(true);
  EXPECT_EQ(watcher_records(logs).size(), 2u);
  EXPECT_EQ(w.last_event(), "检测到系统代理/网络变化，已热切换连接池");
  w.watcher->connectivity(true);
  EXPECT_EQ(w.net->proxy_watch()->epoch(), 3u);
}

TEST(NetworkWatcher, ClientsThatCannotBeBuiltStayAsTheyWere) {
  orvi_test::LogCapture logs;
  WatchedNetwork w;
  const auto before = w.net->clients().current();
  w.system.enabled = true;
  w.system.all = "http://[::1";  // the proxy address cannot be parsed
  w.watcher->tick();
  std::vector<std::string> warnings;
  for (auto& r : watcher_records(logs))
    if (r.level == log::Level::Warn) warnings.push_back(r.message + (r.field("err") == "<absent>" || r.field("err").empty() ? "" : " err"));
  EXPECT_EQ(warnings, (std::vector<std::string>{"热更新 DoH 客户端代理失败 err", "热重建 HTTP 客户端池失败 err"}));
  const auto after = w.net->clients().current();
  EXPECT_EQ(after.pool.general, before.pool.general);
  EXPECT_EQ(after.probe, before.probe);
  EXPECT_EQ(after.api, before.api);
  EXPECT_EQ(w.changed_hooks, 1);
}
