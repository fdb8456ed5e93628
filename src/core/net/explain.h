// Turns one failed request into a failure card: HTTP 401/403 and 429 first, then the resolver's
// TLS-block mark for the host, then the facts of the transport failure (certificate, connect,
// refused, reset, time-out) read together with the proxy mode in force.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/net_diagnosis/diagnosis.h"
#include "core/net/host_report.h"
#include "core/net/net_error.h"
#include "core/net/proxy.h"

namespace launcher_core::net {

// Never fails; rule order as documented in the .cpp.
diagnosis::FailureDiagnosis explain_network_error(const NetError& error, std::optional<std::string> host,
                                                  SniBlockCheck* doh, ProxyMode mode);
diagnosis::FailureDiagnosis explain_network_error(const TransportError& error, std::optional<std::string> host,
                                                  SniBlockCheck* doh, ProxyMode mode);

// The card for a source that refused the request (HTTP 401/403, or not distributable).
diagnosis::FailureDiagnosis explain_source_refused(std::optional<std::string> host, std::string explanation);
// The card for HTTP 429; an empty host text gives no host.
diagnosis::FailureDiagnosis explain_rate_limited(std::string_view host);

}  // namespace launcher_core::net
