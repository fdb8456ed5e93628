#include <algorithm>

#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

namespace {

constexpr size_t kMaxEntriesBeforePurge = 511;
constexpr uint32_t kMinTtl = 30;
constexpr uint32_t kMaxTtl = 600;

}  // namespace

std::optional<CacheHit> dns_cache_get(DohResolver& r, const std::string& key) {
  const Instant now = r.now();
  std::lock_guard lock(r.cache.mu);
  auto it = r.cache.value.find(key);
  if (it == r.cache.value.end()) return std::nullopt;
  if (it->second.expires <= now) {
    r.cache.value.erase(it);
    return std::nullopt;
  }
  return CacheHit{it->second.addrs, it->second.source};
}

void dns_cache_insert(DohResolver& r, const std::string& key, std::vector<IpAddress> addrs, std::string_view source,
                      uint32_t ttl_seconds) {
  const Instant now = r.now();
  std::lock_guard lock(r.cache.mu);
  auto& map = r.cache.value;
  if (map.size() > kMaxEntriesBeforePurge) {
    std::erase_if(map, [&](const auto& e) { return e.second.expires <= now; });
    if (map.size() > kMaxEntriesBeforePurge) map.clear();
  }
  const uint32_t ttl = std::clamp(ttl_seconds, kMinTtl, kMaxTtl);
  map[key] = CacheEntry{std::move(addrs), now + std::chrono::seconds(ttl), source};
}

void dns_cache_remove(DohResolver& r, const std::string& key) {
  std::lock_guard lock(r.cache.mu);
  r.cache.value.erase(key);
}

}  // namespace launcher_core::net::doh
