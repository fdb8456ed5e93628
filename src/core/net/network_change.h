// Network changes under a running launcher: a change of the system proxy (counted only while the
// launcher follows it) or a jump between the wall clock and the monotonic clock of more than 12 s
// (the computer slept) raises the proxy epoch and is reported once. A failed connection checks at
// once and, on a change, rebuilds the client pool, so connections opened through the old route
// are dropped instead of failing one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/net/net_state.h"
#include "core/net/proxy.h"
#include "core/net/services.h"

namespace launcher_core::net {


// Checks now and, on a change, records the event, resets the resolver's state and rebuilds every
// client with the proxy settings in force; true when the pool was rebuilt.
bool hot_rebuild_on_network_change(NetState& net, const std::function<SystemProxy()>& read = read_system_proxy);

}  // namespace launcher_core::net
