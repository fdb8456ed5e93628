#include "app/shell/bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/logging.h"
#include "core/json/json.h"
#include "base/asio.h"
#include "base/hex.h"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace launcher_app::shell {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using launcher_core::err;
using launcher_core::Result;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::shell";
constexpr std::size_t kMaxBodyBytes = 32u * 1024 * 1024;
constexpr std::size_t kMaxHeaderBytes = 16u * 1024;
constexpr std::size_t kMaxQueuedEvents = 4096;
// Requests in progress and event streams together; the page needs a handful.
constexpr std::size_t kMaxConnections = 64;
constexpr auto kBodyTimeout = std::chrono::seconds(60);
constexpr auto kHeartbeat = std::chrono::seconds(20);
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(50);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(1000);

std::string json_string(std::string_view text) { return launcher_core::json::to_json(std::string(text)); }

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

// One server-sent event in wire form; a payload spread over lines becomes several data lines.
std::string sse_frame(std::string_view name, std::string_view payload) {
  std::string out = "event: ";
  for (char c : name) out += (c == '\n' || c == '\r') ? ' ' : c;
  out += "\ndata: ";
  for (char c : payload) {
    if (c == '\r') continue;
    if (c == '\n') out += "\ndata: ";
    else out += c;
  }
  out += "\n\n";
  return out;
}

std::string_view view(beast::string_view s) { return std::string_view(s.data(), s.size()); }

}  // namespace

std::string bridge_content_security_policy() {
  // The image scheme is a path of this origin here, and the command channel is this origin.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; img-src 'self' data: blob: https:; connect-src 'self'; "
         "base-uri 'none'; frame-src 'none'; object-src 'none'; frame-ancestors 'none'";
}

std::string new_bridge_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // No cryptographic randomness: refuse to run with a guessable token.
    std::fprintf(stderr, "无法生成随机令牌\n");
    std::abort();
  }
  return launcher_core::to_hex(bytes, sizeof bytes);
}

// ---------------------------------------------------------------------------------------------

class SseStream;

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
  // Declared before the io_context: streams and sessions destroyed with its queued handlers
  // still touch these.
  std::atomic<std::size_t> listeners{0};
  std::atomic<std::size_t> sessions{0};
  // guards: streams (opened and closed on the io thread, read by emit on any thread)
  std::mutex streams_mu;
  std::set<std::shared_ptr<SseStream>> streams;
  std::mutex image_mu;  // guards: image_handler
  ImageHandler image_handler;

  BridgeOptions options;
  std::string token;
  std::uint16_t port = 0;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string csp = bridge_content_security_policy();

  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_pause{ioc};
  std::chrono::milliseconds pause{0};  // io thread only
  std::atomic<std::uint64_t> accept_failures{0};
  std::thread thread;
  std::atomic<bool> stopped{false};

  void accept();
  void close_all();
};

class SseStream : public std::enable_shared_from_this<SseStream> {
 public:
  enum class Offer { Taken, Dropped, AlreadyGone };

  SseStream(BridgeServer::Impl& impl, beast::tcp_stream stream)
      : impl_(impl), stream_(std::move(stream)), timer_(stream_.get_executor()) {
    impl_.listeners.fetch_add(1);
  }
  ~SseStream() { impl_.listeners.fetch_sub(1); }

  void open(const std::string& header) {
    stream_.expires_never();
    queue_.push_back({std::make_shared<const std::string>(header + ": connected\n\n"), false});
    {
      std::lock_guard lock(impl_.streams_mu);
      impl_.streams.insert(shared_from_this());
    }
    write_next();
    watch_peer();
    heartbeat();
  }

  // Any thread. Counts the frame against this page's backlog and hands it to the io thread. A
  // page that has 4096 frames waiting stopped reading: it is dropped (Dropped, once), its
  // EventSource reconnects and the page reads its lists again.
  Offer offer(const std::shared_ptr<const std::string>& frame) {
    if (gone_.load()) return Offer::AlreadyGone;
    if (pending_.fetch_add(1) >= kMaxQueuedEvents) {
      pending_.fetch_sub(1);
      if (gone_.exchange(true)) return Offer::AlreadyGone;
      net::post(impl_.ioc, [self = shared_from_this()] { self->close(); });
      return Offer::Dropped;
    }
    net::post(impl_.ioc, [self = shared_from_this(), frame] { self->push(frame, true); });
    return Offer::Taken;
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    gone_ = true;
    timer_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    std::lock_guard lock(impl_.streams_mu);
    impl_.streams.erase(shared_from_this());
  }

