// The machine's network as the system reports it, for a launcher that must notice a metered
// connection, a connection that comes back and a resume from sleep while it runs. Linux
// implementation: the system D-Bus, with NetworkManager's "Metered" and "Connectivity"
// properties (read when NetworkManager appears on the bus, then followed through its
// PropertiesChanged signal) and logind's PrepareForSleep signal. Asking never starts
// NetworkManager through bus activation.
//
// A `NetworkMonitor` runs one dedicated thread, "network-watch", with a GLib main context of its
// own: the bus messages and a periodic tick are dispatched there, one after another, so every
// callback of one monitor runs on that thread and never two at once. A callback may take its
// time (the next ones wait). Without a bus (a container, a minimal system) the monitor still
// ticks and reports nothing else; no failure stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace launcher_platform::network_monitor {

// NetworkManager's last finding about reaching the internet.
enum class Connectivity : uint8_t { Unknown = 0, None = 1, Portal = 2, Limited = 3, Full = 4 };

// The callbacks of a monitor; an empty one is skipped.
struct Events {
  // NetworkManager's metered reading: when it is first seen on the bus, on every change, and
  // false when it is not on the bus (or leaves it).
  std::function<void(bool metered)> metered;
  // NetworkManager's connectivity, reported like the metered reading (Unknown without it).
  std::function<void(Connectivity)> connectivity;
  // logind says the machine has resumed from sleep.
  std::function<void()> woke;
  // Once a period, the first at once; ticks missed while a callback ran or the machine slept are
  // skipped, not made up.
  std::function<void()> tick;
};

struct Options {
  // The bus to watch; empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS when set, else the standard
  // socket).
  std::string bus_address;
  std::chrono::milliseconds tick_period{1000};
};

class NetworkMonitor {
 public:
  // Starts the thread (without a bus there are ticks only); none when the system refuses a new
  // thread (logged by `start_thread`, place "network-watch").
  static std::unique_ptr<NetworkMonitor> start(Options options, Events events);
  // Stops the thread and waits for it: no callback runs after this returns. Not to be called
  // from a callback.
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // Whether the monitor is connected to the bus and has subscribed to its signals.
  bool watching() const;

  struct Impl;

 private:
  explicit NetworkMonitor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// NetworkManager's "Metered" value: yes (1) and guess-yes (3) are metered; no, guess-no and
// unknown are not.
bool is_metered_value(uint32_t value);
// Connectivity from NetworkManager's number (anything it does not define is Unknown).
Connectivity connectivity_from_value(uint32_t value);

// Asks NetworkManager once whether the connection is metered; nullopt when the bus or
// NetworkManager gives no answer within `timeout`.
std::optional<bool> query_metered(const std::string& bus_address = {},
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace launcher_platform::network_monitor
