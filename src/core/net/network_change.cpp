#include "core/net/network_change.h"

#include "base/log.h"
#include "core/net/telemetry.h"

namespace launcher_core::net {

std::optional<NetworkChange> poll_network_change(ProxyWatch& watch, ProxyMode mode, const Clock& clock,
                                                 const std::function<SystemProxy()>& read) {
  bool clock_jump = false;
  {
    const auto last = watch.last_check();
    const uint64_t wall = clock.now_unix_ms();
    const auto mono = clock.now_steady();
    const int64_t mono_ms =
        mono > last.steady ? std::chrono::duration_cast<std::chrono::milliseconds>(mono - last.steady).count() : 0;
    const int64_t wall_ms = static_cast<int64_t>(wall) - static_cast<int64_t>(last.wall_ms);
    const int64_t drift = wall_ms - mono_ms;
    clock_jump = drift > 12000 || drift < -12000;
    watch.set_last_check({wall, mono});
  }
  SystemProxy now = read();
  bool differs = false;
  if (!(watch.current() == now)) {
    watch.replace(now);
    differs = mode == ProxyMode::System;
  }
  if (!differs && !clock_jump) return std::nullopt;
  return NetworkChange{std::move(now), watch.advance_epoch(), clock_jump};
}

bool hot_rebuild_on_network_change(NetState& net, const std::function<SystemProxy()>& read) {
  const ProxySettings proxy = net.proxy_settings();
  auto change = poll_network_change(*net.proxy_watch(), proxy.mode, net.clock(), read);
  if (!change) return false;
  log::info("launcher_core::net::download", "建连失败触发即时代理复查：检测到网络变更，立即热重建连接池",
            {{"epoch", std::to_string(change->epoch)}, {"clock_jump", change->clock_jump ? "true" : "false"}});
  net.telemetry().record_event(telemetry::TelemetryEventKind::RouteSwitched, "检测到系统代理/网络变化，已热切换连接池",
                               net.clock());
  if (auto resolver = net.download_resolver()) resolver->reset_doh_state();
  auto clients = net.build_clients(proxy);
  if (!clients) return false;
  net.install_clients(std::move(*clients), /*advance_epoch=*/false);
  return true;
}

}  // namespace launcher_core::net