 private:
  struct Frame {
    std::shared_ptr<const std::string> text;
    bool counted;  // an emitted event (not the greeting or a heartbeat)
  };

  void push(std::shared_ptr<const std::string> frame, bool counted) {
    if (closed_) {
      if (counted) pending_.fetch_sub(1);
      return;
    }
    queue_.push_back({std::move(frame), counted});
    if (!writing_) write_next();
  }

  void write_next() {
    if (closed_ || queue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    net::async_write(stream_.socket(), net::buffer(*queue_.front().text),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       if (self->queue_.front().counted) self->pending_.fetch_sub(1);
                       self->queue_.pop_front();
                       self->write_next();
                     });
  }

  void watch_peer() {
    // The page never sends anything on this connection; a completed read means it went away.
    stream_.socket().async_read_some(net::buffer(sink_),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                       if (ec) return self->close();
                                       self->watch_peer();
                                     });
  }

  void heartbeat() {
    timer_.expires_after(kHeartbeat);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      self->push(std::make_shared<const std::string>(": ping\n\n"), false);
      self->heartbeat();
    });
  }

  BridgeServer::Impl& impl_;
  beast::tcp_stream stream_;
  net::steady_timer timer_;
  std::deque<Frame> queue_;  // io thread only
  std::atomic<std::size_t> pending_{0};
  std::atomic<bool> gone_{false};
  char sink_[256];
  bool writing_ = false;
  bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(BridgeServer::Impl& impl, tcp::socket socket) : impl_(impl), stream_(std::move(socket)) {
    impl_.sessions.fetch_add(1);
  }
  ~HttpSession() { impl_.sessions.fetch_sub(1); }

  void run() { read_header(); }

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
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
    if (path.starts_with("/invoke/")) {
      if (req.method() != http::verb::post) {
        auto res = make_json(head, http::status::method_not_allowed, json_string("只接受 POST"));
        res.set(http::field::allow, "POST");
        return send(std::move(res));
      }
      if (!same_secret(view(req["X-Orvi-Token"]), impl_.token)) {
        return refuse(head, http::status::unauthorized, "令牌缺失或无效");
      }
      if (const auto length = parser_->content_length(); length && *length > kMaxBodyBytes) {
        return refuse(head, http::status::payload_too_large, "请求正文太大");
      }
      stream_.expires_after(kBodyTimeout);
      http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) {
          return self->refuse(Head{}, http::status::payload_too_large, "请求正文太大");
        }
        if (ec) return self->shutdown();
        Request full = self->parser_->release();
        const std::string name(view(full.target()).substr(8));
        self->handle_invoke(std::move(full), name.substr(0, name.find('?')));
      });
      return;
    }
    // Everything else is fetched without a body.
    if (!parser_->is_done()) return refuse(head, http::status::payload_too_large, "这个地址不接受请求正文");
    Request full = parser_->release();
    const std::string_view full_target = view(full.target());
    const auto qpos = full_target.find('?');
    const std::string_view full_path = full_target.substr(0, qpos);
    const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : full_target.substr(qpos + 1);
    if (full_path == "/events") return handle_events(std::move(full), query);
    if (full_path.starts_with("/qorn-image/")) return handle_image(std::move(full), full_target.substr(12));
    return handle_asset(std::move(full), full_path);
  }

  void handle_invoke(Request req, std::string name) {
    std::string args = req.body().empty() ? std::string("{}") : std::move(req.body());
    // A body that is not one JSON value is the page's mistake, named with its place.
    launcher_core::json::Reader check(args);
    if (!check.skip_value() || !check.finish()) {
      return send(make_json(req, http::status::bad_request, json_string("invalid JSON: " + check.error().to_string())));
    }
    auto self = shared_from_this();
    auto weak_impl = impl_.weak_from_this();
    const Head head = head_of(req);
    impl_.options.gateway->invoke(std::move(name), std::move(args), [self, weak_impl, head](InvokeReply reply) {
      auto impl = weak_impl.lock();
      if (!impl || impl->stopped) return;
      net::post(impl->ioc, [self, head, reply = std::move(reply)]() mutable {
        http::status status = http::status::ok;
        if (reply.kind == InvokeReply::Kind::Rejected) status = http::status::bad_request;
        if (reply.kind == InvokeReply::Kind::NotFound) status = http::status::not_found;
        self->send(self->make_json(head, status, std::move(reply.json)));
      });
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

  void handle_image(Request req, std::string_view rest) {
    ImageHandler handler;
    {
      std::lock_guard lock(impl_.image_mu);
      handler = impl_.image_handler;
    }
    if (!handler || (req.method() != http::verb::get && req.method() != http::verb::head)) {
      return send(make_json(req, http::status::not_found, json_string("没有这张图片")));
    }
    ImageResponse image = handler(rest);
    auto res = make(req, static_cast<http::status>(image.status), std::move(image.body),
                    image.content_type.empty() ? "application/octet-stream" : image.content_type);
    res.set(http::field::cache_control, "private, max-age=3600");
    send(std::move(res));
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
    res.set(http::field::cache_control,
            asset_is_immutable(asset->path) ? "public, max-age=31536000, immutable" : "no-cache");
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
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  char discard_[16384];
};

void BridgeServer::Impl::accept() {
  acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == net::error::operation_aborted || stopped) return;
      // Typically no descriptor is left (EMFILE): trying again at once would only spin. Wait,
      // longer each time up to a second, and go on once descriptors are free again.
      if (accept_failures.fetch_add(1) == 0 || pause == kLongestAcceptPause) {
        log_warn(kTarget, "浏览器桥暂时无法接受连接，稍后再试", {LogField{"error", ec.message()}});
      }
      pause = std::min<std::chrono::milliseconds>(std::max(pause * 2, kFirstAcceptPause), kLongestAcceptPause);
      accept_pause.expires_after(pause);
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !stopped) accept();
      });
      return;
    }
    pause = std::chrono::milliseconds(0);
    if (sessions.load() + listeners.load() >= kMaxConnections) {
      beast::error_code ignored;
      socket.close(ignored);  // over the cap: the page retries
    } else {
      std::make_shared<HttpSession>(*this, std::move(socket))->run();
    }
    accept();
  });
}

