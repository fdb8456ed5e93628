// The engine's blocking work failing itself: work its pool drops or refuses, or work that throws,
// ends the batch's wait with the step's failure instead of holding the batch forever or ending the
// process; each step then answers as its own failure says (no reuse, not in place, unreadable).
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string_view>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/net/download/fixture.h"
#include "core/net/download/part_file.h"
#include "core/net/download/runner.h"

using namespace dl_test;
namespace barrier = launcher_core::barrier;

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

namespace {

struct StepFaultsDisarm {
  ~StepFaultsDisarm() { barrier::disarm_step_faults(); }
};

bool logged(const orvi_test::LogCapture& logs, std::string_view message, std::string_view error) {
  for (const auto& rec : logs.records())
    if (rec.message == message && rec.field("error") == error) return true;
  return false;
}

}  // namespace

// A look for a local copy, or at the target in place, that fails itself (it threw, by the engine's
// own hook or at its step) only means nothing was reused or found: the file is downloaded, and the
// batch's other files come down as before.
TEST(RunnerBlockingSteps, AReuseOrPresentCheckThatFailsItselfDownloadsTheFile) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  struct Case {
    const char* name;
    const char* armed;      // a step fault, or none
    bool reuse_throws;      // the local copy search of a.bin throws
    bool a_in_place;        // a.bin is already on disk, whole
    const char* line;       // the step's own log line
    const char* error;
  };
  const Case cases[] = {
      {"the reuse work throws", nullptr, true, false, "本地复用任务异常结束，照常下载", "reuse fault"},
      {"the reuse step fails", "local-reuse", false, false, "本地复用任务异常结束，照常下载", "step fault"},
      {"the present check fails", "present-check", false, true, "检查已有文件的任务异常结束，照常下载", "step fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.server.route("/a.bin", orvi_test::serve_file("aaaa"));
    e.server.route("/b.bin", orvi_test::serve_file("bbbb"));
    if (c.a_in_place) orvi_test::write_file(e.target("a.bin"), "aaaa");
    orvi_test::LogCapture logs;
    StepFaultsDisarm disarm;
    if (c.armed) barrier::arm_step_fault(c.armed);
    auto hooks = std::make_shared<EngineHooks>(*e.hooks);
    std::atomic<int> searched{0};
    hooks->local_reuse = [&](const DownloadItem& item, const launcher_core::jobs::CancelToken&) -> std::optional<uint64_t> {
      ++searched;
      if (c.reuse_throws && item.path == e.target("a.bin")) throw std::runtime_error("reuse fault");
      return std::nullopt;
    };
    DownloadContext ctx = e.context();
    ctx.hooks = hooks;
    auto r = e.run({e.item("/a.bin", "aaaa"), e.item("/b.bin", "bbbb")}, ctx);
    ASSERT_TRUE(r.ok()) << r.error().failures[0].reason;
    EXPECT_EQ(r->downloaded, 2u);
    EXPECT_EQ(e.server.count("/a.bin"), 1u);
    EXPECT_EQ(orvi_test::read_file(e.target("a.bin")), "aaaa");
    EXPECT_EQ(orvi_test::read_file(e.target("b.bin")), "bbbb");
    EXPECT_TRUE(logged(logs, c.line, c.error));
    if (c.armed && std::string_view(c.armed) == "local-reuse") {
      EXPECT_EQ(searched.load(), 0);
    }
  }
}

// A verification of a streamed file that fails itself is a file it could not read: the attempt is
// retried with "无法读取下载的文件：…" and the temporary file stays, so once the check works again
// the file is finished from it without fetching a byte more.
TEST(RunnerBlockingSteps, AVerifyThatFailsItselfRetriesAndKeepsTheTemporaryFile) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  Engine e;
  const std::string body = orvi_test::file_bytes(1536 * 1024, 7);  // past the memory limit: a .part
  e.server.route("/big.bin", orvi_test::serve_file(body));
  orvi_test::LogCapture logs;
  StepFaultsDisarm disarm;
  barrier::arm_step_fault("download-verify");
  const DownloadItem item = e.item("/big.bin", body);
  auto failed = e.run({item});
  ASSERT_FALSE(failed.ok());
  ASSERT_EQ(failed.error().failures.size(), 1u);
  const FileFailure& f = failed.error().failures[0];
  EXPECT_EQ(f.reason, "无法读取下载的文件：step fault");
  EXPECT_TRUE(f.has_resumable_part);
  EXPECT_FALSE(stdfs::exists(item.path));
  EXPECT_EQ(stdfs::file_size(part_path(item.path)), body.size());
  EXPECT_TRUE(logged(logs, "校验下载文件的任务异常结束", "step fault"));

  barrier::disarm_step_faults();
  const uint64_t sent = e.server.body_bytes_sent();
  auto done = e.run({item});
  ASSERT_TRUE(done.ok()) << done.error().failures[0].reason;
  EXPECT_EQ(e.server.body_bytes_sent(), sent);
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  EXPECT_FALSE(stdfs::exists(part_path(item.path)));
  e.expect_idle_counters();
}
