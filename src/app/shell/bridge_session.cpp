// One HTTP connection of the browser bridge: the header first (host, origin, token), then the
// body of a command call, and the answers.
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <cerrno>

#include "app/shell/bridge_internal.h"
#include "core/json/json.h"

namespace launcher_app::shell::bridge_detail {

namespace {

bool same_secret(std::string_view a, std::string_view b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of `key` in a query string (no percent-decoding: the token is plain hexadecimal).
std::string_view query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto part = query.substr(0, amp);
    const auto eq = part.find('=');
    if (part.substr(0, eq) == key) return eq == std::string_view::npos ? "" : part.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

class HttpSession : public Evictable, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(BridgeServer::Impl& impl, tcp::socket socket)
      : impl_(impl), owner_(impl.weak_from_this()), stream_(std::move(socket)) {
    impl_.sessions.fetch_add(1);
  }
  // The last reference to a session can be a command's reply that ends on a worker after the
  // server is gone: the count is only touched while the server still lives.
  ~HttpSession() {
    if (auto owner = owner_.lock()) owner->sessions.fetch_sub(1);
  }

  void run() {
    std::erase_if(impl_.connections, [](const std::weak_ptr<Evictable>& c) { return c.expired(); });
    impl_.connections.push_back(std::weak_ptr<Evictable>(shared_from_this()));
    read_header();
  }

  bool waiting_for_request() const override { return waiting_; }
  bool sent_valid_request() const override { return valid_; }
  void evict() override {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  struct Head {
    unsigned version = 11;
    bool keep_alive = false;
  };
  static Head head_of(const Request& req) { return {req.version(), req.keep_alive()}; }

  // The header first, within a short time; nothing of a body is read before the request has
  // shown the right host, origin and token.
  void read_header() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(impl_.options.header_timeout);
    waiting_ = true;
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->waiting_ = false;
      if (ec == http::error::header_limit) {
        return self->refuse(Head{}, http::status::request_header_fields_too_large, "请求头太大");
      }
      // A Content-Length over the limit is known from the header already.
      if (ec == http::error::body_limit) return self->refuse(Head{}, http::status::payload_too_large, "请求正文太大");
      if (ec) return self->shutdown();
      self->on_header();
    });
  }

  void shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  Response make(Head head, http::status status, std::string body, const std::string& type) {
    Response res{status, head.version};
    res.set(http::field::server, "orvi");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(head.keep_alive);
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }
  Response make(const Request& req, http::status status, std::string body, const std::string& type) {
    return make(head_of(req), status, std::move(body), type);
  }
  Response make_json(Head head, http::status status, std::string json) {
    return make(head, status, std::move(json), "application/json; charset=utf-8");
  }
  Response make_json(const Request& req, http::status status, std::string json) {
    return make_json(head_of(req), status, std::move(json));
  }

  // A refusal before the body was read: answered, then the connection ends.
  void refuse(Head head, http::status status, std::string_view text) {
    head.keep_alive = false;
    send(make_json(head, status, json_string(text)));
  }

  void send(Response res) {
    auto owned = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *owned, [self = shared_from_this(), owned](beast::error_code ec, std::size_t) {
      if (ec) return self->shutdown();
      if (!owned->keep_alive()) {
        self->shutdown();
        return self->linger();
      }
      self->read_header();
    });
  }

  // After the last answer: what the client still sends (a refused body) is read and dropped for
  // a moment, so that closing with unread bytes does not reset the connection before the client
  // has read the answer.
  void linger() {
    stream_.expires_after(kLinger);
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->linger();
    });
  }

  void on_header() {
    const auto& req = parser_->get();
    const Head head{req.version(), false};
    // A page of another site (or a rebound DNS name) must not reach the launcher.
    if (view(req[http::field::host]) != impl_.host) return refuse(head, http::status::forbidden, "Host 不被允许");
    if (req.find(http::field::origin) != req.end() && view(req[http::field::origin]) != impl_.origin) {
      return refuse(head, http::status::forbidden, "Origin 不被允许");
    }
    const std::string_view target = view(req.target());
    const std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with("/invoke/") || same_secret(view(req["X-Orvi-Token"]), impl_.token)) valid_ = true;
