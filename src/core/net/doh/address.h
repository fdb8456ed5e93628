// The small rules of the resolver on the way in and out: the host key, whether a name is public
// (and so goes through DoH and the answer checks), the rebinding filter that refuses non-public
// addresses for public names, and the choice of the one address a connection gets (a live pin
// first, then IPv4, steering around addresses that recently failed), recorded per host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

// Trimmed, trailing dots removed, ASCII letters lowered.
std::string normalize_host(std::string_view host);

// False for IP literals, names without a dot and names under .local, .lan, .home, .internal or
// .localhost (any case).
bool is_public_name(std::string_view host);

// 198.18.0.0/15, the range proxy software in TUN mode answers with.
bool is_fake_ip(const IpAddress& address);
// At least one address, and every one a Fake-IP address.
bool all_fake_ip(const std::vector<IpAddress>& addrs);

// The rebinding filter: a public name keeps only its public addresses (and Fake-IP ones when
// allowed); nothing left is the error "DNS 解析返回非公网地址（已拦截潜在 DNS 重绑定）：<host>".
Result<std::vector<IpAddress>, std::string> dns_filter_public(std::string_view host, std::vector<IpAddress> addrs,
                                                              bool allow_fake_ip);

// The host's live pin, unless its address is marked failed or avoided for the host (then the pin
// is removed). An expired pin is removed.
std::optional<IpAddress> pinned_address(DohResolver& r, std::string_view host);

// Picks one of `addrs` (never empty) and records it, with `source`, as the host's handed-out
// address.
IpAddress choose_address(DohResolver& r, const std::string& key, const std::vector<IpAddress>& addrs,
                         std::optional<std::string_view> source);

void record_handed_out(DohResolver& r, const std::string& key, const IpAddress& address,
                       std::optional<std::string_view> source);
std::optional<HandedOut> handed_out_record(DohResolver& r, const std::string& key);

// The IPv4-only window is open now (a passed window is cleared).
bool ipv4_only_active(DohResolver& r);

}  // namespace launcher_core::net::doh
