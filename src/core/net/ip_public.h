// IP address text parsing and the public-address test shared by the redirect rules, the name
// resolver's answer checks and the edge optimisation: an address is public unless it lies in a
// local, private, shared, link-local, documentation, benchmark, multicast or reserved range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher_core::net {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four bytes
};

// Parses a dotted IPv4 or an IPv6 text (no brackets, no zone); nullopt otherwise.
std::optional<IpAddress> parse_ip(std::string_view text);

bool ip_is_public(const IpAddress& ip);

// 127.0.0.0/8, ::1, or an IPv4-mapped address in 127.0.0.0/8.
bool ip_is_loopback(const IpAddress& ip);

}  // namespace launcher_core::net
