// The ordered list of DNS-over-HTTPS servers to ask for a host: the user's own server first
// (unless it is cooling down), then the built-in sets the host's class calls for (overseas
// resolvers for the game's and the modding community's services, domestic ones first for hosts in
// China), each without the servers that cool down and ordered by health.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

struct DohServer {
  std::string_view id;
  std::string_view url;
};

inline constexpr std::array<DohServer, 3> kOverseasServers{{
    {"cf_secondary", "https://1.0.0.1/dns-query"},
    {"cf_primary", "https://1.1.1.1/dns-query"},
    {"quad9", "https://9.9.9.9/dns-query"},
}};
inline constexpr std::array<DohServer, 2> kDomesticServers{{
    {"dnspod", "https://1.12.12.12/dns-query"},
    {"alidns", "https://223.5.5.5/dns-query"},
}};

struct PlanEntry {
  std::string url;
  std::string_view id;
  bool operator==(const PlanEntry&) const = default;
};

enum class HostClass { Community, Official, Domestic, Other };

// The class of a host (normalised first).
HostClass classify_host(std::string_view host);

// Never fails; may be empty (every applicable server cooling down and no custom server).
std::vector<PlanEntry> doh_server_plan(DohResolver& r, std::string_view host);

}  // namespace launcher_core::net::doh
