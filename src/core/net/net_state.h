// The network state: the one record through which the program reaches the network stack. It
// holds the shared client pool (replaced whole on a proxy or network change), the proxy settings
// the pool was built with, the system-proxy holder with its epoch, the learned network profiles,
// the table of disks with their kind (solid-state or rotational), per-file completion locks, the
// lane cursor and the metered flag. Each field guards itself; no lock is held across a wait.
//
// On Linux the disk table comes from /proc/self/mountinfo and /sys/dev/block/*/queue/rotational,
// and the metered state from NetworkManager over D-Bus (not metered when it does not answer).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/net/client_pool.h"
#include "core/net/profile.h"
#include "core/net/proxy.h"
#include "core/json/json.h"
#include "base/clock.h"

namespace launcher_core::net {

namespace telemetry {
class TelemetryRecorder;
}

// The system-proxy holder: the current reading, when it was last checked, and the proxy epoch
// (raised by one on every detected change of the system proxy or the network).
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

 private:
  mutable std::mutex clock_mu_;
  Checked checked_;
  mutable std::shared_mutex proxy_mu_;
  SystemProxy system_proxy_;
  std::atomic<uint64_t> epoch_{1};
};

// A copy of the holder's snapshot.
SystemProxy current_system_proxy(const ProxyWatch& watch);

enum class DiskMediaKind { Ssd, Hdd, Unknown };
std::string_view to_string(DiskMediaKind kind);  // "ssd", "hdd", "unknown"
ORVI_JSON_ENUM(DiskMediaKind, {DiskMediaKind::Ssd, "ssd"}, {DiskMediaKind::Hdd, "hdd"},
               {DiskMediaKind::Unknown, "unknown"})
constexpr std::string_view orvi_registry_module(const DiskMediaKind*) { return "launcher_core::net"; }

struct DiskEntry {
  std::string prefix;  // disk_path_key of the mount point, ending in '/'
  DiskMediaKind kind = DiskMediaKind::Unknown;
};

// The normalised text form of a path on both sides of a disk match: a leading "\\?\" removed,
// ASCII letters lowered.
std::string disk_path_key(const std::filesystem::path& path);

// Reads the mounts of block devices (optical drives, loop and RAM disks left out) and the kind of
// each device; sorted by prefix length, longest first. `sys_root` is "/sys" in the program.
std::vector<DiskEntry> read_disk_table(const std::filesystem::path& mountinfo,
                                       const std::filesystem::path& sys_root);

// NetworkManager's global "Metered" value: 1 (yes) and 3 (guess yes) are metered.
bool metered_from_network_manager(uint32_t value);
// Asks NetworkManager over the system bus; false when it cannot be asked.
bool is_metered_connection();

struct NetStateOptions {
  // The resolver hook and test seams every client of the pool gets (NetworkInputs without the
  // proxy part, which comes from the arguments).
  NetworkInputs base;
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sys_root = "/sys";
  const Clock* clock = nullptr;  // nullptr: the system clock
  // Asked once at start-up for the metered state; empty: is_metered_connection.
  std::function<bool()> metered_probe;
};

// Every client that follows the proxy settings, built together so they can be put in use together.
struct NetworkClients {
  ProxySettings proxy;
  ClientHandle probe;  // short time-outs, system resolver
  ClientPool pool;
  ClientHandle api;
};

class NetState {
 public:
  // Builds the pool first; on its failure nothing else is made and the error is returned.
  static Result<std::shared_ptr<NetState>, NetError> init(std::shared_ptr<ProxyWatch> watch,
                                                         ProxySettings proxy,
                                                         std::filesystem::path data_dir,
                                                         std::filesystem::path game_dir,
                                                         NetStateOptions options = {});

  // All eight handles, copied under the read lock.
  ClientPool client_pool_handles() const;
  ProxySettings proxy_settings() const;
  // Replaces the pool and the proxy settings it was built with, together.
  void swap_pool(ClientPool pool, ProxySettings proxy);
  // Inputs for building new clients with the current seams and the given proxy settings.
  NetworkInputs inputs_for(ProxySettings proxy, std::optional<SystemProxy> snapshot) const;

