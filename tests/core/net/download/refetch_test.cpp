// The refetch job of the task center: the failed files of an earlier job are fetched again under
// the receipt's label; the job succeeds when they are all in place, and fails with a new receipt
// under its own id when some still fail.
#include "core/net/download/refetch.h"

#include <thread>

#include "core/net/download/fixture.h"
#include "support/shown_text.h"

using namespace dl_test;
using orvi_test::file_bytes;
using orvi_test::serve_file;

TEST(DownloadRefetch, FetchesTheFailedFilesAgainAndEndsTheJob) {
  Engine e;
  const std::string body = file_bytes(3000);
  e.server.route("/ok.jar", serve_file(body));
  auto center = jobs::JobCenter::create({.clock = &e.clock, .start_history_writer = false});
  auto starters = std::make_shared<jobs::RetryStarters>();
  RefetchDeps deps;
  deps.center = center;
  deps.starters = starters;
  deps.context_for = [&](const jobs::JobHandle&) { return e.context(); };
  deps.spawn = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };

  auto run = [&](std::vector<DownloadItem> items) {
    auto handle = center->start_job("retry-failed:" + std::to_string(items.size()), orvi_test::text("补齐失败文件 (1) · x"),
                                    jobs::ProgressUnit::Bytes, {});
    EXPECT_TRUE(handle.ok());
    std::string id = handle->id();
    auto list = std::make_shared<const FailedItems>(std::move(items));
    run_refetch_job(deps, jobs::RefetchJob{std::move(*handle), std::move(list), orvi_test::text("下载依赖"), nullptr});
    return *center->find_job_entry(id);
  };

  auto ok = run({e.item("/ok.jar", body)});
  EXPECT_EQ(ok.job.state, jobs::JobState::Succeeded);
  EXPECT_EQ(orvi_test::read_file(e.target("ok.jar")), body);

  e.server.route("/gone.jar", orvi_test::FakeResponse::text("no", 404));
  // Other content than ok.jar's: a file with the same SHA-1 would be filled from the local copy.
  auto bad = run({e.item("/gone.jar", file_bytes(3000, 2)), e.item("/ok.jar", body)});
  EXPECT_EQ(bad.job.state, jobs::JobState::Failed);
  EXPECT_EQ(bad.job.error, std::optional<std::string>("仍有 1 个文件下载失败"));
  EXPECT_EQ(bad.job.failed_count, 1u);
  auto receipt = center->receipts().get(bad.job.id);
  ASSERT_TRUE(receipt);
  ASSERT_TRUE(receipt->items);
  ASSERT_EQ(receipt->items->size(), 1u);
  const auto* failed = dynamic_cast<const FailedItems*>(receipt->items.get());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->items()[0].path, e.target("gone.jar"));
  EXPECT_EQ(receipt->label->words, "下载依赖");
}
