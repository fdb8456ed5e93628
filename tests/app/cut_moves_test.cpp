// Folder moves that must copy (an overlay will not rename a folder of its lower layer), cut off by
// a kill at each of their steps, then the next start: the data lies once, whole, where the move
// puts it or where it was; nothing of the move stays (no copy, no mark, no record); an old
// instance is never moved a second time beside the first, and its migration ends as if done once. A world copied aside in `saves` is never
// a half world holding its level files, neither the copy nor the world being removed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/start.h"
#include "core/content/archives/world.h"
#include "core/fs/move_copies.h"
#include "core/fs/own_work.h"
#include "core/fs/stage.h"
#include "core/instance/migrate.h"
#include "core/saves/backup_create.h"
#include "core/saves/restore.h"
#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;
namespace wsaves = launcher_core::saves;

// Each step of a move that copies, in order.
const std::vector<std::string> kMoments = {"folder-copy-partway",        "folder-move-noted",
                                           "folder-move-in-place",       "folder-move-source-partway", "folder-move-source-further",
                                           "folder-move-source-gone",    "folder-move-settled-in",
                                           "folder-move-token-gone",     "folder-move-settled"};
// And the old-layout migration's own last steps among them.
const std::vector<std::string> kMigrationMoments = {"folder-copy-partway",        "folder-move-noted",
                                                    "folder-move-in-place",       "folder-move-source-partway", "folder-move-source-further",
                                                    "folder-move-source-gone",    "old-instance-finishing",
                                                    "folder-move-settled-in",     "folder-move-token-gone",
                                                    "folder-move-settled"};

// A restore's copy aside of the world it replaces (its source's removal noted nowhere: no token).
const std::vector<std::string> kAsideMoments = {"folder-copy-partway",        "folder-move-noted",
                                                "folder-move-in-place",       "folder-move-source-partway", "folder-move-source-further",
                                                "folder-move-source-gone",    "folder-move-settled-in",
                                                "folder-move-settled"};
// A restore's settle that copies the old world back: the marker told so, then the copy's steps.
const std::vector<std::string> kSettleMoments = {"restore-putting-back",       "folder-copy-partway",
                                                 "folder-move-noted",          "folder-move-in-place",
                                                 "folder-move-source-partway", "folder-move-source-further", "folder-move-source-gone",
                                                 "folder-move-settled",        "restore-cleaned"};

// Each moment, with the overlay left mounted and mounted again between the cut and the next start
// (as a reboot does: the overlay's folders may then have other inode numbers).
struct Cut {
  std::string moment;
  bool remount;
};
std::vector<Cut> cuts_of(const std::vector<std::string>& moments) {
  std::vector<Cut> out;
  for (const bool remount : {false, true})
    for (const auto& m : moments) out.push_back({m, remount});
  return out;
}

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

// An old-layout instance of a loader in its own version folder (`versions/<vid>`: its record, the
// loader's version JSON, the old client jar, natives, a world) in the lower layer at `lower`.
void write_old_loader_instance(const stdfs::path& lower, const std::string& vid) {
  const stdfs::path old = lower / "versions" / vid;
  orvi_test::write_instance_record(old, "1.20.1", {"fabric", "0.15.0"}, "Old");
  orvi_test::write_file(old / (vid + ".json"), R"({"id":")" + vid + R"(","inheritsFrom":"1.20.1"})");
  orvi_test::write_file(old / (vid + ".jar"), "old client");
  orvi_test::write_empty_files(old / "natives-linux", 2, 10);
  orvi_test::write_empty_files(old / "saves/w", 10, 20);
  stdfs::create_directories(lower / "instances");
}

// The game folder's tree below `instances` and `versions`, each regular file with its bytes.
std::map<std::string, std::string> migrated_tree(const stdfs::path& g) {
  std::map<std::string, std::string> out;
  for (const char* top : {"instances", "versions"})
    for (const std::string& rel : orvi_test::tree_of(g / top)) {
      const stdfs::path p = g / top / rel;
      out[std::string(top) + "/" + rel] = stdfs::is_regular_file(stdfs::symlink_status(p)) ? orvi_test::read_file(p) : "";
    }
  return out;
}

