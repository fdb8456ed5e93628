// A scripted HTTP/1.1 server on 127.0.0.1 for network tests, plain or TLS.
//
//   FakeHttpServer server({.tls = true, .names = {"api.curseforge.com"}});
//   server.route("/a", FakeResponse::text("hello"));
//   server.route("/old", FakeResponse::redirect(302, "/a"));
//   server.route("edge.forgecdn.net", "/f", [](const RecordedRequest& r) { ... });
//   ... point the client at it (connect-to "api.curseforge.com:443" -> 127.0.0.1:server.port(),
//       trust TestCa::shared().ca_file()) ...
//   EXPECT_EQ(server.requests().size(), 2u);
//
// Routes match the request path (without the query), optionally only for one Host name; an
// unmatched request gets 404. Every request is recorded (method, target, Host, headers) before it
// is answered. A response can be delayed, paced in chunks, cut short, or answered with a reset,
// and a body can be served with byte ranges. Connections are kept alive unless the response says
// otherwise. The TLS certificate comes from TestCa (default: the shared one) and covers `names`,
// "localhost" and 127.0.0.1. With `http2` a TLS fake offers "h2" by ALPN (nghttp2 underneath);
// otherwise no ALPN is offered and clients talk HTTP/1.1 to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvi_test {

class TestCa;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  std::string host;    // Host header without the port, lower case
  HeaderList headers;  // as received, in order
  std::string body;
  bool tls = false;
  bool http2 = false;

  // The first value of a header (name compared without case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
};

struct FakeResponse {
  int status = 200;
  HeaderList headers;  // Content-Length is added unless `no_content_length`
  std::string body;
  // A large body shared by every answer of a route (used instead of `body` when set), so that a
  // ranged request does not copy the whole file.
  std::shared_ptr<const std::string> shared_body{};

  std::chrono::milliseconds delay{0};              // wait before sending anything
  bool reset = false;                              // after the delay, reset the connection
  std::chrono::milliseconds stall_after_headers{0};  // headers sent, then wait before the body
  size_t chunk_size = 0;                           // pace the body in chunks of this size...
  std::chrono::milliseconds chunk_delay{0};        // ...with this pause before each chunk
  bool first_chunk_at_once = false;                // ...but the first
  std::optional<size_t> cut_after{};  // send only this many body bytes, then reset the connection
  bool ranges = false;              // honour a single "Range: bytes=" with 206 / 416
  bool no_content_length = false;   // end the body by closing the connection
  bool close = false;               // "Connection: close" and close after the response
  // A hostile server: after the head (no Content-Length unless one is set in `headers`), send
  // `body` again and again until the client hangs up.
  bool endless = false;

  static FakeResponse text(std::string body, int status = 200);
  static FakeResponse status_only(int status);
  static FakeResponse redirect(int status, std::string location);
};

using RouteHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  struct Options {
    bool tls = false;
    std::vector<std::string> names{};  // extra DNS names of the TLS certificate
    const TestCa* ca = nullptr;      // nullptr: TestCa::shared()
    // Reset every connection as soon as the client's first bytes (its TLS hello) arrive.
    bool reset_on_hello = false;
    // Offer HTTP/2 by ALPN (TLS only); h2 connections serve status, headers, body, delay and
    // ranges of a FakeResponse.
    bool http2 = false;
  };

  FakeHttpServer();
  explicit FakeHttpServer(Options options);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const;
  bool tls() const;
  // "http://127.0.0.1:PORT" + path (or "https://...").
  std::string url(std::string_view path = "") const;

  // Routes; a later route for the same host and path replaces the earlier one.
  void route(std::string path, FakeResponse response);
  void route(std::string path, RouteHandler handler);
  void route(std::string host, std::string path, FakeResponse response);
  void route(std::string host, std::string path, RouteHandler handler);

  std::vector<RecordedRequest> requests() const;
  // Requests for one path (any host).
  size_t count(std::string_view path) const;
  void clear_requests();
  // Connections accepted so far (a reused keep-alive connection counts once).
  size_t connections() const;
  // Body bytes of HTTP/1.1 answers handed to the sockets so far: what a client that hangs up early
  // has cost the server, bytes still in the socket buffers included.
  uint64_t body_bytes_sent() const;

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvi_test
