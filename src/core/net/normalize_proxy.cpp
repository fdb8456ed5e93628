/*
 * Cleans stored proxy settings: blanks and control characters leave the host before it is cut to
 * 255 characters, and port 0 becomes 7890.
 */
#include "core/net/normalize_proxy.h"

#include "core/config/text_rules.h"

namespace launcher_core::net {
namespace {

bool is_blank_or_control(char32_t c) {
  return config::text::is_white_space(c) || config::text::is_control(c);
}

}  // namespace

config::ProxySettings normalize_proxy_settings(config::ProxySettings proxy) {
  proxy.host = config::text::first_chars(config::text::remove_chars(proxy.host, is_blank_or_control), 255);
  if (proxy.port == 0) proxy.port = 7890;
  return proxy;
}

}  // namespace launcher_core::net
