// The transfer loop's watchdog on a body that keeps coming, slowly: the rate is set by a sink that
// moves a manual clock by the time each piece would take at that rate, so a window of the watchdog
// passes in a fraction of a real second.
#include "core/net/download/transfer_loop.h"

#include <gtest/gtest.h>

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

 private:
  ManualClock& clock_;
  double ms_per_byte_;
  uint64_t stop_after_;
  double owed_ms_ = 0;
  uint64_t received_ = 0;
};

}  // namespace

TEST(TransferLoop, ABodyTooSlowToFinishInTimeEndsAsAStall) {
  struct Case {
    const char* name;
    size_t piece;                    // bytes the server sends at a time (every millisecond)
    double rate;                     // bytes per second of manual time
    std::optional<uint64_t> announced;  // Content-Length; none: the connection's end ends the body
    std::optional<uint64_t> expected;   // the caller's own idea of the length
    bool endless;
    TransferResult::End end;
  };
  constexpr uint64_t k100MB = 100'000'000;
  const std::vector<Case> cases = {
      // 600 B/s keeps the floor but would take 46 hours for 100 MB.
      {"announced", 60, 600, k100MB, std::nullopt, true, TransferResult::End::Stalled},
      {"expected by the caller", 60, 600, std::nullopt, k100MB, true, TransferResult::End::Stalled},
      // The same rate brings a small file in well within the bound.
      {"small file", 60, 600, 30'000, std::nullopt, false, TransferResult::End::Done},
      // With no length known only the floor applies: the sink stops it after three windows.
      {"no length", 60, 600, std::nullopt, std::nullopt, true, TransferResult::End::Stopped},
      // 100 MB at 100 KB/s takes under 20 minutes: four windows pass and the sink stops it.
      {"fast enough", 6000, 100'000, k100MB, std::nullopt, true, TransferResult::End::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    FakeResponse r;
    r.chunk_size = c.piece;
    r.chunk_delay = 1ms;
    if (c.endless) {
      r.endless = true;
      r.body = std::string(c.piece, 'x');
      if (c.announced) r.headers.emplace_back("Content-Length", std::to_string(*c.announced));
    } else {
      r.body = std::string(*c.announced, 'x');
    }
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
    // Stop past four windows at the case's rate (a body never stalled by the loop ends so).
    PacedSink sink(clock, c.rate, static_cast<uint64_t>(c.rate * 125));
    std::promise<TransferResult> done;
    auto result = done.get_future();
    loops.start(std::move(req), &sink, [&](TransferResult res) { done.set_value(std::move(res)); });
    ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(result.get().end, c.end);
  }
}
