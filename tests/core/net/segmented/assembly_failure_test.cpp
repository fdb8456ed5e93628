// The joining of a segmented file failing itself: a throw inside the assembly (on the engine's own
// pool, whose threads would end the process) retries the file with "合并分片任务失败：…" and no
// delay, the segments kept so the next attempt joins them without fetching a byte again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/net/download/fixture.h"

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
