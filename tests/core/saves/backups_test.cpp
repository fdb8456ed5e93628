// World backups on real files and real zips: the index file, creation and pruning, the automatic
// decision, restore with its crash-safety, recovery from a marker, and the backup folder's move.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

#include "core/fs/set_aside.h"
#include "core/saves/backup_dir.h"
#include "core/saves/restore.h"
#include "core/saves/world_files.h"
#include "core/saves/world_fixture.h"
#include "support/bind_mounts.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;
using orvi_test::worlds::make_world;

std::vector<std::string> zip_names(const stdfs::path& zip) {
  int e = 0;
  zip_t* z = zip_open(zip.c_str(), ZIP_RDONLY, &e);
  std::vector<std::string> names;
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.emplace_back(zip_get_name(z, i, 0));
  zip_discard(z);
  return names;
}

// What saves holds once the folders restores set aside are removed, as the launcher removes them
// in the background.
std::vector<std::string> saves_once_removed(const stdfs::path& game) {
  launcher_core::fs::remove_set_aside(restore_leftovers(game));
  std::vector<std::string> names;
  for (const auto& f : stdfs::directory_iterator(game / "saves")) names.push_back(f.path().filename().string());
  return names;
}

std::vector<std::string> ids_of(const stdfs::path& base, const std::string& folder) {
  std::vector<std::string> ids;
  BackupIndex index = load_world_index(base);
  for (const auto& e : index[folder].entries) ids.push_back(e.id);
  return ids;
}

std::string json_of_marker(const std::string& old_dir, const std::string& new_dir) {
  return R"({"folder":"w","old":")" + old_dir + R"(","new":")" + new_dir + R"("})";
}

BackupHooks clock_at(uint64_t* now) {
  BackupHooks h;
  h.now_ms = [now] { return *now; };
  return h;
}

TEST(BackupIndex, FileFormatRoundTripsAndADamagedFileIsSetAside) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  ASSERT_TRUE(save_world_index(base, {}));
  EXPECT_EQ(read_file(base / "backups.json"), "{}\n");

  BackupIndex index;
  index["w"].entries.push_back({"42", 42.0, BackupReason::AfterPlay, 7, {1, 7, 3}});
  ASSERT_TRUE(save_world_index(base, index));
  const std::string text = read_file(base / "backups.json");
  EXPECT_NE(text.find("\"autoLarge\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"at\": 42.0"), std::string::npos) << text;
  EXPECT_EQ(load_world_index(base), index);

  // One unknown reason makes the whole file unreadable: empty, and the next save keeps it aside.
  const std::string bad = R"({"w": {"autoLarge": true, "entries": [{"id": "1", "at": 1, "reason": "auto", "size": 1,
      "fingerprint": {"files": 1, "bytes": 1, "newest": 1}}]}})";
  write_file(base / "backups.json", bad);
  EXPECT_TRUE(load_world_index(base).empty());
  ASSERT_TRUE(record_auto_large(base, "w", false));
  bool kept = false;
  for (const auto& f : stdfs::directory_iterator(base)) {
    kept |= f.path().filename().string().starts_with("backups.json.corrupt-") && read_file(f.path()) == bad;
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(load_world_index(base)["w"].auto_large, std::optional<bool>(false));

  write_file(base / "backups.json", R"({"w": {"autoLarge": true}})");
  EXPECT_EQ(load_world_index(base)["w"], (WorldIndex{true, {}}));

  for (const char* name : {"../x", "a/b", "con", ""}) {
    EXPECT_EQ(world_backups_dir(base, name).error().kind, BackupError::Kind::Path) << name;
    EXPECT_EQ(backup_zip_path(base, name, "1").error().kind, BackupError::Kind::Path) << name;
  }
}

TEST(BackupIndex, UsageCountsZipsAndAllBytesOfWorldFolders) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  write_file(base / "backups/w/1.zip", "12");
  write_file(base / "backups/w/2.zip", "345");
  write_file(base / "backups/w/3.zip.part", "6789");
  write_file(base / "backups/w/sub/4.zip", "zz");
  write_file(base / "backups/loose.zip", "zz");
  const BackupUsage u = backup_usage(base);
  EXPECT_EQ(u.count, 2u);
  EXPECT_EQ(u.bytes, 9u);

  BackupIndex index;
  index["w"].entries.push_back({"1", 1, BackupReason::Manual, 2, {}});
  index["asked"].auto_large = true;
  index["other"].entries.push_back({"9", 9, BackupReason::Manual, 2, {}});
  ASSERT_TRUE(save_world_index(base, index));
  auto cleared = clear_backups(base);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->count, 2u);
  EXPECT_FALSE(stdfs::exists(base / "backups"));
  EXPECT_EQ(load_world_index(base), (BackupIndex{{"asked", WorldIndex{true, {}}}}));

  // A game directory without backups (another program's, say) gets nothing written into it.
  auto none = clear_backups(tmp / "theirs/Orvi");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0u);
  EXPECT_FALSE(stdfs::exists(tmp / "theirs"));
}

