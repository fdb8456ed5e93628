// The network state and its services: the clients in use, the system-proxy watch, the
// DNS-over-HTTPS resolver every pooled client and the API client resolve through, the
// edge-optimisation state, the disks, the download policy. On Linux the metered state comes from
// NetworkManager over D-Bus (not metered when it does not answer); the network watcher
// (network_watcher.h) keeps it and the clients current while the program runs.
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

#include "core/net/async_semaphore.h"
#include "core/net/client_pool.h"
#include "core/net/download_resolver.h"
#include "core/net/disks.h"
#include "core/net/doh/resolver.h"
#include "core/net/download/services.h"
#include "core/net/edge/edge.h"
#include "core/net/profile.h"
#include "core/net/proxy.h"
#include "core/net/services.h"
#include "core/json/json.h"
#include "base/clock.h"

namespace launcher_core::net {

namespace telemetry {
class TelemetryRecorder;
}
namespace throttle {
class TokenBucket;
}
namespace hydrator {
class FileHashIndex;
}


struct NetStateOptions {
  // The resolver hook and test seams every client of the pool gets (NetworkInputs without the
  // proxy part, which comes from the arguments).
  NetworkInputs base;
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sys_root = "/sys";
  const Clock* clock = nullptr;  // nullptr: the system clock
  // Asked once at start-up for the metered state; empty: is_metered_connection.
  std::function<bool()> metered_probe;
  // The resolver; when absent one is made from `doh_options` (the clock above unless they name
  // their own). Every pooled client and the API client resolve through it unless `base` brings a
  // resolver hook of its own.
  std::shared_ptr<doh::DohResolver> doh;
  doh::ResolverOptions doh_options;
};




// The network state: the one record through which the program reaches the network stack. It is
// made of services that each guard themselves (clients, system-proxy watch, network profiles,
// disks, file locks, download policy, telemetry); the paths and the base seams never change after
// start. No lock is held across a wait. The download engine and the edge optimisation see it only
// through their narrow views (`download::EngineServices`, `edge::EdgeServices`).
// The file-hash index's database in the data folder, then the files SQLite keeps beside it.
inline constexpr std::string_view kHashIndexFiles[] = {"hydrator-index.sqlite", "hydrator-index.sqlite-journal",
                                                       "hydrator-index.sqlite-wal", "hydrator-index.sqlite-shm"};

class NetState final : public download::EngineServices, public edge::EdgeServices {
 public:
  // Builds the clients first; on their failure nothing else is made and the error is returned.
  // Stops and joins the edge probe sweeps, which use the state.
  ~NetState() override;

  static Result<std::shared_ptr<NetState>, NetError> init(std::shared_ptr<ProxyWatch> watch,
                                                         ProxySettings proxy,
                                                         std::filesystem::path data_dir,
                                                         std::filesystem::path game_dir,
                                                         NetStateOptions options = {});

  // The services.
  ClientSet& clients() { return clients_; }
  const ClientSet& clients() const { return clients_; }
  DownloadPolicy& policy() { return policy_; }
  const DownloadPolicy& policy() const { return policy_; }
  const DiskTable& disk_table() const { return disks_; }
  FileLocks& file_locks() { return file_locks_; }
  DiskPace& disk_pace() { return disk_pace_; }
  const std::shared_ptr<ProxyWatch>& proxy_watch() const override { return watch_; }
  ProfileStore& profiles() override { return *profiles_; }
  // The one DNS-over-HTTPS resolver (also the HostReporter and SniBlockCheck of requests).
  const std::shared_ptr<doh::DohResolver>& doh() const override { return doh_; }
  // The edge-optimisation state.
  const std::shared_ptr<edge::EdgeState>& edge() const override { return edge_; }
  // The local file-hash index and the reuse roots ("hydrator-index.sqlite" in the data folder;
  // absent without one).
  hydrator::FileHashIndex& hash_index() const { return *hash_index_; }
  // The live transfer counters, events and diagnosis (shared with the download engine).
  telemetry::TelemetryRecorder& telemetry() const override { return *telemetry_; }

