/*
 * Sorts hosts and addresses into public and local or fake ones, and picks the address to hand out
 * for a host. choose_address asks pinned_address first, then ranks the list by the failed and
 * avoided marks in DohResolver, and leaves its choice for handed_out_record to read. Pins, marks
 * and the IPv4-only period are deadlines that count while later than now. Each shared field has
 * its own mutex; where both mark maps are held together, failed_addrs is locked first.
 */
#include "core/net/doh/address.h"

#include <algorithm>

#include "core/ip/ip_public.h"

namespace launcher_core::net::doh {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An entry ending exactly at now is dropped, which matches holds_live, where it no longer counts.
void purge_expired(std::map<HostAddr, Instant>& m, Instant now) {
  std::erase_if(m, [&](const auto& e) { return e.second <= now; });
}

bool holds_live(const Locked<std::map<HostAddr, Instant>>& field, const HostAddr& key, Instant now) {
  std::lock_guard lock(field.mu);
  auto it = field.value.find(key);
  return it != field.value.end() && it->second > now;
}

}  // namespace

// Blanks go before dots, so " Example.COM. " becomes "example.com".
std::string normalize_host(std::string_view host) {
  while (!host.empty() && is_space(host.front())) host.remove_prefix(1);
  while (!host.empty() && is_space(host.back())) host.remove_suffix(1);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// False for IP literals, names without a dot and the local suffixes. The suffixes include their
// dot, so "nas.lan" is local but "nas.wlan" is not.
bool is_public_name(std::string_view host) {
  if (ip::parse_ip_literal(host)) return false;
  if (host.find('.') == std::string_view::npos) return false;
  const std::string key = normalize_host(host);
  for (std::string_view suffix : {".local", ".lan", ".home", ".internal", ".localhost"})
    if (ends_with(key, suffix)) return false;
  return true;
}

bool is_fake_ip(const IpAddress& address) {
  const auto* v4 = std::get_if<ip::Ipv4>(&address);
  return v4 && (*v4)[0] == 198 && ((*v4)[1] == 18 || (*v4)[1] == 19);
}

// The empty test is needed because all_of is true for an empty list.
bool all_fake_ip(const std::vector<IpAddress>& addrs) {
  return !addrs.empty() && std::all_of(addrs.begin(), addrs.end(), is_fake_ip);
}

// Names that are not public keep their addresses unfiltered, as a LAN host may well have a private
// one. For a public name an empty list is an error, whether it came in empty or was emptied here.
Result<std::vector<IpAddress>, std::string> dns_filter_public(std::string_view host, std::vector<IpAddress> addrs,
                                                              bool allow_fake_ip) {
  if (!is_public_name(host)) return addrs;
  std::erase_if(addrs, [&](const IpAddress& a) { return !(ip::ip_is_public(a) || (allow_fake_ip && is_fake_ip(a))); });
  if (addrs.empty()) return err("DNS 解析返回非公网地址（已拦截潜在 DNS 重绑定）：" + std::string(host));
  return addrs;
}

// A pin is removed on look-up once it has expired or its address carries a live failed or avoided
// mark for this host.
std::optional<IpAddress> pinned_address(DohResolver& r, std::string_view host) {
  const std::string key = normalize_host(host);
  const Instant now = r.now();
  IpAddress address;
  {
    std::lock_guard lock(r.pins.mu);
    auto it = r.pins.value.find(key);
    if (it == r.pins.value.end()) return std::nullopt;
    if (it->second.until <= now) {
      r.pins.value.erase(it);
      return std::nullopt;
    }
    address = it->second.address;
  }
  const HostAddr pair{key, address};
  if (holds_live(r.failed_addrs, pair, now) || holds_live(r.avoided_addrs, pair, now)) {
    std::lock_guard lock(r.pins.mu);
    r.pins.value.erase(key);
    return std::nullopt;
  }
  return address;
}

bool ipv4_only_active(DohResolver& r) {
  const Instant now = r.now();
  std::lock_guard lock(r.ipv4_only_until.mu);
  auto& until = r.ipv4_only_until.value;
  if (until && *until > now) return true;
  until.reset();
  return false;
}

// A live pin wins over the list; without one, addrs must not be empty. The key must already be in
// normalize_host form, because the mark and handed-out maps use it as given.
IpAddress choose_address(DohResolver& r, const std::string& key, const std::vector<IpAddress>& addrs,
                         std::optional<std::string_view> source) {
  std::optional<IpAddress> chosen = pinned_address(r, key);
  if (!chosen) {
    const bool v4_only = ipv4_only_active(r);
    const Instant now = r.now();
    std::lock_guard failed_lock(r.failed_addrs.mu);
    std::lock_guard avoided_lock(r.avoided_addrs.mu);
    // With expired entries gone, mere presence in a map means a live mark, so the tests below need
    // no time check.
    purge_expired(r.failed_addrs.value, now);
    purge_expired(r.avoided_addrs.value, now);
    auto failed = [&](const IpAddress& a) { return r.failed_addrs.value.count({key, a}) != 0; };
    auto marked = [&](const IpAddress& a) { return failed(a) || r.avoided_addrs.value.count({key, a}) != 0; };
    auto v4 = [](const IpAddress& a) { return std::holds_alternative<ip::Ipv4>(a); };
    auto first = [&](auto pred) -> std::optional<IpAddress> {
      auto it = std::find_if(addrs.begin(), addrs.end(), pred);
      return it == addrs.end() ? std::nullopt : std::optional<IpAddress>(*it);
    };
    // Preference falls step by step: unmarked IPv4, unmarked IPv6, avoided IPv4, then whatever has
    // not failed. With one avoided IPv4 and one unmarked IPv6 address, the IPv6 one is taken, but
    // in an IPv4-only period the IPv4 one is.
    chosen = first([&](const IpAddress& a) { return v4(a) && !marked(a); });
    if (!chosen && !v4_only) chosen = first([&](const IpAddress& a) { return !v4(a) && !marked(a); });
    if (!chosen) chosen = first([&](const IpAddress& a) { return v4(a) && !failed(a); });
    // The IPv4-only period no longer counts here: IPv6 is better than an address that has failed.
    if (!chosen) chosen = first([&](const IpAddress& a) { return !failed(a); });
    // Every address has failed, so the first is tried again rather than returning none.
    if (!chosen) chosen = addrs.front();
  }
  record_handed_out(r, key, *chosen, source);
  return *chosen;
}

void record_handed_out(DohResolver& r, const std::string& key, const IpAddress& address,
                       std::optional<std::string_view> source) {
  std::lock_guard lock(r.handed_out.mu);
  r.handed_out.value[key] = HandedOut{source, address};
}

std::optional<HandedOut> handed_out_record(DohResolver& r, const std::string& key) {
  std::lock_guard lock(r.handed_out.mu);
  auto it = r.handed_out.value.find(key);
  if (it == r.handed_out.value.end()) return std::nullopt;
  return it->second;
}

}  // namespace launcher_core::net::doh