TEST(BackupCreate, WritesTheZipIndexEntryAndDistinctIds) {
  TempDir tmp;
  make_world(tmp.path(), "My World");
  write_file(tmp / "saves/My World/advancements/a.json", "{}");
  write_file(tmp / "saves/My World/session.lock", "x");
  const auto base = tmp / "Orvi";
  uint64_t now = 1000;
  auto first = create_backup({tmp.path(), base, "My World", BackupReason::Manual, 5}, clock_at(&now));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->id, "1000");
  const auto zip = base / "backups/My World/1000.zip";
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"My World/", "My World/advancements/a.json",
                                                      "My World/level.dat", "My World/region/r.0.0.mca"}));
  EXPECT_EQ(first->size, static_cast<double>(stdfs::file_size(zip)));

  stdfs::create_directories(base / "backups/My World/1000a.zip");  // a folder takes the name as well
  auto second = create_backup({tmp.path(), base, "My World", BackupReason::Manual, 5}, clock_at(&now));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "1000aa");
  EXPECT_EQ(ids_of(base, "My World"), (std::vector<std::string>{"1000", "1000aa"}));
  const auto entry = load_world_index(base)["My World"].entries[0];
  EXPECT_EQ(entry.fingerprint.files, 3u);
  for (const auto& f : stdfs::directory_iterator(base / "backups/My World")) {
    EXPECT_FALSE(f.path().string().ends_with(".part"));
  }

  EXPECT_EQ(create_backup({tmp.path(), base, "missing", BackupReason::Manual, 5}).error().kind,
            BackupError::Kind::WorldNotFound);
  EXPECT_EQ(create_backup({tmp.path(), base, ".qorn-old-1", BackupReason::Manual, 5}).error().kind,
            BackupError::Kind::WorldNotFound);
  EXPECT_FALSE(stdfs::exists(base / "backups/missing"));
}

TEST(BackupCreate, PrunesOnlyTheOldestAutomaticBackups) {
  struct Case {
    const char* name;
    uint32_t keep;
    BackupReason last;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"keep 3 after play", 3, BackupReason::AfterPlay, {"1", "2", "4", "5", "6"}},
      {"keep 0 counts as 1", 0, BackupReason::AfterPlay, {"1", "2", "6"}},
      {"a manual backup prunes too", 1, BackupReason::Manual, {"1", "2", "5", "6"}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    make_world(tmp.path(), "w");
    const auto base = tmp / "Orvi";
    uint64_t now = 1;
    const BackupReason order[] = {BackupReason::Manual, BackupReason::BeforeRestore, BackupReason::AfterPlay,
                                  BackupReason::BeforePlay, BackupReason::AfterPlay};
    for (auto r : order) {
      ASSERT_TRUE(create_backup({tmp.path(), base, "w", r, 10}, clock_at(&now)));
      ++now;
    }
    ASSERT_TRUE(create_backup({tmp.path(), base, "w", c.last, c.keep}, clock_at(&now)));
    EXPECT_EQ(ids_of(base, "w"), c.left) << c.name;
    for (const char* id : {"1", "2", "3", "4", "5", "6"}) {
      const bool listed = std::ranges::find(c.left, id) != c.left.end();
      EXPECT_EQ(stdfs::exists(base / "backups/w" / (std::string(id) + ".zip")), listed) << c.name << " " << id;
    }
  }
}

// A cancel while the world is listed, or once it is listed and before the first file is zipped.
TEST(BackupCreate, CancelledBeforeAFileLeavesNothing) {
  TempDir tmp;
  const auto world = make_world(tmp.path(), "w");
  size_t listing_asks = 0;
  ASSERT_TRUE(world_files(world, [&] { return ++listing_asks, false; }));
  for (const size_t answered : {size_t{0}, listing_asks}) {
    SCOPED_TRACE(answered);
    size_t asked = 0;
    BackupHooks h;
    h.cancelled = [&] { return asked++ >= answered; };
    auto r = create_backup({tmp.path(), tmp / "Orvi", "w", BackupReason::Manual, 5}, h);
    EXPECT_EQ(r.error().kind, BackupError::Kind::Cancelled);
    EXPECT_GT(asked, answered);
    EXPECT_TRUE(!stdfs::exists(tmp / "Orvi/backups/w") || stdfs::is_empty(tmp / "Orvi/backups/w"));
    EXPECT_TRUE(load_world_index(tmp / "Orvi").empty());
  }
}

