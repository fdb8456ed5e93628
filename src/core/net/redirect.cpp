/*
 * Judges each redirect step by its scheme, credentials and target host, and walks chains by hand
 * for clients that follow none. The automatic policy and the manual walk share
 * check_redirect_target; the policy adds the CurseForge rule, while the walk resolves each
 * Location itself and records the URLs it requested. Refusals are returned as texts, and an empty
 * optional means the step is allowed.
 */
#include "core/net/redirect.h"

#include "core/net/ascii.h"

#include "core/ip/ip_public.h"

namespace launcher_core::net {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first: with a shorter string the subtraction would wrap and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string strip_brackets(std::string_view host) {
  // Turns an IPv6 host such as "[::1]" into "::1", the form handed to the literal parser.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return ascii_lower(host);
}

bool is_internal_name(std::string_view h) {
  // A name without a dot, such as "nas", counts as internal. IPv6 literals have no dot either, so
  // callers must rule out addresses first; the name must already be lower case.
  if (h == "localhost" || h.find('.') == std::string_view::npos) return true;
  // The leading dots keep matches on whole labels: "nas.lan" is internal, "shop.mylan" is not.
  for (std::string_view s : {".localhost", ".local", ".lan", ".internal", ".arpa", ".home"})
    if (ends_with(h, s)) return true;
  return false;
}

bool is_loopback_origin(const UrlParts& url) {
  std::string h = strip_brackets(url.host);
  if (h == "localhost") return true;
  auto ip = ip::parse_ip_literal(h);
  return ip && ip::ip_is_loopback(*ip);
}

// Location must be visible ASCII, spaces and tabs only.
bool location_is_clean(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

}  // namespace

std::optional<std::string> check_redirect_target(const UrlParts& current, const UrlParts& next) {
  if (next.scheme != "https" && next.scheme != "http") return "不支持的重定向协议：" + next.scheme;
  // Refused whatever the host; a step from HTTP to HTTP passes this test and goes on to the host
  // rules.
  if (ascii_iequals(current.scheme, "https") && next.scheme == "http")
    return "拒绝从 HTTPS 降级重定向到 HTTP：" + ascii_lower(next.host);
  if (!next.user.empty() || !next.password.empty()) return std::string("拒绝包含凭据字段的重定向地址");
  if (next.host.empty()) return std::string("重定向目标缺少主机名");
  std::string h = strip_brackets(next.host);
  // Loopback targets are open only to a chain that is on loopback already, so a local server may
  // redirect to itself.
  bool loopback_origin = is_loopback_origin(current);
  auto ip = ip::parse_ip_literal(h);
  if (!ip) {
    if (h == "localhost") {
      if (loopback_origin) return std::nullopt;
      return "拒绝重定向到本地内部域名：" + h;
    }
    if (is_internal_name(h)) {
      // Even a loopback origin gets only ".localhost" names here; "nas.local" stays refused.
      if (loopback_origin && ends_with(h, ".localhost")) return std::nullopt;
      return "拒绝重定向到本地内部域名：" + h;
    }
    return std::nullopt;
  }
  if (ip::ip_is_public(*ip)) return std::nullopt;
  if (ip::ip_is_loopback(*ip) && loopback_origin) return std::nullopt;
  return "拒绝重定向到内网或保留地址：" + h;
}

bool curseforge_redirect_host_allowed(std::string_view host, const CurseForgeHosts& hosts) {
  // Whole names are compared, so a subdomain of a listed host does not match.
  return ascii_iequals(host, hosts.api) || ascii_iequals(host, hosts.cdn_primary) || ascii_iequals(host, hosts.cdn_secondary);
}

RedirectPolicy make_redirect_policy(CurseForgeHosts hosts) {
  // The lambda owns its host names, so the policy can outlive this call.
  return [hosts = std::move(hosts)](const RedirectAttempt& attempt) -> std::optional<std::string> {
    // The last chain entry is the URL that redirected. Four entries still allow a step; five
    // refuse it.
    if (attempt.chain.size() >= 5) return std::string("重定向次数过多");
    auto current = parse_url(attempt.chain.back());
    auto next = parse_url(attempt.next);
    if (!current || !next) return std::string("重定向目标缺少主机名");
    if (auto refusal = check_redirect_target(*current, *next)) return refusal;
    // Limits only steps that leave the API host; a step from a CDN host meets just the general
    // rules.
    if (ascii_iequals(current->host, hosts.api) && !curseforge_redirect_host_allowed(next->host, hosts))
      return std::string("拒绝 CurseForge 接口跨源重定向");
    return std::nullopt;
  };
}

std::string RedirectWalkError::display() const {
  if (transport) return transport->display();
  return refusal;
}

Result<HttpResponse, RedirectWalkError> get_with_redirects(const HttpClient& client, std::string_view url,
                                                           std::optional<std::string> range,
                                                           std::optional<ScopedHeader> scoped) {
  auto parsed = parse_url(url);
  if (!parsed)
    return err(RedirectWalkError{std::string(url), std::nullopt,
                                 "无效下载地址 " + std::string(url) + "：" + parsed.error()});
  UrlParts current = *parsed;
  std::vector<std::string> chain;
  // Six requests allow five redirects; if the sixth answer redirects as well, the loop ends in the
  // error below.
  for (int hop = 0; hop < 6; ++hop) {
    HttpRequest req;
    req.url = current.text;
    if (range) req.headers.push_back({"Range", *range});
    req.scoped = scoped;  // the client decides it for this URL's host
    // Added before sending, so the returned chain ends with the URL that gave the response.
    chain.push_back(current.text);
    auto r = client.send(req);
    if (!r) return err(RedirectWalkError{current.text, std::move(r).error(), {}});
    HttpResponse& resp = *r;
    resp.chain = chain;
    if (resp.status < 300 || resp.status > 399) return std::move(resp);
    auto location = resp.header("location");
    // A 304 without a Location is returned here as a result, so callers must check the status
    // themselves.
    if (!location || !location_is_clean(*location)) return std::move(resp);
    auto next = resolve_url(current.text, *location);
    if (!next)
      return err(RedirectWalkError{current.text, std::nullopt,
                                   "重定向地址无效（" + *location + "）：" + next.error()});
    if (auto refusal = check_redirect_target(current, *next))
      return err(RedirectWalkError{current.text, std::nullopt, *refusal});
    current = *next;
  }
  return err(RedirectWalkError{current.text, std::nullopt, "重定向次数过多"});
}

}  // namespace launcher_core::net
