// The small-file lane: its memory permits and tail rule, which files share its connections, and
// a stalled request in the tail of a batch that a second request over a new connection overtakes.
#include "core/net/download/lane.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/net/download/fixture.h"
#include "core/net/download/request.h"

using namespace dl_test;
using namespace std::chrono_literals;
using orvi_test::FakeResponse;
using orvi_test::file_bytes;
using orvi_test::RecordedRequest;

TEST(SmallFileLane, PermitsAndTheTailOfABatch) {
  EXPECT_EQ(lane_permits_for(1048576), 1u);
  EXPECT_EQ(lane_permits_for(1048577), 2u);
  EXPECT_EQ(lane_permits_for(2097152), 2u);
  struct Case {
    uint64_t done, total;
    bool tail;
  };
  for (const Case& c : {Case{16, 20, true}, Case{15, 20, false}, Case{1, 4, false}, Case{2, 4, true}, Case{4, 4, false}})
    EXPECT_EQ(batch_in_tail(c.done, c.total), c.tail) << c.done << "/" << c.total;
}

// Files up to 1 MiB that are streamed share the multiplexed small-file clients; a larger one gets a
// pooled HTTP/1.1 connection to itself.
TEST(SmallFileLane, OnlySmallFilesShareTheLaneConnections) {
  Engine e;
  const DownloadContext ctx = e.context();
  const ClientPool pool = e.net->client_pool_handles();
  const auto on_lane = [&](const ClientChoice& c) {
    return std::find(pool.lanes.begin(), pool.lanes.end(), c.client) != pool.lanes.end();
  };
  struct Case {
    std::optional<uint64_t> size;
    bool shared;
  };
  for (const Case& c : {Case{1, true}, Case{kSmallClientFileLimit, true}, Case{kSmallClientFileLimit + 1, false},
                        Case{1500000, false}, Case{std::nullopt, false}}) {
    const ClientChoice choice = choose_client(ctx, c.size, false);
    EXPECT_EQ(on_lane(choice), c.shared) << c.size.value_or(0);
    if (!c.shared) { EXPECT_EQ(choice.client, pool.http1_pooled) << c.size.value_or(0); }
  }
  EXPECT_EQ(choose_client(ctx, 1, true).client, pool.http1_fresh);
}

TEST(SmallFileLane, AStalledTailFileIsHedgedOverANewConnection) {
  Engine e;
  auto hooks = std::make_shared<EngineHooks>(standard_engine_hooks());
  hooks->wait = [](std::chrono::milliseconds) { return 0ms; };
  DownloadContext ctx = e.context();
  ctx.hooks = hooks;
  std::vector<DownloadItem> items;
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    bodies.push_back(file_bytes(40000, 20 + i));
    const std::string path = "/f" + std::to_string(i) + ".jar";
    if (i == 3) {
      auto calls = std::make_shared<std::atomic<int>>(0);
      e.server.route(path, [body = bodies.back(), calls](const RecordedRequest&) {
        FakeResponse r;
        r.body = body;
        if (calls->fetch_add(1) == 0) r.stall_after_headers = 600s;  // the first request hangs
        return r;
      });
    } else {
      e.server.route(path, orvi_test::serve_file(bodies.back()));
    }
    items.push_back(e.item(path, bodies.back()));
  }
  std::atomic<bool> done{false};
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::thread runner([&] {
    result.emplace(e.run(items, ctx));
    done = true;
  });
  // The other five files finish; then the deadline passes on the engine's clock and the stalled
  // file, now in the tail of the batch, gets its second request.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  auto done_files = [&] {
    std::lock_guard lock(e.mutex);
    return e.snapshots.empty() ? uint64_t{0} : e.snapshots.back().done_files;
  };
  while (done_files() < 5 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  e.clock.advance(2s);
  while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  runner.join();
  ASSERT_TRUE(result && result->ok());
  for (size_t i = 0; i < items.size(); ++i) {
    std::ifstream in(items[i].path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bodies[i]);
  }
  EXPECT_EQ(e.server.count("/f3.jar"), 2u);
  size_t hedged = 0;
  for (const auto& ev : e.net->telemetry().recent_events())
    if (ev.message == "批尾小文件对冲命中，已绕过慢连接") ++hedged;
  EXPECT_EQ(hedged, 1u);
  EXPECT_EQ(e.net->telemetry().hedges_started.load(), 1u);
  EXPECT_EQ(e.net->telemetry().hedges_won.load(), 1u);
  e.expect_idle_counters();
}
