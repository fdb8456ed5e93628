/*
 * Checks how a dropped item ends up inside a game folder: a plain file copied under a free name, a
 * data pack, schematic or world sent to its own subfolder, and a world copy that can run out of
 * budget or be told to stop. The tests work on real files in temporary folders and compare the
 * resulting tree as well as the returned value, so a stray partial file fails them too. In the
 * first two tests the table rows share one target folder, so their order is part of what is
 * checked. The stop test hands a ledger file from one simulated run to the next, and the clean-up
 * depends on what the first run recorded there.
 */
#include "core/content/archives/placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "core/content/archives/archive_fixtures.h"
#include "core/content/archives/copy.h"
#include "core/content/archives/world.h"
#include "core/fs/own_work.h"
#include "core/fs/set_aside.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using archives::DropKind;
using archives::DropPlacement;
using orvi_test::TempDir;

TEST(DroppedFileCopy, FreeNamesAndFallbacks) {
  TempDir dir;
  orvi_test::write_file(dir / "in/pack.zip", "P");
  orvi_test::write_file(dir / "in/noext", "N");
  orvi_test::write_file(dir / "in/CON.zip", "C");
  orvi_test::write_file(dir / "in/trailing.", "T");
  // Neither "deep" nor "target" exists yet, so the first copy also has to create the folder chain.
  const auto target = dir / "deep/target";
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"pack.zip", "pack.zip"}, {"pack.zip", "pack (2).zip"}, {"pack.zip", "pack (3).zip"},
      {"noext", "noext"},       {"noext", "noext (2)"},       {"CON.zip", "fallback.zip"},
      {"trailing.", "fallback (2).zip"},
  };
  // Rows build on each other: the second pack.zip meets the first copy and becomes "pack (2).zip",
  // the third "pack (3).zip". The number goes before the extension, or at the end when there is
  // none. "CON.zip" and "trailing." are not kept as names but replaced by the fallback, and the
  // second of them finds that taken too, hence "fallback (2).zip".
  for (const auto& c : cases) {
    auto got = archives::copy_dropped_file(dir / "in" / c.source, target, "fallback.zip");
    ASSERT_TRUE(got.ok()) << c.source;
    EXPECT_EQ(*got, c.expected) << c.source;
  }
  EXPECT_EQ(orvi_test::read_file(target / "pack (3).zip"), "P");
  EXPECT_EQ(orvi_test::read_file(target / "fallback (2).zip"), "T");
  // Seven rows give seven files: three from pack.zip, two from noext and two under the fallback
  // name. A leftover partial file would make it eight.
  EXPECT_EQ(orvi_test::archives::tree_of(target).size(), 7u);  // no ".qorn-incoming-" file left

  // A folder or a FIFO is not copied, and nothing waits.
  ASSERT_EQ(::mkfifo((dir / "in/pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // copy that simply opened it would hang the test rather than fail it.
  auto fifo = archives::copy_dropped_file(dir / "in/pipe", target, "x");
  ASSERT_FALSE(fifo.ok());
  EXPECT_FALSE(archives::copy_dropped_file(dir / "in", target, "x").ok());
  EXPECT_EQ(orvi_test::archives::tree_of(target).size(), 7u);
}

TEST(DroppedPlacement, EachKindToItsFolder) {
  TempDir dir;
  const auto game = dir / "game";
  // Just the world folder exists beforehand; "datapacks" and "schematics" have to be created by
  // the placements themselves.
  std::filesystem::create_directories(game / "saves/My World");
  orvi_test::write_file(dir / "drop/pack.zip", "datapack");
  orvi_test::write_file(dir / "drop/house.litematic", "schematic");
  orvi_test::write_file(dir / "drop/Old World/level.dat", "L");
  orvi_test::write_file(dir / "drop/Old World/region/r.mca", "R");
  // The level file sits at the archive's root, so there is no enclosing folder to take a world
  // name from.
  orvi_test::write_zip(dir / "drop/map.zip", {{"level.dat", "L"}});
  std::filesystem::create_directories(dir / "drop/Odd/level.dat");
  orvi_test::write_file(dir / "drop/mod.jar", "mod");

  struct Case {
    const char* label;
    DropPlacement item;
    // Empty when the row must succeed, otherwise the exact text shown to the user.
    std::optional<std::string> error;
  } cases[] = {
      {"data pack", {dir / "drop/pack.zip", "pack.zip", {}, game, "My World", DropKind::DataPack, {}}, {}},
      {"data pack again", {dir / "drop/pack.zip", "pack.zip", {}, game, "My World", DropKind::DataPack, {}}, {}},
      {"data pack without a world", {dir / "drop/pack.zip", "pack.zip", {}, game, {}, DropKind::DataPack, {}},
       "数据包要装进一个世界"},
      {"data pack aimed out of saves", {dir / "drop/pack.zip", "pack.zip", {}, game, "../..", DropKind::DataPack, {}},
       "复制数据包失败：文件名不合法：../.."},
      {"schematic", {dir / "drop/house.litematic", "house", {}, game, {}, DropKind::Schematic, {}}, {}},
      {"world folder", {dir / "drop/Old World", "Old World", {}, game, {}, DropKind::World, {}}, {}},
      {"world folder again", {dir / "drop/Old World", "Old World", {}, game, {}, DropKind::World, {}}, {}},
      {"world archive at the root without a title", {dir / "drop/map.zip", "map.zip", {}, game, {}, DropKind::World, {}}, {}},
      {"world folder whose level.dat is a folder", {dir / "drop/Odd", "Odd", {}, game, {}, DropKind::World, {}},
       "压缩包里没有找到存档（level.dat）"},
      {"a mod", {dir / "drop/mod.jar", "mod.jar", {}, game, {}, DropKind::Mod, {}}, "「mod.jar」不能装进实例"},
  };
  for (const auto& c : cases) {
    // The rows share one game folder, so an "again" row meets the result of the row before it and
    // must take a "(2)" name instead of overwriting or merging.
    auto got = archives::place_dropped_item(c.item);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.label;
      EXPECT_EQ(got.error(), *c.error) << c.label;
    } else {
      EXPECT_TRUE(got.ok()) << c.label << ": " << got.error();
    }
  }
  // Comparing the whole tree also shows that the four failing rows left nothing behind. The list
  // is in byte order, where a space comes before a slash, so "saves/Old World (2)/" stands before
  // "saves/Old World/". The schematic lands under its source file name although the item is called
  // "house", and map.zip becomes "地图" rather than "map.zip".
  EXPECT_EQ(orvi_test::archives::tree_of(game),
            (std::vector<std::string>{"saves/", "saves/My World/", "saves/My World/datapacks/",
                                      "saves/My World/datapacks/pack (2).zip", "saves/My World/datapacks/pack.zip",
                                      "saves/Old World (2)/", "saves/Old World (2)/level.dat",
                                      "saves/Old World (2)/region/", "saves/Old World (2)/region/r.mca",
                                      "saves/Old World/", "saves/Old World/level.dat", "saves/Old World/region/",
                                      "saves/Old World/region/r.mca", "saves/地图/", "saves/地图/level.dat",
                                      "schematics/", "schematics/house.litematic"}));
}

TEST(DroppedPlacement, WorldFolderCopySkipsLinksAndKeepsItsBudget) {
  TempDir dir;
  orvi_test::archives::LoggedLines logged;
  orvi_test::write_file(dir / "W/level.dat", "L");
  orvi_test::write_file(dir / "W/a/b.dat", "12345");
  orvi_test::write_file(dir / "elsewhere/huge.bin", "far away");
  // The link leads to a folder outside the world. If the copy followed it, huge.bin would show up
  // in the copied tree and in the bytes spent.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "W/junction");
  ASSERT_EQ(::mkfifo((dir / "W/pipe").c_str(), 0600), 0);

  archives::CopyBudget budget;
  ASSERT_TRUE(archives::copy_world_folder(dir / "W", dir / "copy", budget, {}).ok());
  EXPECT_EQ(orvi_test::archives::tree_of(dir / "copy"), (std::vector<std::string>{"a/", "a/b.dat", "level.dat"}));
  // The budget is lowered in place. A folder counts as an entry, so "a/", "a/b.dat" and
  // "level.dat" cost three entries and 5 + 1 = 6 bytes, while the link and the pipe cost nothing.
  EXPECT_EQ(budget.entries_left, 200'000u - 3);
  EXPECT_EQ(budget.bytes_left, 4'294'967'296ull - 6);
  EXPECT_TRUE(logged.has("世界文件夹里有符号链接，跳过"));

  struct Case {
    archives::CopyBudget budget;
    bool ok;
  } cases[] = {{{3, 100}, true}, {{2, 100}, false}, {{3, 6}, true}, {{3, 5}, false}};
  // The same world needs exactly 3 entries and 6 bytes, so {3, 100} and {3, 6} pass, while one
  // entry less or one byte less fails. Spending a budget down to zero is allowed.
  for (const auto& c : cases) {
    TempDir out;
    // The call changes the budget it gets, so it works on a copy and the row keeps its starting
    // numbers for the failure message.
    archives::CopyBudget b = c.budget;
    auto got = archives::copy_world_folder(dir / "W", out / "copy", b, {});
    EXPECT_EQ(got.ok(), c.ok) << c.budget.entries_left << "/" << c.budget.bytes_left;
    if (!got.ok()) {
      // Both limits share this text, so running out of entries is also reported as being too
      // large.
      EXPECT_EQ(got.error().to_string(), "地图解压出来太大了（超过 4 GB），停止安装");
    }
  }
}

// A quit stops a world's copy or unpacking between entries and the clean-up after it: nothing
// shows in saves as a world, and what stays is one incoming folder, which the start's sweep finds
// (only by the names this code makes) and removes.
// A quit stops a world's copy or unpacking at any question (the last one comes once everything
// but the level files is in): the folder it leaves holds no level file, so the game lists no half
// world, and the next start takes it at once by its record; a folder it cannot tell as its own
// waits for the hour.
TEST(DroppedPlacement, AQuitStopsAWorldsCopyOrUnpackingLeavingNoWorldAndTheNextStartTakesItsOwn) {
  TempDir dir;
  // In name order, as zips usually are: the level files come first.
  orvi_test::ZipEntries entries{{"W/level.dat", "L"}, {"W/level.dat_old", "L"}};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "region/r." + std::to_string(i) + ".mca";
    orvi_test::write_file(dir / "drop/W" / name, "r");
    entries.push_back({"W/" + name, "r"});
  }
  orvi_test::write_file(dir / "drop/W/level.dat", "L");
  orvi_test::write_file(dir / "drop/W/level.dat_old", "L");
  orvi_test::write_zip(dir / "drop/w.zip", entries);
  const std::string id = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  // Either level file makes a folder count as a world, and hidden folders are looked at too, so an
  // incoming folder holding just "level.dat_old" would already be caught.
  const auto listed = [](const std::filesystem::path& saves) {
    std::vector<std::string> worlds;
    for (const auto& e : std::filesystem::directory_iterator(saves))
      if (std::filesystem::exists(e.path() / "level.dat") || std::filesystem::exists(e.path() / "level.dat_old"))
        worlds.push_back(e.path().filename().string());
    return worlds;
  };
  for (const char* source : {"W", "w.zip"}) {
    // How many questions a whole placement asks.
    int questions_in_all = 0;
    {
      TempDir game;
      // The stop predicate is used as a counter here: the count is positive after the increment,
      // so the comparison with 0 is false and the placement runs to its end.
      DropPlacement item{dir / "drop" / source, source, {}, game.path(), {}, DropKind::World,
                         [&] { return ++questions_in_all < 0; }};
      ASSERT_TRUE(archives::place_dropped_item(item).ok());
      EXPECT_EQ(listed(game / "saves"), std::vector<std::string>{"W"});
    }
    // Stops at the first question, at one further in and at the last. A placement that asked fewer
    // than 12 questions would finish in the middle round and fail the test.
    for (const int asked : {1, 12, questions_in_all}) {
      SCOPED_TRACE(std::string(source) + " stopped at question " + std::to_string(asked));
      TempDir game;
      const auto saves = game / "saves";
      const auto ledger = game / "own-work";
      orvi_test::write_file(saves / "Keep/level.dat", "mine");
      // This folder has a valid incoming name but no record in the ledger, so the later clean-up
      // must not treat it as its own.
      orvi_test::write_file(saves / (".qorn-incoming-" + id) / "x", "another launcher's");
      int questions = 0;
      {
        // The inner block ends this object's life before another one opens the same ledger, as a
        // real restart would.
        launcher_core::fs::OwnWork own(ledger);
        DropPlacement item{dir / "drop" / source, source, {}, game.path(), {}, DropKind::World,
                           [&] { return ++questions >= asked; }, &own};
        auto got = archives::place_dropped_item(item);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "启动器正在退出，没装完的世界下次启动时清理");
      }
      EXPECT_EQ(listed(saves), std::vector<std::string>{"Keep"});
      // The next start: its own goes at once, the other stays until it is an hour old.
      launcher_core::fs::OwnWork next(ledger);
      const auto kind = archives::incoming_world_kind([&] { return std::vector{saves}; });
      next.know(kind);
      // Exactly one record is expected: the folder cut off above. The other launcher's folder has
      // the same kind of name but was never written to this ledger.
      ASSERT_EQ(next.earlier().size(), 1u);
      const auto own = archives::own_incoming_world_leftovers(next, kind);
      ASSERT_EQ(own.size(), 1u);
      EXPECT_TRUE(archives::is_incoming_world_name(own[0].folder.filename().string()));
      // Taking the leftovers empties the list of earlier work before the folder itself is removed
      // on the next line.
      EXPECT_TRUE(next.earlier().empty());
      launcher_core::fs::remove_set_aside(own, {});
      const auto now = std::filesystem::file_time_type::clock::now();
      // The sweep is handed its idea of the current time, so age can be tested without waiting: at
      // the real time the other folder is too young, and with the full leftover age added it is
      // taken.
      EXPECT_TRUE(archives::incoming_world_leftovers(saves, now).empty());
      EXPECT_EQ(orvi_test::read_file(saves / (".qorn-incoming-" + id) / "x"), "another launcher's");
      EXPECT_EQ(archives::incoming_world_leftovers(saves, now + launcher_core::fs::kLeftoverAge).size(), 1u);
      EXPECT_EQ(orvi_test::read_file(saves / "Keep/level.dat"), "mine");
      // Opening the ledger once more shows that the record is gone from the disk as well, so a
      // further start would not look for the same folder again.
      EXPECT_TRUE(launcher_core::fs::OwnWork(ledger).earlier().empty());
    }
  }
  struct Name {
    std::string name;
    bool ours;
  };
  // The accepted form is strict: the exact prefix with its leading dot, then a lower-case id with
  // dashes and nothing after it. This matters because a name that passes can lead to a folder in
  // the user's saves being deleted.
  const Name names[] = {{".qorn-incoming-" + id, true},
                        {".qorn-incoming-0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B", false},
                        {".qorn-incoming-0f1e2d3c4b5a49788a6b5c4d3e2f1a0b", false},
                        {".qorn-incoming-" + id + "x", false},
                        {".qorn-old-" + id, false},
                        {"qorn-incoming-" + id, false},
                        {".qorn-incoming-", false}};
  for (const auto& n : names) EXPECT_EQ(archives::is_incoming_world_name(n.name), n.ours) << n.name;
}

// The start's sweep takes only an incoming folder an earlier run left: one a placement is filling
// now (in this launcher or a second one sharing the saves folder) is spared, however its name.
TEST(DroppedPlacement, TheIncomingSweepSparesAFreshFolderAndTakesAnOldOne) {
  TempDir game;
  const auto saves = game / "saves";
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::string fresh = ".qorn-incoming-0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  const std::string old = ".qorn-incoming-1f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  const std::string just_under = ".qorn-incoming-2f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  orvi_test::write_file(saves / fresh / "region/r.0.0.mca", "being copied");
  orvi_test::write_file(saves / old / "level.dat", "cut off");
  orvi_test::write_file(saves / just_under / "level.dat", "still being unpacked");
  // The times are set after the files are written, because creating an entry in a folder refreshes
  // the folder's modification time. The level.dat inside the old folder is itself new, yet the
  // folder is taken, so its own time decides. The two folders lie one minute either side of the
  // limit.
  std::filesystem::last_write_time(saves / old, now - launcher_core::fs::kLeftoverAge - std::chrono::minutes(1));
  std::filesystem::last_write_time(saves / just_under, now - launcher_core::fs::kLeftoverAge + std::chrono::minutes(1));

  const auto left = archives::incoming_world_leftovers(saves, now);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].tree.filename(), old);
  launcher_core::fs::remove_set_aside(left, {});
  EXPECT_FALSE(std::filesystem::exists(saves / old));
  EXPECT_EQ(orvi_test::read_file(saves / fresh / "region/r.0.0.mca"), "being copied");
  EXPECT_EQ(orvi_test::read_file(saves / just_under / "level.dat"), "still being unpacked");
}
