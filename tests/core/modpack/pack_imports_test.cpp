#include <gtest/gtest.h>

#include <chrono>

#include "core/jobs/jobs_test_support.h"
#include "core/modpack/pack_imports.h"
#include "core/modpack/retry_recipes.h"
#include "support/temp_dir.h"

using namespace jobs_test;
using namespace launcher_core::modpack;
namespace stdfs = std::filesystem;

namespace {
void make_folder(const stdfs::path& p, std::chrono::hours age, const ManualClock& clock) {
  stdfs::create_directories(p);
  orvi_test::write_file(p / "part.bin", "x");
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.now_unix_ms()));
  stdfs::last_write_time(p, std::chrono::file_clock::from_sys(now - age));
}
}  // namespace

TEST(PackImports, FolderNamesAndKeepSet) {
  EXPECT_EQ(pack_import_folder_name("mr-AbC1.2/x"), "import-mr-AbC1_2_x");
  EXPECT_EQ(pack_import_folder_name("file-0123456789abcdef"), "import-file-0123456789abcdef");

  StoredEntry failed = stored("a", JobState::Failed, 1);
  failed.job.retryable = true;
  failed.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "+12", "t", {}, "curseForge", {}});
  StoredEntry succeeded = stored("b", JobState::Succeeded, 2);
  succeeded.job.retryable = true;
  succeeded.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "v2", "t", {}, "modrinth", {}});
  StoredEntry file = stored("c", JobState::Interrupted, 3);
  file.job.retryable = true;
  file.retry = store_job_retry_recipe(kModpackFileRecipe, RetryModpackFile{"/p/pack.zip", std::nullopt});
  Fixture f({failed, succeeded, file});
  JobStartOptions o;
  o.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "v3", "t", {}, "modrinth", {}});
  auto running = f.start("modpack:v3", o);

  auto keep = pending_pack_import_folders(*f.center, [](const stdfs::path& p) -> std::optional<std::string> {
    return "file-" + std::string(16, p.filename() == "pack.zip" ? 'a' : 'b');
  });
  EXPECT_EQ(keep, (std::set<std::string>{"import-cf-12", "import-mr-v3",
                                          "import-file-aaaaaaaaaaaaaaaa"}));
}

TEST(PackImports, CleanUpRules) {
  ManualClock clock;
  orvi_test::TempDir game;
  auto tmp = game / ".qorn-tmp";
  make_folder(tmp / "import-mr-gone", std::chrono::hours(1), clock);
  make_folder(tmp / "import-mr-fresh", std::chrono::hours(24 * 7 - 1), clock);
  make_folder(tmp / "import-mr-old", std::chrono::hours(24 * 7 + 1), clock);
  make_folder(tmp / "import-mr-future", -std::chrono::hours(5), clock);
  make_folder(tmp / "other", std::chrono::hours(24 * 30), clock);
  std::set<std::string> keep = {"import-mr-fresh", "import-mr-old", "import-mr-future"};

  clean_unfinished_pack_imports(game.path(), keep, false, clock);  // at start-up
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-gone"));
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-fresh"));
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-old"));
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-future"));
  EXPECT_TRUE(stdfs::exists(tmp / "other"));

  make_folder(tmp / "import-mr-ancient", std::chrono::hours(24 * 365), clock);
  clean_unfinished_pack_imports(game.path(), {"import-mr-ancient"}, true, clock);  // history cleared
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-ancient"));
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-fresh"));
  EXPECT_TRUE(stdfs::exists(tmp / "other"));

  clean_unfinished_pack_imports(game / "missing", {}, false, clock);  // nothing to list: quiet
}
