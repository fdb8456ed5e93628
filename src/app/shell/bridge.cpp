#include "app/shell/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core/json/json.h"
#include "base/asio.h"
#include "base/hex.h"
#include "platform/process.h"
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

constexpr std::size_t kMaxBodyBytes = 32u * 1024 * 1024;
constexpr std::size_t kMaxQueuedEvents = 4096;
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kHeartbeat = std::chrono::seconds(20);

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

Result<std::optional<std::uint16_t>, std::string> bridge_port_from_env() {
  const char* raw = std::getenv("ORVI_BRIDGE_PORT");
  if (raw == nullptr || *raw == '\0') return std::optional<std::uint16_t>{};
  std::string_view text(raw);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
    return err(std::string("ORVI_BRIDGE_PORT 不是有效的端口：") + raw);
  }
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

bool bridge_should_open_browser() {
  const char* raw = std::getenv("ORVI_BRIDGE_OPEN");
  return raw == nullptr || std::string_view(raw) != "0";
}

// ---------------------------------------------------------------------------------------------

class SseStream;

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
  // Declared before the io_context: streams and sessions destroyed with its queued handlers
  // still touch these.
  std::atomic<std::size_t> listeners{0};
  std::set<std::shared_ptr<SseStream>> streams;  // io thread only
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
  std::thread thread;
  std::atomic<bool> stopped{false};

  void accept();
  void close_all();
};

class SseStream : public std::enable_shared_from_this<SseStream> {
 public:
  SseStream(BridgeServer::Impl& impl, beast::tcp_stream stream)
      : impl_(impl), stream_(std::move(stream)), timer_(stream_.get_executor()) {
    impl_.listeners.fetch_add(1);
  }
  ~SseStream() { impl_.listeners.fetch_sub(1); }

  void open(const std::string& header) {
    stream_.expires_never();
    queue_.push_back(header + ": connected\n\n");
    impl_.streams.insert(shared_from_this());
    write_next();
    watch_peer();
    heartbeat();
  }

  void push(std::shared_ptr<const std::string> frame) {
    if (closed_) return;
    if (queue_.size() >= kMaxQueuedEvents) {
      // A page that stopped reading: drop it; its EventSource reconnects.
      close();
      return;
    }
    queue_.push_back(*frame);
    if (!writing_) write_next();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    impl_.streams.erase(shared_from_this());
  }

