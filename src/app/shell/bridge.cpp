/*
 * Runs the bridge's listener, its event fan-out, and its start and stop. start() checks the
 * options, binds the socket, queues the first accept and then launches the thread that runs the io
 * context; the accept handler queues the next accept, so the loop feeds itself. emit() copies the
 * list of streams under streams_mu and offers one frame to each. stop() posts the closing work to
 * the bridge's thread and joins it.
 */
#include "app/shell/bridge.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/logging.h"
#include "app/shell/bridge_internal.h"
#include "core/json/json.h"
#include "base/hex.h"
#include "base/thread_start.h"

namespace launcher_app::shell {

using namespace bridge_detail;
using launcher_core::err;
using launcher_core::Result;

std::string bridge_detail::json_string(std::string_view text) {
  return launcher_core::json::to_json(std::string(text));
}

// A line feed in the payload opens a new data line, since a bare one would end the field: "a\nb"
// goes out as "data: a" and "data: b", which the page reads joined by a line feed again. Carriage
// returns also end a line in an event stream, so they are dropped. In the name both become blanks,
// so a name cannot add fields of its own.
std::string bridge_detail::sse_frame(std::string_view name, std::string_view payload) {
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

std::string bridge_content_security_policy() {
  // The image scheme is a path of this origin here, and the command channel is this origin.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; img-src 'self' data: blob: https:; connect-src 'self'; "
         "base-uri 'none'; frame-src 'none'; object-src 'none'; frame-ancestors 'none'";
}

namespace {

// Without cryptographic randomness the token and the address could be guessed: refuse to run.
void random_bytes(unsigned char* bytes, int size) {
  if (RAND_bytes(bytes, size) != 1) {
    std::fprintf(stderr, "无法生成随机令牌\n");
    std::abort();
  }
}

}  // namespace

std::string new_bridge_token() {
  unsigned char bytes[32];
  random_bytes(bytes, sizeof bytes);
  return launcher_core::to_hex(bytes, sizeof bytes);
}

std::string new_bridge_address() {
  for (;;) {
    unsigned char b[3];
    random_bytes(b, sizeof b);
    // A refused draw is made again from scratch rather than adjusted, which keeps the remaining
    // addresses equally likely. The bytes 0, 0, 7 are refused; 0, 1, 7 give 127.0.1.7.
    if ((b[0] == 0 && b[1] == 0) || b[2] == 0 || b[2] == 255) continue;
    return "127." + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]);
  }
}

void BridgeServer::Impl::accept() {
  acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Closing the acceptor completes the pending accept with operation_aborted; returning
      // without another accept() ends the loop.
      if (ec == net::error::operation_aborted || stopped) return;
      // Typically no descriptor is left (EMFILE): trying again at once would only spin. Wait,
      // longer each time up to a second, and go on once descriptors are free again.
      if (accept_failures.fetch_add(1) == 0 || pause == kLongestAcceptPause) {
        // fetch_add returns the count before this failure, so the first failure of the run is
        // logged, and later ones once the pause has already reached its longest. Those in between
        // only raise the counter.
        log_warn(kTarget, "浏览器桥暂时无法接受连接，稍后再试", {LogField{"error", ec.message()}});
      }
      // After a success the pause is zero, so the maximum picks kFirstAcceptPause; each further
      // failure doubles it up to kLongestAcceptPause.
      pause = std::min<std::chrono::milliseconds>(std::max(pause * 2, kFirstAcceptPause), kLongestAcceptPause);
      accept_pause.expires_after(pause);
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !stopped) accept();
      });
      return;
    }
    pause = std::chrono::milliseconds(0);
    // Ordinary sessions and event streams count together against the cap. evict_one() runs only
    // when the cap is reached, and the new connection is served if an old one gave way.
    if (sessions.load() + listeners.load() >= kMaxConnections && !evict_one()) {
      beast::error_code ignored;
      socket.close(ignored);  // over the cap and nothing to give way: the page retries
    } else {
      start_http_session(*this, std::move(socket));
    }
    accept();
  });
}

// Only a connection waiting for a request may be evicted, so no request in progress is cut off.
// Among those, one that has not yet sent a valid request is preferred; between equals the first
// found stays picked. Entries whose connection is gone are erased during the walk.
bool BridgeServer::Impl::evict_one() {
  std::shared_ptr<bridge_detail::Evictable> pick;
  for (auto it = connections.begin(); it != connections.end();) {
    auto c = it->lock();
    if (!c) {
      it = connections.erase(it);
      continue;
    }
    if (c->waiting_for_request() && (!pick || (pick->sent_valid_request() && !c->sent_valid_request()))) pick = c;
    ++it;
  }
  if (!pick) return false;
  pick->evict();
  return true;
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
  // The streams are closed from the copy, after streams_mu is released, so close() never runs with
  // that lock held.
  for (auto& s : copy) s->close();
}

