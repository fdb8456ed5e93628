// The two network tests of the settings page: net_doh_test (every DNS-over-HTTPS server and the
// system resolver asked for the official manifest host, one row each) and net_diagnostics (six
// official endpoints probed at once with the short-time-out probe client). Both answer with their
// rows whatever fails; each probe ends within its client's time-outs.
#pragma once

#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "app/state.h"
#include "base/result.h"
#include "core/net_diagnosis/diagnosis.h"
#include "core/net/diagnostics.h"
#include "core/net/doh/probe.h"

namespace launcher_app::commands::network {

launcher_core::Result<std::vector<launcher_core::net::doh::DnsProbe>, AppError> net_doh_test(AppState& state);
launcher_core::Result<std::vector<launcher_core::net::diagnostics::EndpointProbe>, AppError> net_diagnostics(
    AppState& state);

// After a successful one-click fix that turns DoH on or switches to a direct route: the resolver
// forgets what it learned on the old route.
void forget_dns_after_fix(AppState& state, launcher_core::net::diagnosis::QuickFixAction action);

// Registers net_doh_test and net_diagnostics.
void register_diagnostics_commands(registry::CommandRegistry& reg);

}  // namespace launcher_app::commands::network
