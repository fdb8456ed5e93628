/*
 * Decides when a slow download host is worth probing for a faster address, pins the winner and
 * withdraws it if it disappoints. probe_edge_nodes gathers the conditions and starts a sweep in
 * the background, apply_edge_choice turns sweep results into a pin and a record, and
 * rollback_edge_choice holds later speeds against that record. The maps in EdgeState are keyed by
 * normalised host and guarded by its mutex. The resolver keeps the pins under its own locks, and
 * the code here calls it only while the state's mutex is free.
 */
#include "core/net/edge/edge.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/net/doh/address.h"
#include "core/net/doh/connect_failure.h"
#include "core/net/known_hosts.h"
#include "core/net/telemetry_recorder.h"
#include "core/ip/ip_public.h"

namespace launcher_core::net::edge {

namespace {

using namespace std::chrono_literals;

constexpr double kSlowBps = 3670016.0;
constexpr auto kProbeSpacing = 300s;
constexpr uint64_t kBudgetBytes = 8388608;
constexpr uint64_t kProbeBytes = 262144;
constexpr uint64_t kSweepNeeds = 524288;
constexpr auto kBudgetWindow = 3600s;
constexpr auto kChoiceLifetime = 1200s;
constexpr double kMinWinnerBps = 524288.0;
constexpr double kFloorToBeat = 65536.0;
constexpr double kWinningMargin = 1.25;
constexpr double kExpectedFloor = 524288.0;
constexpr auto kJudgingStarts = 1500ms;
constexpr double kLowShare = 0.8;
constexpr uint8_t kRollbackStrikes = 2;
constexpr auto kRolledBackAvoidance = 600s;

constexpr std::array<std::string_view, 7> kOptimizableHosts{
    hosts::kGameFiles,           hosts::kGameLibraries,        hosts::kGameAssets,     hosts::kModrinthCdn,
    hosts::kCurseForgeMainFiles, hosts::kCurseForgeEdgeFiles, hosts::kNeoForgeMirror};

// now - then, 0 when `then` lies after `now`.
Instant::duration age(Instant now, Instant then) { return then > now ? Instant::duration::zero() : now - then; }

}  // namespace

EdgeState::EdgeState() : spawn([this](std::function<void()> fn) { tasks.spawn(std::move(fn)); }) {}

bool is_edge_optimizable_host(std::string_view host) {
  std::string key(host);
  while (!key.empty() && key.back() == '.') key.pop_back();
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Whole names only: a subdomain of a listed host does not match.
  return std::find(kOptimizableHosts.begin(), kOptimizableHosts.end(), key) != kOptimizableHosts.end();
}

// Returns whether the host still had a live choice to judge, so the call that withdraws it also
// returns true. With 1000000 expected the bar is 800000: a first 700000 adds a strike, a second in
// a row withdraws the choice, and a speed at the bar in between clears the count.
bool rollback_edge_choice(EdgeState& state, std::string_view host, double speed_bps, Instant now,
                          doh::DohResolver& resolver, telemetry::TelemetryRecorder& telemetry) {
  const std::string key = doh::normalize_host(host);
  const std::optional<IpAddress> current = doh::pinned_address(resolver, key);
  IpAddress rolled_back;
  {
    std::lock_guard lock(state.mu);
    auto it = state.chosen.find(key);
    if (it == state.chosen.end()) return false;
    EdgeChoice& c = it->second;
    // Past its lifetime, or with the pin gone or moved to another address, the record no longer
    // describes the route in use. Only the record is erased; the pin is left alone.
    if (age(now, c.chosen_at) >= kChoiceLifetime || !current || *current != c.address) {
      state.chosen.erase(it);
      return false;
    }
    if (age(now, c.chosen_at) < kJudgingStarts) return true;
    if (speed_bps >= kLowShare * c.expected_bps) {
      c.strikes = 0;
      return true;
    }
    if (c.strikes < 255) ++c.strikes;
    if (c.strikes < kRollbackStrikes) return true;
    // Copied first, because c refers into the entry that the next line erases.
    rolled_back = c.address;
    state.chosen.erase(it);
    // Starts the 300 s spacing anew, so a withdrawn host is not probed again at once.
    state.last_probe[key] = now;
  }
  doh::unpin_edge_choice(resolver, key, std::pair{rolled_back, std::chrono::seconds(kRolledBackAvoidance)});
  telemetry.record_event(telemetry::TelemetryEventKind::RampRollback, "官方 CDN 新边缘节点连续两窗口低于预期，已自动回滚",
                         resolver.clock());
  return true;
}

// The caller must hold the state's mutex, since this also removes entries. Entries are appended at
// the back as they are granted, so the trimming stops at the first one still inside the window.
uint64_t probe_traffic_in_window(std::deque<std::pair<Instant, uint64_t>>& ledger, Instant now) {
  while (!ledger.empty() && age(now, ledger.front().first) >= kBudgetWindow) ledger.pop_front();
  uint64_t sum = 0;
  for (const auto& [at, bytes] : ledger) sum += bytes;
  return sum;
}

bool should_probe_edge(EdgeState& state, std::string_view host, double speed_bps, const ProbeGate& gate, Instant now) {
  if (gate.sni_blocked || gate.proxied_route || gate.metered || gate.speed_limit_kib != 0 || !gate.doh_enabled)
    return false;
  if (!is_edge_optimizable_host(host) || !std::isfinite(speed_bps) || speed_bps <= 0.0) return false;
  if (speed_bps >= kSlowBps) return false;
  const std::string key = doh::normalize_host(host);
  std::lock_guard lock(state.mu);
  if (auto it = state.chosen.find(key); it != state.chosen.end() && age(now, it->second.chosen_at) >= kChoiceLifetime)
    state.chosen.erase(it);
  if (state.chosen.count(key)) return false;
  if (state.probing.count(key)) return false;
  if (auto it = state.last_probe.find(key); it != state.last_probe.end() && age(now, it->second) < kProbeSpacing)
    return false;
  // With 31 probes of 262144 bytes charged, 262144 are left and the answer is no; with 30 charged,
  // 524288 are left and it is yes.
  const uint64_t used = probe_traffic_in_window(state.probe_ledger, now);
  const uint64_t left = used > kBudgetBytes ? 0 : kBudgetBytes - used;
  return left >= kSweepNeeds;
}

// Checks and charges under one lock, so concurrent callers cannot be granted the same bytes.
// Grants are whole probes and may fall short: with 30 of 32 used, a request for 4 gets 2.
uint32_t reserve_probe_budget(EdgeState& state, uint32_t wanted, Instant now) {
  std::lock_guard lock(state.mu);
  if (wanted == 0) return 0;
  const uint64_t used = probe_traffic_in_window(state.probe_ledger, now);
  const uint64_t units = (used > kBudgetBytes ? 0 : kBudgetBytes - used) / kProbeBytes;
  if (units == 0) return 0;
  const uint32_t granted = static_cast<uint32_t>(std::min<uint64_t>(units, wanted));
  state.probe_ledger.emplace_back(now, uint64_t{granted} * kProbeBytes);
  return granted;
}

void probe_edge_nodes(const std::shared_ptr<EdgeState>& state, const std::shared_ptr<EdgeServices>& net,
                      std::string_view host, std::string_view url, double speed_bps) {
  if (url.size() < 8) return;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "https://") return;
  doh::DohResolver& resolver = *net->doh();
  const Instant now = resolver.now();
  const std::string key = doh::normalize_host(host);
  ProbeGate gate;
  gate.doh_enabled = resolver.enabled.load();
  gate.metered = net->metered();
  gate.speed_limit_kib = net->settings_copy().speed_limit_kib_per_sec;
  gate.proxied_route = net->tun_route_active();
  gate.sni_blocked = doh::is_sni_blocked(resolver, host);
  const std::optional<IpAddress> current = doh::pinned_address(resolver, key);
  {
    // A record whose pin is gone or changed would otherwise make should_probe_edge refuse the host
    // until the record expires.
    std::lock_guard lock(state->mu);
    auto it = state->chosen.find(key);
    if (it != state->chosen.end() && (!current || *current != it->second.address)) state->chosen.erase(it);
  }
  if (!should_probe_edge(*state, host, speed_bps, gate, now)) return;
  {
    std::lock_guard lock(state->mu);
    // should_probe_edge has released the lock, so two callers may both get here; the insert lets
    // one through.
    if (!state->probing.insert(key).second) return;
    state->last_probe[key] = now;
  }
  // key and url are copied because the caller's views may not last until the job runs; the state
  // and services are borrowed and must.
  state->spawn([edge = state.get(), net = net.get(), key, url = std::string(url), speed_bps] {
    // Clears `probing` however the sweep ends.
    struct Guard {
      EdgeState& s;
      const std::string& k;
      ~Guard() {
        std::lock_guard lock(s.mu);
        s.probing.erase(k);
      }
    } guard{*edge, key};
    run_edge_probe_sweep(key, url, *edge, *net, speed_bps);
  });
}