// ---------------------------------------------------------------------------------------------

BridgeServer::BridgeServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

Result<std::unique_ptr<BridgeServer>, std::string> BridgeServer::start(BridgeOptions options) {
  if (options.gateway == nullptr) return err(std::string("浏览器桥没有命令入口"));
  auto impl = std::make_shared<Impl>();
  // The token must be read before the options are moved into impl on the next line.
  impl->token = options.token.empty() ? new_bridge_token() : options.token;
  impl->options = std::move(options);

  beast::error_code ec;
  const auto address = net::ip::make_address_v4(impl->options.address, ec);
  const std::string where = impl->options.address + ":" + std::to_string(impl->options.port);
  if (ec || !address.is_loopback()) return err("浏览器桥只监听本机回环地址，不能用 " + impl->options.address);
  const tcp::endpoint endpoint(address, impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return err("浏览器桥无法监听 " + where + "：" + ec.message());
  impl->address = address.to_string();
  // With port 0 the system chooses the port at bind, so the real one is read back here. The host
  // and origin below must be built from it, not from the option.
  impl->port = impl->acceptor.local_endpoint().port();
  impl->host = impl->address + ":" + std::to_string(impl->port);
  impl->origin = "http://" + impl->host;
  // Queued before the thread starts, because run() returns at once when the io context has no
  // work.
  impl->accept();
  // The raw pointer stays valid because the destructor calls stop(), which joins this thread
  // before impl_ is released.
  auto started = launcher_core::start_thread("bridge", [raw = impl.get()] { raw->ioc.run(); });
  if (!started) return err(std::string(kBridgeNoThread) + "（" + started.error().what + "）");
  impl->thread = std::move(started).value();
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

std::uint16_t BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::address() const { return impl_->address; }
const std::string& BridgeServer::token() const { return impl_->token; }
std::string BridgeServer::origin() const { return impl_->origin; }
// The token goes in the fragment, which a browser keeps to itself and does not send in the page
// request.
std::string BridgeServer::url() const { return impl_->origin + "/#token=" + impl_->token; }

// The three handler setters share image_mu, so a handler can be installed while the bridge is
// already serving.
void BridgeServer::set_image_handler(ImageHandler handler) {
  std::lock_guard lock(impl_->image_mu);
  impl_->image_handler = std::move(handler);
}

void BridgeServer::set_test_drag_handler(TestDragHandler handler) {
  std::lock_guard lock(impl_->image_mu);
  impl_->test_drag_handler = std::move(handler);
}

void BridgeServer::set_drop_upload_handler(DropUploadHandler handler) {
  std::lock_guard lock(impl_->image_mu);
  impl_->drop_upload_handler = std::move(handler);
}

Result<bool, std::string> BridgeServer::emit(std::string_view name, std::string_view payload_json) {
  if (impl_->stopped) return false;
  std::vector<std::shared_ptr<SseStream>> targets;
  {
    std::lock_guard lock(impl_->streams_mu);
    targets.assign(impl_->streams.begin(), impl_->streams.end());
  }
  if (targets.empty()) return false;
  // The frame is built once and shared by all the streams, however many listen.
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
    // One dropped stream makes the whole call an error, even when other streams took the event.
    return err("页面积压了 " + std::to_string(kMaxQueuedEvents) + " 条事件没有读，已断开它的事件流（页面重连后重新读取）");
  }
  return taken > 0;
}

std::size_t BridgeServer::listener_count() const { return impl_->listeners.load(); }

std::uint64_t BridgeServer::accept_failures() const { return impl_->accept_failures.load(); }

void BridgeServer::stop() {
  // The exchange lets only the first call close and join. It also sets the flag before the work is
  // posted, so a pause timer that fires meanwhile starts no new accept.
  if (!impl_ || impl_->stopped.exchange(true)) return;
  // Posted so that close_all() runs on the bridge's thread, in turn with the accept handlers,
  // instead of touching the acceptor from the caller's thread. ioc.stop() comes last; it makes
  // run() return, which the join below waits for.
  net::post(impl_->ioc, [impl = impl_.get()] {
    impl->close_all();
    impl->ioc.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace launcher_app::shell
