// What backups keep and what a restore may write, on real files and real zips: a marker that
// cannot be read never blocks a game directory, a restore is held to what a world can declare, a
// new backup is in place before an old one is pruned, empty folders come back, a zip found
// without its entry is listed for what made it, and backups kept under a linked folder's old key
// join its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "core/fs/set_aside.h"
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

std::vector<std::string> keeping_zips_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& f : stdfs::directory_iterator(dir, ec)) out.push_back(f.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackupKeeping, AMarkerThatCannotBeReadIsDeletedOnceTheWorldsSetAsideAreBack) {
  struct Case {
    const char* name;
    void (*plant)(const stdfs::path& marker);
  };
  const Case cases[] = {
      {"a folder", [](const stdfs::path& m) { write_file(m / "inside.txt", "x"); }},
      {"a pipe", [](const stdfs::path& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0); }},
      {"over 1 MiB", [](const stdfs::path& m) { write_file(m, std::string((1 << 20) + 1, ' ')); }},
      {"a link", [](const stdfs::path& m) { stdfs::create_symlink("/dev/zero", m); }},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto base = tmp / "Orvi";
    make_world(tmp.path(), "w", "W", "in place");
    make_world(tmp.path(), ".qorn-old-1", "Aside", "moved aside");  // its own folder "Aside" is missing
    stdfs::create_directories(tmp / "Orvi");
    c.plant(restore_marker_path(tmp.path()));
    ASSERT_TRUE(restore_marker_exists(tmp.path())) << c.name;

    auto settled = recover_from_restore_marker(tmp.path(), base);
    ASSERT_TRUE(settled) << c.name << ": " << settled.error().to_string();
    EXPECT_FALSE(restore_marker_exists(tmp.path())) << c.name;
    EXPECT_EQ(read_file(tmp / "saves/Aside/region/r.0.0.mca"), "moved aside") << c.name;
    EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "in place") << c.name;
    EXPECT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::Manual, 5})) << c.name;
  }
}

TEST(BackupKeeping, ARestoreIsHeldToWhatAWorldCanDeclare) {
  using orvi_test::RawZipEntry;
  struct Case {
    const char* name;
    std::vector<RawZipEntry> entries;
    bool ok;
  };
  const std::vector<Case> cases = {
      // Far more than a world's files unpack to from a zip this small.
      {"declares 300 MiB", {{"w/level.dat", "l"}, {"w/region/r.0.0.mca", "x", true, 300ull << 20}}, false},
      {"inflates beyond what it declares", {{"w/level.dat", "l"}, {"w/region/r.0.0.mca", std::string(5000, 'a'), true, 10}}, false},
      {"more entries than an archive may hold", orvi_test::many_entries(200'001, "w/f"), false},
      // A small world of text unpacks to many times its zip, within the floor.
      {"a small world that compresses well", {{"w/level.dat", "l"}, {"w/data/log.txt", std::string(2 << 20, 'a'), true}}, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto base = tmp / "Orvi";
    make_world(tmp.path(), "w", "W", "mine");
    orvi_test::write_raw_zip(base / "backups/w/1.zip", c.entries);
    BackupIndex index;
    index["w"].entries.push_back({"1", 1, BackupReason::Manual, 10, {}});
    ASSERT_TRUE(save_world_index(base, index));

    auto restored = restore_world({tmp.path(), base, "w", "1", 5});
    EXPECT_EQ(bool(restored), c.ok) << c.name;
    if (c.ok) continue;
    EXPECT_EQ(restored.error().kind, BackupError::Kind::Corrupt) << c.name << ": " << restored.error().to_string();
    EXPECT_EQ(read_file(tmp / "saves/w/region/r.0.0.mca"), "mine") << c.name;
    EXPECT_FALSE(restore_marker_exists(tmp.path())) << c.name;
    // Only the inflating one is found out while unpacking, once the world is safe in a copy.
    EXPECT_EQ(load_world_index(base)["w"].entries.size(), std::string_view(c.name).starts_with("inflates") ? 2u : 1u)
        << c.name;
    // What the unpacking made is set aside, for the removal the launcher runs in the background.
    launcher_core::fs::remove_set_aside(restore_leftovers(tmp.path()));
    EXPECT_EQ(keeping_zips_in(tmp / "saves"), std::vector<std::string>{"w"}) << c.name;
  }
}

TEST(BackupKeeping, ANewBackupIsInPlaceBeforeAnOldOneIsPruned) {
  for (const char* step : {"written", "indexed", "renamed"}) {
    TempDir tmp;
    const auto base = tmp / "Orvi";
    const auto world = make_world(tmp.path(), "w", "W", "v1");
    uint64_t now = 1000;
    BackupHooks hooks;
    hooks.now_ms = [&now] { return now; };
    ASSERT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::AfterPlay, 1}, hooks));
    write_file(world / "region/r.0.0.mca", "v2");
    now = 2000;
    hooks.checkpoint = [step](std::string_view at) { return at != step; };
    (void)create_backup({tmp.path(), base, "w", BackupReason::AfterPlay, 1}, hooks);

    // Stopped anywhere, the kept backup is still there; once the new one is listed, both are.
    sweep_backup_leftovers(base);
    BackupIndex index = load_world_index(base);
    std::vector<std::string> listed;
    for (const auto& e : existing_backups(index["w"].entries, base, "w")) listed.push_back(e.id);
    std::sort(listed.begin(), listed.end());
    const bool made = std::string_view(step) != "written";
    const std::vector<std::string> expected = made ? std::vector<std::string>{"1000", "2000"} : std::vector<std::string>{"1000"};
    EXPECT_EQ(listed, expected) << step;
    for (const auto& e : index["w"].entries) EXPECT_EQ(e.reason, BackupReason::AfterPlay) << step;
  }
  // Not stopped: the older automatic backup goes, from the disk and the index.
  TempDir tmp;
  const auto base = tmp / "Orvi";
  make_world(tmp.path(), "w");
  uint64_t now = 1000;
  BackupHooks hooks;
  hooks.now_ms = [&now] { return now; };
  ASSERT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::AfterPlay, 1}, hooks));
  write_file(tmp / "saves/w/region/r.0.0.mca", "v2");
  now = 2000;
  ASSERT_TRUE(create_backup({tmp.path(), base, "w", BackupReason::AfterPlay, 1}, hooks));
  EXPECT_EQ(keeping_zips_in(base / "backups/w"), std::vector<std::string>{"2000.zip"});
  ASSERT_EQ(load_world_index(base)["w"].entries.size(), 1u);
}