void BridgeServer::Impl::close_all() {
  beast::error_code ec;
  acceptor.close(ec);
  accept_pause.cancel();
  std::vector<std::shared_ptr<SseStream>> copy;
  {
    std::lock_guard lock(streams_mu);
    copy.assign(streams.begin(), streams.end());
  }
  for (auto& s : copy) s->close();
}

// ---------------------------------------------------------------------------------------------

BridgeServer::BridgeServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

Result<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(BridgeOptions options) {
  if (options.gateway == nullptr) return err(std::string("浏览器桥没有命令入口"));
  auto impl = std::make_shared<Impl>();
  impl->token = options.token.empty() ? new_bridge_token() : options.token;
  impl->options = std::move(options);

  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return err("浏览器桥无法监听 127.0.0.1:" + std::to_string(impl->options.port) + "：" + ec.message());
  }
  impl->port = impl->acceptor.local_endpoint().port();
  impl->host = "127.0.0.1:" + std::to_string(impl->port);
  impl->origin = "http://" + impl->host;
  impl->accept();
  impl->thread = std::thread([raw = impl.get()] { raw->ioc.run(); });
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

std::uint16_t BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->token; }
std::string BridgeServer::origin() const { return impl_->origin; }
std::string BridgeServer::url() const { return impl_->origin + "/#token=" + impl_->token; }

void BridgeServer::set_image_handler(ImageHandler handler) {
  std::lock_guard lock(impl_->image_mu);
  impl_->image_handler = std::move(handler);
}

Result<bool, std::string> BridgeServer::emit(std::string_view name, std::string_view payload_json) {
  if (impl_->stopped) return false;
  std::vector<std::shared_ptr<SseStream>> targets;
  {
    std::lock_guard lock(impl_->streams_mu);
    targets.assign(impl_->streams.begin(), impl_->streams.end());
  }
  if (targets.empty()) return false;
  const auto frame = std::make_shared<const std::string>(sse_frame(name, payload_json));
  std::size_t taken = 0;
  std::size_t dropped = 0;
  for (const auto& s : targets) {
    switch (s->offer(frame)) {
      case SseStream::Offer::Taken: ++taken; break;
      case SseStream::Offer::Dropped: ++dropped; break;
      case SseStream::Offer::AlreadyGone: break;
    }
  }
  if (dropped > 0) {
    return err("页面积压了 " + std::to_string(kMaxQueuedEvents) + " 条事件没有读，已断开它的事件流（页面重连后重新读取）");
  }
  return taken > 0;
}

std::size_t BridgeServer::listener_count() const { return impl_->listeners.load(); }

std::uint64_t BridgeServer::accept_failures() const { return impl_->accept_failures.load(); }

void BridgeServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  net::post(impl_->ioc, [impl = impl_.get()] {
    impl->close_all();
    impl->ioc.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace launcher_app::shell
