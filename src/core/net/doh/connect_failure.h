// What failed connections teach the resolver. After any HTTP response the caller reports
// forget_host_dns; after a request that failed without one, classify_connect_failure. From those:
// a failed address is avoided for the host for 2 minutes (10 after a certificate error, which
// also blames the DoH server that gave it); two failing IPv6 connections switch to IPv4 only for
// 10 minutes; a failed connection to a proxy's Fake-IP address switches to DoH for 20 seconds;
// resets on two addresses of a host within 60 seconds mark it SNI-blocked; hosts that keep
// failing are marked troubled for 2 minutes (and the caller is told, to change source or route).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "core/net/doh/resolver.h"
#include "core/net/net_error.h"

namespace launcher_core::net::doh {

enum class FailureClass { Reset, Certificate, TimeoutOrConnect, OtherFailure };

FailureClass classify_failure(const TransportError& error);

// True when the host has just been marked troubled.
bool classify_connect_failure(DohResolver& r, std::string_view host, const TransportError& error);

void forget_host_dns(DohResolver& r, std::string_view host);

// Removes the host's pin and, when given, avoids that address for the host for the duration.
void unpin_edge_choice(DohResolver& r, std::string_view host,
                       std::optional<std::pair<IpAddress, std::chrono::seconds>> avoid);

bool is_sni_blocked(DohResolver& r, std::string_view host);
// SNI-blocked, or marked troubled.
bool is_host_troubled(DohResolver& r, std::string_view host);

}  // namespace launcher_core::net::doh
