// The browser bridge: the stand-in for the desktop webview shell on machines without one.
//
// It serves the embedded interface on a loopback address (127.0.0.0/8) and carries the
// interface's commands and events over HTTP:
//   GET  /, /assets/...          the interface files, with the content security policy
//   POST /invoke/<command>       body: JSON arguments object; header X-Orvi-Token
//                                200 result | 400 rejection or a body that is not JSON ("invalid
//                                JSON: ..." with its place) | 404 unknown command | 401 token |
//                                403 | 413 body over 32 MiB
//   GET  /events?token=<token>   server-sent events: "event: <name>" and "data: <payload JSON>"
//   GET  /hello?nonce=<hex>      no token: {"proof": HMAC of the bridge's origin and the nonce,
//                                keyed with the token} (app/shell/bridge_hello.h), so a page can
//                                tell its run of the launcher from another program on its port
//   GET  /qorn-image/...         the image scheme (handler given by its subsystem)
//   POST /drop-upload/...        files the page uploads to drop them (header X-Orvi-Token; body
//                                at most 32 MiB a request; handler given by the drop intake)
// Every request must name the bridge's own address in `Host`; a request that carries `Origin` must
// carry the bridge's own origin. A fresh random token is made for each run, and each run serves
// on an address of its own drawn at random (browser_shell.h), so each run's page has an origin no
// other program can know before the run. Host, origin and token
// are checked on the request's header, before any of its body is read; a header must arrive
// within 10 s and hold at most 16 KiB (431 otherwise); at most 64 connections are served at once.
// When no descriptor is left, the bridge waits before it accepts again instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/assets.h"
#include "app/shell/bridge_hello.h"
#include "app/services/open_in_browser.h"
#include "app/shell/gateway.h"
#include "base/result.h"

namespace launcher_app::shell {

struct BridgeOptions {
  std::uint16_t port = 0;  // 0: chosen by the operating system
  AssetTable assets;
  CommandGateway* gateway = nullptr;  // not owned; must outlive the bridge
  std::string token;                  // empty: a fresh random one
  // Called (on the bridge's thread) each time the interface page itself is served: a new page
  // load, after which the page reports ready again.
  std::function<void()> on_page_load{};
  // How long a connection may take to send a request's header.
  std::chrono::milliseconds header_timeout{10000};
  // The IPv4 loopback address listened on, in dotted form (run_browser_shell draws one a run).
  std::string address = "127.0.0.1";
};

// Reads `ORVI_BRIDGE_PORT` (a decimal port, 0..65535; 0 asks for any free port). Absent or empty:
// none. A malformed value is an error.
launcher_core::Result<std::optional<std::uint16_t>, std::string> bridge_port_from_env();

// True unless `ORVI_BRIDGE_OPEN` is "0".
bool bridge_should_open_browser();

// A random token of 256 bits written as 64 lowercase hexadecimal digits.
std::string new_bridge_token();

// A loopback address of a run's own, drawn with cryptographic randomness: "127.x.y.z", never one
// of 127.0.0.0/24 (the usual address and the system's own services there) and never with a last
// part of 0 or 255.
std::string new_bridge_address();

// The content security policy sent with the interface's pages.
std::string bridge_content_security_policy();

// An answer of the image scheme.
struct ImageResponse {
  unsigned status = 404;
  std::string content_type;
  std::string body;
};
// Receives the path and query after "/qorn-image/" and answers through `reply` exactly once, on
// any thread (the bridge's own thread is never kept waiting for a picture).
using ImageReply = std::function<void(ImageResponse)>;
using ImageHandler = std::function<void(std::string path_and_query, ImageReply reply)>;

inline constexpr std::string_view kBridgeNoThread = "浏览器桥无法启动：无法启动新线程";

class BridgeServer final : public EventSink {
 public:
  // Binds <address>:<port> and starts serving on its own thread. An error that begins with
  // `kBridgeNoThread` says the system refused that thread (another address would not help).
  static launcher_core::Result<std::unique_ptr<BridgeServer>, std::string> start(BridgeOptions options);
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  const std::string& address() const;  // "127.x.y.z"
  std::string origin() const;          // "http://<address>:<port>"
  std::string url() const;             // origin + "/#token=" + token

  // Installs the handler of /qorn-image/ paths (until then they answer 404).
  void set_image_handler(ImageHandler handler);

  // Test builds only: POST /test-seams/drag (token checked like /invoke/) hands its JSON body
  // ({"kind":"enter"|"over"|"leave"|"drop","paths":[...]}) to this handler, which stands in for
  // the window's drag events; its answer is the error text of a body it refuses (400), or none
  // (200). Other builds answer that path like any unknown one.
  using TestDragHandler = std::function<std::optional<std::string>(std::string body)>;
  void set_test_drag_handler(TestDragHandler handler);

  // POST /drop-upload/<rest> (token checked like /invoke/, body limit the same): `rest` (path
  // and query) and the body go to this handler, which answers once through `reply`, from any
  // thread (the files are written off the bridge's thread); the answer is sent as it is. Until a
  // handler is set the path answers 404.
  struct UploadAnswer {
    unsigned status = 200;
    std::string json = "null";
  };
  using UploadReply = std::function<void(UploadAnswer)>;
  using DropUploadHandler = std::function<void(std::string rest, std::string body, UploadReply reply)>;
  void set_drop_upload_handler(DropUploadHandler handler);

  // EventSink: queued to every open event stream; false when no stream listens. An error when a
  // page had 4096 events waiting unread: its stream is closed (the page reconnects and reads its
  // lists again).
  launcher_core::Result<bool, std::string> emit(std::string_view name, std::string_view payload_json) override;

  // Number of open event streams.
  std::size_t listener_count() const;
  // How often accepting a connection failed (for example with no descriptor left).
  std::uint64_t accept_failures() const;

  // Stops listening, closes every connection and joins the thread. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit BridgeServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Opening the page in the user's browser (app/services/open_in_browser.h).
using services::open_in_browser;

}  // namespace launcher_app::shell
