// The network half of the status query: SRV step, name resolution, connection and the server list
// ping exchange, each step under its own time limit.
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <variant>

#include "core/ip/address_gate.h"
#include "core/net/status/status.h"

namespace launcher_core::net::status {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kDefaultPort = 25565;
constexpr uint32_t kMaxPacketBytes = 1u << 20;
constexpr size_t kMaxConnectAttempts = 2;

// A time limit that runs `on_fire` when it passes. Re-arming or standing down makes an earlier
// expiry that is already on its way do nothing.
struct Watchdog {
  explicit Watchdog(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  // Goes up on each arming and each standing down, so a handler can tell whether it still belongs
  // to the current limit.
  uint64_t generation = 0;
  bool fired = false;
};

template <class F>
void watch(const std::shared_ptr<Watchdog>& w, std::chrono::milliseconds limit, F on_fire) {
  const uint64_t generation = ++w->generation;
  w->fired = false;
  w->timer.expires_after(limit);
  w->timer.async_wait([w, generation, on_fire = std::move(on_fire)](const boost::system::error_code& ec) {
    // Cancelling cannot recall a handler that is already queued with a success code. If it was
    // armed as generation 3 and stand_down has made it 4, it stops here and does not close a
    // socket that is in use.
    if (ec || w->generation != generation) return;
    w->fired = true;
    on_fire();
  });
}

// Leaves fired as it was; only the next watch clears it.
void stand_down(Watchdog& w) {
  ++w.generation;
  w.timer.cancel();
}

void close_quietly(tcp::socket& s) {
  boost::system::error_code ignored;
  s.close(ignored);
}

uint32_t millis(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // Rounds down, so 1,999,999 ns become 1 ms. Negative durations become 0 and oversized ones stop
  // at the largest uint32_t.
  const uint64_t ms = ns <= 0 ? 0 : uint64_t(ns) / 1000000u;
  return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ms);
}

uint64_t unix_ms_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : uint64_t(ms);
}

// One packet's payload, or why there is none.
using Packet = std::variant<std::string, OfflineReason>;

// Reads the length prefix byte by byte, seven bits at a time with the lowest first, then exactly
// that many payload bytes. The prefix 0xAC 0x02 gives 44 + 256 = 300.
asio::awaitable<Packet> read_packet(tcp::socket& s) {
  uint64_t length = 0;
  bool complete = false;
  for (int i = 0; i < 5 && !complete; ++i) {
    unsigned char b = 0;
    boost::system::error_code ec;
    co_await asio::async_read(s, asio::buffer(&b, 1), asio::redirect_error(asio::use_awaitable, ec));
    // A connection that ends before the first byte counts as refused; one that breaks off inside
    // the prefix counts as a bad reply.
    if (ec) co_return i == 0 ? OfflineReason::Refused : OfflineReason::BadReply;
    length |= uint64_t(b & 0x7F) << (7 * i);
    complete = (b & 0x80) == 0;
  }
  // The limit is checked before the payload is allocated, so a peer cannot make this reserve more
  // than 1 MiB by announcing a huge length.
  if (!complete || length == 0 || length > kMaxPacketBytes) co_return OfflineReason::BadReply;
  std::string payload(static_cast<size_t>(length), '\0');
  boost::system::error_code ec;
  co_await asio::async_read(s, asio::buffer(payload), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return OfflineReason::BadReply;
  co_return payload;
}

struct Target {
  std::string host;
  uint16_t port = kDefaultPort;
};

// SRV is asked only for a name without a port. A hit replaces the host as well as the port, also
// in the handshake; no hit falls back to the host on the default port.
asio::awaitable<Target> choose_target(const ServerAddress& a, const srv::SrvOptions& options) {
  if (a.port) co_return Target{a.host, *a.port};
  if (ip::parse_ip_literal(a.host)) co_return Target{a.host, kDefaultPort};
  if (auto found = co_await srv::lookup_minecraft_srv(a.host, options)) co_return Target{found->host, found->port};
  co_return Target{a.host, kDefaultPort};
}

}  // namespace

