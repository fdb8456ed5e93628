// Proxy rules of every client the program builds: the player's proxy settings (follow the system
// proxy, go direct, or a custom HTTP / SOCKS5 proxy) normalised and turned into a client's proxy
// list, and the system proxy read on Linux from the environment (https_proxy, http_proxy,
// all_proxy, no_proxy) or, when that names none, from the desktop's proxy settings. Texts that name a proxy never show its user information in the clear
// (mask_proxy_userinfo).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/settings.h"
#include "core/net/http_client.h"
#include "core/config/normalize_proxy.h"
#include "core/net/net_error.h"
#include "base/result.h"
#include "platform/desktop_proxy.h"

namespace launcher_core::net {

// The proxy part of the download settings (the settings records own it).
using config::ProxyMode;
using config::ProxyScheme;
using config::ProxySettings;

// One reading of the system proxy configuration.
struct SystemProxy {
  std::optional<std::string> http{};   // proxy URL for http:// requests
  std::optional<std::string> https{};  // proxy URL for https:// requests
  std::optional<std::string> all{};    // proxy URL for every request
  std::optional<std::string> bypass{};  // hosts joined with ",", reached directly
  std::optional<std::string> auto_config_url{};
  bool enabled = false;
  bool operator==(const SystemProxy&) const = default;
};

// Sets the client's proxy list from the settings: System applies the snapshot (or a fresh
// reading when none is given), Direct clears the list, Custom adds one proxy for every request.
// Fails with NetError::InvalidProxy for a custom host that cannot be a proxy address, or
// NetError::Build when the proxy URL does not parse.
Status<NetError> apply_proxy_settings(ClientConfig& config, const ProxySettings& settings,
                                      const SystemProxy* snapshot);

// Applies a system proxy reading: entries for http, https and all requests with the bypass list;
// a reading that is disabled without an auto-configuration URL clears the list (direct); anything
// else leaves the client's own detection in force.
Status<NetError> apply_system_proxy(ClientConfig& config, const SystemProxy& system);

// The system proxy of this machine: the environment of the process, or the desktop's settings
// when the environment names no proxy. Never fails.
SystemProxy read_system_proxy();
// The environment's part from a given variable reader (tests).
SystemProxy read_system_proxy_from(const std::function<std::optional<std::string>(const char*)>& env);
// The reading from the environment's and the desktop's: the environment's when it names a proxy
// (what the process was started with comes first), else the desktop's proxies for plain and TLS
// addresses, with local addresses reached directly; disabled when neither names one.
SystemProxy combine_system_proxy(SystemProxy environment,
                                 const std::optional<launcher_platform::desktop_proxy::DesktopProxy>& desktop);

// One proxy value of the system settings: "host:port" gets the default scheme, a value with a
// scheme keeps http, https, socks4 and socks4a, turns socks, socks5 and socks5h into socks5h, and
// any other scheme (or an empty or broken value) gives nullopt.
std::optional<std::string> normalize_proxy_entry(std::string_view value, std::string_view default_scheme);

// Parses a proxy URL as the client needs it: a missing scheme means http; SOCKS without a port
// gets 1080, http 80 and https 443. Returns "scheme://host:port" (user information kept) or the
// parser's error text.
Result<std::string, std::string> parse_proxy_url(std::string_view text);

// Replaces the user information of a proxy text ("user:pass@host", "http://u:p@host:1") by "***".
std::string mask_proxy_userinfo(std::string_view text);

// Debug name of the route a settings value gives ("CustomHttp", "CustomSocks5", ...) lives with the
// network profiles; this is the wire name of the mode.
std::string_view proxy_mode_name(ProxyMode mode);

}  // namespace launcher_core::net
