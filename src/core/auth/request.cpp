#include "core/auth/request.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "core/text/unicode.h"

namespace launcher_core::auth {

namespace {

using net::TransportError;

struct SleepState {
  std::mutex mutex;  // guards: woken
  std::condition_variable cv;
  bool woken = false;
};

}  // namespace

bool real_sleep(std::chrono::milliseconds delay, const jobs::CancelToken& cancel) {
  auto state = std::make_shared<SleepState>();
  const uint64_t id = cancel.on_cancel([state] {
    std::lock_guard lock(state->mutex);
    state->woken = true;
    state->cv.notify_all();
  });
  {
    std::unique_lock lock(state->mutex);
    state->cv.wait_for(lock, delay, [&] { return state->woken; });
  }
  if (id != 0) cancel.remove_callback(id);
  return !cancel.is_cancelled();
}

Result<AuthResponse, TransportError> send_auth_request(const net::HttpClient& client, net::HttpRequest request,
                                                        const jobs::CancelToken& cancel) {
  auto body = std::make_shared<std::string>();
  auto oversized = std::make_shared<bool>(false);
  request.on_body = [body, oversized, cancel](std::string_view chunk) {
    if (cancel.is_cancelled()) return false;
    if (chunk.size() > kAuthBodyLimit - body->size()) {
      *oversized = true;
      body->clear();
      return false;
    }
    body->append(chunk);
    return true;
  };
  auto sent = client.send(request);
  if (!sent) {
    if (*oversized && sent.error().status != 0) {
      AuthResponse r;
      r.status = sent.error().status;
      r.oversized = true;
      return r;
    }
    return err(std::move(sent).error());
  }
  AuthResponse r;
  r.status = sent->status;
  r.headers = std::move(sent->headers);
  r.body = std::move(*body);
  return r;
}

Result<std::string, AuthErrorKind> read_auth_body(const AuthResponse& response) {
  if (response.oversized || response.body.size() > kAuthBodyLimit) return err(AuthErrorKind::VerifyFailed);
  return response.body;
}

AuthErrorKind auth_kind_for_status(uint16_t status) {
  switch (status) {
    case 401: return AuthErrorKind::Relogin;
    case 403: return AuthErrorKind::AppDenied;
    case 408:
    case 504: return AuthErrorKind::Timeout;
    case 429: return AuthErrorKind::RateLimited;
    default: break;
  }
  if (status >= 500 && status <= 599) return AuthErrorKind::ServiceFailed;
  return AuthErrorKind::VerifyFailed;
}

AuthErrorKind auth_kind_for_network_error(const TransportError& error) {
  return error.timeout || error.kind == TransportError::Kind::Timeout ? AuthErrorKind::Timeout
                                                                       : AuthErrorKind::ServiceFailed;
}

bool is_connect_failure(const TransportError& error) {
  using K = TransportError::Kind;
  return error.kind == K::Connect || error.kind == K::Tls || error.kind == K::Certificate ||
         (error.connect && error.kind != K::Timeout);
}

std::string_view network_failure_class(const TransportError& error) {
  if (error.timeout || error.kind == TransportError::Kind::Timeout) return "timeout";
  if (error.kind == TransportError::Kind::Redirect) return "redirect";
  if (is_connect_failure(error)) return "connect";
  return "transport";
}

Result<net::HttpRequest, AuthErrorKind> json_text_request(net::HttpRequest request, std::string body) {
  if (!text::is_valid_utf8(body)) return err(AuthErrorKind::VerifyFailed);
  request.body = std::move(body);
  request.headers.push_back({"Content-Type", "application/json"});
  return request;
}

bool is_transient_status(uint16_t status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

Result<AuthResponse, AuthErrorKind> send_with_retry(std::string_view stage, const RequestBuilder& build_request,
                                                    const net::HttpClient& client, const AuthTiming& timing,
                                                    const jobs::CancelToken& cancel) {
  size_t attempt = 0;
  for (;;) {
    if (cancel.is_cancelled()) return err(AuthErrorKind::Cancelled);
    ORVI_TRY(request, build_request());
    auto sent = send_auth_request(client, std::move(request), cancel);
    if (cancel.is_cancelled()) return err(AuthErrorKind::Cancelled);
    if (!sent) {
      const TransportError& e = sent.error();
      const bool retryable = e.timeout || e.kind == TransportError::Kind::Timeout || is_connect_failure(e);
      if (retryable && attempt <= 1) {
        log::warn(kAuthLog, "官方认证接口网络波动，短暂退避后重试",
                  {{"stage", std::string(stage)},
                   {"kind", std::string(network_failure_class(e))},
                   {"attempt", std::to_string(attempt)}});
        if (!timing.sleep(kServiceRetryDelays[attempt], cancel)) return err(AuthErrorKind::Cancelled);
        ++attempt;
        continue;
      }
      log::warn(kAuthLog, "官方认证接口请求失败",
                {{"stage", std::string(stage)}, {"kind", std::string(network_failure_class(e))}});
      return err(auth_kind_for_network_error(e));
    }
    if (is_transient_status(sent->status) && attempt <= 1) {
      log::warn(kAuthLog, "官方认证接口返回临时状态，短暂退避后重试",
                {{"stage", std::string(stage)},
                 {"status", std::to_string(sent->status)},
                 {"attempt", std::to_string(attempt)}});
      if (!timing.sleep(kServiceRetryDelays[attempt], cancel)) return err(AuthErrorKind::Cancelled);
      ++attempt;
      continue;
    }
    return std::move(sent).value();
  }
}

}  // namespace launcher_core::auth
