#include "core/net/doh/exchange.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "core/net/dns/wire.h"

namespace launcher_core::net::doh {

namespace {

constexpr std::array<int, 3> kCooldownSeconds{30, 60, 120};
constexpr auto kRejectCooldown = std::chrono::seconds(120);

template <class T>
T saturating_inc(T v) {
  return v == std::numeric_limits<T>::max() ? v : static_cast<T>(v + 1);
}

ServerHealth& record_of(DohResolver& r, std::string_view id) { return r.health.value[std::string(id)]; }

DohOutcome failed(std::string text) {
  DohOutcome o;
  o.kind = DohOutcome::Kind::Failed;
  o.text = std::move(text);
  return o;
}

DohOutcome of_kind(DohOutcome::Kind kind) {
  DohOutcome o;
  o.kind = kind;
  return o;
}

}  // namespace

void doh_record_success(DohResolver& r, std::string_view id, double sample_ms) {
  const double sample = std::clamp(sample_ms, 5.0, 2200.0);
  std::lock_guard lock(r.health.mu);
  ServerHealth& h = record_of(r, id);
  h.ewma_ms = 0.7 * h.ewma_ms + 0.3 * sample;
  h.failures = 0;
  h.cooldown_until.reset();
  h.level = 0;
}

void doh_record_failure(DohResolver& r, std::string_view id) {
  const Instant now = r.now();
  std::lock_guard lock(r.health.mu);
  ServerHealth& h = record_of(r, id);
  h.failures = saturating_inc(h.failures);
  h.cooldown_until = now + std::chrono::seconds(kCooldownSeconds[std::min<size_t>(h.level, 2)]);
  h.level = saturating_inc(h.level);
}

void doh_record_rejected(DohResolver& r, std::string_view id) {
  const Instant now = r.now();
  std::lock_guard lock(r.health.mu);
  ServerHealth& h = record_of(r, id);
  h.rejected = saturating_inc(h.rejected);
  h.cooldown_until = now + kRejectCooldown;
}

std::string doh_status_error(const TransportError& e) {
  if (e.timeout) return "超时";
  if (e.connect) return "连不上";
  if (e.status != 0 && (e.status < 200 || e.status > 299)) return "服务返回 " + std::to_string(e.status);
  return "出错了";
}

double doh_server_score(const ServerHealth* h) {
  if (!h) return 120.0;
  return h->ewma_ms + 300.0 * h->failures + 1000.0 * h->rejected;
}

std::vector<PlanEntry> doh_server_filter_sort(const std::unordered_map<std::string, ServerHealth>& health,
                                              Instant now, std::span<const DohServer> table, size_t n) {
  struct Kept {
    const DohServer* server;
    double score;
  };
  std::vector<Kept> kept;
  for (size_t i = 0; i < std::min(n, table.size()); ++i) {
    auto it = health.find(std::string(table[i].id));
    const ServerHealth* h = it == health.end() ? nullptr : &it->second;
    if (h && h->cooldown_until && *h->cooldown_until > now) continue;
    kept.push_back({&table[i], doh_server_score(h)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return std::strong_order(a.score, b.score) < 0;
  });
  std::vector<PlanEntry> out;
  for (const auto& k : kept) out.push_back({std::string(k.server->url), k.server->id});
  return out;
}

DohOutcome doh_exchange(DohResolver& r, const PlanEntry& server, std::string_view name, uint16_t qtype,
                        const std::atomic<bool>* abandoned) {
  auto query = dns::build_dns_query(0, name, qtype);
  if (!query) return of_kind(DohOutcome::Kind::InvalidName);
  const Instant start = r.now();
  const ClientHandle client = r.doh_client();
  if (!client) {
    doh_record_failure(r, server.id);
    return failed("出错了");
  }

  HttpRequest req;
  req.method = "POST";
  req.url = server.url;
  req.headers = {{"Content-Type", "application/dns-message"}, {"Accept", "application/dns-message"}};
  req.body = std::move(query).value();
  std::string body;
  bool oversize = false;
  req.on_body = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxDohReplyBytes) {
      oversize = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto given_up = [&r, abandoned] { return (abandoned && abandoned->load()) || r.stopping(); };
  req.cancelled = given_up;
  auto resp = client->send(req);
  if (given_up()) return of_kind(DohOutcome::Kind::Abandoned);

  if (!resp) {
    const TransportError& e = resp.error();
    doh_record_failure(r, server.id);
    if (oversize) {
      if (e.status != 0 && (e.status < 200 || e.status > 299)) return failed("服务返回 " + std::to_string(e.status));
      return failed("DNS 报文异常");
    }
    return failed(doh_status_error(e));
  }
  if (resp->status < 200 || resp->status > 299) {
    doh_record_failure(r, server.id);
    return failed("服务返回 " + std::to_string(resp->status));
  }
  const double elapsed_ms = std::chrono::duration<double, std::milli>(r.now() - start).count();

  const dns::DnsAnswer answer = dns::dns_parse_answer(body, name, qtype);
  switch (answer.kind) {
    case dns::DnsAnswer::Kind::Addresses: {
      doh_record_success(r, server.id, elapsed_ms);
      DohOutcome o = of_kind(DohOutcome::Kind::Answer);
      o.addresses = answer.addresses;
      o.ttl = answer.ttl;
      return o;
    }
    case dns::DnsAnswer::Kind::NoAddress: {
      doh_record_success(r, server.id, elapsed_ms);
      DohOutcome o = of_kind(DohOutcome::Kind::NoAddress);
      o.nxdomain = answer.nxdomain;
      return o;
    }
    case dns::DnsAnswer::Kind::NonPublic:
      doh_record_rejected(r, server.id);
      return of_kind(DohOutcome::Kind::NonPublic);
    case dns::DnsAnswer::Kind::Malformed:
    case dns::DnsAnswer::Kind::ServerError:
      break;
  }
  doh_record_failure(r, server.id);
  return failed("DNS 报文异常");
}

}  // namespace launcher_core::net::doh
