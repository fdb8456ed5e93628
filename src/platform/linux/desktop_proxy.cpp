#include "platform/desktop_proxy.h"

#include <gio/gio.h>

namespace launcher_platform::desktop_proxy {

namespace {

// The first proxy the resolver offers for `uri`; none when it would connect directly or gives
// no answer.
std::optional<std::string> desktop_proxy_for(GProxyResolver* resolver, const char* uri) {
  gchar** proxies = g_proxy_resolver_lookup(resolver, uri, nullptr, nullptr);
  if (proxies == nullptr) return std::nullopt;
  std::optional<std::string> first;
  if (proxies[0] != nullptr && g_strcmp0(proxies[0], "direct://") != 0) first = proxies[0];
  g_strfreev(proxies);
  return first;
}

}  // namespace

std::optional<DesktopProxy> read_desktop_proxy() {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr || !g_proxy_resolver_is_supported(resolver)) return std::nullopt;
  // Addresses of the reserved example domain stand for "somewhere on the internet".
  DesktopProxy reading;
  reading.http = desktop_proxy_for(resolver, "http://example.com/");
  reading.https = desktop_proxy_for(resolver, "https://example.com/");
  return reading;
}

}  // namespace launcher_platform::desktop_proxy
