/*
 * Finds the proxy in force and puts it into a client configuration. The system's proxy comes from
 * the environment variables or, when these name none, from the desktop settings, and its entries
 * are normalised to one URL form on reading. The apply functions then pass each URL through
 * parse_proxy_url, which checks the scheme and fills in the port, before add_proxy receives it.
 * Errors about stored or system entries carry the text with user information masked.
 */
#include "core/net/proxy.h"
#include "core/net/ascii.h"

#include <cstdlib>
#include <vector>


namespace launcher_core::net {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool supported_proxy_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" ||
         s == "socks5h";
}

}  // namespace

std::string_view proxy_mode_name(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::System: return "system";
    case ProxyMode::Direct: return "direct";
    case ProxyMode::Custom: return "custom";
  }
  return "system";
}

std::string mask_proxy_userinfo(std::string_view text) {
  size_t start = 0;
  if (auto scheme = text.find("://"); scheme != std::string_view::npos) start = scheme + 3;
  size_t end = text.find_first_of("/?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // The last @ ends the user information, so a password that itself holds an @ is hidden whole.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += "***";
  out += text.substr(start + at);
  return out;
}

Result<std::string, std::string> parse_proxy_url(std::string_view text) {
  auto first = parse_url(text);
  Result<UrlParts, std::string> parsed = first;
  bool no_scheme = text.find("://") == std::string_view::npos;
  if ((!first && no_scheme) || (first && first->host.empty())) {
    auto second = parse_url("http://" + std::string(text));
    if (!second || second->host.empty()) {
      if (!first) return err(first.error());
      return err(std::string("proxy URL has no host"));
    }
    parsed = second;
  }
  if (!parsed) return err(parsed.error());
  UrlParts& p = *parsed;
  if (!supported_proxy_scheme(p.scheme)) return err("unsupported proxy scheme: " + p.scheme);
  std::string port = p.port;
  if (port.empty()) port = p.scheme == "http" ? "80" : p.scheme == "https" ? "443" : "1080";
  std::string out = p.scheme + "://";
  if (!p.user.empty() || !p.password.empty()) {
    out += p.user;
    if (!p.password.empty()) out += ":" + p.password;
    out += "@";
  }
  out += p.host + ":" + port;
  return out;
}

std::optional<std::string> normalize_proxy_entry(std::string_view value, std::string_view default_scheme) {
  std::string_view v = trim(value);
  if (v.empty()) return std::nullopt;
  // The trim has already taken line breaks from the ends, so one found here sits inside the value
  // and the entry is refused.
  if (v.find('\0') != std::string_view::npos || v.find('\n') != std::string_view::npos ||
      v.find('\r') != std::string_view::npos)
    return std::nullopt;
  auto sep = v.find("://");
  if (sep == std::string_view::npos) return std::string(default_scheme) + "://" + std::string(v);
  std::string scheme = ascii_lower(v.substr(0, sep));
  if (scheme.empty()) return std::nullopt;
  // All three spellings become socks5h, which leaves the resolving of host names to the proxy.
  if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h") scheme = "socks5h";
  else if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a")
    return std::nullopt;
  std::string_view rest = trim(v.substr(sep + 3));
  if (rest.empty()) return std::nullopt;
  return scheme + "://" + std::string(rest);
}

Status<NetError> apply_system_proxy(ClientConfig& config, const SystemProxy& system) {
  if (system.enabled && (system.http || system.https || system.all)) {
    // Cleared before adding, so that proxies set earlier do not stay beside the system's.
    clear_proxies(config);
    auto add = [&](const std::optional<std::string>& url, ProxyScope scope) -> Status<NetError> {
      if (!url) return ok_unit();
      auto parsed = parse_proxy_url(*url);
      if (!parsed) return err(NetError::build("proxy " + mask_proxy_userinfo(*url) + ": " + parsed.error()));
      // Each entry carries the same bypass list, so an exception holds whichever scope matches.
      add_proxy(config, {*parsed, scope, system.bypass});
      return ok_unit();
    };
    if (auto s = add(system.http, ProxyScope::Http); !s) return s;
    if (auto s = add(system.https, ProxyScope::Https); !s) return s;
    if (auto s = add(system.all, ProxyScope::All); !s) return s;
    return ok_unit();
  }
  // With no proxy and no automatic configuration the client's proxies are cleared. An automatic
  // configuration URL leaves config untouched.
  if (!system.enabled && !system.auto_config_url) {
    clear_proxies(config);
    return ok_unit();
  }
  return ok_unit();  // the client's own detection stays in force
}

Status<NetError> apply_proxy_settings(ClientConfig& config, const ProxySettings& settings,
                                      const SystemProxy* snapshot) {
  switch (settings.mode) {
    case ProxyMode::System: {
      // Given a snapshot, the client gets the very state the caller has already looked at, without
      // a second reading that might differ.
      if (snapshot) return apply_system_proxy(config, *snapshot);
      return apply_system_proxy(config, read_system_proxy());
    }
    case ProxyMode::Direct:
      clear_proxies(config);
      return ok_unit();
    case ProxyMode::Custom:
      break;
  }
  std::string_view h = trim(settings.host);
  // The stored host goes into the error text with any user information masked.
  auto invalid = [&] {
    return NetError::invalid_proxy(mask_proxy_userinfo(settings.host) + ":" + std::to_string(settings.port));
  };
  // The field must hold a bare host, because scheme and port are added below. A scheme, path,
  // query, fragment or user information in it would change the meaning of the assembled URL.
  if (h.empty() || settings.port == 0 || h.find("://") != std::string_view::npos ||
      h.find_first_of("/@?") != std::string_view::npos || h.find('#') != std::string_view::npos)
    return err(invalid());
  std::string scheme = settings.scheme == ProxyScheme::Socks5 ? "socks5h" : "http";
  std::string host = (h.find(':') != std::string_view::npos && h.front() != '[')
                         ? "[" + std::string(h) + "]"
                         : std::string(h);
  std::string url = scheme + "://" + host + ":" + std::to_string(settings.port);
  auto parsed = parse_proxy_url(url);
  if (!parsed) return err(NetError::build("proxy " + url + ": " + parsed.error()));
  // Reached only after the URL has parsed, so invalid custom settings leave config as it was.
  clear_proxies(config);
  add_proxy(config, {*parsed, ProxyScope::All, std::nullopt});
  return ok_unit();
}

SystemProxy read_system_proxy_from(const std::function<std::optional<std::string>(const char*)>& env) {
  auto get = [&](const char* lower_name, const char* upper_name) -> std::optional<std::string> {
    // The lower-case name wins. A blank value counts as unset, so the upper-case name still gets
    // its turn.
    if (auto v = env(lower_name); v && !trim(*v).empty()) return v;
    if (upper_name)
      if (auto v = env(upper_name); v && !trim(*v).empty()) return v;
    return std::nullopt;
  };
  SystemProxy sp;
  // HTTP_PROXY in upper case is not read: CGI-style servers put the client's "Proxy:" header there.
  if (auto v = get("http_proxy", nullptr)) sp.http = normalize_proxy_entry(*v, "http");
  if (auto v = get("https_proxy", "HTTPS_PROXY")) sp.https = normalize_proxy_entry(*v, "http");
  if (auto v = get("all_proxy", "ALL_PROXY")) sp.all = normalize_proxy_entry(*v, "http");
  // Judged after normalising, so a variable with an unsupported scheme does not switch the proxy
  // on.
  sp.enabled = sp.http || sp.https || sp.all;
  if (!sp.enabled) return sp;
  if (auto v = get("no_proxy", "NO_PROXY")) {
    std::vector<std::string> entries;
    std::string_view rest = *v;
    // Splits at commas and semicolons, drops blank parts and keeps the first of equal entries: "a,
    // b;a" ends as "a,b".
    while (!rest.empty()) {
      auto cut = rest.find_first_of(",;");
      std::string_view part = trim(rest.substr(0, cut));
      if (!part.empty()) {
        std::string e(part);
        bool seen = false;
        for (const auto& x : entries) seen = seen || x == e;
        if (!seen) entries.push_back(std::move(e));
      }
      // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and
      // the loop would not end.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    std::string joined;
    for (const auto& e : entries) joined += (joined.empty() ? "" : ",") + e;
    if (!joined.empty()) sp.bypass = joined;
  }
  return sp;
}

SystemProxy combine_system_proxy(SystemProxy environment,
                                 const std::optional<launcher_platform::desktop_proxy::DesktopProxy>& desktop) {
  // The two sources are not mixed: one usable proxy in the environment sets the desktop settings
  // aside entirely.
  if (environment.enabled || !desktop) return environment;
  SystemProxy sp;
  if (desktop->http) sp.http = normalize_proxy_entry(*desktop->http, "http");
  if (desktop->https) sp.https = normalize_proxy_entry(*desktop->https, "http");
  sp.enabled = sp.http || sp.https;
  // The desktop source brings no exceptions here, so connections to the computer itself are
  // excepted by this fixed list.
  if (sp.enabled) sp.bypass = "localhost,127.0.0.1,::1";
  return sp;
}

SystemProxy read_system_proxy() {
  SystemProxy environment = read_system_proxy_from([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
  // Returning here spares reading the desktop settings when they could not count anyway.
  if (environment.enabled) return environment;
  return combine_system_proxy(std::move(environment), launcher_platform::desktop_proxy::read_desktop_proxy());
}

}  // namespace launcher_core::net
