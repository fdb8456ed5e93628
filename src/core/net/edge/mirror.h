// Mirror twins of download URLs and the order of a file's candidate URLs. The NeoForge maven's
// release repository and its CDN mirror, and CurseForge's two file CDN hosts, serve the same
// files under the same paths: a URL on one gets its twin as a fall-back, and the twin goes first
// while the resolver marks the URL's host as troubled. URLs on troubled hosts are tried last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher_core::net::doh {
class DohResolver;
}

namespace launcher_core::net::edge {

// The URL alone, or the URL and its twin (the twin first when the row says so and the URL's host
// is troubled). Prefixes are compared byte for byte.
std::vector<std::string> rewrite_forge_mirror_url(std::string_view url, doh::DohResolver* resolver);

// Every URL with its twin, in order, without repeats.
std::vector<std::string> collect_edge_candidates(const std::vector<std::string>& urls, doh::DohResolver* resolver);

// Stable: URLs on troubled hosts after the others.
void order_candidates_by_host_marks(std::vector<std::string>& urls, doh::DohResolver& resolver);

}  // namespace launcher_core::net::edge
