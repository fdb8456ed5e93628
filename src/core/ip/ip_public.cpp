/*
 * Classifies an address by comparing its leading bytes with fixed ranges; nothing is looked up and
 * no state is kept. IPv4 is public unless a range refuses it, while IPv6 is refused unless it
 * falls in the global unicast block. An IPv4-mapped address is judged by the IPv4 rules in both
 * tests, so the two forms of one address get the same answer.
 */
#include "core/ip/ip_public.h"

#include <algorithm>
#include <cstring>

namespace launcher_core::ip {
namespace {

bool v4_public(const uint8_t* p) {
  uint8_t a = p[0], b = p[1], c = p[2];
  if (a == 0 || a == 10 || a == 127) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  if (a == 169 && b == 254) return false;
  if (a == 172 && b >= 16 && b <= 31) return false;
  if (a == 192 && b == 168) return false;
  if (a == 192 && b == 0 && (c == 0 || c == 2)) return false;
  if (a == 198 && (b == 18 || b == 19)) return false;
  if (a == 198 && b == 51 && c == 100) return false;
  if (a == 203 && b == 0 && c == 113) return false;
  if (a >= 224) return false;
  return true;
}

bool is_v4_mapped_bytes(const Ipv6& b) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(b.data(), prefix, 12) == 0;
}

bool zero_prefix15(const Ipv6& b) {
  return std::all_of(b.begin(), b.begin() + 15, [](uint8_t x) { return x == 0; });
}

}  // namespace

bool ip_is_public(const IpAddress& ip) {
  if (const auto* v4 = std::get_if<Ipv4>(&ip)) return v4_public(v4->data());
  const auto& b = std::get<Ipv6>(ip);
  // Must come before the IPv6 ranges: a mapped address starts with a zero byte, so the final
  // 2000::/3 test would refuse even a public one.
  if (is_v4_mapped_bytes(b)) return v4_public(b.data() + 12);
  if (zero_prefix15(b) && (b[15] == 0 || b[15] == 1)) return false;
  if (b[0] == 0xff) return false;
  if ((b[0] & 0xfe) == 0xfc) return false;
  // The mask keeps the top two bits of the second byte, so fe80 to febf match: 0xbf & 0xc0 is
  // 0x80.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;
  // Only global unicast (2000::/3) is public; IPv4-compatible, NAT64 and the other reserved
  // blocks are not.
  return (b[0] & 0xe0) == 0x20;
}

bool ip_is_loopback(const IpAddress& ip) {
  if (const auto* v4 = std::get_if<Ipv4>(&ip)) return (*v4)[0] == 127;
  const auto& b = std::get<Ipv6>(ip);
  if (is_v4_mapped_bytes(b)) return b[12] == 127;
  return zero_prefix15(b) && b[15] == 1;
}

}  // namespace launcher_core::ip