// A backup whose zip its own restore would refuse (more folder entries than the entry limit) is
// never made: nothing is left behind and the index lists nothing. The same world within the
// limit is made and restores, so the limit counts folders, not the world's files.
TEST(BackupCreate, ABackupItsRestoreWouldRefuseIsNeverMade) {
  TempDir tmp;
  make_world(tmp.path(), "w", "World", "mine");
  for (const char* d : {"a", "b"}) stdfs::create_directories(tmp / "saves/w/empty" / d);
  const auto base = tmp / "Orvi";
  BackupHooks limited;
  limited.entry_limit = 3;  // the top folder and the two empty ones
  auto made = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5}, limited);
  ASSERT_TRUE(made) << made.error().to_string();
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", made->id}, limited)) << "its own restore takes it";

  stdfs::create_directories(tmp / "saves/w/empty/c");
  const auto listed = ids_of(base, "w");
  auto refused = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5}, limited);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BackupError::Kind::Corrupt) << refused.error().to_string();
  EXPECT_NE(refused.error().to_string().find("没有留下"), std::string::npos) << refused.error().to_string();
  EXPECT_EQ(ids_of(base, "w"), listed);
  for (const auto& f : stdfs::directory_iterator(base / "backups/w")) {
    const std::string name = f.path().filename().string();
    EXPECT_TRUE(std::ranges::find(listed, name.substr(0, name.find('.'))) != listed.end()) << name;
  }
  EXPECT_TRUE(stdfs::is_directory(tmp / "saves/w/empty/c"));
}

TEST(BackupDecision, FollowsSizeAnswerAndUnchangedBackups) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  using K = BackupDecision::Kind;
  make_world(tmp.path(), "small");
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "small").value().kind, K::Backup);
  auto made = create_backup({tmp.path(), base, "small", BackupReason::Manual, 5});
  ASSERT_TRUE(made);
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "small").value().kind, K::Unchanged);
  stdfs::remove(base / "backups/small" / (made->id + ".zip"));
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "small").value().kind, K::Backup);

  // Sparse files make a world of exactly 1 GiB and one a byte larger.
  const auto level_size = stdfs::file_size(make_world(tmp.path(), "edge") / "level.dat");
  stdfs::resize_file(tmp / "saves/edge/region/r.0.0.mca", kLargeWorldBytes - level_size);
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "edge").value().kind, K::Backup);
  stdfs::resize_file(tmp / "saves/edge/region/r.0.0.mca", kLargeWorldBytes - level_size + 1);
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "edge").value(), (BackupDecision{K::Ask, kLargeWorldBytes + 1}));
  ASSERT_TRUE(record_auto_large(base, "edge", false));
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "edge").value().kind, K::Skip);
  ASSERT_TRUE(record_auto_large(base, "edge", true));
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "edge").value().kind, K::Backup);

  for (const char* name : {".qorn-restore-1", "missing"}) {
    EXPECT_EQ(automatic_backup_decision(tmp.path(), base, name).error().kind, BackupError::Kind::WorldNotFound) << name;
  }
  for (const char* name : {"con", "a/b", ".."}) {
    EXPECT_EQ(automatic_backup_decision(tmp.path(), base, name).error().kind, BackupError::Kind::Path) << name;
  }
}

TEST(BackupRestore, PutsTheBackupInPlaceAfterASafetyCopy) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w", "World", "first");
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::AfterPlay, 1});
  ASSERT_TRUE(saved);
  write_file(tmp / "saves/w/region/r.0.0.mca", "second, changed");
  write_file(tmp / "saves/w/new.txt", "added");

  // The keep count was lowered to 1 meanwhile: the safety copy must not prune the chosen backup.
  uint64_t progress_calls = 0;
  BackupHooks h;
  h.progress = [&](double done, double total) {
    ++progress_calls;
    EXPECT_LE(done, total);
  };
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 1}, h));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "first");
  EXPECT_FALSE(stdfs::exists(tmp / "saves/w/new.txt"));
  EXPECT_GT(progress_calls, 0u);
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(saves_once_removed(tmp.path()), std::vector<std::string>{"w"});

  const auto index = load_world_index(base)["w"].entries;
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].reason, BackupReason::BeforeRestore);
  EXPECT_TRUE(stdfs::exists(base / "backups/w" / (saved->id + ".zip")));
  EXPECT_EQ(automatic_backup_decision(tmp.path(), base, "w").value().kind, BackupDecision::Kind::Unchanged);

  // Restoring the same state again makes no further safety copy; restoring a deleted world works.
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 1}));
  EXPECT_EQ(load_world_index(base)["w"].entries.size(), 2u);
  stdfs::remove_all(tmp / "saves/w");
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 1}));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "first");
  EXPECT_EQ(restore_world({tmp.path(), base, "w", "nope", 1}).error().kind, BackupError::Kind::BackupNotFound);
}

