// The loopback callback of the browser sign-in. The identity platform posts its answer (response
// mode form_post) to http://localhost:PORT/; the listener accepts TCP connections on 127.0.0.1
// (and on ::1 with the same port when it can), closes any connection whose peer is not a loopback
// address, serves at most 8 connections at a time, answers each request with a small result page
// in the interface language, and ends its wait with the first callback that carries this sign-in's
// state: the authorization code, or "not completed" when the platform reported an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/auth/request.h"

namespace launcher_core::auth {

// The code, or nullopt: the callback reported that the authorization was not completed.
struct CallbackOutcome {
  std::optional<std::string> code;
};

// What a callback must match.
struct CallbackExpect {
  std::string authority;    // "localhost:<port>", the Host the browser sends
  std::string ui_language;  // "zh-CN", "en", ...: the language of the result pages
  std::string state;        // 43 characters
  std::string path = "/";
};

// The answer to one request: the status and page for the browser, and the outcome it reports.
struct CallbackAnswer {
  unsigned status = 400;
  std::string page;
  std::optional<CallbackOutcome> outcome;
};
// Judges one request: POST of a form to the path, with the expected Host. The code is reported
// when the form's state equals the expected one (constant-time comparison) and the code is
// printable ASCII (33 to 126); "not completed" when the state matches, there is no code and the
// error is not empty; nothing otherwise.
CallbackAnswer answer_callback(std::string_view method, std::string_view target, std::string_view host,
                               std::string_view body, const CallbackExpect& expect);

// Decodes an application/x-www-form-urlencoded text into its pairs, in order.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text);

class CallbackListener {
 public:
  // Binds 127.0.0.1 with a port of the system's choosing, then ::1 with the same port (a failure
  // there is ignored). CallbackUnavailable when the IPv4 listener cannot be bound.
  static Result<std::unique_ptr<CallbackListener>, AuthErrorKind> bind();
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  uint16_t port() const;
  bool has_ipv6() const;

  // Serves connections until the first outcome (returned once its page has been sent), an accept
  // failure (CallbackUnavailable), the deadline by the timing's clock (Timeout) or the token
  // (Cancelled).
  Result<CallbackOutcome, AuthErrorKind> wait(const CallbackExpect& expect, std::chrono::steady_clock::time_point deadline,
                                              const AuthTiming& timing, const jobs::CancelToken& cancel);

  // Connection tasks running now (at most 8) and connections waiting for one.
  size_t running_connections() const;
  size_t waiting_connections() const;

  // Drops both listeners and every open connection.
  void close();

 private:
  struct Impl;
  explicit CallbackListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher_core::auth
