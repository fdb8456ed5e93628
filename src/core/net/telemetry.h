// The snapshot of transfer telemetry that the "transfer-telemetry-updated" event carries and
// `net_runtime_status` returns, built from the recorder and the live network state. The snapshot
// reads the counters one by one and takes each of the recorder's locks alone, so it may run on
// any thread at any time.
#pragma once

#include <string>

#include "core/net/net_state.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::telemetry {

// The route the traffic takes and its label, from the proxy settings the clients were built with,
// the system-proxy snapshot and whether a TUN lease is running.
struct Route {
  ActiveRouteKind kind;
  std::string label;
};
Route route_of(const config::ProxySettings& proxy, bool system_proxy_enabled, bool tun_lease_active);

// Builds a complete snapshot from the live state of the network stack: the next sequence number,
// the speed window, the route, limits and counters, the events and the diagnosis. Never fails.
TransferTelemetry snapshot_transfer_telemetry(NetState& state);

}  // namespace launcher_core::net::telemetry