// A restore of world "w" (its region "newer" since its backup) stopped between its two renames, as
// a kill would leave it: the world renamed aside, the backup unpacked beside it, the marker kept.
void stop_a_restore_between_its_renames(const TempDir& tmp) {
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w", "World", "old");
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved);
  write_file(tmp / "saves/w/region/r.0.0.mca", "newer");
  BackupHooks h;
  h.between_renames = [] { return false; };
  ASSERT_FALSE(restore_world({tmp.path(), base, "w", saved->id, 5}, h));
}

TEST(BackupRestore, AStopBetweenTheRenamesIsUndoneByTheNextRecovery) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(stop_a_restore_between_its_renames(tmp));
  EXPECT_FALSE(stdfs::exists(tmp / "saves/w"));  // as a kill would leave it
  EXPECT_TRUE(restore_marker_exists(tmp.path()));

  ASSERT_TRUE(recover_from_restore_marker(tmp.path()));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "newer");
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(saves_once_removed(tmp.path()), std::vector<std::string>{"w"});
  ASSERT_TRUE(recover_from_restore_marker(tmp.path()));  // nothing left to do
}

// A folder an overlay will not rename is copied aside whole and then removed: when that removal
// is cut off, what is left in the world's place beside both work folders is a remainder, and the
// next recovery puts the whole copy back in its place.
TEST(BackupRestore, ARemainderOfTheOldWorldInItsPlaceGivesWayToItsWholeCopy) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(stop_a_restore_between_its_renames(tmp));
  // As a cut-off removal of the original would leave it: part of the old world in its place.
  write_file(tmp / "saves/w/region/r.0.0.mca", "half");
  ASSERT_TRUE(restore_marker_exists(tmp.path()));

  ASSERT_TRUE(recover_from_restore_marker(tmp.path()));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "newer");
  EXPECT_TRUE(stdfs::exists(tmp / "saves/w/level.dat"));
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(saves_once_removed(tmp.path()), std::vector<std::string>{"w"});
}

// A restore whose second rename fails (something took the world's name meanwhile) puts the old
// world back before it returns: under its name, whole, no work folder and no marker left.
TEST(BackupRestore, AFailedSecondRenamePutsTheOldWorldBackAtOnce) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w", "World", "old");
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved);
  write_file(tmp / "saves/w/region/r.0.0.mca", "newer");
  BackupHooks h;
  h.between_renames = [&] {
    write_file(tmp / "saves/w/in-the-way.txt", "x");
    return true;
  };
  const auto restored = restore_world({tmp.path(), base, "w", saved->id, 5}, h);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind, BackupError::Kind::Io);
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "newer");
  EXPECT_TRUE(stdfs::exists(tmp / "saves/w/level.dat"));
  EXPECT_FALSE(stdfs::exists(tmp / "saves/w/in-the-way.txt"));
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(saves_once_removed(tmp.path()), std::vector<std::string>{"w"});
}

// A cut restore's remainder of the old world that cannot be cleared keeps its place: on an overlay
// (which will not rename a folder of its lower layer) a mount point in it stops its removal. The
// whole world set aside then comes back beside it under a name of its own, so it is listed, and
// the mounted folder is left as it is.
TEST(BackupRestore, ARemainderThatCannotGoLeavesTheWholeWorldBesideIt) {
  TempDir tmp;
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  orvi_test::BindMounts mounts;
  ASSERT_TRUE(mounts.tmpfs(tmp / "lower-disk"));
  const auto lower = tmp / "lower-disk/l";
  make_world(lower, ".qorn-old-1", "World", "newer");
  write_file(lower / "saves/.qorn-restore-1/level.dat", "backup");
  write_file(lower / "saves/w/region/r.0.0.mca", "half");
  stdfs::create_directories(lower / "saves/w/mnt");
  write_file(lower / "Orvi/world-restore.json", json_of_marker(".qorn-old-1", ".qorn-restore-1"));
  write_file(tmp / "other/keep.txt", "keep");
  const auto game = tmp / "game";
  ASSERT_TRUE(mounts.overlay(lower, tmp / "upper", tmp / "work", game));
  ASSERT_TRUE(mounts.mount(tmp / "other", game / "saves/w/mnt"));

  ASSERT_TRUE(recover_from_restore_marker(game));
  EXPECT_FALSE(restore_marker_exists(game));
  EXPECT_EQ(read_file(game / "saves/w (2)/region/r.0.0.mca"), "newer");
  EXPECT_TRUE(stdfs::exists(game / "saves/w (2)/level.dat"));
  EXPECT_EQ(read_file(game / "saves/w/mnt/keep.txt"), "keep");
  auto left = saves_once_removed(game);
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"w", "w (2)"}));
  ASSERT_TRUE(recover_from_restore_marker(game));  // nothing left to do
}