#ifdef ORVI_TEST_SEAMS
    if (path == "/test-seams/drag") return read_test_drag(head);
#endif
    if (path.starts_with("/drop-upload/")) return read_drop_upload(head);
    if (path.starts_with("/invoke/")) {
      if (req.method() != http::verb::post) {
        auto res = make_json(head, http::status::method_not_allowed, json_string("只接受 POST"));
        res.set(http::field::allow, "POST");
        return send(std::move(res));
      }
      return read_body(head, [](HttpSession& self, Request full) {
        const std::string name(view(full.target()).substr(8));
        self.handle_invoke(std::move(full), name.substr(0, name.find('?')));
      });
    }
    // Everything else is fetched without a body.
    if (!parser_->is_done()) return refuse(head, http::status::payload_too_large, "这个地址不接受请求正文");
    Request full = parser_->release();
    const std::string_view full_target = view(full.target());
    const auto qpos = full_target.find('?');
    const std::string_view full_path = full_target.substr(0, qpos);
    const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : full_target.substr(qpos + 1);
    if (full_path == "/events") return handle_events(std::move(full), query);
    if (full_path == "/hello") return handle_hello(std::move(full), query);
    if (full_path.starts_with("/qorn-image/")) return handle_image(std::move(full), full_target.substr(12));
    return handle_asset(std::move(full), full_path);
  }

  // Checks the token and the announced length of a POST, then reads its body (within the body
  // limit and time) and hands the whole request to `on_body`.
  template <class OnBody>
  void read_body(Head head, OnBody on_body) {
    const auto& req = parser_->get();
    if (!same_secret(view(req["X-Orvi-Token"]), impl_.token)) {
      return refuse(head, http::status::unauthorized, "令牌缺失或无效");
    }
    if (const auto length = parser_->content_length(); length && *length > kMaxBodyBytes) {
      return refuse(head, http::status::payload_too_large, "请求正文太大");
    }
    stream_.expires_after(kBodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), on_body = std::move(on_body)](beast::error_code ec, std::size_t) mutable {
                       if (ec == http::error::body_limit) {
                         return self->refuse(Head{}, http::status::payload_too_large, "请求正文太大");
                       }
                       if (ec) return self->shutdown();
                       on_body(*self, self->parser_->release());
                     });
  }

  // A chunk of a file the page uploads to drop it (see BridgeServer::set_drop_upload_handler).
  void read_drop_upload(Head head) {
    const auto& req = parser_->get();
    if (req.method() != http::verb::post) return refuse(head, http::status::method_not_allowed, "只接受 POST");
    read_body(head, [](HttpSession& s, Request full) {
      auto* self = &s;
      BridgeServer::DropUploadHandler handler;
      {
        std::lock_guard lock(self->impl_.image_mu);
        handler = self->impl_.drop_upload_handler;
      }
      if (!handler) return self->send(self->make_json(full, http::status::not_found, json_string("没有上传处理")));
      std::string rest(view(full.target()).substr(std::string_view("/drop-upload/").size()));
      auto weak_impl = self->impl_.weak_from_this();
      handler(std::move(rest), std::move(full.body()),
              [self = self->shared_from_this(), weak_impl, head = head_of(full)](BridgeServer::UploadAnswer answer) {
                auto impl = weak_impl.lock();
                if (!impl || impl->stopped) return;
                net::post(impl->ioc, [self, head, answer = std::move(answer)]() mutable {
                  self->send(self->make_json(head, static_cast<http::status>(answer.status), std::move(answer.json)));
                });
              });
    });
  }

