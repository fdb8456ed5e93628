// The browser bridge's inside, shared by its source files: the limits, the server's state, and
// the event stream of one page. Not for use outside app/shell/bridge*.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "app/shell/bridge.h"
#include "base/asio.h"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace launcher_app::shell::bridge_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

inline constexpr std::string_view kTarget = "launcher_app_lib::shell";
inline constexpr std::size_t kMaxBodyBytes = 32u * 1024 * 1024;
inline constexpr std::size_t kMaxHeaderBytes = 16u * 1024;
inline constexpr std::size_t kMaxQueuedEvents = 4096;
// Requests in progress and event streams together; the page needs a handful.
inline constexpr std::size_t kMaxConnections = 64;
inline constexpr auto kBodyTimeout = std::chrono::seconds(60);
inline constexpr auto kHeartbeat = std::chrono::seconds(20);
inline constexpr auto kLinger = std::chrono::seconds(2);
inline constexpr auto kFirstAcceptPause = std::chrono::milliseconds(50);
inline constexpr auto kLongestAcceptPause = std::chrono::milliseconds(1000);

inline std::string_view view(beast::string_view s) { return std::string_view(s.data(), s.size()); }
// A JSON string of a text.
std::string json_string(std::string_view text);
// One server-sent event in wire form; a payload spread over lines becomes several data lines.
std::string sse_frame(std::string_view name, std::string_view payload);

class SseStream;

// A connection that may be closed to make room for another once all places are taken: only while
// it waits for a request, and first those that never sent a valid one (a local process holding
// silent connections must not lock the page out).
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual bool waiting_for_request() const = 0;
  virtual bool sent_valid_request() const = 0;
  virtual void evict() = 0;
};

}  // namespace launcher_app::shell::bridge_detail

namespace launcher_app::shell {

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
  // Declared before the io_context: streams and sessions destroyed with its queued handlers
  // still touch these.
  std::atomic<std::size_t> listeners{0};
  std::atomic<std::size_t> sessions{0};
  // guards: streams (opened and closed on the io thread, read by emit on any thread)
  std::mutex streams_mu;
  std::set<std::shared_ptr<bridge_detail::SseStream>> streams;
  std::mutex image_mu;  // guards: image_handler, test_drag_handler, drop_upload_handler
  ImageHandler image_handler;
  BridgeServer::TestDragHandler test_drag_handler;
  BridgeServer::DropUploadHandler drop_upload_handler;

  BridgeOptions options;
  std::string token;
  std::string address;  // "127.x.y.z"
  std::uint16_t port = 0;
  std::string host;    // "<address>:<port>"
  std::string origin;  // "http://<address>:<port>"
  std::string csp = bridge_content_security_policy();

  bridge_detail::net::io_context ioc{1};
  bridge_detail::tcp::acceptor acceptor{ioc};
  bridge_detail::net::steady_timer accept_pause{ioc};
  std::chrono::milliseconds pause{0};  // io thread only
  std::atomic<std::uint64_t> accept_failures{0};
  std::thread thread;
  std::atomic<bool> stopped{false};
  // Sessions waiting for a command's reply are held here, not by the reply (which can end on a
  // worker after the server is gone), so they die before the io_context their sockets use.
  std::mutex waiting_mu;  // guards: waiting
  std::set<std::shared_ptr<void>> waiting;
  // The HTTP connections in the order they came (io thread only; gone ones are dropped as met).
  std::list<std::weak_ptr<bridge_detail::Evictable>> connections;

  void accept();
  // Closes the oldest connection waiting for a request, preferring one that never sent a valid
  // request; false when every connection is busy or a stream.
  bool evict_one();
  void close_all();
};

}  // namespace launcher_app::shell

namespace launcher_app::shell::bridge_detail {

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

// Serves one accepted connection until it closes (or becomes an event stream).
void start_http_session(BridgeServer::Impl& impl, tcp::socket socket);

}  // namespace launcher_app::shell::bridge_detail
