// The resolution flow: system only, route mode, pin, cache, Fake-IP probe, the shared DoH stage
// (plan, hedged race, the rest one by one, the system fall-back) and the choice of one address.
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/log.h"
#include "core/net/doh/address.h"
#include "core/net/doh/background.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/plan.h"
#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kResolveLog = "launcher_core::net::doh";
constexpr auto kResolveTunLease = 30s;

// The outcome of the DoH stage as the flight carries it.
struct StageOutcome {
  // The defaults make a value-initialised outcome a failure, which is what `publish({})` and the
  // plain `return {}` in leader_stage rely on.
  bool ok = false;
  std::vector<IpAddress> addrs;
  std::string_view source;
};

// Types 1 and 28 are the DNS record types A and AAAA. The second question is put to the same
// server only when the name exists but has no A record: NXDOMAIN covers every type, so asking
// again could not help. A host with IPv6 addresses alone therefore costs two exchanges, and in
// IPv4-only mode it ends as NoAddress after one.
DohOutcome doh_query_a_then_aaaa(DohResolver& r, const PlanEntry& entry, const std::string& key, bool ipv4_only,
                                 const std::atomic<bool>* abandoned = nullptr) {
  DohOutcome a = doh_exchange(r, entry, key, 1, abandoned);
  if (a.kind == DohOutcome::Kind::NoAddress && !a.nxdomain && !ipv4_only) return doh_exchange(r, entry, key, 28, abandoned);
  return a;
}

// Two queries raced on background threads.
struct Race {
  std::mutex mu;  // guards: results
  std::condition_variable cv;
  std::array<std::optional<DohOutcome>, 2> results;
  // One flag per slot, atomic because the query thread hands its address to the exchange without
  // holding `mu`.
  std::array<std::atomic<bool>, 2> abandoned{};
};

// On a thread of the resolver's task group, which joins it before the resolver goes.
void start_query(DohResolver& r, const std::shared_ptr<Race>& race, size_t slot, PlanEntry entry, std::string key,
                 bool ipv4_only) {
  // Everything the task uses is copied or shared: the losing query may still run after ask_servers
  // has returned and the caller's plan and key are gone. The shared `race` also keeps its
  // `abandoned` flag valid until then.
  r.tasks().spawn([self = &r, race, slot, entry = std::move(entry), key = std::move(key), ipv4_only] {
    DohOutcome o = doh_query_a_then_aaaa(*self, entry, key, ipv4_only, &race->abandoned[slot]);
    std::lock_guard lock(race->mu);
    race->results[slot] = std::move(o);
    race->cv.notify_all();
  });
}

bool answered(const std::optional<DohOutcome>& o) { return o && o->kind == DohOutcome::Kind::Answer; }

// Asks the plan's servers: one after another on a metered connection or with one server; else
// the first, the second too when the first has said nothing after the hedge delay, then the rest
// one by one. The first answer wins.
std::optional<std::pair<DohOutcome, std::string_view>> ask_servers(DohResolver& r, const std::vector<PlanEntry>& plan,
                                                                   const std::string& key, bool ipv4_only) {
  size_t next = 0;
  if (!r.metered.load() && plan.size() >= 2) {
    auto race = std::make_shared<Race>();
    start_query(r, race, 0, plan[0], key, ipv4_only);
    std::unique_lock lock(race->mu);
    // The wait ends on any result, not just an answer. A first server that fails after 50 ms is
    // not waited on for the rest of the delay; the loop below then goes on from plan[1] without a
    // race.
    race->cv.wait_for(lock, r.options().hedge_delay, [&] { return race->results[0].has_value(); });
    if (race->results[0]) {
      if (answered(race->results[0])) return std::pair{*race->results[0], plan[0].id};
      next = 1;
    } else {
      // The lock is released while the second query starts, so the first can store its result
      // meanwhile. The next wait tests its condition before sleeping, so a result that lands in
      // this gap is not missed.
      lock.unlock();
      start_query(r, race, 1, plan[1], key, ipv4_only);
      lock.lock();
      // One failure does not end this wait. If the first server fails at 300 ms and the second
      // answers at 350 ms, the wait runs on to 350 ms and slot 1 wins.
      race->cv.wait(lock, [&] {
        return answered(race->results[0]) || answered(race->results[1]) ||
               (race->results[0].has_value() && race->results[1].has_value());
      });
      // When both have answered by the time this thread wakes, the lower slot wins, which keeps
      // the plan's preference. `1 - slot` is the other query, told that its result is no longer
      // wanted.
      for (size_t slot : {0u, 1u}) {
        if (answered(race->results[slot])) {
          race->abandoned[1 - slot] = true;
          return std::pair{*race->results[slot], plan[slot].id};
        }
      }
      // Both raced servers have ended without an answer, so the loop starts at the third.
      next = 2;
    }
  }
  for (; next < plan.size(); ++next) {
    DohOutcome o = doh_query_a_then_aaaa(r, plan[next], key, ipv4_only);
    if (o.kind == DohOutcome::Kind::Answer) return std::pair{std::move(o), plan[next].id};
  }
  return std::nullopt;
}

