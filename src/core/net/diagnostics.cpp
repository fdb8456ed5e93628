/*
 * Probes a fixed list of service endpoints and turns each outcome into a row. probe_endpoints
 * wraps one probe_endpoint call per endpoint and hands the batch to run_all with the caller's
 * spawner. An HTTP answer of any status fills latency and status fields; a transport error fills
 * the error text and cause instead.
 */
#include "core/net/diagnostics.h"

#include <algorithm>
#include <limits>

#include "core/net/explain.h"
#include "core/net/known_hosts.h"
#include "core/redact.h"

namespace launcher_core::net::diagnostics {

std::vector<Endpoint> diagnostic_endpoints() {
  auto make = [](std::string id, std::string_view host, std::string_view path) {
    return Endpoint{std::move(id), std::string(host), "https://" + std::string(host) + std::string(path)};
  };
  constexpr std::string_view kNeoForgeMetadata = "/releases/net/neoforged/neoforge/maven-metadata.xml";
  return {
      make("microsoftAuth", hosts::kMicrosoftLogin, "/consumers/v2.0/.well-known/openid-configuration"),
      make("mojang", hosts::kVersionManifest, "/mc/game/version_manifest_v2.json"),
      make("modrinth", hosts::kModrinthApi, "/v2/tag/loader"),
      make("curseforge", hosts::kCurseForgeApi, "/v1/games"),
      make("neoforgeMain", hosts::kNeoForgeMaven, kNeoForgeMetadata),
      make("neoforgeCdn", hosts::kNeoForgeMirror, kNeoForgeMetadata),
  };
}

EndpointProbe probe_endpoint(const HttpClient& client, const Endpoint& endpoint, bool use_get) {
  EndpointProbe row;
  row.id = endpoint.id;
  row.host = endpoint.host;
  // The clock covers both requests when a 405 leads to a second one: a 40 ms HEAD and a 60 ms GET
  // give about 100 ms.
  const auto start = std::chrono::steady_clock::now();
  HttpRequest req;
  req.method = use_get ? "GET" : "HEAD";
  req.url = endpoint.url;
  auto resp = client.send(req);
  if (resp && resp->status == 405 && req.method == "HEAD") {
    req.method = "GET";
    resp = client.send(req);
  }
  if (resp) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Capped before narrowing, so a huge duration cannot wrap round to a small latency.
    row.latency_ms = static_cast<uint32_t>(std::min<int64_t>(ms, std::numeric_limits<uint32_t>::max()));
    row.http_status = resp->status;
    row.http_version = resp->http_version;
    // A 403 from curseforge still proves the host is reachable; the same code from another
    // endpoint gives Restricted.
    const bool ok = (resp->status >= 200 && resp->status <= 399) || (resp->status == 403 && endpoint.id == "curseforge");
    row.status = ok ? EndpointStatus::Ok : EndpointStatus::Restricted;
    if (!ok && resp->status == 429) row.failure_cause = diagnosis::RootCauseKind::RateLimited429;
    return row;
  }
  const TransportError& e = resp.error();
  row.status = EndpointStatus::Failed;
  // Timeout is tested first, so an error with both flags set reads "timeout".
  if (e.timeout) row.error = "timeout";
  else if (e.connect) row.error = "connect";
  else row.error = redact::redact(e.display());
  row.failure_cause = explain_network_error(e, endpoint.host, nullptr, ProxyMode::Direct).cause;
  return row;
}

std::vector<EndpointProbe> probe_endpoints(const ClientHandle& client, const std::vector<Endpoint>& endpoints,
                                           const Spawner& spawn) {
  // Each closure holds its own copies of the client handle and endpoint, not references into the
  // arguments.
  std::vector<std::function<EndpointProbe()>> probes;
  for (const auto& endpoint : endpoints)
    probes.emplace_back([client, endpoint] { return probe_endpoint(*client, endpoint); });
  return run_all(spawn, std::move(probes));
}

}  // namespace launcher_core::net::diagnostics