TEST(BackupKeeping, EmptyFoldersComeBackFromARestore) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  const auto world = make_world(tmp.path(), "w");
  stdfs::create_directories(world / "datapacks");
  stdfs::create_directories(world / "DIM1/region");
  auto saved = create_backup({tmp.path(), base, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(load_world_index(base)["w"].entries[0].fingerprint.files, 2u);  // folders are not files

  stdfs::remove_all(world / "datapacks");
  stdfs::remove_all(world / "DIM1");
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", saved->id, 5}));
  EXPECT_TRUE(stdfs::is_directory(world / "datapacks"));
  EXPECT_TRUE(stdfs::is_directory(world / "DIM1/region"));

  // A backup whose files are the world's but that lacks its empty folder is no safety copy.
  write_file(world / "region/r.0.0.mca", "v3");
  auto files = world_files(world);
  ASSERT_TRUE(files);
  orvi_test::write_zip(base / "backups/w/1.zip", {{"w/level.dat", read_file(world / "level.dat")},
                                                   {"w/region/r.0.0.mca", "v3"}});
  BackupIndex index = load_world_index(base);
  index["w"].entries.push_back({"1", 1, BackupReason::Manual, 10, fingerprint_of_files(files.value())});
  ASSERT_TRUE(save_world_index(base, index));
  ASSERT_TRUE(restore_world({tmp.path(), base, "w", "1", 5}));
  EXPECT_FALSE(stdfs::exists(world / "datapacks"));
  const auto entries = load_world_index(base)["w"].entries;
  ASSERT_EQ(entries.size(), index["w"].entries.size() + 1);
  EXPECT_EQ(entries.back().reason, BackupReason::BeforeRestore);
  const auto copy = backup_contents(base / "backups/w" / (entries.back().id + ".zip"));
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->entries.contains("DIM1/region"));
  EXPECT_TRUE(copy->entries.at("DIM1/region").folder);
}

TEST(BackupKeeping, AZipFoundWithoutItsEntryIsListedForWhatMadeIt) {
  TempDir tmp;
  const auto base = tmp / "Orvi";
  const auto world = make_world(tmp.path(), "w");
  uint64_t now = 1000;
  BackupHooks hooks;
  hooks.now_ms = [&now] { return now; };
  for (auto reason : {BackupReason::Manual, BackupReason::AfterPlay, BackupReason::BeforePlay, BackupReason::BeforeRestore}) {
    write_file(world / "region/r.0.0.mca", std::to_string(now));
    ASSERT_TRUE(create_backup({tmp.path(), base, "w", reason, 10}, hooks));
    now += 1000;
  }
  orvi_test::write_zip(base / "backups/w/9000.zip", {{"w/level.dat", "l"}});  // no note: another program's
  stdfs::remove(base / "backups.json");

  sweep_backup_leftovers(base);
  BackupIndex index = load_world_index(base);
  std::map<std::string, BackupReason> reasons;
  for (const auto& e : index["w"].entries) reasons[e.id] = e.reason;
  EXPECT_EQ(reasons, (std::map<std::string, BackupReason>{{"1000", BackupReason::Manual},
                                                          {"2000", BackupReason::AfterPlay},
                                                          {"3000", BackupReason::BeforePlay},
                                                          {"4000", BackupReason::BeforeRestore},
                                                          {"9000", BackupReason::Manual}}));
}