// The system resolver asked with a time limit; nullopt when it did not answer in time.
std::optional<Result<std::vector<IpAddress>, std::string>> probe_system(DohResolver& r, const std::string& key) {
  struct Probe {
    std::mutex mu;  // guards: result
    std::condition_variable cv;
    std::optional<Result<std::vector<IpAddress>, std::string>> result;
  };
  // Shared with the task because a lookup slower than the limit finishes after this function has
  // returned; its late result is then stored here and dropped with the last reference.
  auto probe = std::make_shared<Probe>();
  r.tasks().spawn([self = &r, probe, key] {
    auto res = self->system_lookup(key);
    std::lock_guard lock(probe->mu);
    probe->result = std::move(res);
    probe->cv.notify_all();
  });
  std::unique_lock lock(probe->mu);
  probe->cv.wait_for(lock, r.options().fake_ip_probe_limit, [&] { return probe->result.has_value(); });
  // Still empty after a time-out. The copy is made while `lock` is held, so a late writer cannot
  // change it halfway.
  return probe->result;
}

// The leader's hold on a shared look-up: publishes failure when it ends unpublished and always
// removes the entry.
class FlightGuard {
 public:
  FlightGuard(DohResolver& r, std::string key, std::shared_ptr<Flight> flight)
      : r_(r), key_(std::move(key)), flight_(std::move(flight)) {}
  FlightGuard(const FlightGuard&) = delete;
  FlightGuard& operator=(const FlightGuard&) = delete;
  ~FlightGuard() {
    // Reached unpublished when leader_stage throws. Waiters have no time limit, so without this
    // they would block for good.
    if (!published_) publish({});
    // Removal comes after publishing: a caller who finds the entry in between gets the finished
    // outcome at once instead of leading a second stage. The pointer comparison keeps the guard
    // from erasing a flight that is not its own.
    std::lock_guard lock(r_.in_flight.mu);
    auto it = r_.in_flight.value.find(key_);
    if (it != r_.in_flight.value.end() && it->second == flight_) r_.in_flight.value.erase(it);
  }
  void publish(const StageOutcome& outcome) {
    published_ = true;
    std::lock_guard lock(flight_->mu);
    flight_->state = outcome.ok ? Flight::State::Success : Flight::State::Failure;
    // Copied, not moved: the leader goes on to use its own outcome after publishing.
    flight_->addrs = outcome.addrs;
    flight_->source = outcome.source;
    flight_->cv.notify_all();
  }

 private:
  DohResolver& r_;
  std::string key_;
  std::shared_ptr<Flight> flight_;
  bool published_ = false;
};

StageOutcome wait_for_leader(Flight& flight) {
  std::unique_lock lock(flight.mu);
  flight.cv.wait(lock, [&] { return flight.state != Flight::State::Pending; });
  return {flight.state == Flight::State::Success, flight.addrs, flight.source};
}

StageOutcome leader_stage(DohResolver& r, const std::string& key) {
  const std::vector<PlanEntry> plan = doh_server_plan(r, key);
  if (!plan.empty()) {
    const bool ipv4_only = ipv4_only_active(r);
    if (auto won = ask_servers(r, plan, key, ipv4_only)) {
      // The cache is filled before the guard publishes and removes the flight, so a caller
      // arriving after the removal finds the cached answer.
      dns_cache_insert(r, key, won->first.addresses, won->second, won->first.ttl);
      return {true, std::move(won->first.addresses), won->second};
    }
  }
  auto sys = system_resolve_with_fakeip(r, key);
  if (!sys || sys->empty()) return {};
  // An answer made up wholly of Fake-IP addresses is returned but not cached; a cached one would
  // be served without asking the system again, whatever the route mode had become.
  if (!all_fake_ip(*sys)) {
    log::debug(kResolveLog, "DoH 节点冷却或未命中，已回退系统 DNS（IPv4 优先，缓存 30s）", {{"host", key}});
    dns_cache_insert(r, key, *sys, kSystemSource, 30);
  }
  return {true, std::move(sys).value(), kSystemSource};
}

}  // namespace

Result<std::vector<IpAddress>, std::string> getaddrinfo_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once per type, which would put
  // duplicates in the result.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return err(std::string(::gai_strerror(rc)));
  std::vector<IpAddress> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      ip::Ipv4 a;
      // The bytes are copied in network order, so a[0] is the first number of the dotted form.
      std::memcpy(a.data(), &sin->sin_addr, 4);
      out.emplace_back(a);
    } else if (ai->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      ip::Ipv6 a;
      std::memcpy(a.data(), &sin6->sin6_addr, 16);
      out.emplace_back(a);
    }
  }
  ::freeaddrinfo(list);
  if (out.empty()) return err(host + " 解析不到地址");
  return out;
}

