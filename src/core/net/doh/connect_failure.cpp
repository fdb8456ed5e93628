#include "core/net/doh/connect_failure.h"

#include <limits>

#include "base/log.h"
#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"

namespace launcher_core::net::doh {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLog = "launcher_core::net::doh";
constexpr auto kFailedAddr = 120s;
constexpr auto kFailedAddrCertificate = 600s;
constexpr auto kFakeIpRecent = 5s;
constexpr auto kBypass = 20s;
constexpr auto kIpv4Only = 600s;
constexpr auto kFailureWindow = 60s;
constexpr auto kResetWindow = 60s;
constexpr auto kSniBlocked = 60s;
constexpr auto kTroubled = 120s;
constexpr auto kTunLease = 30s;

uint32_t saturating_inc(uint32_t v) { return v == std::numeric_limits<uint32_t>::max() ? v : v + 1; }

uint32_t count_host_failure(DohResolver& r, const std::string& key, Instant now) {
  std::lock_guard lock(r.failure_counts.mu);
  auto [it, fresh] = r.failure_counts.value.try_emplace(key, 0u, now);
  auto& [count, last] = it->second;
  count = (!fresh && now - last > kFailureWindow) ? 1 : saturating_inc(count);
  last = now;
  return count;
}

void mark_troubled(DohResolver& r, const std::string& key, Instant now) {
  std::lock_guard lock(r.troubled_hosts.mu);
  r.troubled_hosts.value[key] = now + kTroubled;
}

// Counts a failure; the second within the window marks the host troubled.
bool count_and_maybe_mark(DohResolver& r, const std::string& key, Instant now) {
  if (count_host_failure(r, key, now) < 2) return false;
  mark_troubled(r, key, now);
  return true;
}

// Avoids the handed-out address and drops a pin on that same address.
void fail_address(DohResolver& r, const std::string& key, const IpAddress& address, Instant until) {
  {
    std::lock_guard lock(r.failed_addrs.mu);
    r.failed_addrs.value[{key, address}] = until;
  }
  std::lock_guard lock(r.pins.mu);
  auto it = r.pins.value.find(key);
  if (it != r.pins.value.end() && it->second.address == address) r.pins.value.erase(it);
}

bool live_mark(Locked<std::unordered_map<std::string, Instant>>& field, const std::string& key, Instant now) {
  std::lock_guard lock(field.mu);
  auto it = field.value.find(key);
  if (it == field.value.end()) return false;
  if (it->second > now) return true;
  field.value.erase(it);
  return false;
}

}  // namespace

FailureClass classify_failure(const TransportError& e) {
  if (e.reset) return FailureClass::Reset;
  if (e.certificate) return FailureClass::Certificate;
  if (e.timeout || e.connect) return FailureClass::TimeoutOrConnect;
  return FailureClass::OtherFailure;
}

