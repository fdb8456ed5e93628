// The CDN edge optimisation. A few content delivery hosts serve most large downloads and each name
// has many edge nodes. After a slow finished transfer from one of them (at least 512 KiB over at
// least 1.5 s, below 3.5 MiB/s) a probe sweep measures a few other addresses of the host and, when
// one is clearly faster, pins the host to it in the resolver for 20 minutes. Later transfers are
// judged against the speed seen before the switch: two in a row below 80 % roll it back and the
// abandoned address is avoided for 10 minutes. Probing is bounded: one sweep per host at a time,
// one start per host every 5 minutes, 8 MiB of probe traffic per rolling hour for all hosts.
//
// The optimisation acts only through the resolver's pins; it never changes a URL. The download
// engine calls, after every succeeded file: is_edge_optimizable_host, rollback_edge_choice, and
// when that returned false, probe_edge_nodes.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.h"
#include "core/net/client_pool.h"
#include "core/net/doh/background.h"
#include "core/net/doh/resolver.h"
#include "core/net/services.h"

namespace launcher_core::net {
namespace telemetry {
class TelemetryRecorder;
}
}  // namespace launcher_core::net

namespace launcher_core::net::edge {

using doh::Instant;
using doh::IpAddress;

inline constexpr uint64_t kMinJudgedBytes = 524288;
inline constexpr auto kMinJudgedDuration = std::chrono::milliseconds(1500);

struct EdgeChoice {
  Instant chosen_at;
  double expected_bps = 0.0;
  IpAddress address;
  uint8_t strikes = 0;
};

struct EdgeProbeResult {
  IpAddress address;
  double speed_bps = 0.0;
  uint64_t bytes = 0;
};

class EdgeState;

// What the edge optimisation needs from the network stack (the network state in the program):
// the resolver it pins, the edge state of this stack, the policy and route that forbid probing,
// the proxy epoch that ends a sweep, the seams for the probe client and the telemetry.
class EdgeServices {
 public:
  virtual ~EdgeServices() = default;
  virtual const std::shared_ptr<doh::DohResolver>& doh() const = 0;
  virtual const std::shared_ptr<EdgeState>& edge() const = 0;
  virtual bool metered() const = 0;
  virtual config::DownloadSettings settings_copy() const = 0;
  virtual bool tun_route_active() const = 0;
  virtual const std::shared_ptr<ProxyWatch>& proxy_watch() const = 0;
  // Inputs for building a client with the stack's seams and the given proxy settings.
  virtual NetworkInputs inputs_for(ProxySettings proxy, std::optional<SystemProxy> snapshot) const = 0;
  virtual telemetry::TelemetryRecorder& telemetry() const = 0;
};

// One per network state.
class EdgeState {
 public:
  mutable std::mutex mu;  // guards: probe_ledger, last_probe, probing, chosen
  std::deque<std::pair<Instant, uint64_t>> probe_ledger;
  std::map<std::string, Instant> last_probe;
  std::set<std::string> probing;
  std::map<std::string, EdgeChoice> chosen;

  // The sweeps' threads; stopped and joined by the network state before it goes.
  doh::TaskGroup tasks;
  // How a sweep is started: on a thread of `tasks` (tests may hold sweeps and run them themselves).
  std::function<void(std::function<void()>)> spawn;
  // A probe's limits in real time: 2 s to connect, 3.5 s in all (tests on a loaded machine allow more).
  std::chrono::milliseconds probe_connect_timeout{2000};
  std::chrono::milliseconds probe_total_timeout{3500};

  EdgeState();
};

bool is_edge_optimizable_host(std::string_view host);

// Judges one finished transfer of the host; true when a choice was in force for it.
bool rollback_edge_choice(EdgeState& state, std::string_view host, double speed_bps, Instant now,
                          doh::DohResolver& resolver, telemetry::TelemetryRecorder& telemetry);

// May start a probe sweep for the host (with the URL that served the slow transfer). The sweep
// uses the network state, which stops and joins it before it goes.
void probe_edge_nodes(const std::shared_ptr<EdgeState>& state, const std::shared_ptr<EdgeServices>& net,
                      std::string_view host, std::string_view url, double speed_bps);

struct ProbeGate {
  bool sni_blocked = false;
  bool proxied_route = false;
  bool metered = false;
  uint32_t speed_limit_kib = 0;
  bool doh_enabled = true;
};
bool should_probe_edge(EdgeState& state, std::string_view host, double speed_bps, const ProbeGate& gate, Instant now);

// With the lock held: drops grants older than an hour and sums the rest.
uint64_t probe_traffic_in_window(std::deque<std::pair<Instant, uint64_t>>& ledger, Instant now);
// Grants up to `wanted` probes of 256 KiB from the hourly budget and records the grant.
uint32_t reserve_probe_budget(EdgeState& state, uint32_t wanted, Instant now);

// Picks the winner of a sweep, pins it and records the choice; nothing when no result is clearly
// faster than the speed to beat.
std::optional<IpAddress> apply_edge_choice(EdgeState& state, const std::string& key, std::optional<IpAddress> current,
                                           double baseline, const std::vector<EdgeProbeResult>& results, Instant now,
                                           doh::DohResolver& resolver, telemetry::TelemetryRecorder& telemetry);

void pin_edge_address(doh::DohResolver& resolver, const std::string& key, const IpAddress& address, Instant now);

// --- The probe sweep (sweep.cpp) ---

// Gathers up to three candidates in different networks, probes them within the budget and hands
// the results to apply_edge_choice.
void run_edge_probe_sweep(const std::string& key, const std::string& url, EdgeState& state, EdgeServices& net,
                          double baseline);
bool edge_candidate_allowed(const std::string& key, const IpAddress& address,
                            const std::map<doh::HostAddr, Instant>& failed,
                            const std::map<doh::HostAddr, Instant>& avoided, Instant now);
// GETs the first 256 KiB of the URL from one address (TLS and Host keep the name).
std::optional<EdgeProbeResult> probe_edge_address(EdgeServices& net, const std::string& url, const IpAddress& address);
bool looks_like_html(std::string_view bytes);
std::optional<IpAddress> handed_out_address(doh::DohResolver& resolver, const std::string& key);

}  // namespace launcher_core::net::edge
