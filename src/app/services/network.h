// The network service of the application, shared by several command areas: the transfer
// telemetry the events carry, and applying the network part of a settings record: every client is
// built first, the caller saves the settings, and only then are the new clients put in use
// together, so a failed save leaves the running clients as they were.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"
#include "app/state.h"
#include "core/config/settings.h"
#include "core/net/http_client.h"
#include "core/net/net_error.h"
#include "core/net/net_state.h"
#include "core/net/telemetry.h"
#include "base/result.h"

namespace launcher_app::events {
struct TelemetrySources;
}

namespace launcher_app::services {

// A fresh transfer-telemetry snapshot of the network stack (the next sequence number). Without a
// network state, an idle picture.
launcher_core::net::telemetry::TransferTelemetry runtime_status(AppState& state);
// Takes a fresh snapshot and sends it as "transfer-telemetry-updated" (a delivery failure is
// only logged).
void emit_transfer_telemetry_updated(AppState& state);
// Where the telemetry pump looks: the network state's live counters and snapshots, and the job
// center's running or paused jobs.
launcher_app::events::TelemetrySources telemetry_sources(AppState& state);

// "network.invalid_proxy" with the network error's text, no detail.
AppError invalid_proxy_error(const launcher_core::net::NetError& error);

// Step one of applying network settings: builds the probe client, the client pool and the API
// client for the settings' proxy. Nothing is changed. Without a network state there is nothing
// to build (nullopt).
launcher_core::Result<std::optional<launcher_core::net::NetworkClients>, AppError> prepare_network_settings(
    const AppState& state, const launcher_core::config::Settings& settings);
// After every successful save of the settings: the network stack takes over the saved download
// settings (speed limits, metered policy) and the interface gets a fresh telemetry picture.
void hand_settings_to_network(AppState& state, const launcher_core::config::DownloadSettings& saved);
// Step two, after the settings were saved: puts the built clients in use together and raises the
// proxy epoch.
void commit_network_settings(AppState& state, std::optional<launcher_core::net::NetworkClients> clients);

// The shared client of ordinary requests (the pool's redirect-walking client); none without a
// network state.
launcher_core::net::ClientHandle shared_client(const AppState& state);
// After a failed download: when the proxy or the network changed since the last look, every
// client is rebuilt and put in use, and the new shared client is returned; otherwise nothing.
std::optional<launcher_core::net::ClientHandle> refresh_clients_after_network_change(AppState& state);

}  // namespace launcher_app::services
