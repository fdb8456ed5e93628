/*
 * Retrying a failed pack-file job checks the disk before anything starts. retry_job picks the
 * starter by the recipe stored with the entry, so the starter has to be registered first, and its
 * callback runs only if the stored path is a file. A successful start removes the old entry; a
 * refused one keeps it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/jobs/retry.h"
#include "core/modpack/retry_recipes.h"
#include "core/jobs/jobs_test_support.h"
#include "support/temp_dir.h"

using namespace jobs_test;
using namespace launcher_core::modpack;

TEST(ModpackFileRetry, OnlyStartsWhileThePackFileIsThere) {
  orvi_test::TempDir dir;
  // A folder with a pack's name: testing only that the path exists would let it through.
  std::filesystem::create_directories(dir / "dir.zip");
  orvi_test::write_file(dir / "pack.zip", "zip");
  auto entry = [&](const std::string& id, const std::filesystem::path& pack) {
    StoredEntry e = stored(id, JobState::Failed, 1);
    e.retry = store_job_retry_recipe(kModpackFileRecipe, RetryModpackFile{pack.string(), "包"});
    e.job.retryable = true;
    return e;
  };
  Fixture f({entry("gone", dir / "gone.zip"), entry("folder", dir / "dir.zip"),
             entry("there", dir / "pack.zip")});
  RetryStarters starters;
  std::vector<RetryModpackFile> starts;
  // Records each start, so the test can prove that refused retries never got this far.
  add_modpack_file_starter(starters, [&](const RetryModpackFile& r) -> Result<std::string, JobError> {
    starts.push_back(r);
    return std::string("new");
  });

  for (const char* id : {"gone", "folder"}) {
    auto refused = retry_job(*f.center, starters, id);
    EXPECT_EQ(refused.error().code, "jobs.pack_missing") << id;
    EXPECT_EQ(refused.error().message, "整合包文件不在原来的位置了，请重新导入");
    EXPECT_TRUE(f.center->find_job_entry(id));  // a refused retry changes nothing
  }
  EXPECT_TRUE(starts.empty());

  ASSERT_EQ(retry_job(*f.center, starters, "there").value(), "new");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].path, (dir / "pack.zip").string());
  EXPECT_EQ(starts[0].name, "包");
  EXPECT_FALSE(f.center->find_job_entry("there"));
}