void pin_edge_address(doh::DohResolver& resolver, const std::string& key, const IpAddress& address, Instant now) {
  {
    std::lock_guard lock(resolver.pins.mu);
    resolver.pins.value[key] = doh::Pin{address, now + kChoiceLifetime};
  }
  std::lock_guard lock(resolver.avoided_addrs.mu);
  resolver.avoided_addrs.value.erase({key, address});
}

std::optional<IpAddress> apply_edge_choice(EdgeState& state, const std::string& key, std::optional<IpAddress> current,
                                           double baseline, const std::vector<EdgeProbeResult>& results, Instant now,
                                           doh::DohResolver& resolver, telemetry::TelemetryRecorder& telemetry) {
  // Ignores a lone NaN, which std::max would keep or drop depending on argument order.
  auto larger = [](double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
  };
  double base = larger(baseline, 0.0);
  if (current) {
    double current_speed = 0.0;
    for (const auto& r : results) {
      if (r.address == *current) {
        current_speed = r.speed_bps;
        break;
      }
    }
    base = larger(baseline, current_speed);
  }
  const double to_beat = std::max(base, kFloorToBeat);
  const EdgeProbeResult* best = nullptr;
  for (const auto& r : results) {
    if (r.bytes == 0 || !std::isfinite(r.speed_bps) || r.speed_bps < kMinWinnerBps) continue;
    if (current && r.address == *current) continue;
    if (!best || r.speed_bps >= best->speed_bps) best = &r;
  }
  // The winner needs 1.25 times the bar: a baseline of 400000 and a current node measured at
  // 500000 ask for 625000.
  if (!best || best->speed_bps < kWinningMargin * to_beat || !ip::ip_is_public(best->address)) return std::nullopt;
  // Pinned before it is recorded: in the other order, a rollback or probe check running in between
  // would find the record without its pin and erase it.
  pin_edge_address(resolver, key, best->address, now);
  {
    std::lock_guard lock(state.mu);
    state.last_probe[key] = now;
    // Expects the speed that was beaten, not the winner's own, so later judging measures against
    // the old route. A base of 300000 is raised to 524288, which puts the rollback bar near
    // 419430.
    state.chosen[key] = EdgeChoice{now, std::max(base, kExpectedFloor), best->address, 0};
  }
  telemetry.record_event(telemetry::TelemetryEventKind::RouteSwitched, "检测到更快的官方 CDN 边缘节点，已自动优选切换",
                         resolver.clock());
  return best->address;
}

}  // namespace launcher_core::net::edge
