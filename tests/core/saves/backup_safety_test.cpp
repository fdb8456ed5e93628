// What a backup may never lose, on real files and real zips: names whatever their bytes and links
// as links through a backup and a restore, names that cannot be kept refused before anything
// changes, the safety copy checked before the old world goes, a restore that does not fit the
// disk refused, worlds moved aside under a damaged marker moved back, and a backup stopped at any
// step leaving no new zip or a listed one.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/saves/backup_dir.h"
#include "core/saves/restore.h"
#include "core/saves/world_fixture.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;
using orvi_test::worlds::make_world;

const std::string kLatin1Name = "caf\xe9.txt";  // not UTF-8

std::vector<std::string> zip_files_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& f : stdfs::directory_iterator(dir, ec)) out.push_back(f.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackupSafety, NamesOfAnyBytesAndLinksComeBackFromARestore) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  const auto world = make_world(tmp.path(), "w", "World", "first");
  write_file(world / "datapacks" / kLatin1Name, "bytes of a name that is not text");
  write_file(tmp / "outside/shared.txt", "not part of the world");
  stdfs::create_symlink("../level.dat", world / "datapacks/to-level");
  stdfs::create_symlink(tmp / "outside", world / "linked-folder");
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved) << saved.error().to_string();

  auto contents = backup_contents(base / "backups/w" / (saved->id + ".zip"));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->entries.contains("datapacks/" + kLatin1Name));
  EXPECT_TRUE(contents->entries.at("linked-folder").link);
  EXPECT_FALSE(contents->entries.contains("linked-folder/shared.txt"));  // never followed

  write_file(world / "region/r.0.0.mca", "second");
  stdfs::remove_all(world / "datapacks");
  stdfs::remove(world / "linked-folder");
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 5}));
  EXPECT_EQ(read_file(world / "region/r.0.0.mca"), "first");
  EXPECT_EQ(read_file(world / "datapacks" / kLatin1Name), "bytes of a name that is not text");
  EXPECT_EQ(stdfs::read_symlink(world / "datapacks/to-level"), "../level.dat");
  EXPECT_EQ(stdfs::read_symlink(world / "linked-folder"), tmp / "outside");
  EXPECT_EQ(read_file(tmp / "outside/shared.txt"), "not part of the world");

  // The safety copy made before that restore holds the changed world whole, so it comes back too.
  const auto entries = load_world_index(base)["w"].entries;
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[1].reason, BackupReason::BeforeRestore);
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", entries[1].id, 5}));
  EXPECT_EQ(read_file(world / "region/r.0.0.mca"), "second");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(world / "linked-folder")));
}

TEST(BackupSafety, ANameABackupCannotKeepIsRefusedBeforeAnythingChanges) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  const auto world = make_world(tmp.path(), "w", "World", "mine");
  auto first = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(first);
  write_file(world / "data/a\\b.dat", "a backslash reads as a folder in an archive");

  auto made = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, BackupError::Kind::Unstorable);
  EXPECT_NE(made.error().to_string().find("a\\b.dat"), std::string::npos) << made.error().to_string();
  EXPECT_EQ(zip_files_in(base / "backups/w"), std::vector<std::string>{first->id + ".zip"});

  auto restored = restore_world({tmp.path(), base, "w", first->id, 5});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind, BackupError::Kind::Unstorable);
  EXPECT_EQ(read_file(world / "data/a\\b.dat"), "a backslash reads as a folder in an archive");
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
}

TEST(BackupSafety, ASafetyCopyThatLacksAFileIsNotTrusted) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  const auto world = make_world(tmp.path(), "w", "World", "mine");
  write_file(world / "extra.dat", "only in the world");
  auto files = world_files(world);
  ASSERT_TRUE(files);
  // A backup whose entry carries the world's fingerprint but whose zip lacks a file (as backups
  // made before names of any bytes were kept can).
  orvi_test::write_zip(base / "backups/w/1.zip", {{"w/level.dat", read_file(world / "level.dat")},
                                                   {"w/region/r.0.0.mca", "mine"}});
  BackupIndex index;
  index["w"].entries.push_back({"1", 1, BackupReason::Manual, 10, fingerprint_of_files(files.value())});
  ASSERT_TRUE(save_world_index(base, index));

  ASSERT_TRUE(restore_world({tmp.path(), base, "w", "1", 5}));
  EXPECT_FALSE(stdfs::exists(world / "extra.dat"));
  const auto entries = load_world_index(base)["w"].entries;
  ASSERT_EQ(entries.size(), 2u);  // a fresh safety copy was made, and it holds the lost file
  EXPECT_TRUE(backup_contents(base / "backups/w" / (entries[1].id + ".zip"))->entries.contains("extra.dat"));
}

TEST(BackupSafety, ARestoreMustFitTheFreeSpace) {
  TempDir tmp;
  EXPECT_TRUE(check_room_for(1024, tmp / "saves/not-yet"));
  auto refused = check_room_for(UINT64_MAX / 2, tmp / "saves");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BackupError::Kind::NoSpace);
  EXPECT_EQ(refused.error().needed, UINT64_MAX / 2);
  EXPECT_LT(refused.error().available, refused.error().needed);
}