Result<std::vector<IpAddress>, std::string> system_resolve_with_fakeip(DohResolver& r, const std::string& key) {
  // The lookup can block, so it runs before the route-mode lock is taken, and the time is read
  // after it so that a slow answer does not shorten the lease.
  ORVI_TRY(addrs, r.system_lookup(key));
  bool accept_fake = true;
  {
    const Instant now = r.now();
    std::lock_guard lock(r.route_mode.mu);
    auto& mode = r.route_mode.value;
    if (mode && mode->second <= now) mode.reset();
    accept_fake = !(mode && mode->first == RouteMode::DohBypass);
    // Checking for a bypass and granting the lease happen under one lock, so a bypass set by
    // another thread is not overwritten. A repeated Fake-IP answer renews the lease: granted at 0
    // s and seen again at 20 s, it ends at 50 s. The test must precede the filter, which consumes
    // `addrs`.
    if (accept_fake && all_fake_ip(addrs)) mode = std::pair{RouteMode::TunLease, now + kResolveTunLease};
  }
  ORVI_TRY(kept, dns_filter_public(key, std::move(addrs), accept_fake));
  auto is_v4 = [](const IpAddress& a) { return std::holds_alternative<ip::Ipv4>(a); };
  // IPv6 addresses are dropped only if an IPv4 one remains; otherwise an IPv6-only host would end
  // with no address. The other branch keeps the system's order within each family: v6a, v4a, v6b,
  // v4b becomes v4a, v4b, v6a, v6b.
  if (ipv4_only_active(r) && std::any_of(kept.begin(), kept.end(), is_v4)) {
    std::erase_if(kept, [&](const IpAddress& a) { return !is_v4(a); });
  } else {
    std::stable_partition(kept.begin(), kept.end(), is_v4);
  }
  if (!kept.empty()) record_handed_out(r, key, kept.front(), std::nullopt);
  return kept;
}

Result<std::vector<IpAddress>, std::string> DohResolver::resolve(std::string_view host) {
  const std::string key = normalize_host(host);
  if (!enabled.load() || !is_public_name(key)) return system_resolve_with_fakeip(*this, key);

  const std::optional<RouteMode> mode = current_route_mode(*this);
  // During a lease the system answers first and pins are not consulted. If it fails, the flow goes
  // on to the cache and the DoH stage.
  if (mode == RouteMode::TunLease) {
    auto sys = system_resolve_with_fakeip(*this, key);
    if (sys && !sys->empty()) {
      record_handed_out(*this, key, sys->front(), std::nullopt);
      return sys;
    }
  } else if (auto pin = pinned_address(*this, key)) {
    record_handed_out(*this, key, *pin, std::nullopt);
    return dns_filter_public(key, {*pin}, false);
  }

  if (auto hit = dns_cache_get(*this, key)) {
    // The recorded source decides whether Fake-IP is accepted: yes for a system entry, no for one
    // that a DoH server gave.
    const bool system = hit->source == kSystemSource;
    const IpAddress chosen =
        choose_address(*this, key, hit->addrs, system ? std::nullopt : std::optional<std::string_view>(hit->source));
    return dns_filter_public(key, {chosen}, system);
  }

  // Probed only with no mode in force: under a lease the system has just been asked, and a bypass
  // refuses Fake-IP. A time-out, an error or any real address leads on to DoH, and the probe's
  // addresses are discarded.
  if (!mode) {
    auto probe = probe_system(*this, key);
    if (probe && probe->ok() && all_fake_ip(probe->value())) {
      log::info(kResolveLog, "检测到代理软件 Fake-IP（198.18.x.y）：授予 30s TUN 租约交由代理接管", {{"host", key}});
      set_route_mode(*this, RouteMode::TunLease, now() + kResolveTunLease);
      record_handed_out(*this, key, probe->value().front(), std::nullopt);
      return std::move(*probe).value();
    }
  }

  // The shared DoH stage: lead it or wait for its leader.
  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    std::lock_guard lock(in_flight.mu);
    // operator[] inserts a null pointer for a new host, and whoever finds it null becomes the
    // leader. The reference is used only under the lock, hence the copy into `flight`.
    auto& slot = in_flight.value[key];
    if (!slot) {
      slot = std::make_shared<Flight>();
      leader = true;
    }
    flight = slot;
  }
  StageOutcome outcome;
  if (leader) {
    FlightGuard guard(*this, key, flight);
    outcome = leader_stage(*this, key);
    guard.publish(outcome);
  } else {
    outcome = wait_for_leader(*flight);
  }

  // Leader and waiters alike fall back here, each asking the system for itself.
  if (!outcome.ok) return system_resolve_with_fakeip(*this, key);
  // A waiter gets the leader's answer under the leader's rules (a system answer may be Fake-IP),
  // but is not told which server gave it.
  const bool system = outcome.source == kSystemSource;
  std::optional<std::string_view> source;
  if (leader && !system) source = outcome.source;
  const IpAddress chosen = choose_address(*this, key, outcome.addrs, source);
  return dns_filter_public(key, {chosen}, system);
}

}  // namespace launcher_core::net::doh
