// Network changes under a running launcher: a change of the system proxy (counted only while the
// launcher follows it), a jump between the wall clock and the monotonic clock of more than 12 s
// or a resume the system reports (the computer slept), and a connection to the internet that
// comes back, each raise the proxy epoch and are reported once. A failed connection checks at
// once and, on a change, rebuilds the client pool, so connections opened through the old route
// are dropped instead of failing one by one.
//
// The network watcher keeps the running network stack current: the system's metered reading
// goes into the download policy (the speed limit follows at once), and once a second, or at once
// when the system reports a resume or a connection that came back, it checks for a change and
// rebuilds the probe client, the resolver's state, the pool and the API client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/net/net_state.h"
#include "core/net/proxy.h"
#include "core/net/services.h"

namespace launcher_core::net {

// Checks now and, on a change, records the event, resets the resolver's state and rebuilds every
// client with the proxy settings in force; true when the pool was rebuilt.
bool hot_rebuild_on_network_change(NetState& net, const std::function<SystemProxy()>& read = read_system_proxy);

// What the program does beside the network stack when the watcher acts; an empty hook is skipped.
struct WatcherHooks {
  // After a resume from sleep, before the clients are rebuilt: forget what must be had afresh
  // (the cached game sessions).
  std::function<void()> woke;
  // After the metered state changed or the clients were rebuilt: the interface's picture of the
  // network is out of date.
  std::function<void()> changed;
};

// The watcher's reactions. Its calls come one at a time (the program makes them all on the
// network monitor's thread); the network state guards itself against the other users.
class NetworkWatcher {
 public:
  explicit NetworkWatcher(std::shared_ptr<NetState> net, WatcherHooks hooks = {},
                          std::function<SystemProxy()> read = read_system_proxy);

  // The system's metered reading: stored in the network state; on a change the speed limit is
  // set again and `changed` runs.
  void metered(bool metered);
  // Whether the internet is reachable (nullopt: not known). Coming back after it was known to be
  // unreachable is a network change.
  void connectivity(std::optional<bool> online);
  // The system reports a resume from sleep.
  void woke();
  // The periodic check of the system proxy and the clocks.
  void tick();

 private:
  void check(ReportedChange reported);

  std::shared_ptr<NetState> net_;
  WatcherHooks hooks_;
  std::function<SystemProxy()> read_;
  std::optional<bool> online_;  // the last known connectivity
};

}  // namespace launcher_core::net
