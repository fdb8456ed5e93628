// The services of the network stack that each guard themselves and know nothing of the others:
// the system-proxy watch (with the check for a network change), the clients in use and the
// download policy (the settings with the metered flag and the speed limit that follows). The
// network state holds one of each; the download engine and the edge probes reach them through
// their narrow views of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/clock.h"
#include "core/config/settings.h"
#include "core/net/client_pool.h"
#include "core/net/proxy.h"

namespace launcher_core::net {

// The system-proxy holder: the current reading, when it was last checked, when a resume from sleep
// was last reported, and the proxy epoch (raised by one on every detected change of the system
// proxy or the network).
class ProxyWatch {
 public:
  ProxyWatch(SystemProxy snapshot, const Clock& clock);

  SystemProxy current() const;
  void replace(SystemProxy snapshot);
  uint64_t epoch() const { return epoch_.load(); }
  uint64_t advance_epoch() { return epoch_.fetch_add(1) + 1; }

  struct Checked {
    uint64_t wall_ms;
    std::chrono::steady_clock::time_point steady;
  };
  Checked last_check() const;
  void set_last_check(Checked at);
  // The monotonic time of the last reported resume from sleep.
  std::optional<std::chrono::steady_clock::time_point> last_wake() const;
  void set_last_wake(std::chrono::steady_clock::time_point at);

 private:
  mutable std::mutex mutex_;  // guards: checked_, system_proxy_, last_wake_
  Checked checked_;
  SystemProxy system_proxy_;
  std::optional<std::chrono::steady_clock::time_point> last_wake_;
  std::atomic<uint64_t> epoch_{1};
};

// A copy of the holder's snapshot.
SystemProxy current_system_proxy(const ProxyWatch& watch);

// Asks NetworkManager over the system bus whether the connection is metered; false when it
// cannot be asked.
bool is_metered_connection();

// What the system reported beside the clocks and the proxy reading.
struct ReportedChange {
  bool woke = false;         // the machine has resumed from sleep
  bool reconnected = false;  // the connection to the internet has come back
};

// A detected change of the system proxy or of the network.
struct NetworkChange {
  SystemProxy snapshot;
  uint64_t epoch = 0;
  // A resume from sleep: the wall clock moved more than 12 s away from the monotonic clock, or
  // the system said so (not counted again within 30 s of a reported one).
  bool clock_jump = false;
  bool proxy_changed = false;  // the system proxy changed while the launcher follows it
  bool reconnected = false;
};

// Reads both clocks and the system proxy, stores them as the last check and answers the change
// when there is one. `read` reads the system proxy (read_system_proxy in the program).
std::optional<NetworkChange> poll_network_change(ProxyWatch& watch, ProxyMode mode, const Clock& clock,
                                                 const std::function<SystemProxy()>& read = read_system_proxy,
                                                 ReportedChange reported = {});

// Every client that follows the proxy settings, built together so they can be put in use together.
struct NetworkClients {
  ProxySettings proxy;
  ClientHandle probe;  // short time-outs, system resolver
  ClientPool pool;
  ClientHandle api;
};

// The clients in use and the proxy settings they were built with; replaced together.
class ClientSet {
 public:
  ClientSet() = default;
  explicit ClientSet(NetworkClients clients) : clients_(std::move(clients)) {}
  NetworkClients current() const;
  ClientPool pool() const;
  ProxySettings proxy() const;
  ClientHandle probe() const;
  ClientHandle api() const;
  // Puts the pool (and the proxy it was built with) in use; the probe and API clients stay.
  void swap_pool(ClientPool pool, ProxySettings proxy);
  // Put one client in use; the others stay.
  void replace_probe(ClientHandle probe);
  void replace_api(ClientHandle api);
  // Puts a whole built set in use; the old set is released after the lock.
  void install(NetworkClients clients);

 private:
  mutable std::shared_mutex mutex_;  // guards: clients_
  NetworkClients clients_;
};

// The download settings in force for the network stack with what follows from them: the metered
// flag, the effective speed limit and the engine-wide limits.
class DownloadPolicy {
 public:
  config::DownloadSettings settings() const;
  void replace(config::DownloadSettings settings);
  bool metered() const;
  // Stores the flag; on a change the speed limit is recomputed. Returns the previous value.
  bool set_metered(bool metered);
  uint32_t speed_limit_kib() const;

 private:
  mutable std::mutex mutex_;  // guards: settings_, metered_, speed_limit_kib_
  config::DownloadSettings settings_;
  bool metered_ = false;
  uint32_t speed_limit_kib_ = 0;
};

// The speed limit for the settings: the plain limit, or on a metered connection with the
// "throttle" policy the metered limit (at least 128 KiB/s) when it is lower or there is no other.
uint32_t effective_speed_limit_kib(const config::DownloadSettings& settings, bool metered);

}  // namespace launcher_core::net