  // All eight handles of the pool.
  ClientPool client_pool_handles() const override { return clients_.pool(); }
  ProxySettings proxy_settings() const override { return clients_.proxy(); }
  void swap_pool(ClientPool pool, ProxySettings proxy) { clients_.swap_pool(std::move(pool), std::move(proxy)); }
  // Inputs for building new clients with the current seams and the given proxy settings.
  NetworkInputs inputs_for(ProxySettings proxy, std::optional<SystemProxy> snapshot) const override;

  // Builds the probe client, the pool and the API client for the proxy settings with the current
  // system-proxy snapshot, in that order; the first failure is returned and nothing is changed.
  Result<NetworkClients, NetError> build_clients(const ProxySettings& proxy) const;
  // Puts a built set in use (pool, probe and API client together), gives the resolver the new
  // probe client for its exchanges, forgets what the resolver learned and raises the proxy epoch
  // (unless the caller has already counted the change).
  void install_clients(NetworkClients clients, bool advance_epoch = true);
  ClientHandle probe_client() const { return clients_.probe(); }
  ClientHandle api_client() const { return clients_.api(); }

  DiskMediaKind disk_kind_of(const std::filesystem::path& path) const override { return disks_.kind_of(path); }
  std::vector<DiskEntry> disks() const { return disks_.entries(); }
  // The finishing lock of a target file (a one-permit semaphore).
  std::shared_ptr<AsyncSemaphore> file_lock_for(const std::filesystem::path& target) override {
    return file_locks_.lock_for(target);
  }

  // Picks the next lane (0-3) in turn.
  size_t next_lane() override { return static_cast<size_t>(lane_cursor_.fetch_add(1) & 3); }

  bool metered() const override { return policy_.metered(); }
  // Stores the flag (the resolver's too); on a change the speed limit is recomputed and the
  // bandwidth bucket moves to it.
  bool set_metered(bool metered);
  config::DownloadSettings settings_copy() const override { return policy_.settings(); }
  // The settings hook, at start-up, after every settings save and after a one-click fix: the DoH
  // switch and the custom DoH server (each change forgets what the resolver learned), the
  // connection and disk-writer limiters, the settings copy, the effective speed limit and the
  // bucket's rate. Cheap and silent when nothing changed.
  void apply_doh_settings(const config::DownloadSettings& settings);
  // The settings hook under its earlier name.
  void replace_settings_copy(config::DownloadSettings settings) { apply_doh_settings(settings); }
  // The kind of disk that holds the game directory.
  DiskMediaKind game_dir_disk_kind() const { return disks_.kind_of(game_dir_); }
  // Traffic goes through a proxy: the custom one, an enabled system proxy, or a TUN proxy seen
  // through Fake-IP answers.
  bool tun_route_active() const override;
  // The global speed limit in KiB/s (0 = unlimited) the download throttle applies.
  uint32_t speed_limit_kib() const { return policy_.speed_limit_kib(); }

