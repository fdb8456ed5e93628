// The resolver record: creation, its clients and seams, the route mode, the reset and the DNS
// summary of the transfer telemetry.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/net/doh/address.h"
#include "core/net/doh/connect_failure.h"
#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

namespace {

// Both cf ids share one label, and an id not listed gets the plain "DoH".
std::string_view display_name(std::string_view id) {
  if (id == "quad9") return "Quad9 DoH";
  if (id == "dnspod") return "DNSPod DoH";
  if (id == "alidns") return "阿里 DoH";
  if (id == "cf_primary" || id == "cf_secondary") return "Cloudflare DoH";
  if (id == kCustomServerId) return "自定义 DoH";
  return "DoH";
}

template <class T>
void clear(Locked<T>& field) {
  // T{} is an empty map, an empty optional or zero, depending on the field. The lock covers this
  // one field only.
  std::lock_guard lock(field.mu);
  field.value = T{};
}

}  // namespace

DohResolver::DohResolver(ResolverOptions options) : options_(std::move(options)) {
  if (options_.clock) {
    clock_ = options_.clock;
  } else {
    // The system clock is a reference to an object this resolver does not own, so the deleter does
    // nothing; a default one would delete it.
    clock_ = std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {});
  }
  // From here on the function is never empty, so system_lookup can call it unchecked.
  if (!options_.system_lookup) options_.system_lookup = &getaddrinfo_lookup;
  enabled = options_.enabled;
}

// Background work uses the fields: it ends before any of them goes.
DohResolver::~DohResolver() { tasks_.stop_and_join(); }

std::shared_ptr<DohResolver> DohResolver::create(ResolverOptions options) {
  // The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
  // required: name_resolver calls shared_from_this, which throws without it.
  return std::shared_ptr<DohResolver>(new DohResolver(std::move(options)));
}

NameResolver DohResolver::name_resolver() {
  // The hook holds a shared pointer, so the resolver lives at least as long as any client that
  // keeps the hook.
  return [self = shared_from_this()](std::string_view host) -> Result<std::vector<std::string>, std::string> {
    ORVI_TRY(addrs, self->resolve(host));
    std::vector<std::string> out;
    for (const auto& a : addrs) out.push_back(ip::format_ip(a));
    return out;
  };
}

// The `doh::` qualifier is needed here and in the two forwarders below: unqualified, the name
// would find the member itself, not the free function.
void DohResolver::forget_host_dns(std::string_view host) { doh::forget_host_dns(*this, host); }

void DohResolver::classify_connect_failure(std::string_view host, const TransportError& error) {
  doh::classify_connect_failure(*this, host, error);
}

bool DohResolver::is_sni_blocked(std::string_view host) { return doh::is_sni_blocked(*this, host); }

ClientHandle DohResolver::doh_client() const {
  std::shared_lock lock(doh_client_field.mu);
  return doh_client_field.value;
}

void DohResolver::set_doh_client(ClientHandle client) {
  std::unique_lock lock(doh_client_field.mu);
  std::swap(doh_client_field.value, client);
  // The old client goes after the lock; exchanges that copied it finish on it.
}

Result<std::vector<IpAddress>, std::string> DohResolver::system_lookup(const std::string& host) const {
  return options_.system_lookup(host);
}

std::optional<RouteMode> current_route_mode(DohResolver& r) {
  const Instant now = r.now();
  std::lock_guard lock(r.route_mode.mu);
  auto& mode = r.route_mode.value;
  if (!mode) return std::nullopt;
  // A mode whose end equals the present time has already expired: one set until 30 s is gone at
  // exactly 30 s.
  if (mode->second <= now) {
    mode.reset();
    return std::nullopt;
  }
  return mode->first;
}

void set_route_mode(DohResolver& r, RouteMode mode, Instant until) {
  // Replaces whatever mode is in force, a bypass included; a caller that must respect the present
  // mode has to test and set under one lock, as system_resolve_with_fakeip does.
  std::lock_guard lock(r.route_mode.mu);
  r.route_mode.value = std::pair{mode, until};
}

bool tun_lease_active(DohResolver& r) {
  const Instant now = r.now();
  std::lock_guard lock(r.route_mode.mu);
  auto& mode = r.route_mode.value;
  // A bypass gives false and is left in place, even an expired one; current_route_mode clears
  // that.
  if (!mode || mode->first != RouteMode::TunLease) return false;
  if (mode->second > now) return true;
  mode.reset();
  return false;
}

void reset_doh_state(DohResolver& r) {
  // Each field is locked and released in turn, so the reset is not one atomic step: another thread
  // may see an empty cache beside the old server health, or write to a field already cleared.
  clear(r.route_mode);
  clear(r.fake_ip_ok_at);
  clear(r.cache);
  clear(r.handed_out);
  clear(r.failed_addrs);
  clear(r.pins);
  clear(r.avoided_addrs);
  clear(r.reset_seen);
  clear(r.failure_counts);
  clear(r.sni_blocked);
  clear(r.troubled_hosts);
  clear(r.health);
  clear(r.ipv6_failures);
  clear(r.ipv4_only_until);
}

std::optional<ShownText> doh_summary(DohResolver& r) {
  if (!r.enabled.load()) return std::nullopt;
  if (tun_lease_active(r)) return shown_text("代理接管 DNS", "jobText.net.dohTunnel");
  const Instant now = r.now();
  std::lock_guard lock(r.health.mu);
  // Points into the health map, so the lock must stay held until the last use of `best` at the
  // end.
  const std::pair<const std::string, ServerHealth>* best = nullptr;
  for (const auto& entry : r.health.value) {
    const ServerHealth& h = entry.second;
    // A server whose cooldown has ended still stays out while its failure count is not zero.
    if ((h.cooldown_until && *h.cooldown_until > now) || h.failures != 0) continue;
    if (!best || h.ewma_ms < best->second.ewma_ms) best = &entry;
  }
  if (!best) return std::nullopt;
  // Rounded, then held to the range of uint32_t, since converting a double outside it is
  // undefined. An average of 87.6 for quad9 gives "Quad9 DoH 88ms".
  const double rounded = std::round(best->second.ewma_ms);
  const double clamped = std::clamp(rounded, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max()));
  const std::string name(display_name(best->first));
  const std::string ms = std::to_string(static_cast<uint32_t>(clamped));
  LocalText text = local_text("jobText.net.dohServer", {{"server", name}, {"ms", ms}});
  // The names in Chinese have their wording.
  if (best->first == "alidns") text.args["serverKey"] = "jobText.net.dohAlidns";
  // The plain `server` argument stays beside the key.
  if (best->first == kCustomServerId) text.args["serverKey"] = "jobText.net.dohCustom";
  return ShownText(name + " " + ms + "ms", std::move(text));
}

}  // namespace launcher_core::net::doh
