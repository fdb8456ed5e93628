/*
 * Turns each report from the system into at most one rebuild of the network clients. All reports
 * but the metered one end in check, which asks poll_network_change for a change and stops there
 * when it finds none. On a change the event is recorded first, then the woke hook, the rebuild and
 * the changed hook run in that order.
 */
#include "core/net/network_change.h"

#include "base/log.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net {

namespace {

constexpr std::string_view kWatcherLogTarget = "launcher_core::net::watcher";

// The telemetry text of a change: a resume first, then a proxy switch, else a network change.
const char* route_switch_text(const NetworkChange& change) {
  if (change.clock_jump) return "系统休眠唤醒，已丢弃老化连接并重建连接池";
  if (change.proxy_changed) return "系统代理发生切换，已热切换连接池";
  return "检测到系统代理/网络变化，已热切换连接池";
}

}  // namespace

bool hot_rebuild_on_network_change(NetState& net, const std::function<SystemProxy()>& read) {
  return net.rebuild_on_network_change(read);
}

NetworkWatcher::NetworkWatcher(std::shared_ptr<NetState> net, WatcherHooks hooks, std::function<SystemProxy()> read)
    : net_(std::move(net)), hooks_(std::move(hooks)), read_(std::move(read)) {}

void NetworkWatcher::metered(bool metered) {
  if (net_->set_metered(metered) != metered && hooks_.changed) hooks_.changed();
}

void NetworkWatcher::connectivity(std::optional<bool> online) {
  if (!online) return;
  // Only a known false followed by true counts: the first reading is just stored. An unknown
  // reading returns before online_ is written, so false, unknown, true still counts as coming
  // back.
  const bool back = online_ && !*online_ && *online;
  online_ = online;
  if (back) check({.reconnected = true});
}

void NetworkWatcher::woke() { check({.woke = true}); }

void NetworkWatcher::tick() { check({}); }

void NetworkWatcher::check(ReportedChange reported) {
  // Read once, so that the poll and the rebuild below work from the same settings.
  const ProxySettings proxy = net_->proxy_settings();
  auto change = poll_network_change(*net_->proxy_watch(), proxy.mode, net_->clock(), read_, reported);
  if (!change) return;
  log::info(kWatcherLogTarget, "检测到网络或系统代理变更，热重建连接池并重置 DoH",
            {{"epoch", std::to_string(change->epoch)},
             {"woke", change->clock_jump ? "true" : "false"},
             {"sys_enabled", change->snapshot.enabled ? "true" : "false"}});
  net_->telemetry().record_event(telemetry::TelemetryEventKind::RouteSwitched, route_switch_text(*change),
                                 net_->clock());
  if (change->clock_jump && hooks_.woke) hooks_.woke();
  const auto rebuilt = net_->rebuild_after_change(proxy, change->snapshot);
  // A failed rebuild is only logged, and the changed hook still runs.
  if (rebuilt.probe)
    log::warn(kWatcherLogTarget, "热更新 DoH 客户端代理失败", {{"err", rebuilt.probe->display()}});
  if (rebuilt.pool) log::warn(kWatcherLogTarget, "热重建 HTTP 客户端池失败", {{"err", rebuilt.pool->display()}});
  if (hooks_.changed) hooks_.changed();
}

}  // namespace launcher_core::net
