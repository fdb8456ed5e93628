// The Microsoft token endpoint: one OAuth 2.0 token request (authorization-code exchange or
// refresh-token grant) turned into an OAuthToken or a failure kind. The form is sent as
// application/x-www-form-urlencoded, in its order; OAuth error codes are classified.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/records.h"
#include "core/auth/request.h"

namespace launcher_core::auth {

// (name, value) pairs, sent in this order.
using TokenForm = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kOAuthScope = "XboxLive.SignIn offline_access";

// WHATWG form serialisation: A-Z a-z 0-9 * - . _ kept, space "+", every other byte %XX.
std::string form_urlencode(const TokenForm& form);

// The kind of an OAuth error code (exact, case-sensitive); unknown codes are VerifyFailed.
AuthErrorKind oauth_error_kind(std::string_view code);

// Sends the form to the token endpoint. A failure to connect is always retried (at most twice,
// after 350 and 900 ms); time-outs and the statuses 429, 500, 502, 503, 504 only with
// `retry_transient`. Returns the parsed reply of a 200; the token texts are not checked here.
Result<OAuthToken, AuthErrorKind> request_oauth_token(const net::HttpClient& client, std::string_view token_url,
                                                      const TokenForm& form, bool retry_transient,
                                                      const AuthTiming& timing, const jobs::CancelToken& cancel);

}  // namespace launcher_core::auth
