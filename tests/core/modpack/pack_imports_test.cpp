/*
 * Covers what happens to the working folders of pack imports that did not finish. A job's retry
 * recipe leads to a folder name under .qorn-tmp, pending_pack_import_folders gathers the names a
 * job may still need, and clean_unfinished_pack_imports deletes import folders outside that set or
 * past their age. settle_finished_pack_imports marks an import as done when its instance is
 * already in place, which also takes its folder out of the keep set. A fixed clock and
 * hand-written job entries stand in for real imports.
 */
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
  // The file is written before the folder is stamped, because adding an entry to a folder renews
  // its modification time and would undo the age.
  orvi_test::write_file(p / "part.bin", "x");
  // Ages count from the manual clock, the same one handed to the clean-up, so the one-hour margins
  // around the limit do not depend on the real time.
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.now_unix_ms()));
  stdfs::last_write_time(p, std::chrono::file_clock::from_sys(now - age));
}
}  // namespace

TEST(PackImports, FolderNamesAndKeepSet) {
  // The dot and the slash each become an underscore, while letter case is kept.
  EXPECT_EQ(pack_import_folder_name("mr-AbC1.2/x"), "import-mr-AbC1_2_x");
  EXPECT_EQ(pack_import_folder_name("file-0123456789abcdef"), "import-file-0123456789abcdef");

  // A failed job that may be retried keeps its folder. The version id "+12" of a CurseForge pack
  // ends up as import-cf-12, without the plus sign.
  StoredEntry failed = stored("a", JobState::Failed, 1);
  failed.job.retryable = true;
  failed.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "+12", "t", {}, "curseForge", {}});
  // Retryable and with a recipe, yet already succeeded: its v2 folder must not appear in the keep
  // set.
  StoredEntry succeeded = stored("b", JobState::Succeeded, 2);
  succeeded.job.retryable = true;
  succeeded.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "v2", "t", {}, "modrinth", {}});
  StoredEntry file = stored("c", JobState::Interrupted, 3);
  file.job.retryable = true;
  file.retry = store_job_retry_recipe(kModpackFileRecipe, RetryModpackFile{"/p/pack.zip", std::nullopt});
  Fixture f({failed, succeeded, file});
  // A job that is still running counts as well, or a clean-up could delete the folder it is
  // working in.
  JobStartOptions o;
  o.retry = store_job_retry_recipe(kModpackInstallRecipe, RetryModpackInstall{"p", "v3", "t", {}, "modrinth", {}});
  auto running = f.start("modpack:v3", o);

  // Stands in for the key of a local pack file. A path other than pack.zip would give b's, so the
  // expected a's show that the recipe's own path was passed.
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
  // `gone` is the one import folder missing from `keep`, so it goes after just an hour. The limit
  // is seven days: `fresh` is one hour short of it and stays, `old` is one hour past it and goes
  // although it is listed.
  make_folder(tmp / "import-mr-gone", std::chrono::hours(1), clock);
  make_folder(tmp / "import-mr-fresh", std::chrono::hours(24 * 7 - 1), clock);
  make_folder(tmp / "import-mr-old", std::chrono::hours(24 * 7 + 1), clock);
  make_folder(tmp / "import-mr-future", -std::chrono::hours(5), clock);
  // Far past the limit, but without the import- prefix, so it is not the clean-up's to delete.
  make_folder(tmp / "other", std::chrono::hours(24 * 30), clock);
  std::set<std::string> keep = {"import-mr-fresh", "import-mr-old", "import-mr-future"};

  clean_unfinished_pack_imports(game.path(), keep, false, clock);  // at start-up
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-gone"));
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-fresh"));
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-old"));
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-future"));
  EXPECT_TRUE(stdfs::exists(tmp / "other"));

  make_folder(tmp / "import-mr-ancient", std::chrono::hours(24 * 365), clock);
  // With the flag set, age no longer matters: the listed folder stays after a year, and `fresh`
  // goes because it is not listed any more.
  clean_unfinished_pack_imports(game.path(), {"import-mr-ancient"}, true, clock);  // history cleared
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-ancient"));
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-fresh"));
  EXPECT_TRUE(stdfs::exists(tmp / "other"));

  clean_unfinished_pack_imports(game / "missing", {}, false, clock);  // nothing to list: quiet
}

// A stop after the import's one rename, before its job ended: the next start ends the job as done
// with the instance, so it can no longer be retried into a second copy. Before the rename, or when
// the instance it names is not there, the job stays as it was.
TEST(PackImports, AnImportCutOffAfterItsRenameEndsAsDone) {
  orvi_test::TempDir game;
  const auto tmp = game / ".qorn-tmp";
  auto interrupted = [](const std::string& id, const std::string& pack) {
    StoredEntry e = stored(id, JobState::Interrupted, 1);
    e.job.retryable = true;
    e.retry = store_job_retry_recipe(kModpackFileRecipe, RetryModpackFile{"/p/" + pack, std::nullopt});
    return e;
  };
  // moved: the instance is in place; before: not moved yet; gone: the named instance is missing.
  orvi_test::write_file(tmp / "import-file-moved/imported-as", "Sky Pack");
  // The import folder's imported-as file names an instance, and this config shows that the
  // instance exists. The job can be settled only when both are there.
  orvi_test::write_file(game / "instances/Sky Pack/Orvi/instance.json", "{}");
  orvi_test::write_file(tmp / "import-file-before/imported-as", "Sea Pack");
  orvi_test::write_file(tmp / "import-file-before/instance/Orvi/instance.json", "{}");
  orvi_test::write_file(tmp / "import-file-gone/imported-as", "Lost Pack");
  Fixture f({interrupted("m", "moved"), interrupted("b", "before"), interrupted("g", "gone")});
  // Turns /p/moved into file-moved, which leads to the folder import-file-moved created above.
  const auto key = [](const stdfs::path& p) -> std::optional<std::string> { return "file-" + p.filename().string(); };

  EXPECT_EQ(settle_finished_pack_imports(*f.center, game.path(), key), 1u);
  const auto moved = f.center->find_job_entry("m");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->job.state, JobState::Succeeded);
  EXPECT_EQ(moved->job.instance_id, "Sky Pack");
  EXPECT_FALSE(moved->job.retryable);
  // The recipe goes too, so nothing is left to start the import again from.
  EXPECT_FALSE(moved->retry);
  for (const char* id : {"b", "g"}) {
    const auto kept = f.center->find_job_entry(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->job.state, JobState::Interrupted) << id;
    EXPECT_TRUE(kept->job.retryable) << id;
  }
  // Its folder is no longer kept for a retry; the others are.
  EXPECT_EQ(pending_pack_import_folders(*f.center, key),
            (std::set<std::string>{"import-file-before", "import-file-gone"}));
  // A second run finds nothing new to settle, so repeating it at each start does no harm.
  EXPECT_EQ(settle_finished_pack_imports(*f.center, game.path(), key), 0u);
}
