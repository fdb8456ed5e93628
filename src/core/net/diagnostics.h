// The network connectivity check of the settings page: six official service endpoints probed at
// the same time, one row each in a fixed order, saying whether an answer came, how fast, over which
// HTTP version, and for a failure the short reason and its root cause. A failing endpoint is a
// row, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/spawn.h"
#include "core/json/json.h"
#include "core/net_diagnosis/diagnosis.h"
#include "core/net/http_client.h"

namespace launcher_core::net::diagnostics {

enum class EndpointStatus { Ok, Restricted, Failed };
ORVI_JSON_ENUM(EndpointStatus, {EndpointStatus::Ok, "ok", " 正常连通（收到 2xx / 3xx 响应）"},
               {EndpointStatus::Restricted, "restricted", " 可到达但服务端返回受限/鉴权或错误状态码（如 401/403/5xx）"},
               {EndpointStatus::Failed, "failed", " 无法连接或请求超时"})
constexpr std::string_view orvi_registry_module(const EndpointStatus*) { return "launcher_core::net::diagnostics"; }

struct EndpointProbe {
  std::string id;  // 稳定标识，前端按它查本地化显示名
  std::string host;
  EndpointStatus status = EndpointStatus::Failed;
  std::optional<uint16_t> http_status;
  std::optional<uint32_t> latency_ms;
  std::optional<std::string> error;
  std::optional<std::string> http_version;
  std::optional<diagnosis::RootCauseKind> failure_cause;
  bool operator==(const EndpointProbe&) const = default;
};
ORVI_JSON_RECORD(EndpointProbe, "EndpointProbe", ORVI_FIELD(id, "id", json::doc(" 稳定标识，前端按它查本地化显示名")),
                 ORVI_FIELD(host, "host"),
                 ORVI_FIELD(status, "status"), ORVI_FIELD(http_status, "httpStatus"),
                 ORVI_FIELD(latency_ms, "latencyMs"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(http_version, "httpVersion"), ORVI_FIELD(failure_cause, "failureCause"))
constexpr std::string_view orvi_registry_module(const EndpointProbe*) { return "launcher_core::net::diagnostics"; }

struct Endpoint {
  std::string id;
  std::string host;
  std::string url;
};

// The six endpoints, in the order of the rows.
std::vector<Endpoint> diagnostic_endpoints();

// HEAD (GET when `use_get`), repeated once as GET after a 405; never fails.
EndpointProbe probe_endpoint(const HttpClient& client, const Endpoint& endpoint, bool use_get = false);

// Probes every endpoint at once (each through `spawn`) with the shared client and returns the rows
// in endpoint order.
std::vector<EndpointProbe> probe_endpoints(const ClientHandle& client, const std::vector<Endpoint>& endpoints,
                                           const Spawner& spawn);

}  // namespace launcher_core::net::diagnostics
