/*
 * Cleans the proxy host and fills in a missing port.
 */
#include "core/config/normalize_proxy.h"

#include "core/text/rules.h"

namespace launcher_core::config {
namespace {

bool is_blank_or_control(char32_t c) {
  return text::rules::is_white_space(c) || text::rules::is_control(c);
}

}  // namespace

ProxySettings normalize_proxy_settings(ProxySettings proxy) {
  // Removal comes before the cut, so stripped characters do not count towards the 255.
  proxy.host = text::rules::first_chars(text::rules::remove_chars(proxy.host, is_blank_or_control), 255);
  if (proxy.port == 0) proxy.port = 7890;
  return proxy;
}

}  // namespace launcher_core::config