#ifdef ORVI_TEST_SEAMS
  // The window's drag events delivered by a test (see BridgeServer::set_test_drag_handler).
  void read_test_drag(Head head) {
    const auto& req = parser_->get();
    if (req.method() != http::verb::post) return refuse(head, http::status::method_not_allowed, "只接受 POST");
    read_body(head, [](HttpSession& s, Request full) {
      auto* self = &s;
      BridgeServer::TestDragHandler handler;
      {
        std::lock_guard lock(self->impl_.image_mu);
        handler = self->impl_.test_drag_handler;
      }
      if (!handler) return self->send(self->make_json(full, http::status::not_found, json_string("没有拖放处理")));
      auto refused = handler(std::move(full.body()));
      if (refused) return self->send(self->make_json(full, http::status::bad_request, json_string(*refused)));
      self->send(self->make_json(full, http::status::ok, "null"));
    });
  }
#endif

  void handle_invoke(Request req, std::string name) {
    std::string args = req.body().empty() ? std::string("{}") : std::move(req.body());
    // A body that is not one JSON value is the page's mistake, named with its place.
    launcher_core::json::Reader check(args);
    if (!check.skip_value() || !check.finish()) {
      return send(make_json(req, http::status::bad_request, json_string("invalid JSON: " + check.error().to_string())));
    }
    auto self = shared_from_this();
    {
      std::lock_guard lock(impl_.waiting_mu);
      impl_.waiting.insert(self);
    }
    std::weak_ptr<HttpSession> weak_self = self;
    self.reset();
    auto weak_impl = impl_.weak_from_this();
    watch_hang_up();
    const Head head = head_of(req);
    impl_.options.gateway->invoke(std::move(name), std::move(args), [weak_self, weak_impl, head](InvokeReply reply) {
      auto impl = weak_impl.lock();  // outlives `self` below: the socket dies while its io_context lives
      if (!impl) return;
      auto self = weak_self.lock();
      if (!self) return;
      {
        std::lock_guard lock(impl->waiting_mu);
        impl->waiting.erase(self);
      }
      if (impl->stopped) return;
      net::post(impl->ioc, [self, head, reply = std::move(reply)]() mutable {
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);  // ends the hang-up watch: nothing else waits on it now
        http::status status = http::status::ok;
        if (reply.kind == InvokeReply::Kind::Rejected) status = http::status::bad_request;
        if (reply.kind == InvokeReply::Kind::NotFound) status = http::status::not_found;
        self->send(self->make_json(head, status, std::move(reply.json)));
      });
    });
  }

  // While a command runs, a client that hangs up gives its place back at once: the session leaves
  // the waiting set and ends, so commands that wait long (on the disk, a lock) cannot take every
  // place of the bridge; their answers find no one to send to. Bytes the client sends meanwhile
  // end the watch unread.
  void watch_hang_up() {
    stream_.socket().async_wait(tcp::socket::wait_read, [weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      char probe = 0;
      const auto n = ::recv(self->stream_.socket().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) return;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return self->watch_hang_up();
      self->evict();
      auto impl = self->owner_.lock();
      if (!impl) return;
      std::lock_guard lock(impl->waiting_mu);
      impl->waiting.erase(self);
    });
  }

  void handle_events(Request req, std::string_view query) {
    if (req.method() != http::verb::get) {
      return send(make_json(req, http::status::method_not_allowed, json_string("只接受 GET")));
    }
    if (!same_secret(query_value(query, "token"), impl_.token)) {
      return send(make_json(req, http::status::unauthorized, json_string("令牌缺失或无效")));
    }
    std::string header = "HTTP/1.1 200 OK\r\n"
                         "Server: orvi\r\n"
                         "Content-Type: text/event-stream; charset=utf-8\r\n"
                         "Cache-Control: no-store\r\n"
                         "X-Content-Type-Options: nosniff\r\n"
                         "Connection: close\r\n\r\n";
    auto sse = std::make_shared<SseStream>(impl_, std::move(stream_));
    sse->open(header);
  }

  // Proves to a page that this is its run of the launcher, without a token (bridge_hello.h).
  void handle_hello(Request req, std::string_view query) {
    if (req.method() != http::verb::get) {
      return send(make_json(req, http::status::method_not_allowed, json_string("只接受 GET")));
    }
    const std::string_view nonce = query_value(query, "nonce");
    if (!valid_hello_nonce(nonce)) {
      return send(make_json(req, http::status::bad_request, json_string("nonce 必须是 32 到 128 位十六进制数")));
    }
    // Hexadecimal digits: nothing to escape.
    std::string answer = "{\"proof\":\"" + bridge_hello_proof(impl_.token, bridge_hello_message(impl_.origin, nonce)) + "\"}";
    send(make_json(req, http::status::ok, std::move(answer)));
  }

  void handle_image(Request req, std::string_view rest) {
    ImageHandler handler;
    {
      std::lock_guard lock(impl_.image_mu);
      handler = impl_.image_handler;
    }
    if (!handler || (req.method() != http::verb::get && req.method() != http::verb::head)) {
      return send(make_json(req, http::status::not_found, json_string("没有这张图片")));
    }
    auto self = shared_from_this();
    auto weak_impl = impl_.weak_from_this();
    const Head head = head_of(req);
    handler(std::string(rest), [self, weak_impl, head](ImageResponse image) {
      auto impl = weak_impl.lock();
      if (!impl || impl->stopped) return;
      net::post(impl->ioc, [self, head, image = std::move(image)]() mutable {
        auto res = self->make(head, static_cast<http::status>(image.status), std::move(image.body),
                              image.content_type.empty() ? "application/octet-stream" : image.content_type);
        res.set(http::field::cache_control, "private, max-age=3600");
        self->send(std::move(res));
      });
    });
  }

  void handle_asset(Request req, std::string_view path) {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = make_json(req, http::status::method_not_allowed, json_string("只接受 GET"));
      res.set(http::field::allow, "GET, HEAD");
      return send(std::move(res));
    }
    const EmbeddedAsset* asset = find_asset(impl_.options.assets, path);
    if (asset == nullptr) {
      return send(make(req, http::status::not_found, "not found\n", "text/plain; charset=utf-8"));
    }
    const bool gzip_ok = view(req[http::field::accept_encoding]).find("gzip") != std::string_view::npos;
    std::string body;
    if (gzip_ok) {
      body.assign(reinterpret_cast<const char*>(asset->gzip_data), asset->gzip_size);
    } else {
      auto plain = gunzip_asset(*asset);
      if (!plain) {
        return send(make(req, http::status::internal_server_error, "damaged asset\n", "text/plain; charset=utf-8"));
      }
      body = std::move(*plain);
    }
    if (asset->path == "/index.html" && req.method() == http::verb::get && impl_.options.on_page_load) {
      impl_.options.on_page_load();
    }
    auto res = make(req, http::status::ok, std::move(body), std::string(asset->content_type));
    if (gzip_ok) res.set(http::field::content_encoding, "gzip");
    res.set(http::field::vary, "Accept-Encoding");
    // Checked with the launcher at every use (the next build's files share the names).
    res.set(http::field::cache_control, "no-cache");
    res.set("Content-Security-Policy", impl_.csp);
    res.set("X-Frame-Options", "DENY");
    if (req.method() == http::verb::head) {
      const auto length = res.body().size();
      res.body().clear();
      res.content_length(length);
    }
    send(std::move(res));
  }

  BridgeServer::Impl& impl_;
  std::weak_ptr<BridgeServer::Impl> owner_;  // the server, for the session count
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool waiting_ = false;  // io thread only: reading the header of the next request
  bool valid_ = false;    // io thread only: a request passed the host, origin and token checks
  char discard_[16384];
};

}  // namespace

void start_http_session(BridgeServer::Impl& impl, tcp::socket socket) {
  std::make_shared<HttpSession>(impl, std::move(socket))->run();
}

}  // namespace launcher_app::shell::bridge_detail