  const std::filesystem::path& game_dir() const { return game_dir_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The clock the state was built with.
  const Clock& clock() const override { return *clock_; }
  // The engine-wide connection limit and the disk-writer limit (64 and 12 until the settings
  // say otherwise).
  uint32_t max_connections() const override { return max_connections_.load(); }
  uint32_t disk_writer_limit() const override { return disk_writer_limit_.load(); }
  double disk_write_ewma_ms() const override { return disk_pace_.ewma_ms(); }
  // Feeds one heavy disk step into the average; crossing 50 ms upwards records the back-pressure
  // event (at most once in 10 s).
  void record_disk_write(double latency_ms, uint64_t bytes) override;

  // The download engine's shared brakes and machinery. Limiters are replaced whole when their
  // size changes; a holder keeps the one it took.
  const std::shared_ptr<throttle::TokenBucket>& bucket() const override { return bucket_; }
  std::shared_ptr<AsyncSemaphore> connection_limiter() const override;
  std::shared_ptr<AsyncSemaphore> second_connection_limiter() const override;
  const std::shared_ptr<AsyncSemaphore>& small_file_limiter() const override { return small_file_limiter_; }
  std::shared_ptr<AsyncSemaphore> disk_writer_limiter() const override;
  // The libcurl multi loops every transfer of the engine runs on (started on first use).
  download::TransferLoops& transfer_loops() override;
  // The resolver's view of hosts for the engine: the DoH resolver's from the start (a test may put
  // another in its place).
  std::shared_ptr<DownloadResolver> download_resolver() const override;
  void set_download_resolver(std::shared_ptr<DownloadResolver> resolver);

  // What a rebuild after a network change did; a client that could not be built left the old one
  // in use and gives its error here.
  struct ChangeRebuild {
    std::optional<NetError> probe;
    std::optional<NetError> pool;
    std::optional<NetError> api;
  };
  // The rebuild after a detected network change, each step with `proxy` and the new system-proxy
  // snapshot: the probe client (the resolver's own), then the resolver forgets what it learned,
  // then the pool, then the API client. Does not raise the proxy epoch (the change did).
  ChangeRebuild rebuild_after_change(const ProxySettings& proxy, const SystemProxy& snapshot);
  // Checks for a network change now (`read` reads the system proxy) and, on one, records the
  // event and rebuilds (rebuild_after_change) with the proxy settings in force; true when the
  // pool was rebuilt.
  bool rebuild_on_network_change(const std::function<SystemProxy()>& read);
  bool rebuild_after_network_change() override { return rebuild_on_network_change(read_system_proxy); }
  // Local reuse through the file-hash index, the hash record and the segmented path.
  std::optional<uint64_t> reuse_local_copy(const download::DownloadItem& item, const jobs::CancelToken& cancel) override;
  void record_hash(const std::filesystem::path& path, const std::string& sha1, uint64_t size) override;
  boost::asio::awaitable<download::SegmentedOutcome> run_segmented(download::Runner& run,
                                                                   const download::SegmentedCall& call) override;
  // After a transfer from an optimisable CDN host: judges the edge choice in force for it and,
  // when there is none, may start a probe sweep (which the state stops and joins before it goes).
  void offer_edge_sample(std::string_view host, std::string_view url, double bytes_per_sec) override;


 private:
  NetState();
  void apply_limits(const config::DownloadSettings& settings);
  // The download part of the settings hook: limiters, settings copy, speed limit, bucket.
  void apply_download_limits(const config::DownloadSettings& settings);

  std::shared_ptr<ProxyWatch> watch_;
  std::shared_ptr<doh::DohResolver> doh_;  // set once at init
  std::shared_ptr<edge::EdgeState> edge_;  // set once at init
  NetworkInputs base_;  // set once at init
  ClientSet clients_;
  DiskTable disks_;
  FileLocks file_locks_;
  DiskPace disk_pace_;
  DownloadPolicy policy_;
  std::unique_ptr<ProfileStore> profiles_;
  std::filesystem::path game_dir_;  // set once at init
  std::filesystem::path data_dir_;  // set once at init
  std::atomic<uint64_t> lane_cursor_{0};
  std::shared_ptr<telemetry::TelemetryRecorder> telemetry_;
  std::shared_ptr<hydrator::FileHashIndex> hash_index_;  // set once at init
  const Clock* clock_ = nullptr;
  std::atomic<uint32_t> max_connections_{64};
  std::atomic<uint32_t> disk_writer_limit_{12};
  std::shared_ptr<throttle::TokenBucket> bucket_;
  mutable std::shared_mutex limiters_mu_;  // guards: connection_limiter_, second_connection_limiter_, disk_writer_limiter_
  std::shared_ptr<AsyncSemaphore> connection_limiter_;
  std::shared_ptr<AsyncSemaphore> second_connection_limiter_;
  std::shared_ptr<AsyncSemaphore> disk_writer_limiter_;
  std::shared_ptr<AsyncSemaphore> small_file_limiter_;
  std::once_flag loops_once_;
  std::unique_ptr<download::TransferLoops> loops_;
  mutable std::shared_mutex resolver_mu_;  // guards: resolver_
  std::shared_ptr<DownloadResolver> resolver_;
};


// Start-up of the network stack: reads the system proxy, creates the holder, builds the state with
// the saved proxy settings and, when they cannot be used, logs a warning and builds it again with
// the default settings (the system proxy); then sets the metered flag. Fails only when the second
// build fails too.
Result<std::shared_ptr<NetState>, NetError> start_network_state(const ProxySettings& saved,
                                                                 std::filesystem::path data_dir,
                                                                 std::filesystem::path game_dir,
                                                                 NetStateOptions options = {});

}  // namespace launcher_core::net
