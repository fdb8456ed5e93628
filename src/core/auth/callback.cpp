#include "core/auth/callback.h"
#include "core/text/rules.h"

#include <openssl/crypto.h>

#include <atomic>
#include <deque>
#include <set>

#include "base/asio.h"
#include "base/log.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace launcher_core::auth {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxConnections = 8;
constexpr size_t kRequestLimit = 64 * 1024;
constexpr std::chrono::seconds kConnectionLimit{10};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

enum class Page { Done, NotCompleted, Invalid, NotFound, Method };

std::string page(Page which, std::string_view language) {
  const bool zh = language.substr(0, 2) == "zh";
  std::string_view title, text;
  switch (which) {
    case Page::Done:
      title = zh ? "登录成功" : "Signed in";
      text = zh ? "Orvi 已收到 Microsoft 登录结果，可以关闭此页面回到启动器。"
                : "Orvi received the Microsoft sign-in. You can close this page and return to the launcher.";
      break;
    case Page::NotCompleted:
      title = zh ? "登录没有完成" : "Sign-in not completed";
      text = zh ? "Microsoft 登录没有完成，请回到 Orvi 重试。" : "The Microsoft sign-in was not completed. Return to Orvi to try again.";
      break;
    case Page::Invalid:
      title = zh ? "无法识别的登录结果" : "Unrecognised sign-in answer";
      text = zh ? "这个请求不属于正在进行的 Microsoft 登录。" : "This request does not belong to the sign-in in progress.";
      break;
    case Page::NotFound:
      title = zh ? "找不到页面" : "Not found";
      text = zh ? "这里只接收 Microsoft 登录结果。" : "This address only receives the Microsoft sign-in answer.";
      break;
    case Page::Method:
      title = zh ? "请求方式不对" : "Wrong request";
      text = zh ? "这里只接收 Microsoft 登录页面提交的结果。" : "This address only accepts the answer posted by the sign-in page.";
      break;
  }
  std::string out = "<!doctype html><html lang=\"";
  out += zh ? "zh-CN" : "en";
  out += "\"><meta charset=\"utf-8\"><title>Orvi - ";
  out += title;
  out += "</title><body style=\"font-family:sans-serif;margin:3em\"><h1>";
  out += title;
  out += "</h1><p>";
  out += text;
  out += "</p></body></html>";
  return out;
}

bool printable(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c < 33 || c > 126) return false;
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
  }
  return out;
}

CallbackAnswer answer_callback(std::string_view method, std::string_view target, std::string_view host,
                               std::string_view body, const CallbackExpect& expect) {
  const std::string_view lang = expect.ui_language;
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != expect.path) return {404, page(Page::NotFound, lang), std::nullopt};
  if (method != "POST") return {405, page(Page::Method, lang), std::nullopt};
  if (!text::rules::iequals_ascii(host, expect.authority)) return {400, page(Page::Invalid, lang), std::nullopt};

  std::optional<std::string> state, code, error;
  for (auto& [name, value] : parse_form(body)) {
    if (name == "state" && !state) state = std::move(value);
    else if (name == "code" && !code) code = std::move(value);
    else if (name == "error" && !error) error = std::move(value);
  }
  const bool state_matches = state && state->size() == expect.state.size() && !expect.state.empty() &&
                             CRYPTO_memcmp(state->data(), expect.state.data(), state->size()) == 0;
  if (!state_matches) return {400, page(Page::Invalid, lang), std::nullopt};
  if (code) {
    if (!printable(*code)) return {400, page(Page::Invalid, lang), std::nullopt};
    return {200, page(Page::Done, lang), CallbackOutcome{std::move(code)}};
  }
  if (error && !error->empty()) return {200, page(Page::NotCompleted, lang), CallbackOutcome{std::nullopt}};
  return {400, page(Page::Invalid, lang), std::nullopt};
}

struct CallbackListener::Impl {
  asio::io_context io;
  tcp::acceptor v4{io};
  std::optional<tcp::acceptor> v6;
  uint16_t port = 0;

  // Everything below is touched only on the thread running `io` (inside wait()), except the
  // two counters, which tests read.
  struct Connection;
  std::set<std::shared_ptr<Connection>> running;
  std::deque<tcp::socket> waiting;
  std::atomic<size_t> running_count{0};
  std::atomic<size_t> waiting_count{0};
  std::optional<CallbackOutcome> outcome;
  bool failed = false;
  bool finished = false;
  const CallbackExpect* expect = nullptr;
  std::vector<tcp::acceptor*> paused;  // acceptors that stopped while every permit was taken

  struct Connection : std::enable_shared_from_this<Connection> {
    Impl& owner;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    http::response<http::string_body> response;
    std::optional<CallbackOutcome> outcome;

    Connection(Impl& o, tcp::socket socket) : owner(o), stream(std::move(socket)) { parser.body_limit(kRequestLimit); }