// Each regular file below `dir` with its bytes (a folder: empty).
std::map<std::string, std::string> bytes_below(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& rel : orvi_test::tree_of(dir)) {
    const stdfs::path p = dir / rel;
    out[rel] = stdfs::is_regular_file(stdfs::symlink_status(p)) ? orvi_test::read_file(p) : "";
  }
  return out;
}

// A start as the launcher makes it on the game folder `g`: where old instances are to move and a
// cut move of theirs left something, the cut moves are finished first; then the migration; then
// the ledger's whole pass.
void start_on(const stdfs::path& g, const stdfs::path& ledger) {
  lfs::begin_run_again();
  const lfs::MovePlaces places{ledger.parent_path(), g, launcher_core::instance::migration_marks(g)};
  if (launcher_core::instance::layout_to_migrate(g) && launcher_core::instance::cut_migration_left(g)) {
    lfs::OwnWork early(ledger, lfs::OwnWork::Reading::Partial);
    lfs::finish_cut_moves(early, places);
  }
  lfs::OwnWork own(ledger);
  own.know(lfs::moved_source_kind(places));
  own.know(lfs::move_copy_kind(places));
  const auto report = launcher_core::instance::migrate_instance_layout(g, &own);
  EXPECT_EQ(report.failed, 0u);
  lfs::finish_cut_moves(own, places);
}

}  // namespace

