// The measuring half of the edge optimisation: candidates from the cache and fresh DoH answers,
// at most three in different networks, each probed with the first 256 KiB of the slow file.
#include <algorithm>
#include <cctype>
#include <limits>

#include "base/spawn.h"
#include "core/ip/ip_public.h"
#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/plan.h"
#include "core/net/edge/edge.h"
#include "core/net/telemetry_recorder.h"

namespace launcher_core::net::edge {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxCandidates = 3;
constexpr uint64_t kProbeLastByte = 262143;
constexpr size_t kHtmlPrefix = 64;
constexpr uint64_t kMinProbeBytes = 16384;
constexpr double kMinElapsedSeconds = 0.01;

// The network of an address: a /24 for IPv4 (also IPv4-mapped IPv6), a /48 for IPv6.
std::vector<uint8_t> network_of(const IpAddress& a) {
  if (const auto* v4 = std::get_if<ip::Ipv4>(&a)) return {4, (*v4)[0], (*v4)[1], (*v4)[2]};
  const auto& v6 = std::get<ip::Ipv6>(a);
  const bool mapped = std::all_of(v6.begin(), v6.begin() + 10, [](uint8_t b) { return b == 0; }) && v6[10] == 0xff &&
                      v6[11] == 0xff;
  if (mapped) return {4, v6[12], v6[13], v6[14]};
  return {6, v6[0], v6[1], v6[2], v6[3], v6[4], v6[5]};
}

template <class M>
M copy_locked(const doh::Locked<M>& field) {
  std::lock_guard lock(field.mu);
  return field.value;
}

// Nothing may have changed the route or the limits meanwhile.
bool still_allowed(EdgeServices& net, uint64_t start_epoch) {
  return !net.metered() && net.settings_copy().speed_limit_kib_per_sec == 0 && !net.tun_route_active() &&
         net.proxy_watch()->epoch() == start_epoch;
}

bool html_content_type(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    std::string lower_name = name;
    for (char& c : lower_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower_name != "content-type") continue;
    std::string v = value;
    for (char& c : v) {
      const auto u = static_cast<unsigned char>(c);
      if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;  // not readable as text: not looked at
      c = static_cast<char>(std::tolower(u));
    }
    return v.size() >= 9 && v.rfind("text/html", 0) == 0;
  }
  return false;
}

}  // namespace

bool looks_like_html(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\f' || bytes[i] == '\r' || bytes[i] == ' '))
    ++i;
  std::string head(bytes.substr(i, 16));
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

std::optional<IpAddress> handed_out_address(doh::DohResolver& resolver, const std::string& key) {
  auto record = doh::handed_out_record(resolver, key);
  if (!record) return std::nullopt;
  return record->address;
}

bool edge_candidate_allowed(const std::string& key, const IpAddress& address,
                            const std::map<doh::HostAddr, Instant>& failed,
                            const std::map<doh::HostAddr, Instant>& avoided, Instant now) {
  if (!ip::ip_is_public(address)) return false;
  for (const auto* marks : {&failed, &avoided}) {
    auto it = marks->find({key, address});
    if (it != marks->end() && it->second > now) return false;
  }
  return true;
}

std::optional<EdgeProbeResult> probe_edge_address(EdgeServices& net, const std::string& url, const IpAddress& address) {
  auto parts = parse_url(url);
  if (!parts || parts->scheme != "https") return std::nullopt;
  uint16_t port = 443;
  if (!parts->port.empty()) {
    const long p = std::strtol(parts->port.c_str(), nullptr, 10);
    if (p <= 0 || p > 65535) return std::nullopt;
    port = static_cast<uint16_t>(p);
  }
  std::string host = parts->host;
  if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);

  // A client of its own: no proxy, no redirects, the edge state's probe limits, and the host
  // name's connections sent to exactly this address.
  const NetworkInputs seams = net.inputs_for(ProxySettings{}, std::nullopt);
  ClientConfig config = with_user_agent({});
  clear_proxies(config);
  config.connect_timeout = net.edge()->probe_connect_timeout;
  config.total_timeout = net.edge()->probe_total_timeout;
  config.read_timeout = 0ms;
  config.max_idle_per_host = 0;
  config.extra_ca_pem = seams.extra_ca_pem;
  std::string to_host = ip::format_ip(address);
  uint16_t to_port = port;
  for (const auto& c : seams.connect_to) {
    if (c.host == to_host && c.port == port) {
      to_host = c.to_host;
      to_port = c.to_port;
    }
  }
  if (to_host.find(':') != std::string::npos) to_host = "[" + to_host + "]";
  config.connect_to.push_back({host, port, to_host, to_port});
  auto client = HttpClient::build(std::move(config));
  if (!client) return std::nullopt;

  doh::DohResolver& resolver = *net.doh();
  const Instant start = resolver.now();
  HttpRequest req;
  req.url = url;
  req.cancelled = [&net] { return net.edge()->tasks.stopping(); };
  req.headers = {{"Range", "bytes=0-" + std::to_string(kProbeLastByte)}};
  std::string prefix;
  bool html = false;
  uint64_t count = 0;
  req.on_body = [&](std::string_view chunk) {
    if (prefix.size() < kHtmlPrefix) {
      prefix.append(chunk.substr(0, kHtmlPrefix - prefix.size()));
      if (looks_like_html(prefix)) {
        html = true;
        return false;
      }
    }
    count = chunk.size() > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max()
                                                                        : count + chunk.size();
    return count <= kProbeLastByte;
  };
  auto resp = (*client)->send(req);
  uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  if (resp) {
    status = resp->status;
    for (const auto& h : resp->headers) headers.emplace_back(h.name, h.value);
  } else {
    if (resp.error().status == 0) return std::nullopt;  // no response at all
    status = resp.error().status;
    headers = resp.error().headers;  // the body ended early: what was read counts
  }
  if (status < 200 || status > 299 || html || html_content_type(headers)) return std::nullopt;
  if (count < kMinProbeBytes) return std::nullopt;
  const double elapsed = std::max(std::chrono::duration<double>(resolver.now() - start).count(), kMinElapsedSeconds);
  return EdgeProbeResult{address, static_cast<double>(count) / elapsed, count};
}

