/*
 * Takes telemetry pictures of the network stack and applies network settings to it in two steps.
 * prepare_network_settings builds clients without installing them, the caller saves, and
 * commit_network_settings then installs what was built. The shared state is AppState, whose net,
 * events and jobs may be unset: the functions then fall back to an idle picture, an empty result
 * or doing nothing.
 */
#include "app/services/network.h"

#include "app/event_pumps.h"
#include "app/events.h"
#include "core/net/events.h"
#include "core/jobs/job_center.h"
#include "core/net/network_change.h"

namespace launcher_app::services {

namespace net = launcher_core::net;
namespace telemetry = launcher_core::net::telemetry;
using launcher_core::err;
using launcher_core::Result;

AppError invalid_proxy_error(const net::NetError& error) {
  return AppError::make("network.invalid_proxy", error.display());
}

telemetry::TransferTelemetry runtime_status(AppState& state) {
  if (!state.net) {
    telemetry::TransferTelemetry idle;
    idle.route_label = "直连";
    return idle;
  }
  return telemetry::snapshot_transfer_telemetry(*state.net);
}

void emit_transfer_telemetry_updated(AppState& state) {
  if (!state.events) return;
  state.events->emit(launcher_core::net::TransferTelemetryUpdated{runtime_status(state)});
}

events::TelemetrySources telemetry_sources(AppState& state) {
  events::TelemetrySources sources;
  // The callbacks hold a reference to state, so it must outlive the returned sources. They look at
  // state.net and state.jobs when called, not when made.
  sources.transfers_active = [&state] { return state.net && state.net->telemetry().transfers_active(); };
  sources.has_live_jobs = [&state] {
    if (!state.jobs) return false;
    for (const auto& job : state.jobs->active_job_snapshots()) {
      if (job.state == launcher_core::jobs::JobState::Running || job.state == launcher_core::jobs::JobState::Paused)
        return true;
    }
    return false;
  };
  sources.snapshot = [&state] { return runtime_status(state); };
  return sources;
}

Result<std::optional<net::NetworkClients>, AppError> prepare_network_settings(
    const AppState& state, const launcher_core::config::Settings& settings) {
  // An empty optional is a success, not an error; commit_network_settings then installs nothing.
  if (!state.net) return std::optional<net::NetworkClients>{};
  auto built = state.net->build_clients(settings.download.proxy);
  if (!built) return err(invalid_proxy_error(built.error()));
  return std::optional<net::NetworkClients>(std::move(built).value());
}

void hand_settings_to_network(AppState& state, const launcher_core::config::DownloadSettings& saved) {
  if (state.net) state.net->replace_settings_copy(saved);
  // Comes after the replacement so the snapshot is taken with the saved settings handed over;
  // without state.net an idle picture still goes out.
  emit_transfer_telemetry_updated(state);
}

void commit_network_settings(AppState& state, std::optional<net::NetworkClients> clients) {
  if (state.net && clients) state.net->install_clients(std::move(*clients));
}

launcher_core::net::ClientHandle shared_client(const AppState& state) {
  if (!state.net) return nullptr;
  return state.net->client_pool_handles().general;
}

std::optional<launcher_core::net::ClientHandle> refresh_clients_after_network_change(AppState& state) {
  if (!state.net || !launcher_core::net::hot_rebuild_on_network_change(*state.net)) return std::nullopt;
  return shared_client(state);
}

}  // namespace launcher_app::services