    void start() {
      stream.expires_after(kConnectionLimit);
      http::async_read(stream, buffer, parser, [self = shared_from_this()](beast::error_code ec, size_t) {
        self->on_read(ec);
      });
    }
    void on_read(beast::error_code ec) {
      if (ec || owner.finished) return end();
      const auto& req = parser.get();
      CallbackAnswer a = answer_callback(std::string_view(req.method_string().data(), req.method_string().size()),
                                         std::string_view(req.target().data(), req.target().size()),
                                         std::string_view(req[http::field::host].data(), req[http::field::host].size()),
                                         req.body(), *owner.expect);
      outcome = std::move(a.outcome);
      response.result(a.status);
      response.version(11);
      response.set(http::field::content_type, "text/html; charset=utf-8");
      response.set(http::field::cache_control, "no-store");
      response.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
      response.set("Referrer-Policy", "no-referrer");
      response.keep_alive(false);
      response.body() = std::move(a.page);
      response.prepare_payload();
      http::async_write(stream, response, [self = shared_from_this()](beast::error_code, size_t) {
        // The page was sent (or the browser went away): the outcome counts either way.
        if (self->outcome && !self->owner.outcome) self->owner.outcome = std::move(self->outcome);
        self->end();
      });
    }
    void end() {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.close();
      owner.connection_ended(shared_from_this());
    }
  };

  void accept_on(tcp::acceptor& acceptor) {
    if (finished) return;
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
      if (finished) return;
      if (ec) {
        if (ec != asio::error::operation_aborted) failed = true;
        return;
      }
      beast::error_code peer_ec;
      const auto peer = socket.remote_endpoint(peer_ec);
      const bool loopback = !peer_ec && ((peer.address().is_v4() && peer.address().to_v4().to_bytes()[0] == 127) ||
                                         (peer.address().is_v6() && peer.address().to_v6().is_loopback()));
      if (!loopback) {
        beast::error_code ignored;
        socket.close(ignored);
        return accept_on(acceptor);
      }
      if (running.size() < kMaxConnections) {
        start_connection(std::move(socket));
        return accept_on(acceptor);
      }
      // Every permit is taken: this connection waits, and this listener accepts again when a
      // connection task ends.
      waiting.push_back(std::move(socket));
      waiting_count = waiting.size();
      paused.push_back(&acceptor);
    });
  }

  void start_connection(tcp::socket socket) {
    auto c = std::make_shared<Connection>(*this, std::move(socket));
    running.insert(c);
    running_count = running.size();
    c->start();
  }

  void connection_ended(const std::shared_ptr<Connection>& c) {
    if (running.erase(c) == 0) return;
    running_count = running.size();
    if (finished) return;
    if (!waiting.empty()) {
      tcp::socket next = std::move(waiting.front());
      waiting.pop_front();
      waiting_count = waiting.size();
      start_connection(std::move(next));
    }
    if (!paused.empty()) {
      tcp::acceptor* acceptor = paused.back();
      paused.pop_back();
      accept_on(*acceptor);
    }
  }

  void stop_all() {
    finished = true;
    beast::error_code ignored;
    v4.close(ignored);
    if (v6) v6->close(ignored);
    for (auto& s : waiting) s.close(ignored);
    waiting.clear();
    waiting_count = 0;
    auto open = running;
    for (auto& c : open) c->stream.close();
  }
};

CallbackListener::CallbackListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CallbackListener::~CallbackListener() { close(); }

Result<std::unique_ptr<CallbackListener>, AuthErrorKind> CallbackListener::bind() {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  impl->v4.open(tcp::v4(), ec);
  if (!ec) impl->v4.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) impl->v4.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log::warn(kAuthLog, "登录回调端口监听失败", {{"error", ec.message()}});
    return err(AuthErrorKind::CallbackUnavailable);
  }
  const auto local = impl->v4.local_endpoint(ec);
  if (ec) return err(AuthErrorKind::CallbackUnavailable);
  impl->port = local.port();

  tcp::acceptor v6(impl->io);
  v6.open(tcp::v6(), ec);
  if (!ec) v6.set_option(asio::ip::v6_only(true), ec);
  if (!ec) v6.bind(tcp::endpoint(asio::ip::address_v6::loopback(), impl->port), ec);
  if (!ec) v6.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->v6.emplace(std::move(v6));
  return std::unique_ptr<CallbackListener>(new CallbackListener(std::move(impl)));
}

uint16_t CallbackListener::port() const { return impl_->port; }
bool CallbackListener::has_ipv6() const { return impl_->v6.has_value(); }
size_t CallbackListener::running_connections() const { return impl_->running_count.load(); }
size_t CallbackListener::waiting_connections() const { return impl_->waiting_count.load(); }

Result<CallbackOutcome, AuthErrorKind> CallbackListener::wait(const CallbackExpect& expect,
                                                              std::chrono::steady_clock::time_point deadline,
                                                              const AuthTiming& timing,
                                                              const jobs::CancelToken& cancel) {
  Impl& s = *impl_;
  if (s.finished) return err(AuthErrorKind::CallbackUnavailable);
  s.expect = &expect;
  s.accept_on(s.v4);
  if (s.v6) s.accept_on(*s.v6);
  auto finish = [&s]() {
    s.stop_all();
    s.io.restart();
    s.io.poll();  // lets the closed operations complete, so nothing refers to this call any more
  };
  for (;;) {
    if (s.outcome) {
      CallbackOutcome out = std::move(*s.outcome);
      finish();
      return out;
    }
    if (s.failed) {
      finish();
      return err(AuthErrorKind::CallbackUnavailable);
    }
    if (cancel.is_cancelled()) {
      finish();
      return err(AuthErrorKind::Cancelled);
    }
    if (timing.clock->now_steady() >= deadline) {
      finish();
      return err(AuthErrorKind::Timeout);
    }
    s.io.restart();
    s.io.run_for(timing.poll);
  }
}

void CallbackListener::close() {
  if (!impl_) return;
  if (!impl_->finished) {
    impl_->stop_all();
    impl_->io.restart();
    impl_->io.poll();
  }
}

}  // namespace launcher_core::auth
