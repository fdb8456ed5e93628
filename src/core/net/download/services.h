// What the download engine needs from the network stack, and nothing more: the clients and the
// route the traffic takes, the download policy and the engine-wide limits, the disks and the
// finishing locks of target files, local copies (reuse and the hash record), the segmented path,
// the live telemetry, the network profiles and the clock. The network state is the one
// implementation in the program; the engine (and the segmented path it runs) never sees more of it.
//
// Every call is cheap and safe from any thread: values come back as copies or shared handles,
// and no implementation holds a lock across a call into the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/asio.h"
#include "base/clock.h"
#include "core/config/settings.h"
#include "core/jobs/cancel.h"
#include "core/net/async_semaphore.h"
#include "core/net/client_pool.h"
#include "core/net/disks.h"
#include "core/net/download/records.h"
#include "core/net/download_resolver.h"
#include "core/net/services.h"

namespace launcher_core::net {
class ProfileStore;
namespace telemetry {
class TelemetryRecorder;
}
namespace throttle {
class TokenBucket;
}
}  // namespace launcher_core::net

namespace launcher_core::net::download {

class Runner;
class TransferLoops;
struct SegmentedCall;

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // Clients and route.
  // All eight handles of the pool in use.
  virtual ClientPool client_pool_handles() const = 0;
  // The next of the four lanes (0-3), in turn.
  virtual size_t next_lane() = 0;
  // The proxy settings the clients in use were built with, and the system-proxy watch.
  virtual ProxySettings proxy_settings() const = 0;
  virtual const std::shared_ptr<ProxyWatch>& proxy_watch() const = 0;
  // Traffic goes through a proxy: the custom one, an enabled system proxy or a TUN proxy.
  virtual bool tun_route_active() const = 0;
  // The resolver's view of hosts (none: nothing avoided).
  virtual std::shared_ptr<DownloadResolver> download_resolver() const = 0;
  // After a failed connection: checks for a network change now and, on one, rebuilds every
  // client; true when they were rebuilt.
  virtual bool rebuild_after_network_change() = 0;
  // The libcurl multi loops every transfer runs on (started on first use).
  virtual TransferLoops& transfer_loops() = 0;

  // Policy and engine-wide limits. A limiter is replaced whole when its size changes; a holder
  // keeps the one it took.
  virtual config::DownloadSettings settings_copy() const = 0;
  virtual bool metered() const = 0;
  virtual uint32_t max_connections() const = 0;
  virtual std::shared_ptr<AsyncSemaphore> connection_limiter() const = 0;
  virtual std::shared_ptr<AsyncSemaphore> second_connection_limiter() const = 0;
  virtual const std::shared_ptr<AsyncSemaphore>& small_file_limiter() const = 0;
  // The global bandwidth bucket.
  virtual const std::shared_ptr<throttle::TokenBucket>& bucket() const = 0;

  // Disks and target files.
  virtual DiskMediaKind disk_kind_of(const std::filesystem::path& path) const = 0;
  virtual double disk_write_ewma_ms() const = 0;
  virtual uint32_t disk_writer_limit() const = 0;
  virtual std::shared_ptr<AsyncSemaphore> disk_writer_limiter() const = 0;
  // Feeds one heavy disk step into the average.
  virtual void record_disk_write(double latency_ms, uint64_t bytes) = 0;
  // The finishing lock of a target file (a one-permit semaphore). The lock of the target's
  // `.part` path is the target's transfer turn (executor.h).
  virtual std::shared_ptr<AsyncSemaphore> file_lock_for(const std::filesystem::path& target) = 0;

  // Local copies. Blocking (the engine calls them on its blocking pool).
  // Fills the target from an identical local file; the size placed, or none.
  virtual std::optional<uint64_t> reuse_local_copy(const DownloadItem& item, const jobs::CancelToken& cancel) = 0;
  // Remembers a verified target under its SHA-1.
  virtual void record_hash(const std::filesystem::path& path, const std::string& sha1, uint64_t size) = 0;

  // The segmented path for a large file (the standard hooks' `segmented`).
  virtual boost::asio::awaitable<SegmentedOutcome> run_segmented(Runner& run, const SegmentedCall& call) = 0;

  // The edge optimiser's feed: a transfer from `host`, served by `url`, ran at `bytes_per_sec`
  // (a finished file of at least 512 KiB over at least 1.5 s, or a tick of a segmented download).
  // Only the optimisable CDN hosts are looked at; nothing waits for a probe sweep it may start.
  virtual void offer_edge_sample(std::string_view host, std::string_view url, double bytes_per_sec) {
    (void)host, (void)url, (void)bytes_per_sec;
  }

  // Telemetry, network profiles, clock.
  virtual telemetry::TelemetryRecorder& telemetry() const = 0;
  virtual ProfileStore& profiles() = 0;
  virtual const Clock& clock() const = 0;
};

}  // namespace launcher_core::net::download
