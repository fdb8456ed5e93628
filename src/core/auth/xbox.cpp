/*
 * Sends the two Xbox token requests and sorts their replies. Both public functions go through
 * xbox_post and differ only in the request body and the record parsed from the reply. A refusal is
 * judged first by its Xbox error number, through xerr_kind, and then by its HTTP status.
 */
#include "core/auth/xbox.h"

#include "base/log.h"

namespace launcher_core::auth {

// Several numbers share a kind. nullopt tells xbox_post to fall back on the status. The values lie
// above 2147483647, so a signed 32-bit integer cannot hold them.
std::optional<AuthErrorKind> xerr_kind(uint64_t xerr) {
  switch (xerr) {
    case 2148916227ULL: return AuthErrorKind::XboxBanned;
    case 2148916229ULL:
    case 2148916235ULL: return AuthErrorKind::XboxRegion;
    case 2148916233ULL: return AuthErrorKind::XboxProfile;
    case 2148916234ULL:
    case 2148916236ULL:
    case 2148916237ULL:
    case 2148916238ULL: return AuthErrorKind::XboxChild;
    default: return std::nullopt;
  }
}

namespace {

// T is the record the reply is parsed into, and Body is whatever json_body_request can serialise.
// Each ORVI_TRY leaves the function with the error when its step fails.
template <class T, class Body>
Result<T, AuthErrorKind> xbox_post(const net::HttpClient& client, std::string_view url, std::string_view stage,
                                   const Body& body, const AuthTiming& timing,
                                   const jobs::CancelToken& cancel) {
  // The body is serialised once up front: one that cannot be serialised sends nothing.
  net::HttpRequest base;
  base.method = "POST";
  base.url = std::string(url);
  base.headers = {{"x-xbl-contract-version", "1"}, {"Accept", "application/json"}};
  ORVI_TRY(request, json_body_request(std::move(base), body));
  // The lambda hands out a copy of the prepared request, so each attempt sends the same bytes.
  ORVI_TRY(response, send_with_retry(
                         stage, [&]() -> Result<net::HttpRequest, AuthErrorKind> { return request; }, client, timing,
                         cancel));
  const uint16_t status = response.status;
  // Only 200 counts as success; another 2xx status ends in the warning at the bottom.
  if (status == 200) {
    ORVI_TRY(text, read_auth_body(response));
    return parse_reply<T>(text);
  }
  // A body that cannot be read returns its own error before the status is judged. The warning
  // comes before the kind is chosen, so an unrecognised number still reaches the log. For example,
  // 401 with 2148916233 gives XboxProfile, 401 with an unlisted number gives Relogin, and 403 with
  // none gives AppDenied.
  if (status == 401 || status == 403) {
    ORVI_TRY(text, read_auth_body(response));
    auto failure = parse_xbox_failure(text);
    log::warn(kAuthLog, "Xbox 认证拒绝请求",
              {{"stage", std::string(stage)},
               {"status", std::to_string(status)},
               {"xerr", failure ? std::to_string(failure->xerr) : std::string("none")}});
    if (failure)
      if (auto kind = xerr_kind(failure->xerr)) return err(*kind);
    return err(status == 401 ? AuthErrorKind::Relogin : AuthErrorKind::AppDenied);
  }
  log::warn(kAuthLog, "Xbox 认证状态码异常", {{"stage", std::string(stage)}, {"status", std::to_string(status)}});
  return err(auth_kind_for_status(status));
}

}  // namespace

Result<XboxUserToken, AuthErrorKind> xbox_user_authenticate(const net::HttpClient& client, std::string_view url,
                                                            std::string_view stage, const XboxUserRequest& body,
                                                            const AuthTiming& timing, const jobs::CancelToken& cancel) {
  return xbox_post<XboxUserToken>(client, url, stage, body, timing, cancel);
}

Result<XboxToken, AuthErrorKind> xsts_authorize(const net::HttpClient& client, std::string_view url,
                                                std::string_view stage, const XstsRequest& body,
                                                const AuthTiming& timing, const jobs::CancelToken& cancel) {
  return xbox_post<XboxToken>(client, url, stage, body, timing, cancel);
}

}  // namespace launcher_core::auth
