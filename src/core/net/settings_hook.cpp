// The settings hook of the network state and the two route queries.
#include "base/log.h"
#include "core/ip/address_gate.h"
#include "core/net/doh/resolver.h"
#include "core/net/net_state.h"

namespace launcher_core::net {

namespace {

constexpr std::string_view kDohLog = "launcher_core::net::doh";

}  // namespace

void NetState::apply_doh_settings(const config::DownloadSettings& settings) {
  doh::DohResolver& r = *doh_;
  // 1. The DoH switch.
  if (r.enabled.exchange(settings.doh_enabled) != settings.doh_enabled) {
    log::info(kDohLog, "DoH 开关变了", {{"enabled", settings.doh_enabled ? "true" : "false"}});
    doh::reset_doh_state(r);
  }
  // 2. The user's own server, only when it passes the public https gate.
  const std::optional<std::string> custom = ip::normalize_public_https_url(settings.custom_doh_url);
  bool custom_changed = false;
  {
    std::unique_lock lock(r.custom_url.mu);
    if (r.custom_url.value != custom) {
      r.custom_url.value = custom;
      custom_changed = true;
    }
  }
  if (custom_changed) {
    log::info(kDohLog, "自定义 DoH 地址已更新");
    doh::reset_doh_state(r);
  }
  // 3 to 6. The connection and disk-writer limiters, the settings copy, the effective speed
  // limit and the bucket's rate.
  apply_download_limits(settings);
}

bool NetState::tun_route_active() const {
  switch (proxy_settings().mode) {
    case ProxyMode::Custom: return true;
    case ProxyMode::System:
      if (watch_->current().enabled) return true;
      [[fallthrough]];
    case ProxyMode::Direct: return doh::tun_lease_active(*doh_);
  }
  return false;
}

}  // namespace launcher_core::net