TEST(BackupKeeping, BackupsKeptUnderALinkedFoldersOldKeyJoinItsOwn) {
  TempDir tmp;
  const auto real = tmp / "outside/RealPack";
  make_world(real, "w");
  stdfs::create_directories(tmp / "instances");
  stdfs::create_symlink(real, tmp / "instances/pack");
  const auto link = tmp / "instances/pack";
  const auto custom = tmp / "Backups";
  const auto old_key = link_named_backup_key(link);
  ASSERT_TRUE(old_key);
  EXPECT_TRUE(old_key->starts_with("pack-")) << *old_key;
  EXPECT_FALSE(link_named_backup_key(real));  // reached by its own name: one key only

  // Two backups made under the old key, one of them found at the new key already (the state a stop
  // in the middle of an earlier move leaves), and one made there since.
  auto first = create_backup({link, custom / *old_key, "w", BackupReason::AfterPlay, 5});
  ASSERT_TRUE(first);
  write_file(real / "saves/w/region/r.0.0.mca", "v2");
  auto second = create_backup({link, custom / *old_key, "w", BackupReason::Manual, 5});
  ASSERT_TRUE(second);
  const auto own = backup_base_path(link, custom);
  stdfs::create_directories(own / "backups/w");
  stdfs::rename(custom / *old_key / "backups/w" / (second->id + ".zip"), own / "backups/w" / (second->id + ".zip"));

  auto moved = adopt_link_named_backups(custom, link);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(moved->moved_files, 1u);
  EXPECT_FALSE(stdfs::exists(custom / *old_key));
  const auto entries = load_world_index(own)["w"].entries;
  EXPECT_EQ(existing_backups(entries, own, "w").size(), 2u);
  EXPECT_EQ(entries[0].reason, BackupReason::AfterPlay);
  EXPECT_EQ(adopt_link_named_backups(custom, link).value().moved_files, 0u);  // nothing left to do
}

TEST(BackupKeeping, AMarkerIsWrittenInItsLayoutAndReadStrictly) {
  {
    TempDir tmp;
    ASSERT_TRUE(write_restore_marker(restore_marker_path(tmp.path()), {"w", ".qorn-old-1", ".qorn-restore-1"}));
    EXPECT_EQ(read_file(restore_marker_path(tmp.path())),
              "{\n  \"folder\": \"w\",\n  \"old\": \".qorn-old-1\",\n  \"new\": \".qorn-restore-1\"\n}\n");
  }
  struct Case {
    const char* name;
    const char* marker;
    bool moves_back;  // read as a marker: the world set aside comes back under `folder`
  };
  const Case cases[] = {
      {"as written", R"({"folder": "w", "old": ".qorn-old-1", "new": ".qorn-restore-1"})", true},
      {"an unknown key", R"({"folder": "w", "old": ".qorn-old-1", "new": ".qorn-restore-1", "v": 2})", true},
      {"a key twice", R"({"folder": "w", "folder": "w", "old": ".qorn-old-1", "new": ".qorn-restore-1"})", false},
      {"a number", R"({"folder": 1, "old": ".qorn-old-1", "new": ".qorn-restore-1"})", false},
      {"text after it", R"({"folder": "w", "old": ".qorn-old-1", "new": ".qorn-restore-1"} x)", false},
      {"a key missing", R"({"folder": "w", "old": ".qorn-old-1"})", false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    make_world(tmp.path(), ".qorn-old-1", "Aside");
    write_file(restore_marker_path(tmp.path()), c.marker);
    ASSERT_TRUE(recover_from_restore_marker(tmp.path())) << c.name;
    EXPECT_FALSE(restore_marker_exists(tmp.path())) << c.name;
    // Unreadable, the world still comes back, by its level name.
    EXPECT_TRUE(stdfs::exists(tmp / "saves" / (c.moves_back ? "w" : "Aside") / "level.dat")) << c.name;
  }
}

}  // namespace
