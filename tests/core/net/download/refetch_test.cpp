// The refetch job of the task center: the failed files of an earlier job are fetched again under
// the receipt's label; the job succeeds when they are all in place, and fails with a new receipt
// under its own id when some still fail.
#include "core/net/download/refetch.h"

#include <thread>

#include "core/fs/stage.h"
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

// A file downloaded through a held stage folder is kept by its real path, with the folder, once
// the hold is gone; a refetch holds the folder again and writes through it, and where a link has
// been put in the folder's place it writes nothing and fails with the file still kept.
TEST(DownloadRefetch, AFileOfAHeldStageIsKeptByItsRealPathAndWrittenThroughTheFolderHeldAgain) {
  Engine e;
  const std::string body = file_bytes(3000, 3);
  e.server.route("/map.zip", orvi_test::FakeResponse::text("no", 404));
  const stdfs::path stage = e.target(".qorn-tmp");
  auto center = jobs::JobCenter::create({.clock = &e.clock, .start_history_writer = false});
  auto starters = std::make_shared<jobs::RetryStarters>();
  RefetchDeps deps;
  deps.center = center;
  deps.starters = starters;
  deps.context_for = [&](const jobs::JobHandle&) { return e.context(); };
  deps.spawn = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };

  jobs::RefetchItemsPtr kept;
  {
    launcher_core::fs::HeldStage held;
    ASSERT_FALSE(launcher_core::fs::hold_stage_folder(stage, stage, held));
    DownloadItem item = e.item("/map.zip", body);
    item.path = held.path() / "maps/job-1/map.zip";
    stdfs::create_directories(item.path.parent_path());
    auto failed = e.run({item});
    ASSERT_FALSE(failed.ok());
    ASSERT_EQ(failed.error().failures.size(), 1u);
    EXPECT_EQ(failed.error().failures[0].path, stage / "maps/job-1/map.zip");
    EXPECT_EQ(failed.error().display().find("/proc/self/fd"), std::string::npos) << failed.error().display();
    kept = failed_items(failed.error().failures);
  }
  ASSERT_TRUE(kept);
  const auto* list = dynamic_cast<const FailedItems*>(kept.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items().size(), 1u);
  EXPECT_EQ(list->items()[0].path, stage / "maps/job-1/map.zip");
  EXPECT_EQ(list->stages()[0], std::optional<stdfs::path>(stage));
  // The first job's folder went with it.
  stdfs::remove_all(stage / "maps");

  auto refetch = [&](const jobs::RefetchItemsPtr& items) {
    auto handle = center->start_job("retry-failed:map", orvi_test::text("补齐失败文件 (1) · x"), jobs::ProgressUnit::Bytes, {});
    EXPECT_TRUE(handle.ok());
    std::string id = handle->id();
    run_refetch_job(deps, jobs::RefetchJob{std::move(*handle), items, orvi_test::text("下载地图"), nullptr});
    return *center->find_job_entry(id);
  };
  const stdfs::path player = e.tmp.path() / "PlayerStuff";
  stdfs::create_directories(player);
  stdfs::remove_all(stage);
  stdfs::create_directory_symlink(player, stage);
  e.server.route("/map.zip", serve_file(body));
  auto refused = refetch(kept);
  EXPECT_EQ(refused.job.state, jobs::JobState::Failed);
  EXPECT_TRUE(stdfs::is_empty(player)) << "nothing through the link";
  auto receipt = center->receipts().get(refused.job.id);
  ASSERT_TRUE(receipt && receipt->items);
  const auto* still = dynamic_cast<const FailedItems*>(receipt->items.get());
  ASSERT_NE(still, nullptr);
  ASSERT_EQ(still->items().size(), 1u);
  EXPECT_EQ(still->items()[0].path, stage / "maps/job-1/map.zip");
  EXPECT_EQ(still->stages()[0], std::optional<stdfs::path>(stage));

  stdfs::remove(stage);
  auto done = refetch(receipt->items);
  EXPECT_EQ(done.job.state, jobs::JobState::Succeeded) << done.job.error.value_or("");
  EXPECT_EQ(orvi_test::read_file(stage / "maps/job-1/map.zip"), body);
}
