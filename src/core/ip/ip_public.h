// The public-address test of the name resolver's answer checks, the redirect rules and the edge
// optimisation: an address is public unless it lies in a local, private, shared, link-local,
// documentation, benchmark, multicast or reserved range. Addresses come from parse_ip_literal
// (address_gate.h).
#pragma once

#include "core/ip/address_gate.h"

namespace launcher_core::ip {

bool ip_is_public(const IpAddress& ip);

// 127.0.0.0/8, ::1, or an IPv4-mapped address in 127.0.0.0/8.
bool ip_is_loopback(const IpAddress& ip);

}  // namespace launcher_core::ip
