// The download engine's own threads when the system refuses them (the test build's seam stands for
// a process limit): work and transfers that get no thread fail at once, their waiters told, and
// once threads can start again the same pool and loops work; nothing stays half-made.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "base/dropped_work.h"
#include "base/faults.h"
#include "base/thread_start.h"
#include "core/net/download/runner.h"
#include "core/net/download/transfer_loop.h"
#include "fakes/http_server.h"

using namespace launcher_core;
using namespace launcher_core::net;
using namespace launcher_core::net::download;
using namespace std::chrono_literals;

namespace {

struct DisarmOnExit {
  ~DisarmOnExit() { barrier::disarm_step_faults(); }
};

class Kept : public TransferSink {
 public:
  bool on_head(const ResponseHead&) override { return true; }
  bool on_data(const char* data, size_t size) override {
    body.append(data, size);
    return true;
  }
  std::string body;
};

}  // namespace

TEST(RefusedEngineThreads, TheBlockingPoolRefusesWhileNoThreadStartsAndWorksOnceOneDoes) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  DisarmOnExit disarm;
  // The first use of the pool meets the limit: the work is dropped, told, and nothing waits.
  barrier::arm_step_fault(thread_start_fault_place("download-blocking"));
  for (int i = 0; i < 2; ++i) {
    std::promise<bool> heard;
    default_blocking_pool()(with_drop_notice([&] { heard.set_value(true); }, [&] { heard.set_value(false); }));
    auto answer = heard.get_future();
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(answer.get());
  }
  // The limit lifted: the same pool starts its threads and runs work, several at once.
  barrier::disarm_step_faults();
  std::vector<std::promise<bool>> ran(4);
  for (auto& r : ran) default_blocking_pool()(with_drop_notice([&r] { r.set_value(true); }, [&r] { r.set_value(false); }));
  for (auto& r : ran) {
    auto answer = r.get_future();
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(answer.get());
  }
}

TEST(RefusedEngineThreads, ATransferWithoutItsLoopsThreadFailsAndTheNextOneAfterTheLimitWorks) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  DisarmOnExit disarm;
  orvi_test::FakeHttpServer server;
  orvi_test::FakeResponse r;
  r.body = "the file";
  server.route("/f.jar", r);
  ClientConfig config = with_user_agent({});
  clear_proxies(config);
  auto client = HttpClient::build(config);
  ASSERT_TRUE(client.ok());
  auto transfer = [&](TransferLoops& loops, Kept& sink) {
    TransferRequest req;
    req.client = *client;
    req.request.url = server.url("/f.jar");
    std::promise<TransferResult> done;
    auto result = done.get_future();
    loops.start(std::move(req), &sink, [&](TransferResult res) { done.set_value(std::move(res)); });
    EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
    return result.get();
  };
  barrier::arm_step_fault(thread_start_fault_place("transfer-loop"));
  TransferLoops loops(system_clock(), 2, 1);
  Kept refused_sink;
  const TransferResult refused = transfer(loops, refused_sink);
  EXPECT_EQ(refused.end, TransferResult::End::Failed);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->detail, "无法启动新线程：step fault");
  EXPECT_EQ(loops.active(), 0u);
  barrier::disarm_step_faults();
  Kept sink;
  const TransferResult done = transfer(loops, sink);
  EXPECT_EQ(done.end, TransferResult::End::Done);
  EXPECT_EQ(sink.body, "the file");
}
