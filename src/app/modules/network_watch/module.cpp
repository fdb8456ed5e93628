// The network watcher, started once every other step has run (its reactions reach the accounts
// and the events): the network monitor's thread, "network-watch", hands NetworkManager's metered
// and connectivity readings, logind's resume and a tick once a second to the watcher of the
// network stack, one at a time. The watcher keeps the metered state and the speed limit current
// and rebuilds the clients after a change of the system proxy, a resume from sleep or a
// connection that came back. The monitor stops (and waits for its thread) before the state goes.
// Without a thread to be had the launcher goes on without the monitor (the refusal is its one
// line): nothing then follows the system's network.
#include "app/services/network.h"
#include "app/setup/module.h"
#include "app/setup/setup.h"
#include "core/auth/accounts.h"
#include "core/net/network_change.h"
#include "platform/network_monitor.h"

namespace launcher_app::modules::network_watch {

namespace {

namespace monitor = launcher_platform::network_monitor;

// The watcher with the monitor that drives it; the monitor goes first.
struct NetworkWatch {
  std::shared_ptr<launcher_core::net::NetworkWatcher> watcher;
  std::unique_ptr<monitor::NetworkMonitor> monitor;
};

std::optional<bool> online_from(monitor::Connectivity connectivity) {
  if (connectivity == monitor::Connectivity::Unknown) return std::nullopt;
  return connectivity == monitor::Connectivity::Full;
}

launcher_core::Status<std::string> setup(SetupContext& s) {
  if (!s.state.net) return launcher_core::ok_unit();
  AppState& state = s.state;
  launcher_core::net::WatcherHooks hooks;
  hooks.woke = [&state] {
    if (state.accounts) state.accounts->clear_session_cache();
  };
  hooks.changed = [&state] { services::emit_transfer_telemetry_updated(state); };
  auto watch = std::make_shared<NetworkWatch>();
  watch->watcher = std::make_shared<launcher_core::net::NetworkWatcher>(state.net, std::move(hooks));
  monitor::Events events;
  events.metered = [w = watch->watcher](bool metered) { w->metered(metered); };
  events.connectivity = [w = watch->watcher](monitor::Connectivity c) { w->connectivity(online_from(c)); };
  events.woke = [w = watch->watcher] { w->woke(); };
  events.tick = [w = watch->watcher] { w->tick(); };
  watch->monitor = monitor::NetworkMonitor::start({}, std::move(events));
  state.module_services.put(std::move(watch));
  return launcher_core::ok_unit();
}

}  // namespace

Module module() { return Module{.name = "network_watch", .setup = &setup, .needs = {kEveryOtherStep}}; }

}  // namespace launcher_app::modules::network_watch
