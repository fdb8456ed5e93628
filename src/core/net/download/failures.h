// The failure vocabulary of the download engine: the diagnosis cards it builds itself (integrity,
// disk), the failures of an unusable temporary file, the classification of a request that got no
// HTTP answer, the reading of "retry-after", the status text of an answer, and the active
// diagnosis shown by the transfer telemetry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/net_diagnosis/diagnosis.h"
#include "core/net/download/records.h"
#include "core/net/http_client.h"
#include "core/net/download/services.h"

namespace launcher_core::net::download {

FailureDiagnosis explain_integrity_failure(std::optional<std::string> host, std::string explanation);
// Disk full (ENOSPC, EDQUOT, or the codes 28, 39, 112), locked (EACCES/EPERM, or 5, 32, 33),
// or any other disk error.
FailureDiagnosis explain_disk_error(const std::error_code& error);
bool is_disk_full(const std::error_code& error);

// "续传位置无效，改为从头下载".
AttemptFailure invalid_resume_failure();
// "无法写入临时文件：{}".
AttemptFailure temp_open_failure(const std::error_code& error);
// A body of no known length ran past `cap` bytes: the source is left for the next one.
AttemptOutcome unknown_length_cap_outcome(uint64_t cap);
// A failure of the disk: `message`, the disk card when the disk is full, and the error kept.
AttemptFailure disk_failure(std::string message, const std::error_code& error);

// The request error of a GET that walks redirects: a refusal text, or a transport failure.
struct RequestError {
  std::optional<TransportError> transport;
  std::string text;  // refusal (redirect, invalid address) when there is no transport failure
};

// A request that got no HTTP answer: `NextSource` for a refusal, otherwise a `Retry` shaped by the
// resolver's view of the failure (see the .cpp); its card names a proxy only when one was in force
// (as `diagnose_request_error` reads it).
AttemptOutcome classify_send_error(const RequestError& error, const std::optional<std::string>& fallback_host,
                                   EngineServices* net);

// "retry-after" as whole seconds: plain decimal (an optional "+"), clamped to 1..60; absent or in
// another form, 3.
uint64_t retry_after_secs(const std::optional<std::string>& value);

// The code, a space and the standard reason phrase ("404 Not Found"); unknown codes read
// "<code> <unknown status code>".
std::string status_text(uint16_t status);

// The refusal card for 401/403 (`refused`), built from copies; none otherwise.
std::optional<FailureDiagnosis> refusal_diagnosis_for_status(bool refused, const std::optional<std::string>& host,
                                                             const std::string& message);

// The host label of texts that name a source: the host of an https URL, else "下载源".
std::string host_label_text(const std::optional<std::string>& host);

// The card of a request that failed outside a download batch (a version document, an index):
// the host from its URL, read with the resolver and the proxy mode in force. None for an error
// that is not the network's (a request that could not be built, an answer that did not decode,
// an answer other than a refusal or a rate limit). When every source failed, the card of the
// first source whose failure has a known cause, else of the first the network explains.
std::optional<FailureDiagnosis> diagnose_request_error(const NetError& error, EngineServices* net);

// Replaces the telemetry's active diagnosis.
void set_active_diagnosis(EngineServices& net, std::optional<FailureDiagnosis> diagnosis);

}  // namespace launcher_core::net::download