asio::awaitable<ServerStatus> query_server_status(std::string address, StatusOptions options) {
  const auto parsed = parse_server_address(address);
  if (!parsed) co_return ServerStatus::offline(OfflineReason::BadAddress);
  const Target target = co_await choose_target(*parsed, options.srv);
  auto ex = co_await asio::this_coro::executor;
  // step limits one operation at a time (resolving, each connect, the ping), while exchange covers
  // everything after the connection is made.
  auto step = std::make_shared<Watchdog>(ex);
  auto exchange = std::make_shared<Watchdog>(ex);

  // Resolution.
  auto resolver = std::make_shared<tcp::resolver>(ex);
  watch(step, options.resolve_limit, [resolver] { resolver->cancel(); });
  boost::system::error_code ec;
  auto results = co_await resolver->async_resolve(target.host, std::to_string(target.port),
                                                  tcp::resolver::numeric_service,
                                                  asio::redirect_error(asio::use_awaitable, ec));
  // Checked beside ec, because the resolver may finish successfully just as the limit passes.
  const bool resolve_late = step->fired;
  stand_down(*step);
  if (ec || resolve_late || results.empty()) co_return ServerStatus::offline(OfflineReason::NotFound);

  // Connection: the first address, then the second; the last attempt names the reason.
  std::shared_ptr<tcp::socket> socket;
  OfflineReason failure = OfflineReason::Refused;
  size_t attempts = 0;
  for (const auto& entry : results) {
    // The old value is compared: entries 0 and 1 are tried and the third ends the loop.
    if (attempts++ == kMaxConnectAttempts) break;
    auto s = std::make_shared<tcp::socket>(ex);
    // Each attempt has its own socket, held by the handler, so closing a late one cannot hit the
    // next attempt.
    watch(step, options.connect_limit, [s] { close_quietly(*s); });
    ec.clear();
    co_await s->async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, ec));
    const bool late = step->fired;
    stand_down(*step);
    if (!ec && !late) {
      socket = s;
      break;
    }
    close_quietly(*s);
    failure = late ? OfflineReason::Timeout : OfflineReason::Refused;
  }
  if (!socket) co_return ServerStatus::offline(failure);
  // A failure here is ignored; ec is cleared again before the first write.
  socket->set_option(tcp::no_delay(true), ec);

  // The exchange, under one limit from here on.
  watch(exchange, options.exchange_limit, [socket] { close_quietly(*socket); });
  // Runs on every return below. Without it the armed timers would stay pending, and
  // query_server_status_blocking would not return until they expired.
  struct Finish {
    std::shared_ptr<Watchdog> exchange, step;
    std::shared_ptr<tcp::socket> socket;
    ~Finish() {
      stand_down(*exchange);
      stand_down(*step);
      close_quietly(*socket);
    }
  } finish{exchange, step, socket};
  // When the exchange limit closes the socket, the read or write fails with an ordinary error.
  // This reports such a failure as a timeout.
  auto late_or = [&](OfflineReason r) { return ServerStatus::offline(exchange->fired ? OfflineReason::Timeout : r); };

  const auto t0 = Clock::now();
  ec.clear();
  // The temporary string lives until the whole co_await expression ends, so the buffer stays valid
  // during the write.
  co_await asio::async_write(*socket, asio::buffer(handshake_and_request(target.host, target.port)),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return late_or(OfflineReason::Refused);
  Packet status = co_await read_packet(*socket);
  if (auto* reason = std::get_if<OfflineReason>(&status)) co_return late_or(*reason);
  const auto status_time = Clock::now() - t0;
  auto document = status_document(std::get<std::string>(status));
  if (!document) co_return late_or(OfflineReason::BadReply);

  // The ping: its echo gives the latency; anything else keeps the status time.
  const std::string ping = ping_packet(unix_ms_now());
  auto latency = status_time;
  const auto t1 = Clock::now();
  ec.clear();
  co_await asio::async_write(*socket, asio::buffer(ping), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    // A ping that runs out of time closes the socket but does not fail the query: the status is
    // already in hand.
    watch(step, options.ping_limit, [socket] { close_quietly(*socket); });
    Packet pong = co_await read_packet(*socket);
    const auto* payload = std::get_if<std::string>(&pong);
    // read_packet has removed the length byte, so the payload is compared with the ping from index
    // 1: the id and the eight time bytes.
    if (!step->fired && payload && payload->size() >= 9 && payload->compare(0, 9, ping, 1, 9) == 0) {
      latency = Clock::now() - t1;
    }
  }
  // Unlike the ping limit, the exchange limit turns the result into a timeout even when the status
  // was read.
  if (exchange->fired) co_return ServerStatus::offline(OfflineReason::Timeout);
  // The reason is only a filler here; to_json ignores it when online is set.
  co_return ServerStatus{online_from_json(*document, millis(latency)), OfflineReason::BadReply};
}

ServerStatus query_server_status_blocking(std::string address, StatusOptions options) {
  // One thread runs the context, which gives the SRV tasks the single-threaded setting they need.
  // run() returns when no work is left, so the reference to out stays valid.
  asio::io_context context(1);
  ServerStatus out = ServerStatus::offline(OfflineReason::BadReply);
  asio::co_spawn(context, query_server_status(std::move(address), std::move(options)),
                 [&out](std::exception_ptr e, ServerStatus s) {
                   // If the coroutine threw, out keeps the bad-reply status it started with.
                   if (!e) out = std::move(s);
                 });
  context.run();
  return out;
}

}  // namespace launcher_core::net::status