// The restore tells that it is done the moment its world is in place, its marker still standing.
// Then, however large the world it replaced, that world leaves its name by one rename (and its
// level.dat, so the game takes it for no world) and the marker goes before the restore returns,
// also while the launcher quits: a quit during the listing of the restored world ends that
// listing at its first entry. The old world is handed over for its removal, the caller's.
TEST(BackupRestore, ItIsDoneOnceItsWorldIsInPlaceAndHandsTheOldWorldOver) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w", "World", "old");
  orvi_test::write_empty_files(tmp / "saves/w/data", 4, 500);
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved);
  write_file(tmp / "saves/w/region/r.0.0.mca", "newer");
  bool done = false;
  bool quitting = false;
  int asked_while_quitting = 0;
  std::vector<launcher_core::fs::SetAsideTree> aside;
  BackupHooks h;
  h.restored = [&] {
    done = true;
    quitting = true;
    EXPECT_TRUE(restore_marker_exists(tmp.path()));
    EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "old");
    EXPECT_TRUE(aside.empty());
  };
  h.quitting = [&] {
    asked_while_quitting += quitting;
    return quitting;
  };
  h.set_aside = [&](launcher_core::fs::SetAsideTree tree) {
    EXPECT_TRUE(done);
    aside.push_back(std::move(tree));
  };
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 5}, h));
  EXPECT_TRUE(done);
  EXPECT_EQ(asked_while_quitting, 1);  // the restored world's listing, at its first entry
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].folder.filename().string().starts_with(".qorn-old-")) << aside[0].folder;
  EXPECT_EQ(orvi_test::files_below(aside[0].tree) + 1, orvi_test::files_below(tmp / "saves/w"));
  EXPECT_FALSE(stdfs::exists(aside[0].tree / "level.dat"));
  EXPECT_EQ(read_file(aside[0].tree / "region/r.0.0.mca"), "newer");

  launcher_core::fs::remove_set_aside(aside);
  EXPECT_EQ(saves_once_removed(tmp.path()), std::vector<std::string>{"w"});
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "old");
}

// A world holding a mount restores: what its old copy's removal cannot take is set aside for the
// start's sweep, the marker goes, and the next backup works.
TEST(BackupRestore, AWorldHoldingAMountRestoresAndItsNextBackupWorks) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  write_file(tmp / "other/keep.txt", "keep");
  make_world(tmp.path(), "w", "World", "old");
  stdfs::create_directories(tmp / "saves/w/mnt");
  if (::mount((tmp / "other").c_str(), (tmp / "saves/w/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mounts here";
  struct Unmount {
    stdfs::path game;
    ~Unmount() {
      for (const auto& t : restore_leftovers(game)) ::umount2((t.tree / "mnt").c_str(), MNT_DETACH);
      ::umount2((game / "saves/w/mnt").c_str(), MNT_DETACH);
    }
  } unmount{tmp.path()};
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved);
  write_file(tmp / "saves/w/region/r.0.0.mca", "newer");

  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 5}));
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "old");
  EXPECT_EQ(read_file(tmp / "other/keep.txt"), "keep");
  const auto left = restore_leftovers(tmp.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].folder.filename().string().starts_with(".qorn-old-")) << left[0].folder;
  EXPECT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::Manual, 5}));
}