TEST(BackupSafety, LinksInAPlantedBackupNeverCarryAFileOut) {
  const auto outside = [](const TempDir& tmp) { return (tmp / "outside").string(); };
  for (int which = 0; which < 2; ++which) {
    TempDir tmp;
    stdfs::create_directories(tmp / "outside");
    std::vector<orvi_test::RawZipEntry> entries{{"W/level.dat", "l"}};
    if (which == 0) {  // a file below a link of the same backup
      entries.push_back(orvi_test::link_entry("W/evil", outside(tmp)));
      entries.push_back({"W/evil/x.txt", "out"});
    } else {  // a link below a link
      entries.push_back(orvi_test::link_entry("W/evil", outside(tmp)));
      entries.push_back(orvi_test::link_entry("W/evil/inner", "/"));
    }
    orvi_test::write_raw_zip(tmp / "b.zip", entries);
    EXPECT_FALSE(extract_backup(tmp / "b.zip", tmp / "out", {})) << which;
    EXPECT_TRUE(stdfs::is_empty(tmp / "outside")) << which;
  }
}

TEST(BackupSafety, AWorldFolderThatIsALinkIsNoWorld) {
  TempDir tmp;
  make_world(tmp / "elsewhere", "real");
  stdfs::create_directories(tmp / "saves");
  stdfs::create_symlink(tmp / "elsewhere/saves/real", tmp / "saves/w");
  auto made = create_backup({tmp.path(), tmp / "Orvi", "w", BackupReason::Manual, 5});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, BackupError::Kind::WorldNotFound);
  EXPECT_FALSE(stdfs::exists(tmp / "Orvi/backups/w"));
}

TEST(BackupSafety, ADamagedMarkerMovesWorldsBackAndDeletesNone) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  // "home" was moved aside by a restore whose safety copy has its fingerprint; "kept" is in place
  // and its moved-aside twin stays; "lost" has no backup and comes back by its level name.
  make_world(tmp.path(), "home", "Home", "home chunks");
  ASSERT_TRUE(create_backup({tmp.path(), base, "home", BackupReason::BeforeRestore, 5}));
  stdfs::rename(tmp / "saves/home", tmp / "saves/.qorn-old-aaa");
  make_world(tmp.path(), "kept", "Kept", "kept chunks");
  ASSERT_TRUE(create_backup({tmp.path(), base, "kept", BackupReason::BeforeRestore, 5}));
  stdfs::rename(tmp / "saves/kept", tmp / "saves/.qorn-old-bbb");
  make_world(tmp.path(), "kept", "Kept", "restored chunks");
  make_world(tmp.path(), ".qorn-old-ccc", "Lost", "lost chunks");
  write_file(restore_marker_path(tmp.path()), "{not json");

  ASSERT_TRUE(recover_from_restore_marker(tmp.path(), base));
  EXPECT_FALSE(restore_marker_exists(tmp.path()));
  EXPECT_EQ(read_file(tmp / "saves/home/region/r.0.0.mca"), "home chunks");
  EXPECT_EQ(read_file(tmp / "saves/kept/region/r.0.0.mca"), "restored chunks");
  EXPECT_EQ(read_file(tmp / "saves/.qorn-old-bbb/region/r.0.0.mca"), "kept chunks");
  EXPECT_EQ(read_file(tmp / "saves/Lost/region/r.0.0.mca"), "lost chunks");
  EXPECT_FALSE(stdfs::exists(tmp / "saves/.qorn-old-aaa"));
  EXPECT_FALSE(stdfs::exists(tmp / "saves/.qorn-old-ccc"));
  // Backups go on again.
  EXPECT_TRUE(create_backup({tmp.path(), base, "home", BackupReason::Manual, 5}));
}

TEST(BackupSafety, AStopAtEveryStepOfABackupLeavesNoNewZipOrAListedOne) {
  for (const char* step : {"written", "indexed", "none"}) {
    TempDir tmp;
    const auto base = tmp / "Orvi";
    make_world(tmp.path(), "w");
    BackupHooks stop;
    uint64_t now = 5000;
    stop.now_ms = [&now] { return now; };
    stop.checkpoint = [step](std::string_view at) { return at != step; };
    (void)create_backup({tmp.path(), base, "w", BackupReason::Manual, 5}, stop);
    // What a kill inside the zip writer leaves, and a whole zip an earlier version did not list.
    write_file(base / "backups/w/4000.zip.part.Xy12Ab", "half");
    orvi_test::write_zip(base / "backups/w/3000.zip", {{"w/level.dat", "l"}});

    sweep_backup_leftovers(base);
    std::vector<std::string> listed;
    BackupIndex index = load_world_index(base);
    for (const auto& e : index["w"].entries) listed.push_back(e.id + ".zip");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(zip_files_in(base / "backups/w"), listed) << step;
    const bool kept = std::string_view(step) != "written";
    EXPECT_EQ(std::ranges::count(listed, "5000.zip"), kept ? 1 : 0) << step;
    EXPECT_EQ(std::ranges::count(listed, "3000.zip"), 1) << step;
    ASSERT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::Manual, 5})) << step;  // and backups go on
  }
}

TEST(BackupSafety, AFolderReachedThroughALinkHasTheFoldersOwnKey) {
  TempDir tmp;
  stdfs::create_directories(tmp / "instances/RealPack");
  stdfs::create_symlink(tmp / "instances/RealPack", tmp / "instances/pack");
  EXPECT_EQ(custom_backup_key(tmp / "instances/pack"), custom_backup_key(tmp / "instances/RealPack"));
  EXPECT_TRUE(custom_backup_key(tmp / "instances/pack").starts_with("RealPack-"));
}

}  // namespace