bool classify_connect_failure(DohResolver& r, std::string_view host, const TransportError& error) {
  const FailureClass cls = classify_failure(error);
  const std::string key = normalize_host(host);
  const Instant now = r.now();
  const std::optional<HandedOut> handed = handed_out_record(r, key);

  // 1. A proxy's Fake-IP address.
  if (handed && is_fake_ip(handed->address)) {
    bool recent = false;
    {
      std::lock_guard lock(r.fake_ip_ok_at.mu);
      recent = r.fake_ip_ok_at.value && now - *r.fake_ip_ok_at.value <= kFakeIpRecent;
    }
    if (cls == FailureClass::TimeoutOrConnect && !recent) {
      log::warn(kLog, "Fake-IP 建连失败，切入 20s DoH 旁路冷却",
                {{"host", key}, {"ip", ip::format_ip(handed->address)}});
      set_route_mode(r, RouteMode::DohBypass, now + kBypass);
      dns_cache_remove(r, key);
      return false;
    }
    return count_and_maybe_mark(r, key, now);
  }

  // 2. IPv6: the second failure switches to IPv4 only.
  if (handed && std::holds_alternative<ip::Ipv6>(handed->address) &&
      (cls == FailureClass::Reset || cls == FailureClass::TimeoutOrConnect)) {
    std::lock_guard lock(r.ipv6_failures.mu);
    r.ipv6_failures.value = saturating_inc(r.ipv6_failures.value);
    if (r.ipv6_failures.value >= 2) {
      {
        std::lock_guard v4_lock(r.ipv4_only_until.mu);
        r.ipv4_only_until.value = now + kIpv4Only;
      }
      dns_cache_remove(r, key);
      return false;
    }
  }

  // 3. By class.
  switch (cls) {
    case FailureClass::Certificate:
      if (handed) {
        fail_address(r, key, handed->address, now + kFailedAddrCertificate);
        if (handed->source && *handed->source != kSystemSource) doh_record_rejected(r, *handed->source);
      }
      dns_cache_remove(r, key);
      return false;
    case FailureClass::TimeoutOrConnect:
      if (handed) fail_address(r, key, handed->address, now + kFailedAddr);
      dns_cache_remove(r, key);
      return count_and_maybe_mark(r, key, now);
    case FailureClass::Reset: {
      if (handed) fail_address(r, key, handed->address, now + kFailedAddr);
      dns_cache_remove(r, key);
      std::lock_guard lock(r.reset_seen.mu);
      if (!handed) return count_and_maybe_mark(r, key, now);
      auto it = r.reset_seen.value.find(key);
      if (it != r.reset_seen.value.end() && it->second.first != handed->address &&
          now - it->second.second <= kResetWindow) {
        r.reset_seen.value.erase(it);
        {
          std::lock_guard sni_lock(r.sni_blocked.mu);
          r.sni_blocked.value[key] = now + kSniBlocked;
        }
        mark_troubled(r, key, now);
        return true;
      }
      r.reset_seen.value[key] = {handed->address, now};
      return false;
    }
    case FailureClass::OtherFailure:
      return false;
  }
  return false;
}

void forget_host_dns(DohResolver& r, std::string_view host) {
  const std::string key = normalize_host(host);
  const Instant now = r.now();
  {
    std::lock_guard lock(r.reset_seen.mu);
    r.reset_seen.value.erase(key);
  }
  {
    std::lock_guard lock(r.failure_counts.mu);
    r.failure_counts.value.erase(key);
  }
  {
    std::lock_guard lock(r.troubled_hosts.mu);
    r.troubled_hosts.value.erase(key);
  }
  const std::optional<HandedOut> handed = handed_out_record(r, key);
  if (!handed || !std::holds_alternative<ip::Ipv4>(handed->address)) return;
  {
    std::lock_guard lock(r.ipv6_failures.mu);
    r.ipv6_failures.value = 0;
  }
  if (!is_fake_ip(handed->address)) return;
  {
    std::lock_guard lock(r.fake_ip_ok_at.mu);
    r.fake_ip_ok_at.value = now;
  }
  std::lock_guard lock(r.route_mode.mu);
  if (r.route_mode.value && r.route_mode.value->first == RouteMode::TunLease)
    r.route_mode.value->second = now + kTunLease;
}

void unpin_edge_choice(DohResolver& r, std::string_view host,
                       std::optional<std::pair<IpAddress, std::chrono::seconds>> avoid) {
  const std::string key = normalize_host(host);
  {
    std::lock_guard lock(r.pins.mu);
    r.pins.value.erase(key);
  }
  if (!avoid) return;
  const Instant now = r.now();
  std::lock_guard lock(r.avoided_addrs.mu);
  r.avoided_addrs.value[{key, avoid->first}] = now + avoid->second;
}

bool is_sni_blocked(DohResolver& r, std::string_view host) {
  return live_mark(r.sni_blocked, normalize_host(host), r.now());
}

bool is_host_troubled(DohResolver& r, std::string_view host) {
  const std::string key = normalize_host(host);
  const Instant now = r.now();
  return live_mark(r.sni_blocked, key, now) || live_mark(r.troubled_hosts, key, now);
}

}  // namespace launcher_core::net::doh