 private:
  void write_next() {
    if (closed_ || queue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    net::async_write(stream_.socket(), net::buffer(queue_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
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
      self->push(std::make_shared<const std::string>(": ping\n\n"));
      self->heartbeat();
    });
  }

  BridgeServer::Impl& impl_;
  beast::tcp_stream stream_;
  net::steady_timer timer_;
  std::deque<std::string> queue_;
  char sink_[256];
  bool writing_ = false;
  bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(BridgeServer::Impl& impl, tcp::socket socket) : impl_(impl), stream_(std::move(socket)) {}

  void run() { read(); }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->shutdown();
      self->handle(self->parser_->release());
    });
  }

  void shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  struct Head {
    unsigned version = 11;
    bool keep_alive = false;
  };
  static Head head_of(const Request& req) { return {req.version(), req.keep_alive()}; }

  Response make(const Request& req, http::status status, std::string body, const std::string& type) {
    return make(head_of(req), status, std::move(body), type);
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

  Response make_json(const Request& req, http::status status, std::string json) {
    return make(head_of(req), status, std::move(json), "application/json; charset=utf-8");
  }
  Response make_json(Head head, http::status status, std::string json) {
    return make(head, status, std::move(json), "application/json; charset=utf-8");
  }

  void send(Response res) {
    auto owned = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *owned, [self = shared_from_this(), owned](beast::error_code ec, std::size_t) {
      if (ec) return self->shutdown();
      if (!owned->keep_alive()) return self->shutdown();
      self->read();
    });
  }

  void handle(Request req) {
    const std::string_view target(req.target().data(), req.target().size());
    const auto qpos = target.find('?');
    const std::string_view path = target.substr(0, qpos);
    const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);

    // A page of another site (or a rebound DNS name) must not reach the launcher.
    const auto host = req[http::field::host];
    if (std::string_view(host.data(), host.size()) != impl_.host) {
      return send(make_json(req, http::status::forbidden, json_string("Host 不被允许")));
    }
    if (req.find(http::field::origin) != req.end()) {
      const auto origin = req[http::field::origin];
      if (std::string_view(origin.data(), origin.size()) != impl_.origin) {
        return send(make_json(req, http::status::forbidden, json_string("Origin 不被允许")));
      }
    }

    if (path.starts_with("/invoke/")) return handle_invoke(std::move(req), path.substr(8));
    if (path == "/events") return handle_events(std::move(req), query);
    if (path.starts_with("/qorn-image/")) return handle_image(std::move(req), target.substr(12));
    return handle_asset(std::move(req), path);
  }

  void handle_invoke(Request req, std::string_view name) {
    if (req.method() != http::verb::post) {
      auto res = make_json(req, http::status::method_not_allowed, json_string("只接受 POST"));
      res.set(http::field::allow, "POST");
      return send(std::move(res));
    }
    const auto tok = req["X-Orvi-Token"];
    if (!same_secret(std::string_view(tok.data(), tok.size()), impl_.token)) {
      return send(make_json(req, http::status::unauthorized, json_string("令牌缺失或无效")));
    }
    std::string args = req.body().empty() ? std::string("{}") : std::move(req.body());
    auto self = shared_from_this();
    auto weak_impl = impl_.weak_from_this();
    const Head head = head_of(req);
    impl_.options.gateway->invoke(
        std::string(name), std::move(args), [self, weak_impl, head](InvokeReply reply) {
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
    const auto accept = req[http::field::accept_encoding];
    const bool gzip_ok = std::string_view(accept.data(), accept.size()).find("gzip") != std::string_view::npos;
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
};

void BridgeServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == net::error::operation_aborted || stopped) return;
    } else {
      std::make_shared<HttpSession>(*this, std::move(socket))->run();
    }
    accept();
  });
}

void BridgeServer::Impl::close_all() {
  beast::error_code ec;
  acceptor.close(ec);
  auto copy = streams;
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

bool BridgeServer::emit(std::string_view name, std::string_view payload_json) {
  if (impl_->stopped) return false;
  auto frame = std::make_shared<const std::string>(sse_frame(name, payload_json));
  const bool someone = impl_->listeners.load() > 0;
  net::post(impl_->ioc, [impl = impl_.get(), frame] {
    auto copy = impl->streams;
    for (auto& s : copy) s->push(frame);
  });
  return someone;
}

std::size_t BridgeServer::listener_count() const { return impl_->listeners.load(); }

void BridgeServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  net::post(impl_->ioc, [impl = impl_.get()] {
    impl->close_all();
    impl->ioc.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

// ---------------------------------------------------------------------------------------------

namespace {

std::string html_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool spawn_detached(const std::string& program, const std::string& argument) {
  namespace proc = launcher_platform::process;
  proc::Command command;
  command.program = program;
  command.args = {argument};
  command.stdin_mode = command.stdout_mode = command.stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(command);
  if (!child) return false;
  // The opener returns quickly; wait for it in the background so no zombie stays behind.
  std::thread([c = std::move(child).value()]() mutable { (void)c.wait(); }).detach();
  return true;
}

}  // namespace

bool open_in_browser(const std::string& url, std::filesystem::path* redirect_file) {
  // The address carries the session token, and a command line is readable by every user of the
  // machine; a redirect file readable only by us keeps the token off it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string target = url;
  if (runtime != nullptr && *runtime == '/') {
    const std::filesystem::path file =
        std::filesystem::path(runtime) / ("orvi-open-" + std::to_string(getpid()) + ".html");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string page = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                               html_attribute(url) + "\"><title>Orvi</title>";
      const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
      ::fchmod(fd, 0600);
      ::close(fd);
      if (written) {
        target = "file://" + file.string();
        if (redirect_file) *redirect_file = file;
      }
    }
  }
  return spawn_detached("xdg-open", target);
}

}  // namespace launcher_app::shell
