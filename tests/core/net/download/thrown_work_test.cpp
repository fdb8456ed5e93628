// The engine's blocking work failing itself: work its pool drops or refuses, or work that throws,
// ends the batch's wait with the step's failure instead of holding the batch forever or ending the
// process; a file whose work threw fails alone, with what it threw, and the batch goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/net/download/fixture.h"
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

TEST(RunnerBlockingSteps, AFileWhoseBlockingWorkThrowsFailsAloneAndTheOthersComeDown) {
  Engine e;
  e.server.route("/a.bin", orvi_test::serve_file("aaaa"));
  e.server.route("/b.bin", orvi_test::serve_file("bbbb"));
  orvi_test::LogCapture logs;
  auto hooks = std::make_shared<EngineHooks>(*e.hooks);
  // The local copy search of one file throws on the blocking pool.
  hooks->local_reuse = [&e](const DownloadItem& item, const launcher_core::jobs::CancelToken&) -> std::optional<uint64_t> {
    if (item.path == e.target("a.bin")) throw std::runtime_error("reuse fault");
    return std::nullopt;
  };
  DownloadContext ctx = e.context();
  ctx.hooks = hooks;
  auto r = e.run({e.item("/a.bin", "aaaa"), e.item("/b.bin", "bbbb")}, ctx);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().kind, DownloadFailure::Kind::Failed);
  ASSERT_EQ(r.error().failures.size(), 1u);
  EXPECT_EQ(r.error().failures[0].path, e.target("a.bin"));
  EXPECT_EQ(r.error().failures[0].reason, "下载任务异常结束：reuse fault");
  EXPECT_TRUE(stdfs::exists(e.target("b.bin")));
  bool logged = false;
  for (const auto& rec : logs.records())
    logged = logged || (rec.message == "下载任务异常结束" && rec.field("error") == "reuse fault");
  EXPECT_TRUE(logged);
}
