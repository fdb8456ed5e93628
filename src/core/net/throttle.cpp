/*
 * Works out how much the download engine may do at once. The bucket has no timer: take refills it
 * from the time elapsed since the last refill, then grants whole bytes, and the caller asks again
 * for the rest. The other functions are pure calculations from settings, disk kind and measured
 * latency.
 */
#include "core/net/throttle.h"

#include <algorithm>

namespace launcher_core::net::throttle {

using namespace std::chrono;

TokenBucket::TokenBucket(const Clock& clock) : clock_(clock), last_refill_(clock.now_steady()) {}

void TokenBucket::set_limit_kib(uint32_t kib) {
  if (limit_kib_.exchange(kib) == kib) return;
  std::lock_guard lock(mutex_);
  tokens_ = std::min(tokens_, static_cast<double>(kib) * 1024.0);
  // Time spent under the old limit, or unlimited, is not credited at the new rate.
  last_refill_ = clock_.now_steady();
}

TokenBucket::Grant TokenBucket::take(uint64_t need_bytes) {
  const uint32_t kib = limit_kib_.load();
  if (kib == 0 || need_bytes == 0) return {need_bytes, nanoseconds(0)};
  const double rate = static_cast<double>(kib) * 1024.0;
  // At least 64 KiB can be saved, so a 10 KiB/s limit holds up to 6.4 s of tokens.
  const double capacity = std::max(rate, 65536.0);
  const double need = static_cast<double>(need_bytes);
  std::lock_guard lock(mutex_);
  const auto now = clock_.now_steady();
  const double elapsed = now > last_refill_ ? duration<double>(now - last_refill_).count() : 0.0;
  tokens_ = std::min(tokens_ + elapsed * rate, capacity);
  last_refill_ = now;
  if (tokens_ >= need) {
    tokens_ -= need;
    return {need_bytes, nanoseconds(0)};
  }
  uint64_t granted = 0;
  if (tokens_ > 0) {
    granted = std::min<uint64_t>(need_bytes, static_cast<uint64_t>(tokens_));
    tokens_ -= static_cast<double>(granted);
  }
  const double rest = need - static_cast<double>(granted);
  // At 1024 KiB/s, asking for 256 KiB with 64 KiB saved grants 64 KiB; the rest needs 187.5 ms,
  // cut to 100 ms.
  const double wait = std::clamp(rest / rate, 0.002, 0.1);
  return {granted, duration_cast<nanoseconds>(duration<double>(wait))};
}

double TokenBucket::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

uint32_t disk_writer_limit_for(const config::DownloadSettings& s, DiskMediaKind kind) {
  if (s.disk_write_mode == config::DiskWriteMode::Manual)
    return std::clamp<uint32_t>(s.max_disk_writers, 1, 32);
  switch (kind) {
    case DiskMediaKind::Ssd: return 12;
    case DiskMediaKind::Hdd: return 4;
    case DiskMediaKind::Unknown: return 10;
  }
  return 10;
}

size_t disk_step_permits(double ewma_ms, uint32_t limit) {
  if (ewma_ms < 50.0) return 1;
  const uint32_t l = std::max<uint32_t>(limit, 1);
  return l / std::min<uint32_t>(l, 2);
}

double next_disk_ewma(double old_ewma, double latency_ms, uint64_t bytes) {
  double x = latency_ms;
  // 4 MiB in 200 ms counts as 50 ms; with an old average of 10 the result is 22.
  if (bytes > 1048576) x = latency_ms / (static_cast<double>(bytes) / 1048576.0);
  return 0.7 * old_ewma + 0.3 * std::clamp(x, 0.1, 2000.0);
}

uint32_t connection_limit_for(const config::DownloadSettings& s) {
  if (s.concurrency_mode == config::ConcurrencyMode::Auto) return 64;
  return std::clamp<uint32_t>(s.max_concurrency, 1, 128);
}

uint32_t second_connection_limit(uint32_t max_connections) {
  // 64 connections reserve 16 and leave 48; 8 reserve 4 and leave 4; 3 would reserve all, so 1 is
  // still given.
  const uint32_t reserve = std::max(std::min<uint32_t>(max_connections, 4), max_connections / 4);
  return max_connections > reserve ? max_connections - reserve : 1;
}

}  // namespace launcher_core::net::throttle
