// The network commands of the interface (the proxy test) and applying the network part of a
// settings record: every client is built first, the caller saves the settings, and only then are
// the new clients put in use together, so a failed save leaves the running clients as they were.
#pragma once

#include <optional>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "core/config/settings.h"
#include "core/net/net_error.h"
#include "core/net/net_state.h"
#include "core/util/result.h"

namespace launcher_app::commands {

// Registers net_test_proxy (in table order).
void register_network_commands(registry::CommandRegistry& reg);

// "network.invalid_proxy" with the network error's text, no detail.
AppError invalid_proxy_error(const launcher_core::net::NetError& error);

// Step one of applying network settings: builds the probe client, the client pool and the API
// client for the settings' proxy. Nothing is changed. Without a network state there is nothing
// to build (nullopt).
launcher_core::Result<std::optional<launcher_core::net::NetworkClients>, AppError> prepare_network_settings(
    const AppState& state, const launcher_core::config::Settings& settings);
// Step two, after the settings were saved: puts the built clients in use together and raises the
// proxy epoch.
void commit_network_settings(AppState& state, std::optional<launcher_core::net::NetworkClients> clients);

}  // namespace launcher_app::commands
