// The joining of a segmented file failing itself: a throw inside the assembly (on the engine's own
// pool, whose threads would end the process) retries the file with "合并分片任务失败：…" and no
// delay, the segments kept so the next attempt joins them without fetching a byte again. And the
// runner's blocking steps: work its pool drops or refuses, or work that throws, ends the wait with
// the step's failure instead of holding the batch forever or ending the process.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/net/download/fixture.h"
#include "core/net/download/runner.h"

using namespace dl_test;
using namespace std::chrono_literals;
namespace barrier = launcher_core::barrier;

namespace {

struct AssemblyDisarm {
  ~AssemblyDisarm() { barrier::disarm_step_faults(); }
};

std::string assembly_read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(SegmentAssemblyFailure, AThrowInTheJoinRetriesTheFileAndTheNextAttemptJoinsTheKeptSegments) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  Engine e;
  const std::string body = orvi_test::file_bytes(16 * 1048576, 3);
  orvi_test::FakeResponse ranged;
  ranged.body = body;
  ranged.ranges = true;
  e.server.route("/big.jar", ranged);
  orvi_test::LogCapture logs;
  AssemblyDisarm disarm;
  barrier::arm_step_fault("segment-assembly");

  // The standard segmented path, each outcome noted; the first join throws, the next one works.
  std::mutex mu;  // guards: outcomes
  std::vector<SegmentedOutcome> outcomes;
  auto hooks = std::make_shared<EngineHooks>(standard_engine_hooks());
  hooks->wait = [&e](std::chrono::milliseconds d) {
    std::lock_guard lock(e.mutex);
    e.waits.push_back(d);
    return 0ms;
  };
  hooks->segmented = [standard = hooks->segmented, &mu, &outcomes](Runner& run, const SegmentedCall& call)
      -> boost::asio::awaitable<SegmentedOutcome> {
    SegmentedOutcome o = co_await standard(run, call);
    barrier::disarm_step_faults();
    std::lock_guard lock(mu);
    outcomes.push_back(o);
    co_return o;
  };
  DownloadContext ctx = e.context();
  ctx.hooks = hooks;
  auto r = e.run({e.item("/big.jar", body)}, ctx);
  ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;

  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].kind, SegmentedOutcome::Kind::Retry);
  EXPECT_EQ(outcomes[0].message, "合并分片任务失败：step fault");
  EXPECT_FALSE(outcomes[0].delay.has_value());
  EXPECT_FALSE(outcomes[0].connection_failure);
  EXPECT_EQ(outcomes[1].kind, SegmentedOutcome::Kind::Completed);
  // The second attempt joined what the first had fetched: the server sent the file once.
  EXPECT_EQ(e.server.body_bytes_sent(), body.size());
  EXPECT_EQ(assembly_read_file(e.target("big.jar")), body);
  EXPECT_EQ(files_under(e.target("")), std::vector<std::string>{"big.jar"});
  bool logged = false;
  for (const auto& rec : logs.records())
    if (rec.message == "合并分片任务失败" && rec.field("error") == "step fault") logged = true;
  EXPECT_TRUE(logged);
  e.expect_idle_counters();
}

TEST(RunnerBlockingSteps, DroppedRefusedOrThrowingWorkEndsTheWaitAsTheStepsFailure) {
  struct Case {
    const char* name;
    Poster post;
    bool work_throws;
    const char* what;
  };
  const Case cases[] = {
      {"a pool that drops it", [](std::function<void()>) {}, false, "后台任务在结束前被取消"},
      {"a pool that refuses it", [](std::function<void()>) { throw std::runtime_error("pool stopped"); }, false,
       "后台任务在结束前被取消"},
      {"work that throws", [](std::function<void()> fn) { fn(); }, true, "work fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::LogCapture logs;
    boost::asio::io_context io;
    EngineHooks hooks;
    hooks.blocking = c.post;
    Runner run(io, {}, hooks);
    auto work = [throws = c.work_throws] {
      if (throws) throw std::runtime_error("work fault");
      return 7;
    };
    std::optional<launcher_core::Result<int, barrier::Fault>> stepped;
    std::optional<std::string> thrown;
    auto body = [&]() -> boost::asio::awaitable<void> {
      stepped = co_await run.blocking_step("p", launcher_core::log::Level::Warn, "t", "那一步出错了", work);
      try {
        (void)co_await run.blocking(work);
      } catch (const std::exception& ex) {
        thrown = ex.what();
      }
    };
    boost::asio::co_spawn(io, body(), boost::asio::detached);
    io.run();
    ASSERT_TRUE(stepped.has_value());
    ASSERT_FALSE(stepped->ok());
    EXPECT_EQ(stepped->error().what, c.what);
    EXPECT_EQ(thrown, c.what);
    // The step's own line once; the plain wait writes none.
    size_t lines = 0;
    for (const auto& rec : logs.records())
      if (rec.message == "那一步出错了" && rec.field("error") == c.what) ++lines;
    EXPECT_EQ(lines, 1u);
  }
}
