// A world restore of a large world holds nothing of its instance once it reads done, nor at the
// next start: the world it replaced is removed in the background (the test build holds that
// removal after its first file, ORVI_TEST_HOLD_REMOVAL_MIDWAY) while a content change of the
// instance goes through at once; a quit stops that removal, and at the next start, while the
// start's sweep takes the rest, the start-up recovery ends and a content change goes through too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Waits until the files below `dir` number `count` (a held removal took its first one).
bool files_come_to(const stdfs::path& dir, size_t count) {
  return orvi_test::comes_within([&] { return orvi_test::files_below(dir) == count; }, 60s);
}

json remove_mod(orvi_test::RunningLauncher& l, const char* file) {
  return orvi_test::call(l, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", file}});
}

}  // namespace

TEST(RestoreHoldsBridge, ALargeRestoreHoldsNothingOnceDoneNorAtTheNextStartWhileItsOldWorldGoes) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  constexpr size_t kFolders = 60, kPerFolder = 1000;
  constexpr size_t kWorldFiles = kFolders * kPerFolder + 2;  // and level.dat, the region file
  orvi_test::TempDir gates;
  orvi_test::FifoGate first(gates / "first");
  orvi_test::FifoGate second(gates / "second");
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_REMOVAL_MIDWAY", first.path().string()}}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "mods/a.jar", "a");
    orvi_test::write_file(dir / "mods/b.jar", "b");
    const auto world = orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
    orvi_test::write_empty_files(world / "data", kFolders, kPerFolder);
  });
  orvi_test::FifoGate::OpenOnExit open_first{first};
  orvi_test::FifoGate::OpenOnExit open_second{second};
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const stdfs::path saves = dir / "saves";
  const json args = {{"instanceId", "pack"}, {"folder", "home"}};

  const json made = orvi_test::wait_for_job(launcher, orvi_test::call(launcher, "backups_create", args).get<std::string>(), 300s);
  ASSERT_EQ(made["state"], "succeeded") << made;
  json restore = args;
  restore["backupId"] = orvi_test::call(launcher, "backups_list", args)[0]["id"];
  orvi_test::write_file(saves / "home/region/r.0.0.mca", "chunks v2");
  const json restored =
      orvi_test::wait_for_job(launcher, orvi_test::call(launcher, "backups_restore", restore).get<std::string>(), 300s);
  ASSERT_EQ(restored["state"], "succeeded") << restored;

  // Done is done: the change goes through at once, whatever the old world's removal is at.
  EXPECT_TRUE(remove_mod(launcher, "a.jar").is_null());
  // The old world, its level.dat gone first, waits at the gate after its removal's first file.
  ASSERT_TRUE(files_come_to(saves, 2 * kWorldFiles - 2));
  EXPECT_EQ(orvi_test::set_aside_entries(saves), 1u);
  for (const auto& job : orvi_test::call(launcher, "jobs_list", json::object())) EXPECT_NE(job["state"], "running") << job;

  // A quit stops the removal at its next entry.
  const auto quit = launcher.quit_timed(30s, [&] { first.open(); });
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s);
  EXPECT_EQ(quit.code, 0);
  const size_t left = orvi_test::files_below(saves);
  EXPECT_GT(left, kWorldFiles + kWorldFiles / 2);
  EXPECT_EQ(orvi_test::set_aside_entries(saves), 1u);

  // The next start removes the rest in the background: its recovery and the change do not wait.
  launcher.start_again({{"ORVI_TEST_HOLD_REMOVAL_MIDWAY", second.path().string()}});
  (void)orvi_test::call(launcher, "content_recovered", json::object());
  ASSERT_TRUE(files_come_to(saves, left - 1));
  EXPECT_TRUE(remove_mod(launcher, "b.jar").is_null());
  EXPECT_EQ(orvi_test::set_aside_entries(saves), 1u);

  second.open();
  EXPECT_TRUE(orvi_test::comes_within([&] { return orvi_test::set_aside_entries(saves) == 0; }, 60s));
  EXPECT_EQ(orvi_test::files_below(saves), kWorldFiles);
  EXPECT_EQ(orvi_test::read_file(saves / "home/region/r.0.0.mca"), "chunks v1");
  EXPECT_FALSE(stdfs::exists(dir / "mods/a.jar"));
  EXPECT_FALSE(stdfs::exists(dir / "mods/b.jar"));
}