TEST(BackupRestore, ABadZipLosesNothing) {
  struct Case {
    const char* name;
    orvi_test::ZipEntries entries;
    BackupError::Kind kind;
  };
  const Case cases[] = {
      {"escaping entry", {{"W/level.dat", "x"}, {"W/../x", "evil"}}, BackupError::Kind::Path},
      {"no top folder", {{"level.dat", "x"}}, BackupError::Kind::Corrupt},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto base = tmp / "Orvi";
    make_world(tmp.path(), "w", "World", "mine");
    orvi_test::write_zip(base / "backups/w/5.zip", c.entries);
    auto r = restore_world({tmp.path(), base, "w", "5", 5});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "mine") << c.name;
    EXPECT_FALSE(stdfs::exists(tmp / "x")) << c.name;
    EXPECT_FALSE(restore_marker_exists(tmp.path())) << c.name;
  }
  // Not a zip at all.
  TempDir tmp;
  make_world(tmp.path(), "w", "World", "mine");
  write_file(tmp / "Orvi/backups/w/6.zip", "not a zip");
  auto r = restore_world({tmp.path(), tmp / "Orvi", "w", "6", 5});
  EXPECT_EQ(r.error().kind, BackupError::Kind::Corrupt);
  EXPECT_TRUE(r.error().to_string().starts_with("备份文件坏了："));
  EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "mine");
}

// A backup this launcher made is bounded by what its index recorded of its zip, not by the ratio a
// zip from outside is held to; a zip the sweep found unlisted records nothing of its own.
TEST(BackupRestore, OnlyItsOwnZipGetsTheBudgetItsIndexRecorded) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w", "World", "mine");
  auto made = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(made) << made.error().to_string();
  const auto zip = base / "backups/w" / (made->id + ".zip");
  const auto contents = backup_contents(zip);
  ASSERT_TRUE(contents);
  const auto own = own_backup_budget(base, "w", made->id, zip);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->files, contents->files);
  EXPECT_EQ(own->bytes, contents->unpacked_bytes);
  EXPECT_TRUE(check_backup_declares_a_world(zip, contents->count, contents->files, contents->unpacked_bytes, own));
  // One byte or one file more than recorded is refused, far below the outside bound.
  EXPECT_EQ(check_backup_declares_a_world(zip, contents->count, contents->files, own->bytes + 1, own).error().kind,
            BackupError::Kind::Corrupt);
  EXPECT_EQ(check_backup_declares_a_world(zip, contents->count + 1, contents->files + 1, own->bytes, own).error().kind,
            BackupError::Kind::Corrupt);
  EXPECT_FALSE(own_backup_budget(base, "w", "other", zip));

  // An entry without the record of what its zip held, as an earlier sweep listed a zip it found
  // (counts read from that zip, no mark), vouches for nothing: the zip keeps the outside bound.
  {
    BackupIndex index = load_world_index(base);
    auto& e = index["w"].entries.at(0);
    e.unpacked.reset();
    e.found = false;
    e.fingerprint = Fingerprint{contents->files, contents->unpacked_bytes, 0};
    ASSERT_TRUE(save_world_index(base, index));
  }
  EXPECT_FALSE(own_backup_budget(base, "w", made->id, zip));
  EXPECT_EQ(check_backup_declares_a_world(zip, contents->count, contents->files, (256ull << 20) + 1).error().kind,
            BackupError::Kind::Corrupt);
  // One an earlier version made records its world's newest change: its world's counts are its
  // budget, and what the outside bound allows stays allowed.
  {
    BackupIndex index = load_world_index(base);
    index["w"].entries.at(0).fingerprint = Fingerprint{3, 1ull << 40, 1700000000000};
    ASSERT_TRUE(save_world_index(base, index));
  }
  const auto earlier = own_backup_budget(base, "w", made->id, zip);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->bytes, 1ull << 40);
  EXPECT_GE(earlier->files, contents->files);
  EXPECT_TRUE(check_backup_declares_a_world(zip, contents->count, contents->files, 1ull << 40, earlier));

  stdfs::remove(base / "backups.json");
  sweep_backup_leftovers(base);
  ASSERT_EQ(ids_of(base, "w"), std::vector<std::string>{made->id});
  EXPECT_FALSE(own_backup_budget(base, "w", made->id, zip));
}

TEST(BackupRestore, ExtractionNormalisesNamesAndSkipsLinks) {
  TempDir tmp;
  orvi_test::write_zip(tmp / "b.zip", {{"W\\data\\x.dat", "d"}, {"W/level.dat", "l"}, {"W/sub/", ""}});
  ASSERT_TRUE(extract_backup(tmp / "b.zip", tmp / "out", {}));
  EXPECT_EQ(read_file(tmp / "out/data/x.dat"), "d");
  EXPECT_TRUE(stdfs::is_directory(tmp / "out/sub"));

  BackupHooks cancel;
  cancel.cancelled = [] { return true; };
  EXPECT_EQ(extract_backup(tmp / "b.zip", tmp / "out2", cancel).error().kind, BackupError::Kind::Cancelled);
}

