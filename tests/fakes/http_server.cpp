/*
 * Accepts loopback connections and answers their requests from a table of scripted routes. The
 * listener passes each socket to Impl::handle, which does the TLS handshake if configured and
 * picks serve for HTTP/1.1 or serve_h2 for HTTP/2. Both turn the message into a RecordedRequest,
 * log it, look up a handler and let prepare apply byte ranges; answer then carries out the
 * HTTP/1.1 timing, cutting and resets. Connection code and the public methods share the routes and
 * the log under one mutex, which is not held while a handler runs.
 */
#include "fakes/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <tuple>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>

#include "base/asio.h"
#include "fakes/h2_connection.h"
#include "fakes/loopback_listener.h"
#include "fakes/test_ca.h"

namespace orvi_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string reason_of(int status) {
  auto r = http::obsolete_reason(static_cast<http::status>(status));
  return r.empty() ? std::string("Status") : std::string(r);
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" for a body of `size` bytes.
// Returns [first, last] or nullopt when not satisfiable / not understood.
std::optional<std::pair<size_t, size_t>> parse_range(std::string_view v, size_t size) {
  if (v.substr(0, 6) != "bytes=") return std::nullopt;
  v.remove_prefix(6);
  auto dash = v.find('-');
  // A list of several ranges is refused as a whole, and prepare turns that into a 416.
  if (dash == std::string_view::npos || v.find(',') != std::string_view::npos) return std::nullopt;
  // An empty string gives nullopt rather than 0, which is how the open forms "a-" and "-n" are
  // told apart below.
  auto num = [](std::string_view s) -> std::optional<size_t> {
    if (s.empty()) return std::nullopt;
    size_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
  };
  auto a = num(v.substr(0, dash));
  auto b = num(v.substr(dash + 1));
  if (!a && b) {  // suffix
    if (*b == 0 || size == 0) return std::nullopt;
    // For 2000 bytes, "bytes=-500" gives [1500, 1999]. A suffix longer than the body is clipped to
    // the whole body.
    size_t n = std::min(*b, size);
    return std::pair{size - n, size - 1};
  }
  if (!a || *a >= size) return std::nullopt;
  // The end is inclusive and clipped: "bytes=100-9999" of 2000 bytes gives [100, 1999]. A start at
  // or past the size was refused above, so an empty body has no satisfiable range.
  size_t last = b ? std::min(*b, size - 1) : size - 1;
  if (last < *a) return std::nullopt;
  return std::pair{*a, last};
}

// The Host header (or :authority) without the port, lower case.
std::string host_of(std::string_view authority) {
  std::string host = lower(authority);
  // An IPv6 literal has colons of its own, so it is cut after the bracket: "[::1]:8443" becomes
  // "[::1]".
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

// The client's list is a run of names, each preceded by a length byte. Walking it once per wanted
// name makes the server's order decide, whatever order the client used. The result points into the
// client's list, so nothing is allocated.
int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void*) {
  // Prefer h2, else http/1.1.
  for (const char* want : {"h2", "http/1.1"}) {
    size_t wl = std::strlen(want);
    for (unsigned int i = 0; i < inlen;) {
      unsigned int len = in[i];
      if (len == wl && std::memcmp(in + i + 1, want, wl) == 0) {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(len);
        return SSL_TLSEXT_ERR_OK;
      }
      // Skips the length byte and the name: after "h2" at index 0 the next entry starts at index
      // 3.
      i += len + 1;
    }
  }
  // The handshake goes on without a protocol, and handle then falls back to HTTP/1.1.
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return std::nullopt;
}

FakeResponse FakeResponse::text(std::string body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

FakeResponse FakeResponse::status_only(int status) {
  FakeResponse r;
  r.status = status;
  return r;
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
  FakeResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// `mu` guards `routes` and `log`; the two counters are atomic and are updated without it.
// `options` and `ssl` are set before the listener is created and are only read afterwards.
struct FakeHttpServer::Impl {
  Options options;
  std::unique_ptr<asio::ssl::context> ssl;
  mutable std::mutex mu;
  // (host or "", path); shared so that a request calls its handler without copying it
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const RouteHandler>> routes;
  std::vector<RecordedRequest> log;
  std::atomic<size_t> connections{0};
  std::atomic<uint64_t> body_bytes{0};
  // Declared last so that it is destroyed first, while the members its callback uses still exist.
  std::unique_ptr<LoopbackListener> listener;

  // A route for the request's own host wins over one for any host. The returned pointer keeps the
  // handler alive after the lock is released, even if route() replaces the entry meanwhile.
  std::shared_ptr<const RouteHandler> find(const RecordedRequest& req) {
    std::lock_guard lock(mu);
    auto it = routes.find({req.host, req.path});
    if (it == routes.end()) it = routes.find({std::string(), req.path});
    if (it == routes.end()) return nullptr;
    return it->second;
  }

  // The status, headers and body a scripted response gives for a request (byte ranges applied).
  static std::tuple<int, HeaderList, std::string> prepare(const FakeResponse& resp, const RecordedRequest& req) {
    int status = resp.status;
    HeaderList headers = resp.headers;
    // A reference, so a ranged answer copies only its slice and not the whole shared body.
    const std::string& full = resp.shared_body ? *resp.shared_body : resp.body;
    if (resp.ranges) {
      headers.emplace_back("Accept-Ranges", "bytes");
      if (auto range = req.header("Range")) {
        const size_t size = full.size();
        auto r = parse_range(*range, size);
        if (!r) {
          headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
          return {416, std::move(headers), std::string()};
        }
        headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) + "/" +
                                                  std::to_string(size));
        // Both ends are inclusive, hence the + 1: [1500, 1999] is 500 bytes. The scripted status
        // is replaced by 206.
        return {206, std::move(headers), full.substr(r->first, r->second - r->first + 1)};
      }
    }
    return {status, std::move(headers), full};
  }

  void record(const RecordedRequest& req) {
    std::lock_guard lock(mu);
    log.push_back(req);
  }

  FakeResponse response_for(const RecordedRequest& req) {
    // The handler runs without `mu`, so it may call requests() or route() on this server without
    // deadlocking.
    if (auto handler = find(req)) return (*handler)(req);
    return FakeResponse::text("no route for " + req.path, 404);
  }

  // HTTP/2 after ALPN chose "h2": status, headers, body and delay apply; the other behaviours
  // (reset, pacing, cutting) are HTTP/1.1 only.
  template <class Stream>
  void serve_h2(Stream& stream) {
    serve_h2_connection(
        [&](uint8_t* buf, size_t n) -> long {
          // An error or end of stream becomes -1, which ends the connection loop.
          beast::error_code ec;
          size_t got = stream.read_some(asio::buffer(buf, n), ec);
          return ec ? -1 : static_cast<long>(got);
        },
        [&](const uint8_t* data, size_t n) { return send_all(stream, std::string_view(reinterpret_cast<const char*>(data), n)); },
        [&](const H2Request& h2) {
          RecordedRequest req;
          req.method = h2.method;
          req.target = h2.path;
          req.path = req.target.substr(0, req.target.find('?'));
          req.host = host_of(h2.authority);
          req.headers = h2.headers;
          req.body = h2.body;
          req.tls = true;
          req.http2 = true;
          record(req);
          FakeResponse resp = response_for(req);
          // This runs inside the nghttp2 callback, so the delay also holds back the other streams
          // of the connection.
          if (resp.delay.count() > 0) listener->sleep_for(resp.delay);
          auto [status, headers, body] = prepare(resp, req);
          H2Response out;
          out.status = status;
          out.headers = std::move(headers);
          out.body = std::move(body);
          // The body is still passed along when it is not sent, because its size becomes the
          // content-length.
          out.send_body = req.method != "HEAD" && status != 204 && status != 304;
          return out;
        });
  }

  template <class Stream>
  bool send_all(Stream& s, std::string_view bytes) {
    beast::error_code ec;
    asio::write(s, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  template <class Stream>
  bool send_body(Stream& s, std::string_view bytes) {
    beast::error_code ec;
    // Counts what was written even when the write fails partway, so a client that hangs up early
    // still shows its cost.
    body_bytes.fetch_add(asio::write(s, asio::buffer(bytes.data(), bytes.size()), ec));
    return !ec;
  }

  // Answers one request; returns false when the connection must end.
  template <class Stream>
  bool answer(Stream& stream, int fd, const RecordedRequest& req, bool client_close) {
    FakeResponse resp = response_for(req);

    if (resp.delay.count() > 0 && !listener->sleep_for(resp.delay)) return false;
    if (resp.reset) {
      // The reset is armed before returning false, since the close that follows is what triggers
      // it.
      arm_reset_on_close(fd);
      return false;
    }
    auto [status, headers, body] = prepare(resp, req);
    // Without a Content-Length only the end of the connection can mark the end of the body, so
    // those answers must close.
    bool close = resp.close || resp.no_content_length || resp.endless || client_close;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    // The length is that of the prepared body, not of the part that cut_after lets through; this
    // is how the client can tell the transfer was cut.
    if (!resp.no_content_length && !resp.endless) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(stream, head)) return false;
    // These answers never carry a body; sending one would be read as the start of the next
    // response on a kept connection.
    if (req.method == "HEAD" || status == 204 || status == 304) return !close;
    if (resp.stall_after_headers.count() > 0 && !listener->sleep_for(resp.stall_after_headers))
      return false;
    if (resp.endless) {
      const std::string piece = body.empty() ? std::string(16384, 'x') : body;
      // Only a failed write or an interrupted pause ends this loop.
      while (send_body(stream, piece)) {
        if (resp.chunk_delay.count() > 0 && !listener->sleep_for(resp.chunk_delay)) return false;
      }
      return false;
    }
    size_t limit = resp.cut_after ? std::min(*resp.cut_after, body.size()) : body.size();
    // Without a chunk size the whole body is one step. With 2500 bytes, cut_after 1200 and
    // chunk_size 500, the writes are 500, 500 and 200, followed by the reset.
    size_t step = resp.chunk_size ? resp.chunk_size : std::max<size_t>(limit, 1);
    for (size_t off = 0; off < limit; off += step) {
      const bool pause = resp.chunk_delay.count() > 0 && !(off == 0 && resp.first_chunk_at_once);
      if (pause && !listener->sleep_for(resp.chunk_delay)) return false;
      if (!send_body(stream, std::string_view(body).substr(off, std::min(step, limit - off))))
        return false;
    }
    // Applies even when the limit covers the whole body: the client gets every byte and then a
    // reset.
    if (resp.cut_after) {
      arm_reset_on_close(fd);
      return false;
    }
    return !close;
  }

  template <class Stream>
  void serve(Stream& stream, int fd, bool tls) {
    // Lives as long as the connection, because a read may take in bytes of the next request, which
    // the next round needs.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message only, so each request gets a new one.
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      beast::error_code ec;
      http::read(stream, buffer, parser, ec);
      // Covers a client that closed the connection as well as a malformed or oversized request;
      // none of them gets an answer.
      if (ec) return;
      auto& msg = parser.get();
      RecordedRequest req;
      req.method = std::string(msg.method_string());
      req.target = std::string(msg.target());
      req.path = req.target.substr(0, req.target.find('?'));
      for (const auto& field : msg) req.headers.emplace_back(field.name_string(), field.value());
      auto host_field = msg[http::field::host];
      req.host = host_of(std::string_view(host_field.data(), host_field.size()));
      req.body = msg.body();
      req.tls = tls;
      // Logged before answering, so a request shows up even if its answer is a reset or a stall.
      record(req);
      if (!answer(stream, fd, req, !msg.keep_alive())) return;
    }
  }

  void handle(int fd) {
    // Counted before the handshake, so connections that fail in TLS are included.
    connections.fetch_add(1);
    if (options.reset_on_hello) {
      char hello[512];
      (void)::recv(fd, hello, sizeof hello, 0);
      arm_reset_on_close(fd);
      return;
    }
    asio::io_context ioc;
    tcp::socket sock(ioc);
    beast::error_code ec;
    // The socket object closes its own duplicate, while `fd` stays open for the caller. Both refer
    // to the same connection, so a reset armed on `fd` affects it too.
    sock.assign(tcp::v4(), ::dup(fd), ec);
    if (ec) return;
    if (!ssl) {
      serve(sock, fd, false);
      return;
    }
    asio::ssl::stream<tcp::socket&> stream(sock, *ssl);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    const unsigned char* alpn = nullptr;
    unsigned int alpn_len = 0;
    SSL_get0_alpn_selected(stream.native_handle(), &alpn, &alpn_len);
    // The selected name is not null-terminated, so the length is checked before the bytes.
    if (alpn_len == 2 && std::memcmp(alpn, "h2", 2) == 0) serve_h2(stream);
    else serve(stream, fd, true);  // no close_notify: the socket is simply closed
  }
};

FakeHttpServer::FakeHttpServer() : FakeHttpServer(Options{}) {}

// The TLS context has to be complete before the listener is created, because a connection may
// arrive as soon as it exists.
FakeHttpServer::FakeHttpServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.tls) {
    const TestCa& ca = impl_->options.ca ? *impl_->options.ca : TestCa::shared();
    ServerCert cert = ca.issue(impl_->options.names);
    impl_->ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain(asio::buffer(cert.cert_pem));
    impl_->ssl->use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
    // Without this callback OpenSSL ignores the client's ALPN list, and TLS connections use
    // HTTP/1.1.
    if (impl_->options.http2) SSL_CTX_set_alpn_select_cb(impl_->ssl->native_handle(), &select_alpn, nullptr);
  }
  impl_->listener = std::make_unique<LoopbackListener>([this](int fd) { impl_->handle(fd); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() { impl_->listener->stop(); }

uint16_t FakeHttpServer::port() const { return impl_->listener->port(); }
bool FakeHttpServer::tls() const { return impl_->options.tls; }

std::string FakeHttpServer::url(std::string_view path) const {
  return std::string(tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         std::string(path);
}

// An empty host stands for any host; find tries it second.
void FakeHttpServer::route(std::string path, FakeResponse response) {
  route(std::string(), std::move(path), std::move(response));
}
void FakeHttpServer::route(std::string path, RouteHandler handler) {
  route(std::string(), std::move(path), std::move(handler));
}
void FakeHttpServer::route(std::string host, std::string path, FakeResponse response) {
  // A fixed response becomes a handler that returns a copy for each request, so the table holds
  // one kind of entry. A shared_body is not duplicated by that copy.
  route(std::move(host), std::move(path),
        RouteHandler([response = std::move(response)](const RecordedRequest&) { return response; }));
}
void FakeHttpServer::route(std::string host, std::string path, RouteHandler handler) {
  auto shared = std::make_shared<const RouteHandler>(std::move(handler));
  std::lock_guard lock(impl_->mu);
  // The host is lowered to match what host_of produces; the path is compared exactly.
  impl_->routes[{lower(host), std::move(path)}] = std::move(shared);
}

// Returns a copy, so the caller can go through it while further requests are logged.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

size_t FakeHttpServer::count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  size_t n = 0;
  for (const auto& r : impl_->log) n += r.path == path;
  return n;
}

// Empties only the log; the connection and byte counters keep running.
void FakeHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

size_t FakeHttpServer::connections() const { return impl_->connections.load(); }

uint64_t FakeHttpServer::body_bytes_sent() const { return impl_->body_bytes.load(); }

}  // namespace orvi_test
