// The launcher's own name resolver. Public names are asked of DNS-over-HTTPS servers (a plan per
// host, a second server raced after 180 ms, answers cached within their TTL bounds, concurrent
// look-ups of one host sharing one DoH stage) and every connection gets exactly one carefully
// chosen address; the system resolver answers local names, answers everything while DoH is off,
// and takes over when every server fails. Proxy software that answers DNS with Fake-IP addresses
// (198.18.0.0/15) is detected and gets a 30-second lease during which the system resolver, and so
// the proxy, handles names. Failed connections reported back (connect_failure.h) steer later
// choices.
//
// One resolver per program, shared by the pooled clients, the API client, the network state and
// the download engine. It is a record of independent fields, each behind its own lock; no lock is
// held across a wait and the flow never nests two except where a function says so. Resolution
// blocks the calling thread (the HTTP client asks from its own thread); the hedged second query
// and the Fake-IP probe run on threads of the resolver's task group, which its destruction stops
// (exchanges give up at once) and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/ip/address_gate.h"
#include "core/local_text.h"
#include "core/net/doh/background.h"
#include "core/net/host_report.h"
#include "core/net/http_client.h"

namespace launcher_core::net::doh {

using ip::IpAddress;
using Instant = std::chrono::steady_clock::time_point;

// The source recorded with an answer: a DoH server's id, or this for the system resolver.
inline constexpr std::string_view kSystemSource = "system";
// The id of the user's own DoH server.
inline constexpr std::string_view kCustomServerId = "user_custom";

// Asks the operating system's resolver for every address of a host, in its order; no address is
// an error too ("<host> 解析不到地址").
using SystemLookup = std::function<Result<std::vector<IpAddress>, std::string>(const std::string& host)>;
// getaddrinfo for (host, port 0).
Result<std::vector<IpAddress>, std::string> getaddrinfo_lookup(const std::string& host);

struct ResolverOptions {
  bool enabled = true;                   // DoH switched on (the setting dohEnabled)
  std::shared_ptr<const Clock> clock{};    // null: the system clock
  SystemLookup system_lookup{};            // empty: getaddrinfo_lookup
  // Real waits (not the clock): the hedge before the second server, the Fake-IP probe's limit.
  std::chrono::milliseconds hedge_delay{180};
  std::chrono::milliseconds fake_ip_probe_limit{400};
};

enum class RouteMode { TunLease, DohBypass };

struct CacheEntry {
  std::vector<IpAddress> addrs;  // never empty
  Instant expires;
  std::string_view source;  // a server id (static text) or kSystemSource
};

struct HandedOut {
  std::optional<std::string_view> source;  // the answering server; none for the system and waiters
  IpAddress address;
};

struct Pin {
  IpAddress address;
  Instant until;
};

struct ServerHealth {
  std::optional<Instant> cooldown_until;
  double ewma_ms = 120.0;
  uint32_t failures = 0;
  uint32_t rejected = 0;
  uint8_t level = 0;
};

// One shared look-up: the leader publishes, the waiters wait.
struct Flight {
  enum class State { Pending, Success, Failure };
  std::mutex mu;  // guards: state, addrs, source
  std::condition_variable cv;
  State state = State::Pending;
  std::vector<IpAddress> addrs;
  std::string_view source;
};

// A field and the lock that guards it.
template <class T>
struct Locked {
  mutable std::mutex mu;  // guards: value
  T value{};
};
template <class T>
struct RwLocked {
  mutable std::shared_mutex mu;  // guards: value
  T value{};
};

using HostAddr = std::pair<std::string, IpAddress>;

class DohResolver final : public HostReporter,
                          public SniBlockCheck,
                          public std::enable_shared_from_this<DohResolver> {
 public:
  static std::shared_ptr<DohResolver> create(ResolverOptions options = {});
  ~DohResolver() override;

  // The addresses to connect to for a host (port left to the caller): exactly one after DoH, all
  // of the system's (IPv4 first) after the system resolver; or the error text.
  Result<std::vector<IpAddress>, std::string> resolve(std::string_view host);
  // The hook the HTTP clients install (resolve, as address texts).
  NameResolver name_resolver();

  // What a request reports afterwards (connect_failure.h has the rules).
  void forget_host_dns(std::string_view host) override;
  void classify_connect_failure(std::string_view host, const TransportError& error) override;
  bool is_sni_blocked(std::string_view host) override;

  // The client of the DoH exchanges (the short-time-out probe client); replaced whole.
  ClientHandle doh_client() const;
  void set_doh_client(ClientHandle client);

  const Clock& clock() const { return *clock_; }
  Instant now() const { return clock_->now_steady(); }
  Result<std::vector<IpAddress>, std::string> system_lookup(const std::string& host) const;
  const ResolverOptions& options() const { return options_; }
  // Background work of the resolver; exchanges give up once it stops.
  TaskGroup& tasks() { return tasks_; }
  bool stopping() const { return tasks_.stopping(); }

  // The fields; each guards itself.
  RwLocked<ClientHandle> doh_client_field;
  RwLocked<std::optional<std::string>> custom_url;
  Locked<std::unordered_map<std::string, CacheEntry>> cache;
  Locked<std::unordered_map<std::string, std::shared_ptr<Flight>>> in_flight;
  Locked<std::unordered_map<std::string, ServerHealth>> health;
  Locked<std::optional<std::pair<RouteMode, Instant>>> route_mode;
  Locked<std::unordered_map<std::string, HandedOut>> handed_out;
  Locked<std::map<HostAddr, Instant>> failed_addrs;
  Locked<std::unordered_map<std::string, Pin>> pins;
  Locked<std::map<HostAddr, Instant>> avoided_addrs;
  Locked<std::optional<Instant>> ipv4_only_until;
  std::atomic<bool> enabled{true};
  std::atomic<bool> metered{false};
  Locked<std::optional<Instant>> fake_ip_ok_at;
  Locked<std::unordered_map<std::string, std::pair<IpAddress, Instant>>> reset_seen;
  Locked<std::unordered_map<std::string, std::pair<uint32_t, Instant>>> failure_counts;
  Locked<std::unordered_map<std::string, Instant>> sni_blocked;
  Locked<std::unordered_map<std::string, Instant>> troubled_hosts;
  Locked<uint32_t> ipv6_failures;

 private:
  explicit DohResolver(ResolverOptions options);

  ResolverOptions options_;
  std::shared_ptr<const Clock> clock_;
  TaskGroup tasks_;
};

// The route mode in force now (an expired one is cleared).
std::optional<RouteMode> current_route_mode(DohResolver& r);
void set_route_mode(DohResolver& r, RouteMode mode, Instant until);
// A TUN lease runs now (an expired lease is cleared).
bool tun_lease_active(DohResolver& r);
// Forgets everything learned: route mode, Fake-IP success, cache, handed-out addresses, marks,
// pins, failure counts, server health, the IPv6 counter and the IPv4-only window. The switch,
// the custom server, the DoH client, the metered flag and look-ups under way stay.
void reset_doh_state(DohResolver& r);

// The system-resolver path: the system's answer, Fake-IP accepted (granting a TUN lease when the
// answer is all Fake-IP) unless a DoH bypass runs, passed through the rebinding filter, IPv4 first
// or IPv4 only during the IPv4-only window; the first address is recorded as handed out.
Result<std::vector<IpAddress>, std::string> system_resolve_with_fakeip(DohResolver& r, const std::string& key);

// dns_cache_get / dns_cache_insert: the cache bounded to 512 entries, TTLs clamped to 30..600 s.
struct CacheHit {
  std::vector<IpAddress> addrs;
  std::string_view source;
};
std::optional<CacheHit> dns_cache_get(DohResolver& r, const std::string& key);
void dns_cache_insert(DohResolver& r, const std::string& key, std::vector<IpAddress> addrs, std::string_view source,
                      uint32_t ttl_seconds);
void dns_cache_remove(DohResolver& r, const std::string& key);

// The DNS summary of the transfer telemetry: none while DoH is off; "代理接管 DNS" during a TUN
// lease; else the healthiest server without cooldown or failures, as "<name> <ms>ms"; with its
// wording for the interface.
std::optional<ShownText> doh_summary(DohResolver& r);

}  // namespace launcher_core::net::doh
