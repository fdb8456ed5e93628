/*
 * Keeps the proxy reading, the network clients and the download settings behind one lock per class
 * and hands out copies, so callers never hold a reference into guarded state. A poll compares both
 * clocks and a new proxy reading with what ProxyWatch stored last, updates it and raises the epoch
 * only when it has a change to report. Clients are exchanged by swapping under the lock, and the
 * speed limit is recomputed whenever one of its inputs changes.
 */
#include "core/net/services.h"

#include <sstream>
#include <utility>

#include "platform/network_monitor.h"

namespace launcher_core::net {

// ---------------------------------------------------------------------------------------------
// ProxyWatch

ProxyWatch::ProxyWatch(SystemProxy snapshot, const Clock& clock)
    : checked_{clock.now_unix_ms(), clock.now_steady()}, system_proxy_(std::move(snapshot)) {}

SystemProxy ProxyWatch::current() const {
  std::lock_guard lock(mutex_);
  return system_proxy_;
}

void ProxyWatch::replace(SystemProxy snapshot) {
  std::lock_guard lock(mutex_);
  system_proxy_ = std::move(snapshot);
}

ProxyWatch::Checked ProxyWatch::last_check() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

void ProxyWatch::set_last_check(Checked at) {
  std::lock_guard lock(mutex_);
  checked_ = at;
}

std::optional<std::chrono::steady_clock::time_point> ProxyWatch::last_wake() const {
  std::lock_guard lock(mutex_);
  return last_wake_;
}

void ProxyWatch::set_last_wake(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(mutex_);
  last_wake_ = at;
}

SystemProxy current_system_proxy(const ProxyWatch& watch) { return watch.current(); }

// ---------------------------------------------------------------------------------------------
// Metered connection

bool is_metered_connection() { return launcher_platform::network_monitor::query_metered().value_or(false); }

// The proxy is read without the watch's lock held, so a slow read does not block those asking for
// the current one.
std::optional<NetworkChange> poll_network_change(ProxyWatch& watch, ProxyMode mode, const Clock& clock,
                                                 const std::function<SystemProxy()>& read,
                                                 ReportedChange reported) {
  bool clock_jump = false;
  {
    const auto last = watch.last_check();
    const uint64_t wall = clock.now_unix_ms();
    const auto mono = clock.now_steady();
    const int64_t mono_ms =
        mono > last.steady ? std::chrono::duration_cast<std::chrono::milliseconds>(mono - last.steady).count() : 0;
    // Signed, so a wall clock set backwards gives a negative difference instead of a huge one.
    const int64_t wall_ms = static_cast<int64_t>(wall) - static_cast<int64_t>(last.wall_ms);
    const int64_t drift = wall_ms - mono_ms;
    // Example: 60000 ms on the wall clock against 5000 ms on the monotonic one drift by 55000, a
    // jump; exactly 12000 is not yet one.
    clock_jump = drift > 12000 || drift < -12000;
    watch.set_last_check({wall, mono});
    // One resume is seen twice at most (by the clocks and from the system): count it once.
    if (reported.woke && !clock_jump) {
      const auto last = watch.last_wake();
      // A system report 10 s after the last counted resume is ignored, one after 31 s counts.
      clock_jump = !last || mono - *last > std::chrono::seconds(30);
    }
    // Also stored when the clocks found the resume, so that a system report arriving later is
    // recognised as the same one.
    if (clock_jump) watch.set_last_wake(mono);
  }
  SystemProxy now = read();
  bool differs = false;
  if (!(watch.current() == now)) {
    watch.replace(now);
    // The new reading is stored in every mode but counts as a change only when the system proxy is
    // followed.
    differs = mode == ProxyMode::System;
  }
  if (!differs && !clock_jump && !reported.reconnected) return std::nullopt;
  return NetworkChange{std::move(now), watch.advance_epoch(), clock_jump, differs, reported.reconnected};
}

// ---------------------------------------------------------------------------------------------
// ClientSet

NetworkClients ClientSet::current() const {
  // A shared lock lets readers copy at the same time; only an exchange shuts them out.
  std::shared_lock lock(mutex_);
  return clients_;
}

ClientPool ClientSet::pool() const {
  std::shared_lock lock(mutex_);
  return clients_.pool;
}

ProxySettings ClientSet::proxy() const {
  std::shared_lock lock(mutex_);
  return clients_.proxy;
}

ClientHandle ClientSet::probe() const {
  std::shared_lock lock(mutex_);
  return clients_.probe;
}

ClientHandle ClientSet::api() const {
  std::shared_lock lock(mutex_);
  return clients_.api;
}

void ClientSet::swap_pool(ClientPool pool, ProxySettings proxy) {
  std::unique_lock lock(mutex_);
  std::swap(clients_.pool, pool);
  clients_.proxy = std::move(proxy);
  lock.unlock();
  // The old pool is released here, after the lock; requests in flight keep their own handles.
}

// The swap leaves the old handle in the parameter, which is destroyed after the unlock.
void ClientSet::replace_probe(ClientHandle probe) {
  std::unique_lock lock(mutex_);
  std::swap(clients_.probe, probe);
  lock.unlock();
}

void ClientSet::replace_api(ClientHandle api) {
  std::unique_lock lock(mutex_);
  std::swap(clients_.api, api);
  lock.unlock();
}

void ClientSet::install(NetworkClients clients) {
  std::unique_lock lock(mutex_);
  std::swap(clients_, clients);
  lock.unlock();
}

// ---------------------------------------------------------------------------------------------
// DownloadPolicy

uint32_t effective_speed_limit_kib(const config::DownloadSettings& settings, bool metered) {
  uint32_t limit = settings.speed_limit_kib_per_sec;
  if (metered && settings.metered_policy == config::MeteredPolicy::Throttle) {
    // A plain limit of 0 means none. A metered setting of 50 is raised to 128: with no plain limit
    // the result is 128, with a plain limit of 100 it stays 100.
    uint32_t w = std::max<uint32_t>(settings.metered_speed_limit_kib_per_sec, 128);
    limit = limit == 0 ? w : std::min(limit, w);
  }
  return limit;
}

config::DownloadSettings DownloadPolicy::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void DownloadPolicy::replace(config::DownloadSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
  // Recomputed under the same lock with the metered flag already stored, so the limit never lags
  // behind the settings.
  speed_limit_kib_ = effective_speed_limit_kib(settings_, metered_);
}

bool DownloadPolicy::metered() const {
  std::lock_guard lock(mutex_);
  return metered_;
}

// The previous value lets the caller see whether the flag really changed.
bool DownloadPolicy::set_metered(bool metered) {
  std::lock_guard lock(mutex_);
  const bool old = std::exchange(metered_, metered);
  if (old != metered) speed_limit_kib_ = effective_speed_limit_kib(settings_, metered);
  return old;
}

uint32_t DownloadPolicy::speed_limit_kib() const {
  std::lock_guard lock(mutex_);
  return speed_limit_kib_;
}

}  // namespace launcher_core::net
