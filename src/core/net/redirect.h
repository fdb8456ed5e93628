// Redirect rules. The launcher decides every redirect itself: no step from HTTPS down to HTTP, to a
// local, private or reserved address, to an intranet name or to a URL carrying credentials, none
// from the CurseForge API to a host outside its own file CDN, and short chains.
//
// check_redirect_target is the one rule set; make_redirect_policy wraps it for a client that
// follows redirects (at most 4 followed), and get_with_redirects walks a chain by hand over a
// client that follows none (at most 5 followed), sending a Range header on every hop and a scoped
// header only to its hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/net/http_client.h"

namespace launcher_core::net {

// The CurseForge host names the redirect rules know: the API host and its two file CDN hosts.
struct CurseForgeHosts {
  std::string api = "api.curseforge.com";
  std::string cdn_primary = "edge.forgecdn.net";
  std::string cdn_secondary = "mediafilez.forgecdn.net";
};

// nullopt when the redirect from `current` to `next` is allowed, else the refusal text.
std::optional<std::string> check_redirect_target(const UrlParts& current, const UrlParts& next);

// True when the host is one of the three CurseForge hosts (ASCII case-insensitive).
bool curseforge_redirect_host_allowed(std::string_view host, const CurseForgeHosts& hosts = {});

// The automatic policy of the general client.
RedirectPolicy make_redirect_policy(CurseForgeHosts hosts = {});

// The failure of a hand-walked chain: a transport failure of the URL being requested, or a refusal.
struct RedirectWalkError {
  std::string url;                       // the URL being requested (transport failures)
  std::optional<TransportError> transport;
  std::string refusal;                   // the refusal text when no transport failure

  std::string display() const;
};

// Walks a redirect chain by hand with a client that follows none. The final response (any
// non-3xx, or a 3xx without a usable Location) is returned.
Result<HttpResponse, RedirectWalkError> get_with_redirects(const HttpClient& client, std::string_view url,
                                                           std::optional<std::string> range,
                                                           std::optional<ScopedHeader> scoped);

}  // namespace launcher_core::net