// The world's level files come out last: an extraction stopped at any entry leaves a folder the
// game would not list, and a whole one holds them.
TEST(BackupRestore, AStoppedExtractionHoldsNoLevelFile) {
  TempDir tmp;
  orvi_test::ZipEntries entries{{"W/level.dat", "l"}, {"W/level.dat_old", "o"}};
  for (int i = 0; i < 5; ++i) entries.push_back({"W/region/r." + std::to_string(i) + ".mca", "r"});
  orvi_test::write_zip(tmp / "b.zip", entries);
  int questions_in_all = 0;
  BackupHooks counting;
  counting.cancelled = [&] { return ++questions_in_all < 0; };
  ASSERT_TRUE(extract_backup(tmp / "b.zip", tmp / "whole", counting));
  EXPECT_EQ(read_file(tmp / "whole/level.dat"), "l");
  EXPECT_EQ(read_file(tmp / "whole/level.dat_old"), "o");
  for (int stop_at = 1; stop_at <= questions_in_all; ++stop_at) {
    SCOPED_TRACE(stop_at);
    const stdfs::path out = tmp / ("out" + std::to_string(stop_at));
    int asked = 0;
    BackupHooks stopping;
    stopping.cancelled = [&] { return ++asked >= stop_at; };
    EXPECT_EQ(extract_backup(tmp / "b.zip", out, stopping).error().kind, BackupError::Kind::Cancelled);
    EXPECT_FALSE(stdfs::exists(out / "level.dat"));
    EXPECT_FALSE(stdfs::exists(out / "level.dat_old"));
  }
}

TEST(RestoreMarker, RecoveryKeepsWorldsWhatEverTheMarkerSays) {
  struct Case {
    const char* name;
    std::string marker;
    bool ok;
    bool marker_left;
  };
  const Case cases[] = {
      {"not json, nothing aside", "{oops", true, false},
      {"old without prefix", R"({"folder": "w", "old": "w", "new": ".qorn-restore-1"})", true, false},
      {"own folder as world", R"({"folder": ".qorn-x", "old": ".qorn-old-1", "new": ".qorn-restore-1"})", false, true},
      {"escaping new: no restore's, settled as unreadable", R"({"folder": "w", "old": ".qorn-old-1", "new": ".qorn-x/../../x"})",
       true, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    make_world(tmp.path(), "w");
    write_file(restore_marker_path(tmp.path()), c.marker);
    EXPECT_EQ(bool(recover_from_restore_marker(tmp.path())), c.ok) << c.name;
    EXPECT_EQ(restore_marker_exists(tmp.path()), c.marker_left) << c.name;
    EXPECT_TRUE(stdfs::exists(tmp / "saves/w/level.dat")) << c.name;
  }
  // A marker that does not parse while a moved-aside world waits: the world comes back (by its
  // level name here, no backup names it) and the marker goes.
  TempDir tmp;
  make_world(tmp.path(), ".qorn-old-abc");
  write_file(restore_marker_path(tmp.path()), "{oops");
  EXPECT_TRUE(recover_from_restore_marker(tmp.path()));
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_TRUE(stdfs::exists(tmp / "saves/World/level.dat"));
}

// A planted marker whose folders lead out of saves, through a link inside it or as a link of a
// restore's own name, changes nothing outside, whether its world is there or not.
TEST(RestoreMarker, AMarkerLeadingThroughALinkChangesNothingOutside) {
  struct Case {
    const char* name;
    const char* old_dir;
    const char* new_dir;
    bool world_there;
  };
  const Case cases[] = {
      {"through a linked folder in saves", ".qorn-l/victim-old", ".qorn-l/victim-new", true},
      {"the same, its world missing", ".qorn-l/victim-old", ".qorn-l/victim-new", false},
      {"links of a restore's own names", ".qorn-old-1", ".qorn-restore-1", true},
      {"the same, its world missing", ".qorn-old-1", ".qorn-restore-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto game = tmp / "game";
    write_file(tmp / "victim-old/keep.txt", "keep");
    write_file(tmp / "victim-old/level.dat", "theirs");
    write_file(tmp / "victim-new/keep.txt", "keep");
    stdfs::create_directories(game / "saves");
    if (c.world_there) make_world(game, "w", "World", "mine");
    stdfs::create_directory_symlink("../..", game / "saves/.qorn-l");
    stdfs::create_directory_symlink(tmp / "victim-old", game / "saves/.qorn-old-1");
    stdfs::create_directory_symlink(tmp / "victim-new", game / "saves/.qorn-restore-1");
    write_file(restore_marker_path(game), json_of_marker(c.old_dir, c.new_dir));

    EXPECT_TRUE(recover_from_restore_marker(game));
    EXPECT_FALSE(restore_marker_exists(game));
    EXPECT_EQ(read_file(tmp / "victim-old/keep.txt"), "keep");
    EXPECT_EQ(read_file(tmp / "victim-old/level.dat"), "theirs");
    EXPECT_EQ(read_file(tmp / "victim-new/keep.txt"), "keep");
    if (c.world_there) EXPECT_EQ(read_file(game / "saves/w/region/r.0.0.mca"), "mine");
    else EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(game / "saves/w")));
  }
}