// The old-layout migration at start, where it must copy: an old loader instance in its own version
// folder moves into `instances`, its last steps made (the loader's version JSON back in
// `versions`, the old jar and natives gone, the record with its version id). Cut at any step, the
// next start leaves the tree a migration done once leaves: one instance, whole, nothing of the
// move (no copy, no mark, no record), nothing of the old version.
TEST(CutMoves, TheMigrationCutAtEachStepLeavesTheTreeOfAMigrationDoneOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const std::string vid = "fabric-loader-0.15.0-1.20.1";
  std::map<std::string, std::string> once;
  {
    orvi_test::TempDir disk, data;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    if (!overlay_of(mounts, disk.path(), g, [&](const stdfs::path& lower) { write_old_loader_instance(lower, vid); }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    if (!orvi_test::overlay_renames_by_copy(g / "versions", vid)) GTEST_SKIP() << "this overlay renames lower folders";
    stdfs::create_directories(data / "data");
    start_on(g, data / "data/own-work");
    once = migrated_tree(g);
    EXPECT_EQ(records_in(data / "data/own-work"), 0u);
  }
  ASSERT_TRUE(once.contains("instances/" + vid + "/saves/w/d9/f19"));
  ASSERT_TRUE(once.contains("versions/" + vid + "/" + vid + ".json"));
  ASSERT_FALSE(once.contains("instances/" + vid + "/" + vid + ".jar"));
  ASSERT_FALSE(once.contains("instances/" + vid + "/natives-linux"));
  ASSERT_NE(once.at("instances/" + vid + "/Orvi/instance.json").find(vid), std::string::npos);

  for (const Cut& cut : cuts_of(kMigrationMoments)) {
    SCOPED_TRACE(cut.moment + (cut.remount ? ", mounted again" : ""));
    orvi_test::TempDir disk, data;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    ASSERT_TRUE(overlay_of(mounts, disk.path(), g, [&](const stdfs::path& lower) { write_old_loader_instance(lower, vid); }));
    stdfs::create_directories(data / "data");

    ASSERT_TRUE(killed_at(cut.moment, [&] { start_on(g, data / "data/own-work"); }));
    if (cut.remount) {
      ASSERT_TRUE(mounts.remount_overlay(g));
    }

    start_on(g, data / "data/own-work");
    EXPECT_TRUE(stdfs::is_regular_file(g / "versions" / vid / (vid + ".json"))) << "the loader's version JSON";
    EXPECT_EQ(migrated_tree(g), once);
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
  for (const Cut& cut : cuts_of(kMoments)) {
    SCOPED_TRACE(cut.moment + (cut.remount ? ", mounted again" : ""));
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path base = disk / "data-home";
    if (!overlay_of(mounts, disk.path(), base, [&](const stdfs::path& lower) {
          orvi_test::write_file(lower / kEarlier / "settings.json", "{}");
          orvi_test::write_empty_files(lower / kEarlier / "minecraft/saves/World1", 10, 30);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    if (!orvi_test::overlay_renames_by_copy(base, kEarlier)) GTEST_SKIP() << "this overlay renames lower folders";

    lfs::begin_run_again();  // the overlay is the player's setup
    ASSERT_TRUE(killed_at(cut.moment, [&] { (void)launcher_app::move_earlier_app_data(kCurrent, kEarlier, {base}); }));
    if (cut.remount) {
      ASSERT_TRUE(mounts.remount_overlay(base));
      lfs::begin_run_again();  // mounted again before the next start
    }

    const auto moves = launcher_app::move_earlier_app_data(kCurrent, kEarlier, {base});
    for (const auto& m : moves) EXPECT_EQ(m.kind, launcher_app::AppDataMove::Kind::Moved) << m.error;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(base / kEarlier)));
    EXPECT_EQ(orvi_test::files_below(base / kCurrent / "minecraft/saves/World1"), 300u);
    EXPECT_EQ(orvi_test::read_file(base / kCurrent / "settings.json"), "{}");
    // The start's pass over the ledger the move carried in (the launcher's, in the background)
    // leaves nothing of the move: its records settled, no copy or mark beside the folder.
    lfs::OwnWork ledger(base / kCurrent / "own-work");
    lfs::finish_cut_moves(ledger, {base / kCurrent, {}, {launcher_app::data_folder_move(base / kEarlier, base / kCurrent)}});
    EXPECT_EQ(records_in(base / kCurrent / "own-work"), 0u);
    EXPECT_EQ(own_work_in(base), std::set<std::string>{});
    for (const std::string& name : own_work_in(base / kCurrent)) EXPECT_FALSE(name.starts_with(".qorn-move-")) << name;
  }
}

// The world a restore replaces, copied aside in `saves` (an overlay game folder), the restore cut
// at each step of that copy: no folder right in `saves` holds `level.dat` unless it is the whole
// world.
TEST(CutMoves, AWorldCopiedAsideIsNeverAHalfWorldWithItsLevelFilesInSaves) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  constexpr size_t kWorldFiles = 10 * 40 + 3;
  for (const std::string& moment : kAsideMoments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk, data;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    if (!overlay_of(mounts, disk.path(), g, [](const stdfs::path& lower) {
          // Level files first in the folder, so a copy in listing order would take them early
          // and a removal in that order would leave them late.
          orvi_test::worlds::make_world(lower, "home", "Home", "chunks");
          orvi_test::write_file(lower / "saves/home/level.dat_old", "level old");
          orvi_test::write_empty_files(lower / "saves/home/region", 10, 40);
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path saves = g / "saves";
    if (!orvi_test::overlay_renames_by_copy(saves, "home")) GTEST_SKIP() << "this overlay renames lower folders";
    const stdfs::path base = data / "Orvi";
    const auto saved = wsaves::create_backup({g, base, "home", wsaves::BackupReason::Manual, 5});
    ASSERT_TRUE(saved) << saved.error().to_string();

    ASSERT_TRUE(killed_at(moment, [&] { (void)wsaves::restore_world({g, base, "home", saved->id, 5}); }));
    size_t whole = 0;
    for (const auto& e : stdfs::directory_iterator(saves)) {
      if (!stdfs::exists(e.path() / "level.dat")) continue;
      EXPECT_EQ(orvi_test::files_below(e.path()), kWorldFiles) << e.path() << " holds level.dat, not whole";
      ++whole;
    }
    EXPECT_GE(whole, 1u);  // the world, or its whole copy aside
  }
}

// A restore cut with the world it replaced set aside, where the kernel will not rename it back
// (the restore's folders in an overlay's lower layer): the next start's settle copies it back, and
// is cut at each step of that, its source's removal too. Two starts later the old world is in its
// place whole (every file, its bytes) and listed, nothing else in `saves`.
TEST(CutMoves, ARestoreSettleThatCopiesTheOldWorldBackCutAtEachStepKeepsItWhole) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const std::string token = "0123abcd";
  const auto old_world = [](const stdfs::path& game_dir, const std::string& folder) {
    const stdfs::path dir = orvi_test::worlds::make_world(game_dir, folder, "Home", "old chunks");
    for (int d = 0; d < 10; ++d)
      for (int f = 0; f < 30; ++f)
        orvi_test::write_file(dir / ("data/d" + std::to_string(d)) / ("f" + std::to_string(f)), "old " + std::to_string(d * 30 + f));
  };
  std::map<std::string, std::string> whole;
  {
    orvi_test::TempDir scratch;
    old_world(scratch.path(), "home");
    whole = bytes_below(scratch / "saves/home");
  }
  for (const std::string& moment : kSettleMoments) {
    SCOPED_TRACE(moment);
    orvi_test::TempDir disk;
    orvi_test::BindMounts mounts;
    const stdfs::path g = disk / "game";
    if (!overlay_of(mounts, disk.path(), g, [&](const stdfs::path& lower) {
          old_world(lower, ".qorn-old-" + token);
          orvi_test::worlds::make_world(lower, ".qorn-restore-" + token, "Home", "restored chunks");
          ASSERT_TRUE(wsaves::write_restore_marker(wsaves::restore_marker_path(lower),
                                                   {"home", ".qorn-old-" + token, ".qorn-restore-" + token}));
        }))
      GTEST_SKIP() << "mounts are not allowed here (they need root)";
    const stdfs::path saves = g / "saves";
    if (!orvi_test::overlay_renames_by_copy(saves, ".qorn-old-" + token)) GTEST_SKIP() << "this overlay renames lower folders";

    ASSERT_TRUE(killed_at(moment, [&] { (void)wsaves::recover_from_restore_marker(g); }));

    for (int start = 0; start < 2; ++start) EXPECT_TRUE(wsaves::recover_from_restore_marker(g)) << start;
    EXPECT_EQ(bytes_below(saves / "home"), whole);
    EXPECT_FALSE(wsaves::restore_marker_exists(g));
    std::set<std::string> listed;
    for (const auto& e : stdfs::directory_iterator(saves))
      if (!e.path().filename().string().starts_with(".qorn-")) listed.insert(e.path().filename().string());
    EXPECT_EQ(listed, std::set<std::string>{"home"});
  }
}

// A quit that comes once the old world's copy is back in place ends the settle's removal of the
// copy's source too: the settle ends cancelled with its marker kept, and the next one clears what
// is left, the world whole and listed once.
TEST(CutMoves, AStopDuringTheCopyBacksSourceRemovalLeavesTheRestToTheNextSettle) {
  const std::string token = "4567cdef";
  const std::string old_dir = ".qorn-old-" + token;
  orvi_test::TempDir disk;
  orvi_test::BindMounts mounts;
  const stdfs::path g = disk / "game";
  std::map<std::string, std::string> whole;
  if (!overlay_of(mounts, disk.path(), g, [&](const stdfs::path& lower) {
        const stdfs::path dir = orvi_test::worlds::make_world(lower, old_dir, "Home", "old chunks");
        orvi_test::write_empty_files(dir / "data", 10, 30);
        whole = bytes_below(dir);
        orvi_test::worlds::make_world(lower, ".qorn-restore-" + token, "Home", "restored chunks");
        ASSERT_TRUE(wsaves::write_restore_marker(wsaves::restore_marker_path(lower), {"home", old_dir, ".qorn-restore-" + token}));
      }))
    GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const stdfs::path saves = g / "saves";
  if (!orvi_test::overlay_renames_by_copy(saves, old_dir)) GTEST_SKIP() << "this overlay renames lower folders";

  const auto in_place = [&] { return stdfs::exists(saves / "home/level.dat"); };
  const auto cut = wsaves::recover_from_restore_marker(g, std::nullopt, nullptr, in_place);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, wsaves::BackupError::Kind::Cancelled) << cut.error().to_string();
  EXPECT_TRUE(wsaves::restore_marker_exists(g));
  EXPECT_TRUE(stdfs::exists(saves / old_dir)) << "the source's removal was not cut";

  EXPECT_TRUE(wsaves::recover_from_restore_marker(g));
  EXPECT_EQ(bytes_below(saves / "home"), whole);
  EXPECT_FALSE(wsaves::restore_marker_exists(g));
  std::set<std::string> listed;
  for (const auto& e : stdfs::directory_iterator(saves))
    if (!e.path().filename().string().starts_with(".qorn-")) listed.insert(e.path().filename().string());
  EXPECT_EQ(listed, std::set<std::string>{"home"});
  EXPECT_FALSE(stdfs::exists(saves / old_dir));
}
