// Folder moves that must copy (an overlay will not rename a folder of its lower layer), cut off by
// a kill at each of their steps, then the next start: the data lies once, whole, where the move
// puts it or where it was; nothing of the move stays (no copy, no mark, no record); an old
// instance is never moved a second time beside the first. A world copied aside in `saves` is never
// a half world holding its level files, neither the copy nor the world being removed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/start.h"
#include "core/content/archives/world.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/stage.h"
#include "core/instance/migrate.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;

// Each step of a move that copies, in order.
const std::vector<std::string> kMoments = {"folder-copy-partway", "folder-move-noted", "folder-move-in-place",
                                           "folder-move-source-partway"};

// Runs `work` in a child process (a start) killed at `moment`; whether the kill came there.
bool killed_at(const std::string& moment, const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ORVI_TEST_KILL_AT", moment.c_str(), 1);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The entries of the launcher's own work (copies, marks, set-aside trees) right in `dir`.
std::set<std::string> own_work_in(const stdfs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".qorn-")) out.insert(name);
  }
  return out;
}

size_t records_in(const stdfs::path& ledger) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(ledger, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// An overlay at `at` whose lower layer (a tmpfs) holds what `fill` puts there.
bool overlay_of(orvi_test::BindMounts& mounts, const stdfs::path& disk, const stdfs::path& at,
                const std::function<void(const stdfs::path&)>& fill) {
  if (!mounts.tmpfs(disk / "lower-disk")) return false;
  fill(disk / "lower-disk/l");
  return mounts.overlay(disk / "lower-disk/l", disk / "upper", disk / "work", at);
}

}  // namespace

// The old-layout migration at start: `versions/Old` moves to `instances/Old`. Cut at any step, the
// next start (the cut moves finished before the migration, as the start runs them) leaves one
// `Old`, whole, in `instances`, none in `versions`, and nothing of the move.
TEST(CutMoves, TheMigrationCutAtEachStepMovesTheOldInstanceOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  for (const std::string& moment : kMoments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk, data;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    if (!overlay_of(mounts, disk.path(), g, [](const stdfs::path& lower) {
          orvi_test::write_instance_record(lower / "versions/Old", "1.20.1", {}, "Old");
          orvi_test::write_empty_files(lower / "versions/Old/saves/w", 10, 20);
          stdfs::create_directories(lower / "instances");
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    if (!orvi_test::overlay_renames_by_copy(g / "versions", "Old")) GTEST_SKIP() << "this overlay renames lower folders";
    const lfs::MovePlaces places{data / "data", g};
    stdfs::create_directories(data / "data");

    ASSERT_TRUE(killed_at(moment, [&] {
      lfs::OwnWork own(data / "data/own-work");
      (void)launcher_core::instance::migrate_instance_layout(g, &own);
    }));

    {
      lfs::OwnWork early(data / "data/own-work", lfs::OwnWork::Reading::Partial);
      lfs::finish_cut_moves(early, places);
    }
    lfs::OwnWork own(data / "data/own-work");
    const auto report = launcher_core::instance::migrate_instance_layout(g, &own);
    EXPECT_EQ(report.failed, 0u);
    std::set<std::string> instances;
    for (const auto& e : stdfs::directory_iterator(g / "instances")) instances.insert(e.path().filename().string());
    EXPECT_EQ(instances, std::set<std::string>{"Old"});
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(g / "versions/Old")));
    EXPECT_EQ(orvi_test::files_below(g / "instances/Old/saves/w"), 200u);
    EXPECT_TRUE(stdfs::is_regular_file(g / "instances/Old/Orvi/instance.json"));
    EXPECT_EQ(own_work_in(g / "versions"), std::set<std::string>{});
    EXPECT_EQ(own_work_in(g / "instances"), std::set<std::string>{});
    EXPECT_EQ(records_in(data / "data/own-work"), 0u);
  }
}

// The data folder's own move (the earlier identifier's folder in an overlay's lower layer): cut at
// any step, the next start leaves the data once, whole, in the new folder; the earlier folder is
// gone and no "both exist" is told.
TEST(CutMoves, TheDataMoveCutAtEachStepLeavesTheDataOnceInTheNewFolder) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  constexpr const char* kEarlier = "orvi-launcher-legacy";
  constexpr const char* kCurrent = "orvi-launcher";
  for (const std::string& moment : kMoments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path base = disk / "data-home";
    if (!overlay_of(mounts, disk.path(), base, [&](const stdfs::path& lower) {
          orvi_test::write_file(lower / kEarlier / "settings.json", "{}");
          orvi_test::write_empty_files(lower / kEarlier / "minecraft/saves/World1", 10, 30);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    if (!orvi_test::overlay_renames_by_copy(base, kEarlier)) GTEST_SKIP() << "this overlay renames lower folders";

    ASSERT_TRUE(killed_at(moment, [&] { (void)launcher_app::move_earlier_app_data(kCurrent, kEarlier, {base}); }));

    const auto moves = launcher_app::move_earlier_app_data(kCurrent, kEarlier, {base});
    for (const auto& m : moves) EXPECT_EQ(m.kind, launcher_app::AppDataMove::Kind::Moved) << m.error;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(base / kEarlier)));
    EXPECT_EQ(orvi_test::files_below(base / kCurrent / "minecraft/saves/World1"), 300u);
    EXPECT_EQ(orvi_test::read_file(base / kCurrent / "settings.json"), "{}");
    EXPECT_EQ(own_work_in(base), std::set<std::string>{});
    // The records the move wrote, carried into the new folder, are settled or name nothing left.
    lfs::OwnWork ledger(base / kCurrent / "own-work");
    lfs::finish_cut_moves(ledger, {base / kCurrent, {}});
    EXPECT_EQ(records_in(base / kCurrent / "own-work"), 0u);
  }
}

// A world copied aside in `saves` (a restore's move of the world it replaces), held at each step:
// no folder right in `saves` holds `level.dat` unless it is the whole world.
TEST(CutMoves, AWorldCopiedAsideIsNeverAHalfWorldWithItsLevelFilesInSaves) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  constexpr size_t kWorldFiles = 10 * 40 + 2;
  for (const std::string& moment : kMoments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    if (!overlay_of(mounts, disk.path(), g, [](const stdfs::path& lower) {
          // Level files first in the folder, so a copy in listing order would take them early
          // and a removal in that order would leave them late.
          orvi_test::write_file(lower / "saves/home/level.dat", "level");
          orvi_test::write_file(lower / "saves/home/level.dat_old", "level old");
          orvi_test::write_empty_files(lower / "saves/home/region", 10, 40);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path saves = g / "saves";
    if (!orvi_test::overlay_renames_by_copy(saves, "home")) GTEST_SKIP() << "this overlay renames lower folders";

    ASSERT_TRUE(killed_at(moment, [&] {
      (void)lfs::rename_folder(saves / "home", saves / ".qorn-old-0123",
                               {.how = lfs::FolderRename::Replace,
                                .own = nullptr,
                                .stopping = {},
                                .note_source = lfs::FolderMove::SourceNote::None,
                                .carried_own = {},
                                .unlist_source = [](const stdfs::path& w) { launcher_core::content::archives::no_longer_a_world(w); }});
    }));
    size_t whole = 0;
    for (const auto& e : stdfs::directory_iterator(saves)) {
      if (!stdfs::exists(e.path() / "level.dat")) continue;
      EXPECT_EQ(orvi_test::files_below(e.path()), kWorldFiles) << e.path() << " holds level.dat, not whole";
      ++whole;
    }
    EXPECT_GE(whole, 1u);  // the world, or its whole copy aside
  }
}
