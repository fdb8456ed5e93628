// What every sign-in request shares: the capped reply body, the retry layer of the Xbox Live,
// XSTS, Minecraft services and profile requests, the classification of statuses and transport
// failures, and the time seam (a clock and a cancellable sleep) every wait goes through.
//
// Requests go through the HTTP client handed in by the caller (its time-outs, proxy and name
// resolution apply). No token, code, form or Authorization value is ever logged.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/auth/errors.h"
#include "core/jobs/cancel.h"
#include "core/json/json.h"
#include "core/net/http_client.h"

namespace launcher_core::auth {

// The largest reply body any sign-in request accepts (256 KiB).
inline constexpr size_t kAuthBodyLimit = 262'144;
// The waits before the second and the third attempt of a request.
inline constexpr std::array<std::chrono::milliseconds, 2> kServiceRetryDelays{std::chrono::milliseconds(350),
                                                                             std::chrono::milliseconds(900)};
// The log target of the sign-in.
inline constexpr std::string_view kAuthLog = "launcher_core::auth::microsoft";

// Waits for the delay; returns false as soon as the token is cancelled.
using Sleeper = std::function<bool(std::chrono::milliseconds delay, const jobs::CancelToken& cancel)>;
bool real_sleep(std::chrono::milliseconds delay, const jobs::CancelToken& cancel);

// Time as the sign-in sees it. Tests pass a ManualClock and a sleeper that records the waits.
struct AuthTiming {
  const Clock* clock = &system_clock();
  Sleeper sleep = real_sleep;
  // How often a long wait looks at the clock (the deadlines follow the clock above).
  std::chrono::milliseconds poll{25};
};

// A received reply: its status and headers, and the body read up to the limit.
struct AuthResponse {
  uint16_t status = 0;
  std::vector<net::Header> headers;
  std::string body;
  bool oversized = false;  // the body grew past kAuthBodyLimit; what was read is dropped
};

// Sends one request, keeping at most kAuthBodyLimit bytes of the body. A cancelled token stops
// the transfer (an Aborted transport failure; the caller looks at the token).
Result<AuthResponse, net::TransportError> send_auth_request(const net::HttpClient& client, net::HttpRequest request,
                                                             const jobs::CancelToken& cancel);

// The whole body of a reply, or VerifyFailed when it was larger than the limit.
Result<std::string, AuthErrorKind> read_auth_body(const AuthResponse& response);

// 401 Relogin, 403 AppDenied, 408 and 504 Timeout, 429 RateLimited, other 5xx ServiceFailed,
// anything else VerifyFailed.
AuthErrorKind auth_kind_for_status(uint16_t status);
// Timeout for a time-out, else ServiceFailed.
AuthErrorKind auth_kind_for_network_error(const net::TransportError& error);
// "timeout", "connect" (no connection came about: name, TCP, proxy or TLS), "redirect", "transport".
std::string_view network_failure_class(const net::TransportError& error);
// Whether the failure happened while setting up the connection.
bool is_connect_failure(const net::TransportError& error);

// Sets the JSON text as the body, with Content-Type application/json; text that is not valid
// UTF-8 gives VerifyFailed and sends nothing.
Result<net::HttpRequest, AuthErrorKind> json_text_request(net::HttpRequest request, std::string body);

// The compact form of the record as the body (json_text_request).
template <json::Record R>
Result<net::HttpRequest, AuthErrorKind> json_body_request(net::HttpRequest request, const R& body) {
  return json_text_request(std::move(request), json::to_json(body));
}

// Builds the complete request of one attempt (called once per attempt).
using RequestBuilder = std::function<Result<net::HttpRequest, AuthErrorKind>()>;

// Sends the request at most three times: a time-out or a failure to connect, and the statuses
// 429, 500, 502, 503 and 504, are retried after 350 and then 900 ms. Returns the first response
// that is not retried, whatever its status; Timeout or ServiceFailed when no response came;
// Cancelled when the token was cancelled; the builder's kind when it failed.
Result<AuthResponse, AuthErrorKind> send_with_retry(std::string_view stage, const RequestBuilder& build_request,
                                                    const net::HttpClient& client, const AuthTiming& timing,
                                                    const jobs::CancelToken& cancel);

// Whether a status is one of the transient ones (429, 500, 502, 503, 504).
bool is_transient_status(uint16_t status);

}  // namespace launcher_core::auth
