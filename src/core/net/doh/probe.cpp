#include "core/net/doh/probe.h"


#include "core/net/doh/address.h"
#include "core/net/doh/exchange.h"
#include "core/net/doh/plan.h"

namespace launcher_core::net::doh {

namespace {

double elapsed_ms(DohResolver& r, Instant start) {
  return std::chrono::duration<double, std::milli>(r.now() - start).count();
}

DnsProbe success_row(std::string name, double ms, const std::vector<IpAddress>& addrs) {
  DnsProbe row;
  row.name = std::move(name);
  row.ms = ms;
  for (size_t i = 0; i < addrs.size() && i < 3; ++i) row.addresses.push_back(ip::format_ip(addrs[i]));
  return row;
}

DnsProbe probe_server_row(DohResolver& r, const PlanEntry& entry) {
  const Instant start = r.now();
  DohOutcome o = doh_exchange(r, entry, kProbeHost, 1);
  const double ms = elapsed_ms(r, start);
  std::string label = dns_probe_label(entry.url);
  switch (o.kind) {
    case DohOutcome::Kind::Answer: return success_row(std::move(label), ms, o.addresses);
    case DohOutcome::Kind::InvalidName:
      return dns_probe_failure_row(std::move(label), "域名格式无效", local_text("net.dohRow.invalidName"));
    case DohOutcome::Kind::NoAddress:
      return dns_probe_failure_row(std::move(label), "没有这个域名的地址", local_text("net.dohRow.noAddress"));
    case DohOutcome::Kind::NonPublic:
      return dns_probe_failure_row(std::move(label), "返回了异常/保留地址", local_text("net.dohRow.nonPublic"));
    case DohOutcome::Kind::Failed:
    case DohOutcome::Kind::Abandoned: break;
  }
  return dns_probe_failure_row(std::move(label), o.text.empty() ? "出错了" : o.text, local_text("net.dohRow.failed"));
}

// The one server label with words of its own: the interface names it in its language.
DnsProbe probe_server(DohResolver& r, const PlanEntry& entry) {
  DnsProbe row = probe_server_row(r, entry);
  if (row.name == "阿里 DoH (223.5.5.5)") row.name_text = local_text("net.dohRow.ali");
  return row;
}

DnsProbe probe_system(DohResolver& r) {
  const Instant start = r.now();
  auto addrs = r.system_lookup(std::string(kProbeHost));
  if (!addrs || addrs->empty()) {
    DnsProbe row = dns_probe_failure_row("系统 DNS", "出错了", local_text("net.dohRow.failed"));
    row.name_text = local_text("net.dohRow.system");
    return row;
  }
  const bool proxied = all_fake_ip(*addrs);
  DnsProbe row = success_row(proxied ? "系统 DNS（代理接管）" : "系统 DNS", elapsed_ms(r, start), *addrs);
  row.name_text = local_text(proxied ? "net.dohRow.systemProxied" : "net.dohRow.system");
  return row;
}

}  // namespace

DnsProbe dns_probe_failure_row(std::string name, std::string error, std::optional<LocalText> error_text) {
  DnsProbe row;
  row.name = std::move(name);
  row.error = std::move(error);
  row.error_text = std::move(error_text);
  return row;
}

std::string dns_probe_label(std::string_view url) {
  const std::optional<std::string> host = https_url_host(url);
  const std::string key = host ? *host : std::string(url);
  if (key == "1.0.0.1") return "Cloudflare DoH (1.0.0.1)";
  if (key == "1.1.1.1") return "Cloudflare DoH (1.1.1.1)";
  if (key == "9.9.9.9") return "Quad9 DoH (9.9.9.9)";
  if (key == "1.12.12.12") return "DNSPod DoH (1.12.12.12)";
  if (key == "223.5.5.5" || key == "223.6.6.6") return "阿里 DoH (223.5.5.5)";
  return "DoH " + key;
}

std::vector<DnsProbe> probe_doh_servers(DohResolver& r, const Spawner& spawn) {
  std::vector<PlanEntry> servers;
  for (const auto& s : kOverseasServers) servers.push_back({std::string(s.url), s.id});
  for (const auto& s : kDomesticServers) servers.push_back({std::string(s.url), s.id});
  {
    std::shared_lock lock(r.custom_url.mu);
    if (r.custom_url.value) servers.insert(servers.begin(), {*r.custom_url.value, kCustomServerId});
  }
  // Every row is waited for here, so the rows may use the resolver by reference.
  std::vector<std::function<DnsProbe()>> rows;
  for (const auto& entry : servers) rows.emplace_back([&r, entry] { return probe_server(r, entry); });
  rows.emplace_back([&r] { return probe_system(r); });
  return run_all(spawn, std::move(rows));
}

}  // namespace launcher_core::net::doh
