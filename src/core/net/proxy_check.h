// The proxy test behind the network panel: one HEAD request to the official version manifest
// through a proxy configuration the player is editing (not saved), with its time and status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/net/client_pool.h"
#include "core/json/json.h"
#include "core/local_text.h"
#include "core/net/net_error.h"
#include "base/result.h"

namespace launcher_core::net {

inline constexpr std::string_view kVersionManifestUrl =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

struct ProxyTestResult {
  bool ok = false;                       // "ok": an answer with a status from 200 to 399
  std::optional<uint32_t> latency_ms;    // "latencyMs": to the answer's head; null without one
  std::optional<uint16_t> http_status;   // "httpStatus"
  std::optional<std::string> error;      // "error": why not ok; null when ok
  std::optional<LocalText> error_text;   // "errorText": `error` as the interface words it
  std::string tested_url;                // "testedUrl": the address the request went to
  bool no_system_proxy = false;          // "noSystemProxy": "follow the system" found no proxy: it went direct
  bool operator==(const ProxyTestResult&) const = default;
};

ORVI_JSON_RECORD(ProxyTestResult, "ProxyTestResult", ORVI_FIELD(ok, "ok"), ORVI_FIELD(latency_ms, "latencyMs"),
                 ORVI_FIELD(http_status, "httpStatus"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(error_text, "errorText", json::kDefault | json::kSkipIfEmpty),
                 ORVI_FIELD(tested_url, "testedUrl"), ORVI_FIELD(no_system_proxy, "noSystemProxy"))
constexpr std::string_view orvi_registry_module(const ProxyTestResult*) { return "launcher_app_lib::downloads"; }

// Normalises the settings, builds a test client (connect and total time-out 5 s, no name
// resolver of ours) and sends the HEAD request. The proxy not answering, or answering with an
// error status, is a normal result; only a proxy that cannot be applied (NetError::InvalidProxy)
// or a client that cannot be built (NetError::Build) is an error. `seams` carries the test seams
// and, when set, the system proxy snapshot; its proxy field is ignored.
Result<ProxyTestResult, NetError> test_proxy(const ProxySettings& settings, const NetworkInputs& seams,
                                             std::string_view manifest_url = kVersionManifestUrl);

}  // namespace launcher_core::net
