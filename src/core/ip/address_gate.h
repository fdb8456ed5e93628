// The public https address gate: decides whether a user-given https address (such as a custom
// DNS-over-HTTPS server) may be used, and returns it in one normal form. The gate looks at the text
// only; it never resolves names. Anything doubtful is refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace launcher_core::ip {

using Ipv4 = std::array<uint8_t, 4>;
using Ipv6 = std::array<uint8_t, 16>;
using IpAddress = std::variant<Ipv4, Ipv6>;

// Parses an IPv4 address in dotted decimal (four numbers 0-255, no leading zeros) or an IPv6
// address in text form (hexadecimal groups, one "::", an optional dotted IPv4 tail; no zone).
std::optional<IpAddress> parse_ip_literal(std::string_view text);

// The canonical text of an address: dotted decimal for IPv4; RFC 5952 for IPv6 (lower-case,
// longest run of two or more zero groups as "::", IPv4-mapped as "::ffff:a.b.c.d"). No brackets.
std::string format_ip(const IpAddress& ip);

// True when the address is one the gate may use: not unspecified, loopback, private, link-local,
// shared, documentation, benchmarking, multicast or reserved.
bool url_ip_is_public(const IpAddress& ip);

// Normal form of a public https address, or no value when the input is no value or is refused.
// The result is "https://" + host (lower-case name, dotted IPv4, or bracketed canonical IPv6) +
// path: no port, no user information, no query, no fragment, no trailing "/".
std::optional<std::string> normalize_public_https_url(const std::optional<std::string>& url);

}  // namespace launcher_core::ip
