// The engine-wide brakes of the download engine: the global bandwidth limit (a token bucket every
// transfer asks before it hands received bytes on; its rate follows the speed-limit setting,
// lowered on a metered connection when the settings ask, and changes apply while transfers run),
// the number of disk-writer permits for heavy disk steps, how many of them one step takes while
// the disk is slow, and the smoothed disk latency that drives that back-off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "base/clock.h"
#include "core/config/settings.h"
#include "core/net/disks.h"

namespace launcher_core::net::throttle {

class TokenBucket {
 public:
  explicit TokenBucket(const Clock& clock);

  // KiB per second, 0 = unlimited (read without the lock).
  uint32_t limit_kib() const { return limit_kib_.load(); }
  // Installs a new limit; tokens saved under the old one are cut to one second of the new rate.
  void set_limit_kib(uint32_t kib);

  struct Grant {
    uint64_t granted = 0;  // bytes that may be handed on now
    std::chrono::nanoseconds wait{0};  // when not all were granted: ask again after this
  };
  // Takes what is available of `need` bytes (everything when unlimited). A large request is so
  // served in parts; the wait is need/rate, never below 2 ms nor above 100 ms, so a changed limit
  // or a cancellation is noticed quickly.
  Grant take(uint64_t need);

  double tokens() const;

 private:
  const Clock& clock_;
  std::atomic<uint32_t> limit_kib_{0};
  mutable std::mutex mutex_;  // guards: tokens_, last_refill_
  double tokens_ = 0.0;
  std::chrono::steady_clock::time_point last_refill_;
};

// Heavy disk-step permits: manual mode takes max_disk_writers (0 as 1, at most 32); automatic mode
// 12 on an SSD, 4 on a rotating disk, 10 when unknown.
uint32_t disk_writer_limit_for(const config::DownloadSettings& settings, DiskMediaKind kind);
// Permits one heavy step takes: 1, or half of all (at least 1) while the average is 50 ms or more.
size_t disk_step_permits(double disk_write_ewma_ms, uint32_t limit);
// The next smoothed disk latency (ms per MiB; writes up to 1 MiB count as one MiB).
double next_disk_ewma(double old_ewma, double latency_ms, uint64_t bytes);

// The engine-wide connection limit (64 in automatic mode; manual: max_concurrency, 0 as 1, at most
// 128) and the size of the second limiter that keeps a reserve free.
uint32_t connection_limit_for(const config::DownloadSettings& settings);
uint32_t second_connection_limit(uint32_t max_connections);

}  // namespace launcher_core::net::throttle
