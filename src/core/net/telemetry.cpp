/*
 * Builds one TransferTelemetry by reading the network state and its recorder in turn: the route
 * first, then limits and disk figures, then the live counters. The fields are read at slightly
 * different moments, so they may disagree briefly while transfers run. Building one also changes
 * the recorder, since it adds a speed sample and uses up a sequence number.
 */
#include "core/net/telemetry.h"

#include <algorithm>
#include <limits>

namespace launcher_core::net::telemetry {

namespace {

// Larger values stick at 4294967295 instead of wrapping to a small number.
uint32_t cap_u32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

Route route_of(const config::ProxySettings& proxy, bool system_proxy_enabled, bool tun_lease_active) {
  // The first match wins, so a custom proxy hides a TUN lease. System mode with the system proxy
  // off falls through to the TUN check, then to direct.
  if (proxy.mode == config::ProxyMode::Custom)
    return {ActiveRouteKind::CustomProxy, "自定义代理 :" + std::to_string(proxy.port)};
  if (proxy.mode == config::ProxyMode::System && system_proxy_enabled) return {ActiveRouteKind::SystemProxy, "系统代理"};
  if (tun_lease_active) return {ActiveRouteKind::TunFakeIp, "TUN 代理接管"};
  return {ActiveRouteKind::Direct, "直连"};
}

TransferTelemetry snapshot_transfer_telemetry(NetState& state) {
  TelemetryRecorder& rec = state.telemetry();
  const Clock& clock = state.clock();
  TransferTelemetry t;

  const bool tun_lease_active = doh::tun_lease_active(*state.doh());
  Route route = route_of(state.proxy_settings(), state.proxy_watch()->current().enabled, tun_lease_active);
  t.route_kind = route.kind;
  t.route_label = std::move(route.label);
  if (auto summary = doh::doh_summary(*state.doh())) {
    t.doh_summary = std::move(summary->words);
    t.doh_summary_text = std::move(summary->text);
  }

  const config::DownloadSettings settings = state.settings_copy();
  t.max_connections = state.max_connections();
  t.disk_writers_limit = state.disk_writer_limit();
  t.metered = state.metered();
  t.effective_speed_limit_kib = effective_speed_limit_kib(settings, t.metered);
  t.metered_throttled = t.metered && settings.metered_policy == config::MeteredPolicy::Throttle;
  t.disk_kind = state.game_dir_disk_kind();
  t.disk_write_ewma_ms = state.disk_write_ewma_ms();
  t.proxy_epoch = cap_u32(state.proxy_watch()->epoch());

  // Loaded once each, so the protocol, both counts and their sum agree within one snapshot.
  const uint32_t h2 = rec.active_h2_streams.load();
  const uint32_t h1 = rec.active_h1_segments.load();
  // With neither count raised, a request in flight is shown as H2, and Idle needs in_flight at 0
  // too. h2 = 3 with h1 = 2 gives Mixed and 5 connections.
  if (h2 != 0 && h1 != 0) t.protocol = TransportProtocol::Mixed;
  else if (h2 != 0) t.protocol = TransportProtocol::H2;
  else if (h1 != 0) t.protocol = TransportProtocol::H1Segmented;
  else t.protocol = rec.in_flight.load() != 0 ? TransportProtocol::H2 : TransportProtocol::Idle;
  t.active_h2_streams = h2;
  t.active_h1_segments = h1;
  t.active_connections = cap_u32(uint64_t{h2} + h1);

  t.speed_bytes_per_sec = rec.sample_speed(clock.now_steady());
  t.mem_buffer_used_bytes = static_cast<double>(rec.mem_buffer_used_bytes.load());
  t.disk_writers_active = rec.disk_writers_active.load();
  t.disk_queue_depth = rec.disk_queue_depth.load();
  t.reused_bytes = static_cast<double>(rec.reused_bytes.load());
  t.reused_files = rec.reused_files.load();
  t.work_steals = rec.work_steals.load();
  t.fallbacks = rec.fallbacks.load();

  t.recent_events = rec.recent_events();
  t.active_diagnosis = rec.active_diagnosis();
  t.seq = rec.next_seq();
  t.timestamp_ms = static_cast<double>(clock.now_unix_ms());
  return t;
}

}  // namespace launcher_core::net::telemetry
