/*
 * Sends a download request and settles what it needs beforehand: a client, the transfer loops and
 * connection permits. Redirects are followed here, one transfer per hop, so that every new address
 * is checked before anything is sent to it. HopSink sits between the transfer and the caller's
 * sink, which therefore sees only the answer that is not followed further.
 */
#include "core/net/download/request.h"

#include "core/net/redirect.h"

namespace launcher_core::net::download {

namespace asio = boost::asio;

namespace {

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

// Passes the final answer to the real sink; a redirect that will be followed stops here.
class HopSink : public TransferSink {
 public:
  explicit HopSink(TransferSink& inner) : inner_(inner) {}
  bool on_head(const ResponseHead& head) override {
    // A 3xx without a usable location, such as a 304, is a final answer and goes on to the real
    // sink.
    if (head.status >= 300 && head.status <= 399) {
      auto location = head.header("location");
      if (location && visible_ascii(*location)) {
        location_ = *location;
        // Stopping at the head keeps the redirect's body away from the real sink.
        return false;
      }
    }
    return inner_.on_head(head);
  }
  bool on_data(const char* data, size_t size) override { return inner_.on_data(data, size); }
  std::optional<std::string> location_;

 private:
  TransferSink& inner_;
};

}  // namespace

asio::awaitable<ExchangeResult> send_download_request(Runner& run, TransferLoops& loops, const TransferRequest& request,
                                                     TransferSink& sink) {
  auto current = parse_url(request.request.url);
  if (!current)
    co_return ExchangeResult{{}, "无效下载地址 " + request.request.url + "：" + current.error()};
  // Six requests allow five followed redirects; a sixth redirect is still resolved and checked,
  // then ends in the error below the loop.
  for (int hop = 0; hop < 6; ++hop) {
    HopSink hop_sink(sink);
    // A fresh copy for each hop, since `start` moves it away. `start` holds references to this
    // copy and to the sink, which stay alive in the coroutine frame during the wait.
    TransferRequest r = request;
    r.request.url = current->text;
    auto start = [&loops, &r, &hop_sink](auto done) { loops.start(std::move(r), &hop_sink, std::move(done)); };
    auto result = co_await run.completion<TransferResult>(start);
    // Both tests matter: the real sink can also stop a transfer, which leaves no location, and a
    // transfer that ended in another way after a redirect head must report that end.
    if (!hop_sink.location_ || result.end != TransferResult::End::Stopped) co_return ExchangeResult{result, {}};
    auto next = resolve_url(current->text, *hop_sink.location_);
    if (!next)
      co_return ExchangeResult{result, "重定向地址无效（" + *hop_sink.location_ + "）：" + next.error()};
    if (auto refusal = check_redirect_target(*current, *next)) co_return ExchangeResult{result, *refusal};
    current = std::move(next);
  }
  co_return ExchangeResult{{}, std::string("重定向次数过多")};
}

}  // namespace launcher_core::net::download

#include <atomic>

#include "core/net/download/services.h"

namespace launcher_core::net::download {

namespace {
std::atomic<size_t> g_lane_counter{0};
}

// A route retry outranks the size, so even a small file then gets the fresh HTTP/1.1 client
// instead of a lane. A file of unknown size uses the pooled client.
ClientChoice choose_client(const DownloadContext& ctx, std::optional<uint64_t> size, bool route_retry) {
  if (!ctx.net) return {ctx.client, g_lane_counter.fetch_add(1)};
  ClientPool pool = ctx.net->client_pool_handles();
  if (route_retry) return {pool.http1_fresh, g_lane_counter.fetch_add(1)};
  if (size && *size <= kSmallClientFileLimit) {
    const size_t lane = ctx.net->next_lane();
    return {pool.lanes[lane], lane};
  }
  return {pool.http1_pooled, g_lane_counter.fetch_add(1)};
}

TransferLoops& loops_of(const DownloadContext& ctx) {
  return ctx.net ? ctx.net->transfer_loops() : default_transfer_loops();
}

// Takes the second limiter before the first, the same order as the non-waiting variant below. With
// one order everywhere, two transfers cannot each hold the permit the other waits for. The answer
// is empty as soon as either permit is not granted.
asio::awaitable<std::optional<TransferPermits>> acquire_transfer_permits(Runner& run, EngineServices& net,
                                                                        bool extra_permit) {
  auto second_limiter = net.second_connection_limiter();
  auto first_limiter = net.connection_limiter();
  TransferPermits permits;
  if (extra_permit) {
    auto p = co_await run.acquire(second_limiter);
    if (!p) co_return std::nullopt;
    permits.second = std::move(*p);
  }
  auto p = co_await run.acquire(first_limiter);
  if (!p) co_return std::nullopt;
  permits.first = std::move(*p);
  co_return permits;
}

std::optional<TransferPermits> try_acquire_transfer_permits(EngineServices& net, bool also_second) {
  TransferPermits permits;
  if (also_second) {
    auto second = net.second_connection_limiter();
    if (!second->try_acquire()) return std::nullopt;
    // Wrapped at once, so the permit already has an owner if the first limiter then refuses.
    permits.second = Permit(second, 1);
  }
  auto first = net.connection_limiter();
  if (!first->try_acquire()) return std::nullopt;
  permits.first = Permit(first, 1);
  return permits;
}

}  // namespace launcher_core::net::download