  // Builds the probe client, the pool and the API client for the proxy settings with the current
  // system-proxy snapshot, in that order; the first failure is returned and nothing is changed.
  Result<NetworkClients, NetError> build_clients(const ProxySettings& proxy) const;
  // Puts a built set in use (pool, probe and API client together) and raises the proxy epoch.
  void install_clients(NetworkClients clients);
  ClientHandle probe_client() const;
  ClientHandle api_client() const;

  const std::shared_ptr<ProxyWatch>& proxy_watch() const { return watch_; }
  ProfileStore& profiles() { return *profiles_; }

  DiskMediaKind disk_kind_of(const std::filesystem::path& path) const;
  std::vector<DiskEntry> disks() const;

  // The one lock of a target file while any holder keeps it (canonical parent + file name).
  std::shared_ptr<std::mutex> file_lock_for(const std::filesystem::path& target);

  // Picks the next lane (0-3) in turn.
  size_t next_lane() { return static_cast<size_t>(lane_cursor_.fetch_add(1) & 3); }

  bool metered() const { return metered_.load(); }
  // Stores the flag; on a change, recomputes the speed limit from the settings copy.
  // Returns the previous value.
  bool set_metered(bool metered);

  // The download settings in force for the network stack (defaults with the start-up proxy until
  // the settings hook replaces them).
  config::DownloadSettings settings_copy() const;
  void replace_settings_copy(config::DownloadSettings settings);
  // The global speed limit in KiB/s (0 = unlimited) the download throttle applies.
  uint32_t speed_limit_kib() const { return speed_limit_kib_.load(); }

  std::filesystem::path game_dir() const;
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // The live transfer counters, events and diagnosis (shared with the download engine).
  telemetry::TelemetryRecorder& telemetry() const { return *telemetry_; }
  // The clock the state was built with.
  const Clock& clock() const { return *clock_; }
  // The engine-wide connection limit and the disk-writer limit (64 and 12 until the settings
  // say otherwise).
  uint32_t max_connections() const { return max_connections_.load(); }
  uint32_t disk_writer_limit() const { return disk_writer_limit_.load(); }
  // The smoothed disk-write time in milliseconds per MiB (5.0 at start).
  double disk_write_ewma_ms() const;

 private:
  NetState() = default;

  std::shared_ptr<ProxyWatch> watch_;
  NetworkInputs base_;
  mutable std::shared_mutex pool_mu_;
  ClientPool pool_;
  mutable std::shared_mutex proxy_mu_;
  ProxySettings proxy_;
  mutable std::shared_mutex extra_clients_mu_;
  ClientHandle probe_;
  ClientHandle api_;
  mutable std::shared_mutex disks_mu_;
  std::vector<DiskEntry> disks_;
  std::mutex file_locks_mu_;
  std::map<std::string, std::weak_ptr<std::mutex>> file_locks_;
  std::unique_ptr<ProfileStore> profiles_;
  mutable std::shared_mutex game_dir_mu_;
  std::filesystem::path game_dir_;
  std::filesystem::path data_dir_;
  std::atomic<uint64_t> lane_cursor_{0};
  std::atomic<bool> metered_{false};
  mutable std::shared_mutex settings_mu_;
  config::DownloadSettings settings_;
  std::atomic<uint32_t> speed_limit_kib_{0};
  std::shared_ptr<telemetry::TelemetryRecorder> telemetry_;
  const Clock* clock_ = nullptr;
  std::atomic<uint32_t> max_connections_{64};
  std::atomic<uint32_t> disk_writer_limit_{12};
  mutable std::mutex disk_ewma_mu_;
  double disk_write_ewma_ms_ = 5.0;
};

// The speed limit for the settings: the plain limit, or on a metered connection with the
// "throttle" policy the metered limit (at least 128 KiB/s) when it is lower or there is no other.
uint32_t effective_speed_limit_kib(const config::DownloadSettings& settings, bool metered);

// Start-up of the network stack: reads the system proxy, creates the holder, builds the state with
// the saved proxy settings and, when they cannot be used, logs a warning and builds it again with
// the default settings (the system proxy); then sets the metered flag. Fails only when the second
// build fails too.
Result<std::shared_ptr<NetState>, NetError> start_network_state(const ProxySettings& saved,
                                                                 std::filesystem::path data_dir,
                                                                 std::filesystem::path game_dir,
                                                                 NetStateOptions options = {});

}  // namespace launcher_core::net