TEST(BackupDir, KeyNamesTheFolderAndHashesItsPath) {
  TempDir tmp;
  stdfs::create_directories(tmp / "Game.Dir [1] 世界");
  const std::string key = custom_backup_key(tmp / "Game.Dir [1] 世界");
  EXPECT_TRUE(key.starts_with("Game_Dir _1_ 世界-")) << key;
  EXPECT_EQ(key.size(), std::string("Game_Dir _1_ 世界-").size() + 8);
  stdfs::create_directories(tmp / "   ");
  EXPECT_TRUE(custom_backup_key(tmp / "   ").starts_with("instance-"));
  const std::string forty(40, 'a');
  EXPECT_TRUE(custom_backup_key(tmp / forty).starts_with(std::string(32, 'a') + "-"));
  EXPECT_EQ(backup_base_path(tmp / "g", std::nullopt), tmp / "g/Orvi");
}

TEST(BackupDir, MovesZipsAndMergesTheIndexBothWays) {
  TempDir tmp;
  const auto g = tmp / "game";
  make_world(g, "w");
  ASSERT_TRUE(create_backup({g, g / "Orvi", "w", BackupReason::Manual, 5}));
  ASSERT_TRUE(record_auto_large(g / "Orvi", "w", true));
  write_file(g / "Orvi/backups/w/sub/keep.txt", "stays");
  const stdfs::path custom = tmp / "custom";
  const auto target = backup_base_path(g, custom);
  // The target already holds an entry with another id and its own answer.
  BackupIndex existing;
  existing["w"] = WorldIndex{false, {{"old", 1, BackupReason::Manual, 1, {}}}};
  ASSERT_TRUE(save_world_index(target, existing));

  auto moved = move_backup_tree({g}, std::nullopt, custom);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(moved->moved_files, 1u);
  EXPECT_FALSE(stdfs::exists(g / "Orvi/backups.json"));
  EXPECT_TRUE(stdfs::exists(g / "Orvi/backups/w/sub/keep.txt"));
  const auto merged = load_world_index(target)["w"];
  EXPECT_EQ(merged.auto_large, std::optional<bool>(false));
  ASSERT_EQ(merged.entries.size(), 2u);
  EXPECT_EQ(existing_backups(merged.entries, target, "w").size(), 1u);

  EXPECT_EQ(move_backup_tree({g}, custom, custom).value().moved_files, 0u);
  auto back = move_backup_tree({g}, custom, std::nullopt);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->moved_files, 1u);
  EXPECT_FALSE(stdfs::exists(target));
  BackupIndex home = load_world_index(g / "Orvi");
  EXPECT_EQ(existing_backups(home["w"].entries, g / "Orvi", "w").size(), 1u);
}

TEST(BackupDir, MovesAcrossFileSystemsByCheckedCopies) {
  TempDir tmp;
  const stdfs::path shm = "/dev/shm";
  struct stat a{}, b{};
  if (::stat(shm.c_str(), &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  const stdfs::path custom = shm / ("orvi-test-" + tmp.path().filename().string());
  const auto g = tmp / "game";
  make_world(g, "w", "World", std::string(300000, 'r'));
  auto made = create_backup({g, g / "Orvi", "w", BackupReason::Manual, 5});
  ASSERT_TRUE(made);
  const std::string bytes = read_file(g / "Orvi/backups/w" / (made->id + ".zip"));
  auto moved = move_backup_tree({g}, std::nullopt, custom);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(moved->moved_bytes, bytes.size());
  EXPECT_EQ(read_file(backup_base_path(g, custom) / "backups/w" / (made->id + ".zip")), bytes);
  EXPECT_FALSE(stdfs::exists(g / "Orvi/backups"));
  ASSERT_TRUE(move_backup_tree({g}, custom, std::nullopt));
  EXPECT_EQ(read_file(g / "Orvi/backups/w" / (made->id + ".zip")), bytes);
  std::error_code ec;
  stdfs::remove_all(custom, ec);
}

}  // namespace
