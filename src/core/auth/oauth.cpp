/*
 * Sends a token form to the Microsoft token endpoint and turns the answer into a token or a
 * failure kind. The form is encoded once, then a loop sends the same request until a pass returns;
 * connection failures, time-outs and transient statuses share one attempt counter, so there are at
 * most three sends. The body of a 400 or 401 supplies the OAuth error code that picks the kind,
 * while other failing statuses are judged by number. The form encoder also writes the query of the
 * authorize address.
 */
#include "core/auth/oauth.h"

#include "base/log.h"
#include "core/auth/endpoints.h"
#include "core/redact.h"

namespace launcher_core::auth {

const AuthEndpoints& built_in_endpoints() {
  // Built on the first call, which the language makes thread-safe, and kept until the program
  // ends, so callers may hold the reference.
  static const AuthEndpoints endpoints;
  return endpoints;
}

std::string form_urlencode(const TokenForm& form) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto encode = [&out](std::string_view text) {
    // The bytes are taken as unsigned because a negative char would give a negative index into
    // kHex. A UTF-8 "é" (C3 A9) becomes "%C3%A9".
    for (unsigned char c : text) {
      const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                        c == '-' || c == '.' || c == '_';
      if (keep) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // High half first: '/' is 0x2F, giving kHex[2] and kHex[15], so "%2F".
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  for (size_t i = 0; i < form.size(); ++i) {
    if (i) out += '&';
    encode(form[i].first);
    out += '=';
    encode(form[i].second);
  }
  return out;
}

AuthErrorKind oauth_error_kind(std::string_view code) {
  if (code == "invalid_grant" || code == "interaction_required" || code == "login_required" ||
      code == "consent_required")
    return AuthErrorKind::Relogin;
  if (code == "invalid_client" || code == "unauthorized_client" || code == "invalid_scope")
    return AuthErrorKind::AppDenied;
  if (code == "access_denied") return AuthErrorKind::Declined;
  if (code == "temporarily_unavailable" || code == "server_error") return AuthErrorKind::ServiceFailed;
  // An unknown code does not count as a lost sign-in: kind_needs_relogin is false for
  // VerifyFailed.
  return AuthErrorKind::VerifyFailed;
}

Result<OAuthToken, AuthErrorKind> request_oauth_token(const net::HttpClient& client, std::string_view token_url,
                                                      const TokenForm& form, bool retry_transient,
                                                      const AuthTiming& timing, const jobs::CancelToken& cancel) {
  constexpr std::string_view kStage = "oauth_token";
  auto url = net::parse_url(token_url);
  if (!url || url->host.empty() || (url->scheme != "https" && url->scheme != "http"))
    return err(AuthErrorKind::VerifyFailed);
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(token_url);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_urlencode(form);

  size_t attempt = 0;
  for (;;) {
    if (cancel.is_cancelled()) return err(AuthErrorKind::Cancelled);
    auto sent = send_auth_request(client, request, cancel);
    // Tested again because the token may be cancelled during the send; the caller then gets
    // Cancelled, whatever reply or transport error came back.
    if (cancel.is_cancelled()) return err(AuthErrorKind::Cancelled);
    if (!sent) {
      const net::TransportError& e = sent.error();
      const bool timeout = e.timeout || e.kind == net::TransportError::Kind::Timeout;
      // After a time-out the server may already have handled the form, and an authorization code
      // can be redeemed only once, so that case is repeated only when the caller allows it. A
      // failed connection delivered no form.
      const bool retryable = (!timeout && is_connect_failure(e)) || (retry_transient && timeout);
      // Attempts 0 and 1 may still retry and also index the delays; the failure at attempt 2 is
      // returned.
      if (retryable && attempt <= 1) {
        log::warn(kAuthLog, "Microsoft OAuth 建连瞬时失败，短暂退避后重试",
                  {{"stage", std::string(kStage)},
                   {"kind", std::string(network_failure_class(e))},
                   {"attempt", std::to_string(attempt)}});
        if (!timing.sleep(kServiceRetryDelays[attempt], cancel)) return err(AuthErrorKind::Cancelled);
        ++attempt;
        continue;
      }
      log::warn(kAuthLog, "Microsoft OAuth 网络请求失败",
                {{"stage", std::string(kStage)}, {"kind", std::string(network_failure_class(e))}});
      return err(auth_kind_for_network_error(e));
    }
    const uint16_t status = sent->status;
    // Without retry_transient, or once the retries are used up, such a status falls through to
    // auth_kind_for_status below.
    if (retry_transient && is_transient_status(status) && attempt <= 1) {
      log::warn(kAuthLog, "Microsoft OAuth 临时状态异常，短暂退避后重试",
                {{"stage", std::string(kStage)}, {"status", std::to_string(status)}, {"attempt", std::to_string(attempt)}});
      if (!timing.sleep(kServiceRetryDelays[attempt], cancel)) return err(AuthErrorKind::Cancelled);
      ++attempt;
      continue;
    }
    if (status == 400 || status == 401) {
      ORVI_TRY(body, read_auth_body(*sent));
      auto failure = parse_reply<OAuthFailure>(body);
      if (!failure) return err(AuthErrorKind::VerifyFailed);
      // Only the error code, cut to 64 characters, goes to the log; the rest of the reply and the
      // form stay out of it.
      log::warn(kAuthLog, "Microsoft OAuth 返回业务错误",
                {{"stage", std::string(kStage)}, {"status", std::to_string(status)}, {"oauth_error", redact::take_chars(failure->error, 64)}});
      return err(oauth_error_kind(failure->error));
    }
    if (status == 200) {
      ORVI_TRY(body, read_auth_body(*sent));
      return parse_reply<OAuthToken>(body);
    }
    log::warn(kAuthLog, "Microsoft OAuth 状态码异常", {{"stage", std::string(kStage)}, {"status", std::to_string(status)}});
    return err(auth_kind_for_status(status));
  }
}

}  // namespace launcher_core::auth
