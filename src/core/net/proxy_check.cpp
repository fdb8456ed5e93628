/*
 * Times one HEAD request through a client built from the given proxy settings and reports how it
 * went. The settings are normalised before the client is built, and a transport failure or a bad
 * status fills the result's error fields instead of failing the call.
 */
#include "core/net/proxy_check.h"

#include <chrono>
#include <limits>

#include "core/net/proxy.h"
#include "core/redact.h"

namespace launcher_core::net {

Result<ProxyTestResult, NetError> test_proxy(const ProxySettings& settings, const NetworkInputs& seams,
                                             std::string_view manifest_url) {
  // Copied because only the proxy is replaced; the other inputs reach the client builder as given.
  NetworkInputs in = seams;
  in.proxy = normalize_proxy_settings(settings);
  ORVI_TRY(client, build_proxy_test_client(in));
  HttpRequest req;
  req.method = "HEAD";
  req.url = std::string(manifest_url);
  ProxyTestResult out;
  out.tested_url = req.url;
  if (in.proxy.mode == ProxyMode::System) {
    const SystemProxy system = seams.system_proxy ? *seams.system_proxy : read_system_proxy();
    // An auto-configuration URL counts as a proxy even in a disabled reading, while addresses in a
    // disabled reading count as none.
    out.no_system_proxy = !(system.enabled && (system.http || system.https || system.all)) && !system.auto_config_url;
  }
  // Started after the client is built, so the latency covers the request alone.
  auto start = std::chrono::steady_clock::now();
  auto resp = client->send(req);
  if (!resp) {
    // On this path latency and status stay null.
    out.error = redact::redact(resp.error().display());
    out.error_text = local_text("jobText.net.proxyFailed");
    return out;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  out.latency_ms = ms > static_cast<long long>(std::numeric_limits<uint32_t>::max())
                       ? std::numeric_limits<uint32_t>::max()
                       : static_cast<uint32_t>(ms);
  out.http_status = resp->status;
  // A 404 is not ok but keeps its latency and status.
  out.ok = resp->status >= 200 && resp->status <= 399;
  if (!out.ok) {
    out.error = "返回状态码 " + std::to_string(resp->status);
    out.error_text = local_text("jobText.net.proxyStatus", {{"status", std::to_string(resp->status)}});
  }
  return out;
}

}  // namespace launcher_core::net