void run_edge_probe_sweep(const std::string& key, const std::string& url, EdgeState& state, EdgeServices& net,
                          double baseline) {
  const uint64_t start_epoch = net.proxy_watch()->epoch();
  // The look-ups and probes run beside the sweep on threads of the edge state's group, which
  // joins them before the network state goes.
  const Spawner spawn = [&state](std::function<void()> fn) { state.tasks.spawn(std::move(fn)); };
  doh::DohResolver& resolver = *net.doh();
  std::vector<IpAddress> candidates;
  if (resolver.enabled.load() && !resolver.metered.load() && !doh::tun_lease_active(resolver) &&
      doh::is_public_name(key)) {
    if (auto hit = doh::dns_cache_get(resolver, key)) candidates = hit->addrs;
    std::vector<doh::PlanEntry> plan = doh::doh_server_plan(resolver, key);
    if (plan.size() > kMaxCandidates) plan.resize(kMaxCandidates);
    std::vector<std::function<doh::DohOutcome()>> asks;
    const std::atomic<bool>* stop = &state.tasks.stop_flag();
    for (const auto& entry : plan)
      asks.push_back([&resolver, entry, &key, stop] { return doh::doh_exchange(resolver, entry, key, 1, stop); });
    for (const doh::DohOutcome& o : run_all(spawn, std::move(asks))) {
      if (o.kind == doh::DohOutcome::Kind::Answer) candidates.insert(candidates.end(), o.addresses.begin(), o.addresses.end());
    }
    const Instant now = resolver.now();
    const auto failed = copy_locked(resolver.failed_addrs);
    const auto avoided = copy_locked(resolver.avoided_addrs);
    std::erase_if(candidates, [&](const IpAddress& a) { return !edge_candidate_allowed(key, a, failed, avoided, now); });
    std::vector<IpAddress> diverse;
    std::vector<std::vector<uint8_t>> networks;
    for (const auto& a : candidates) {
      if (diverse.size() == kMaxCandidates) break;
      if (!ip::ip_is_public(a)) continue;
      auto n = network_of(a);
      if (std::find(networks.begin(), networks.end(), n) != networks.end()) continue;
      networks.push_back(std::move(n));
      diverse.push_back(a);
    }
    candidates = std::move(diverse);
  }
  if (candidates.size() < 2) return;
  if (!still_allowed(net, start_epoch)) return;
  const uint32_t granted = reserve_probe_budget(state, static_cast<uint32_t>(candidates.size()), resolver.now());
  if (granted < 2) return;

  std::vector<std::function<std::optional<EdgeProbeResult>()>> probes;
  for (size_t i = 0; i < granted && i < candidates.size(); ++i)
    probes.push_back([&net, &url, a = candidates[i]] { return probe_edge_address(net, url, a); });
  std::vector<EdgeProbeResult> results;
  for (auto& r : run_all(spawn, std::move(probes)))
    if (r) results.push_back(*r);
  if (!still_allowed(net, start_epoch) || results.empty()) return;
  const std::optional<IpAddress> current = handed_out_address(resolver, key);
  apply_edge_choice(state, key, current, baseline, results, resolver.now(), resolver, net.telemetry());
}

}  // namespace launcher_core::net::edge
