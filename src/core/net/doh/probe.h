// The DoH test: every DNS-over-HTTPS server the resolver knows (the user's own first, then the five
// built-in ones in table order) and the system resolver are asked at once for the address of the
// official version-manifest host, one row each. Not a resolution: no cache, plan, cooldown filter,
// shared look-up, route mode or on/off switch; but the exchanges teach the servers' health.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/spawn.h"
#include "core/json/json.h"
#include "core/local_text.h"
#include "core/net/doh/resolver.h"

namespace launcher_core::net::doh {

// The host every row asks for.
inline constexpr std::string_view kProbeHost = "piston-meta.mojang.com";

// One row: a success (`ms`, one to three addresses, no error) or a failure (no `ms`, no addresses,
// the error text).
struct DnsProbe {
  std::string name;
  std::optional<double> ms;
  std::vector<std::string> addresses;
  std::optional<std::string> error;
  std::optional<LocalText> name_text;   // `name` as the interface words it, where it has words
  std::optional<LocalText> error_text;  // `error` as the interface words it
  bool operator==(const DnsProbe&) const = default;
};
ORVI_JSON_RECORD(DnsProbe, "DnsProbe", ORVI_FIELD(name, "name"), ORVI_FIELD(ms, "ms"),
                 ORVI_FIELD(addresses, "addresses"), ORVI_FIELD(error, "error"),
                 ORVI_FIELD(name_text, "nameText", json::kDefault),
                 ORVI_FIELD(error_text, "errorText", json::kDefault))
constexpr std::string_view orvi_registry_module(const DnsProbe*) { return "launcher_core::net::doh"; }
constexpr std::string_view orvi_registry_doc(const DnsProbe*) { return " 「测试 DoH」按钮的一行结果。"; }

DnsProbe dns_probe_failure_row(std::string name, std::string error,
                               std::optional<LocalText> error_text = std::nullopt);

// The label of a server row, from the host of its URL (or the whole URL when it has none).
std::string dns_probe_label(std::string_view url);

// One row per server in list order, then the system row, every row asked at once (each through
// `spawn`). Never fails; takes as long as the slowest row.
std::vector<DnsProbe> probe_doh_servers(DohResolver& r, const Spawner& spawn);

}  // namespace launcher_core::net::doh
