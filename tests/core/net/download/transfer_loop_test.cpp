// The transfer loop's watchdog on a body that keeps coming, slowly, and its cap on a body of no
// known length: the rate is set by a sink that moves a manual clock by the time each piece would
// take at that rate, so a window of the watchdog passes in a fraction of a real second.
#include "core/net/download/transfer_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <future>

#include "fakes/http_server.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::download;
using namespace std::chrono_literals;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;

namespace {

// Receives the body at `bytes_per_sec` of manual time; stops once `stop_after` bytes came.
class PacedSink : public TransferSink {
 public:
  PacedSink(ManualClock& clock, double bytes_per_sec, uint64_t stop_after)
      : clock_(clock), ms_per_byte_(1000.0 / bytes_per_sec), stop_after_(stop_after) {}
  bool on_head(const ResponseHead&) override { return true; }
  bool on_data(const char*, size_t size) override {
    owed_ms_ += static_cast<double>(size) * ms_per_byte_;
    const auto whole = static_cast<int64_t>(owed_ms_);
    clock_.advance(std::chrono::milliseconds(whole));
    owed_ms_ -= static_cast<double>(whole);
    received_ += size;
    return received_ < stop_after_;
  }
  uint64_t received() const { return received_; }

 private:
  ManualClock& clock_;
  double ms_per_byte_;
  uint64_t stop_after_;
  double owed_ms_ = 0;
  uint64_t received_ = 0;
};

// A chunked body: every piece of `data` framed as one chunk, sent again and again.
std::string as_chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

}  // namespace

TEST(TransferLoop, ABodyAboveTheFloorRunsOnAndOneOfNoKnownLengthEndsAtTheCap) {
  struct Case {
    const char* name;
    size_t piece;                       // bytes the server sends at a time
    double rate;                        // bytes per second of manual time
    std::optional<uint64_t> announced;  // Content-Length; none: chunked, or the connection's end
    std::optional<uint64_t> expected;   // the caller's own idea of the length
    bool chunked;
    uint64_t stop_after;                // the sink stops after this many bytes
    TransferResult::End end;
  };
  constexpr uint64_t k300MB = 300'000'000;
  constexpr uint64_t k100MB = 100'000'000;
  constexpr uint64_t kCap = 256 * 1024;
  constexpr uint64_t kLoopBuffer = 128 * 1024;  // the most libcurl hands on at once
  // 13 windows of 30 s at 600 B/s: far past the point where a rule of "too slow to finish" acts.
  constexpr uint64_t kLongAt600 = 600 * 400;
  const std::vector<Case> cases = {
      // Nearly three hours of manual time at 30 KB/s, to the last byte.
      {"300 MB at 30 KB/s", 60'000, 30'000, k300MB, std::nullopt, false, UINT64_MAX, TransferResult::End::Done},
      // 600 B/s keeps the floor: 46 hours for 100 MB, and never cut; the sink ends it.
      {"announced, 600 B/s", 60, 600, k100MB, std::nullopt, false, kLongAt600, TransferResult::End::Stopped},
      {"expected by the caller, 600 B/s", 60, 600, std::nullopt, k100MB, false, kLongAt600,
       TransferResult::End::Stopped},
      // Below the floor it ends as a stall within three windows.
      {"400 B/s", 60, 400, k100MB, std::nullopt, false, kLongAt600, TransferResult::End::Stalled},
      // With no length known the cap bounds it, chunked or ended by the connection, or an expected 0.
      {"chunked, no length", 600, 600, std::nullopt, std::nullopt, true, UINT64_MAX, TransferResult::End::TooLong},
      {"no length, connection's end", 600, 600, std::nullopt, std::nullopt, false, UINT64_MAX,
       TransferResult::End::TooLong},
      {"an expected 0", 600, 600, std::nullopt, 0, true, UINT64_MAX, TransferResult::End::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    FakeResponse r;
    r.endless = true;
    const std::string piece(c.piece, 'x');
    r.body = c.chunked ? as_chunk(piece) : piece;
    if (c.chunked) r.headers.emplace_back("Transfer-Encoding", "chunked");
    if (c.announced) r.headers.emplace_back("Content-Length", std::to_string(*c.announced));
    if (c.piece < 1000) r.chunk_delay = 1ms;
    server.route("/big.jar", r);

    ManualClock clock;
    TransferLoops loops(clock, 1, 1);
    ClientConfig config = with_user_agent({});
    clear_proxies(config);
    auto client = HttpClient::build(config);
    ASSERT_TRUE(client.ok());
    TransferRequest req;
    req.client = *client;
    req.request.url = server.url("/big.jar");
    req.stall_timeout = 10s;  // windows of 30 s
    req.expected_length = c.expected;
    req.unknown_length_cap = kCap;
    PacedSink sink(clock, c.rate, c.stop_after);
    std::promise<TransferResult> done;
    auto result = done.get_future();
    loops.start(std::move(req), &sink, [&](TransferResult res) { done.set_value(std::move(res)); });
    ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(result.get().end, c.end);
    if (c.end == TransferResult::End::Done) { EXPECT_EQ(sink.received(), *c.announced); }
    if (c.end == TransferResult::End::TooLong) {
      // Up to the cap, the piece that would cross it never handed on.
      EXPECT_LE(sink.received(), kCap);
      EXPECT_GE(sink.received(), kCap - kLoopBuffer);
    }
  }
}
