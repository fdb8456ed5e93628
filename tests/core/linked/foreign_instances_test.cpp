// Other launchers' instances read from folder trees made here: every format the reader knows,
// the scan of the default places, the two cfg policies, the Modrinth App's database in both
// layouts and in WAL mode, and the Prism/MultiMC data an import carries over.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/launch/policy.h"
#include "core/linked/foreign_scan.h"
#include "core/linked/mmc_cfg.h"
#include "core/linked/mmc_pack.h"
#include "core/linked/modrinth_app.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using launcher_core::external::Launcher;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using namespace launcher_core::linked;
using nlohmann::json;

namespace {

// The order of components is kept in the written array. Starting from json::array() makes an empty
// list come out as [] and not null, and makes push_back append each braced pair list as one object
// with uid and version.
json pack_of(std::vector<std::pair<std::string, std::string>> components) {
  json list = json::array();
  for (auto& [uid, v] : components) list.push_back({{"uid", uid}, {"version", v}});
  return {{"components", list}};
}

// Opens the database, creating the file if it is missing, and runs the whole script in one call.
// The folder must already exist, since SQLite makes only the file. A failed ASSERT leaves this
// helper alone; the calling test goes on.
void sql(const stdfs::path& db, const std::string& script) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* msg = nullptr;
  // On success msg stays null, so the fallback text keeps a null pointer out of the stream.
  // sqlite3_free accepts null, so it needs no condition.
  EXPECT_EQ(sqlite3_exec(h, script.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(h);
}

}  // namespace

// Each row's folder is written and read back at once, and the tree is then kept: the later steps
// add a folder, a launcher cfg and a link to it before scanning it. Their expected names and
// counts therefore depend on the rows, and a new row under a scanned place changes them.
TEST(ForeignInstances, EachFormatGivesItsRecord) {
  orvi_test::TempDir tmp;
  const stdfs::path prism = tmp / "PrismLauncher";
  const stdfs::path mmc = tmp / "MultiMC";
  // Written before any row is read, because the Old row expects Launcher::MultiMc. The prism tree
  // has no launcher cfg during the loop, and its rows still expect Launcher::Prism.
  orvi_test::write_file(mmc / "multimc.cfg", "");
  // An empty cfg means that no instance.cfg is written at all. A want of nullopt means that the
  // folder must not be taken for an instance, although its JSON file is there.
  struct Row {
    stdfs::path dir;
    std::string file;
    json body;
    std::string cfg;
    std::optional<ForeignInstance> want;
  };
  // The folder and the game folder are separate arguments because the formats differ: mmc-pack
  // rows expect `.minecraft` below the instance, even though nothing creates it here, while the
  // CurseForge and ATLauncher rows expect the instance folder itself.
  auto rec = [](std::string name, std::string game, stdfs::path dir, stdfs::path game_dir, std::optional<LoaderRef> loader,
                Launcher l) { return ForeignInstance{name, game, dir, game_dir, loader, l}; };
  // Versions are trimmed, so " 1.20.1 " gives 1.20.1. A component with an empty version is passed
  // over, which leaves Fabric in the first row; with both versions set, net.neoforged wins over
  // net.minecraftforge. The same fabric-loader uid gives LegacyFabric for 1.8.9 and Babric for
  // b1.7.3. "Name=x" has the wrong case for the key, so the folder name Old is used. From
  // fabric-0.15.7-1.20.1 only 0.15.7 is kept as the loader version. The last row has an id but no
  // launcher block, and is not an instance.
  const std::vector<Row> rows = {
      {prism / "instances/Fab", "mmc-pack.json",
       pack_of({{"net.minecraft", " 1.20.1 "}, {"net.minecraftforge", ""}, {"net.fabricmc.fabric-loader", "0.15.7"}}),
       "name=\"My \\\"Pack\\\"\\nNext\"\n",
       rec("My \"Pack\" Next", "1.20.1", prism / "instances/Fab", prism / "instances/Fab/.minecraft",
           LoaderRef{LoaderKind::Fabric, "0.15.7"}, Launcher::Prism)},
      {mmc / "instances/Old", "mmc-pack.json",
       pack_of({{"net.minecraft", "1.8.9"}, {"net.fabricmc.fabric-loader", "0.14.0"}}), "Name=x\n",
       rec("Old", "1.8.9", mmc / "instances/Old", mmc / "instances/Old/.minecraft",
           LoaderRef{LoaderKind::LegacyFabric, "0.14.0"}, Launcher::MultiMc)},
      {prism / "instances/Beta", "mmc-pack.json",
       pack_of({{"net.minecraft", "b1.7.3"}, {"net.legacyfabric.intermediary", "1"}, {"net.fabricmc.fabric-loader", "0.14.0"}}),
       "", rec("Beta", "b1.7.3", prism / "instances/Beta", prism / "instances/Beta/.minecraft",
               LoaderRef{LoaderKind::Babric, "0.14.0"}, Launcher::Prism)},
      {prism / "instances/Neo", "mmc-pack.json",
       pack_of({{"net.minecraft", "1.20.1"}, {"net.neoforged", "47.1.1"}, {"net.minecraftforge", "47.2.0"}}), "",
       rec("Neo", "1.20.1", prism / "instances/Neo", prism / "instances/Neo/.minecraft",
           LoaderRef{LoaderKind::NeoForge, "47.1.1"}, Launcher::Prism)},
      {tmp / "cf/Instances/Cf", "minecraftinstance.json",
       {{"gameVersion", "1.20.1"}, {"name", "Curse"}, {"baseModLoader", {{"name", "fabric-0.15.7-1.20.1"}}}}, "",
       rec("Curse", "1.20.1", tmp / "cf/Instances/Cf", tmp / "cf/Instances/Cf", LoaderRef{LoaderKind::Fabric, "0.15.7"},
           Launcher::CurseForge)},
      // An older client wrote the loader's key with a capital letter.
      {tmp / "cf/Instances/Old", "minecraftinstance.json",
       {{"gameVersion", "1.12.2"}, {"name", "Old Curse"}, {"baseModLoader", {{"Name", "forge-14.23.5.2860"}}}}, "",
       rec("Old Curse", "1.12.2", tmp / "cf/Instances/Old", tmp / "cf/Instances/Old", LoaderRef{LoaderKind::Forge, "14.23.5.2860"},
           Launcher::CurseForge)},
      {tmp / "cf/Instances/Neo", "minecraftinstance.json",
       {{"gameVersion", "1.21.1"}, {"baseModLoader", {{"name", "neo-21.1.77"}}}}, "",
       rec("Neo", "1.21.1", tmp / "cf/Instances/Neo", tmp / "cf/Instances/Neo", LoaderRef{LoaderKind::NeoForge, "21.1.77"},
           Launcher::CurseForge)},
      {tmp / "atl/instances/A", "instance.json",
       {{"id", " "}, {"minecraftVersion", "1.19.2"},
        {"launcher", {{"name", "Atl"}, {"loaderVersion", {{"type", "LegacyFabric"}, {"version", "0.14.9"}}}}}}, "",
       rec("Atl", "1.19.2", tmp / "atl/instances/A", tmp / "atl/instances/A", LoaderRef{LoaderKind::Fabric, "0.14.9"},
           Launcher::AtLauncher)},
      {tmp / "atl/instances/Plain", "instance.json", {{"id", "1.19.2"}}, "", std::nullopt},
  };
  for (const auto& row : rows) {
    orvi_test::write_file(row.dir / row.file, row.body.dump());
    if (!row.cfg.empty()) orvi_test::write_file(row.dir / "instance.cfg", row.cfg);
    EXPECT_EQ(read_foreign_instance(row.dir), row.want) << row.dir;
  }
  // A folder named `minecraft` is the game folder when `.minecraft` is missing.
  stdfs::create_directories(prism / "instances/Neo/minecraft");
  // The same folder answered `.minecraft` in the loop, when neither folder existed, so the answer
  // follows what is on disk at the moment of reading.
  EXPECT_EQ(read_foreign_instance(prism / "instances/Neo")->game_dir, prism / "instances/Neo/minecraft");
  // The picked format is not left for another one: a broken pack file, or one with a byte-order mark.
  orvi_test::write_file(tmp / "both/mmc-pack.json", "{");
  orvi_test::write_file(tmp / "both/minecraftinstance.json", R"({"gameVersion":"1.20.1"})");
  // The second file alone would be a readable CurseForge instance. Getting nothing shows that the
  // format is chosen by which file is present, before its content is parsed.
  EXPECT_EQ(read_foreign_instance(tmp / "both"), std::nullopt);
  orvi_test::write_file(tmp / "bom/minecraftinstance.json", "\xEF\xBB\xBF{\"gameVersion\":\"1.20.1\"}");
  // nlohmann's own parser skips a UTF-8 byte-order mark, so this pins a stricter rule for instance
  // files.
  EXPECT_EQ(read_foreign_instance(tmp / "bom"), std::nullopt);

  // The default places: Prism through InstanceDir, the CurseForge and ATLauncher folders; a link
  // inside a scanned folder is not listed.
  orvi_test::write_file(prism / "prismlauncher.cfg", "InstanceDir=instances\n");
  // The target is a real instance, so a scan that followed the link would list an eighth entry.
  stdfs::create_directory_symlink(prism / "instances/Neo", prism / "instances/Linked");
  // The fields are, in order, launcher roots, folders that hold instances directly, and an
  // optional Modrinth App database.
  ForeignPlaces places{{prism}, {tmp / "cf/Instances", tmp / "atl/instances"}, std::nullopt};
  std::vector<std::string> names;
  for (const auto& f : scan_foreign_instances(places)) names.push_back(f.name);
  // Results follow the order of the places, and inside each place they are sorted. Both instances
  // called Neo stay, as equal names are not merged. The MultiMC instance is missing because its
  // root is not among the places, and Plain because it is no instance.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "My \"Pack\" Next", "Neo", "Curse", "Neo", "Old Curse", "Atl"}));
  // A picked `.minecraft` inside an instance finds it through its parent; a dropped one does not.
  stdfs::create_directories(prism / "instances/Beta/.minecraft/mods");
  // The flag tells a picked folder (true) from a dropped one (false). The empty places show that
  // the instance is found from the path alone.
  EXPECT_EQ(find_foreign_instances(prism / "instances/Beta/.minecraft", true, {}).size(), 1u);
  EXPECT_TRUE(find_foreign_instances(prism / "instances/Beta/.minecraft/mods", false, {}).empty());
  // Given a launcher root, the search goes down into its instances folder: Beta, Fab and Neo
  // count, the link does not.
  EXPECT_EQ(find_foreign_instances(prism, false, {}).size(), 3u);
}

TEST(ForeignInstances, CfgPoliciesDiffer) {
  // A doubled backslash here is one backslash in the cfg text, so the notes value holds the two
  // characters \n and, further on, \d.
  const std::string text = "[General]\nname=first\\tone\nname=second\nnotes=\"a\\nb\\dc\"\nMaxMemAlloc=+2048\n"
                           "OverrideMemory=TRUE\nOverrideWindow=true\nMinecraftWinWidth=100\nMinecraftWinHeight=100000\n"
                           "OverrideJavaArgs=true\nJvmArgs=-Xss4m -XX:OnError=calc -Dok=1\n";
  EXPECT_EQ(read_cfg_value(text, "name"), "first one");  // the listing: first line, escapes as blanks
  auto cfg = read_mmc_instance_cfg(text);                 // the import: later line, escapes as characters
  EXPECT_EQ(cfg.name, "second");
  // The outer quotes go and \n becomes a line break, while the unknown escape \d keeps its
  // backslash.
  EXPECT_EQ(cfg.notes, "a\nb\\dc");
  // A leading plus sign is accepted. The override below also needs OverrideMemory, whose value
  // TRUE shows that case does not matter.
  EXPECT_EQ(cfg.max_memory_mb, 2048u);
  EXPECT_EQ(cfg.overrides.memory, (launcher_core::instance::MemoryOverride{false, 2048}));
  ASSERT_TRUE(cfg.overrides.window);
  // Window sizes outside the range are moved to a bound: 100 becomes 320 and 100000 becomes 16384.
  // Memory values outside theirs are dropped, as the loop below expects.
  EXPECT_EQ(cfg.overrides.window->width, 320u);
  EXPECT_EQ(cfg.overrides.window->height, 16384u);
  for (const char* bad : {"511", "65537", "-1"})
    EXPECT_EQ(read_mmc_instance_cfg(std::string("MaxMemAlloc=") + bad).max_memory_mb, std::nullopt) << bad;
  // The line is split and each argument judged by itself, so refusing one leaves its neighbours in
  // their order.
  auto [kept, refused] = keep_allowed_jvm_arguments("-Xss4m -XX:OnError=calc -Dok=1");
  EXPECT_EQ(refused, (std::vector<std::string>{"-XX:OnError=calc"}));
  EXPECT_EQ(kept, "-Xss4m -Dok=1");
}

// The kept JVM arguments go back into one line that splits into the same arguments, whatever
// blanks, line breaks or quotes they hold.
TEST(ForeignInstances, KeptJvmArgumentsSplitBackAsTheyWere) {
  // The first line has a real line break inside quotes. In the second, a double-quoted piece
  // touches a single-quoted one, and together they form the single argument -Dmix='a "b". The
  // third has a tab inside quotes and an empty quoted value.
  const std::vector<std::string> lines = {"\"-Dline=a\nb\" -XX:OnError=calc -Dok=1",
                                          "'-Dq=say \"hi\"' \"-Dmix='a' \"'\"b\"' -Xss4m",
                                          "-Dtab=\"a\tb\" -Dempty='' -Dplain"};
  for (const auto& line : lines) {
    auto args = launcher_core::launch::split_argument_line(line);
    auto [kept, refused] = keep_allowed_jvm_arguments(line);
    // One erase for each refused entry removes one equal argument, so repeated arguments keep
    // their count.
    for (const auto& r : refused) args.erase(std::find(args.begin(), args.end(), r));
    // The split results are compared and not the text, because the kept line may use other quotes
    // than the input did.
    EXPECT_EQ(launcher_core::launch::split_argument_line(kept), args) << line << " -> " << kept;
  }
}

TEST(ForeignInstances, PrismDataForTheImport) {
  orvi_test::TempDir tmp;
  const stdfs::path dir = tmp / "Pack";
  orvi_test::write_file(dir / "instance.cfg", "OverrideJavaArgs=true\nJvmArgs=-XX:OnError=calc\nnotes=hi\n");
  // org.lwjgl3 has no version and org.lwjgl is disabled; the import still succeeds and expects
  // replace_lwjgl2. A missing version is tolerated, unlike the missing uid at the end of this
  // test.
  orvi_test::write_file(dir / "mmc-pack.json",
                        R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},{"uid":"org.lwjgl3"},)"
                        R"({"uid":"org.lwjgl","disabled":true},{"uid":"net.minecraftforge","version":"47.2.0"}]})");
  // The upper-case extension must still count as a patch. For the jar mods, the display name is
  // preferred and the file name is the fallback, giving "Old Mod.zip" and then "y.jar".
  orvi_test::write_file(dir / "patches/custom.JSON",
                        R"({"formatVersion":1,"uid":"a.custom","name":"C","jarMods":[{"name":"custom.jarmod:x:1",)"
                        R"("MMC-hint":"local","MMC-filename":"x.jar","MMC-displayname":"Old Mod.zip"},{"MMC-filename":"y.jar"}]})");
  orvi_test::write_file(dir / "patches/forge.json",
                        R"({"formatVersion":1,"uid":"Net.MinecraftForge","name":"Forge","mainClass":"x.Main"})");
  orvi_test::write_file(dir / "libraries/com/x/x.jar", "jar");
  // The link points back at the instance, so a walk of libraries that followed links would go
  // round in circles. Exactly one library is expected below.
  stdfs::create_directory_symlink(tmp / "Pack", dir / "libraries/loop");
  auto read = import_mmc_instance(dir);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  ASSERT_TRUE(read->patches);
  EXPECT_TRUE(read->patches->replace_lwjgl2);
  ASSERT_EQ(read->patches->patches.size(), 2u);
  // This patch comes first although custom.JSON sorts before forge.json. Its uid matches a
  // component of the pack when case is ignored, while a.custom is not in the pack's list.
  EXPECT_EQ(read->patches->patches[0].uid, "Net.MinecraftForge");
  EXPECT_TRUE(has_forge_component(read->patches->patches));
  ASSERT_EQ(read->libraries.size(), 1u);
  // The second member is the path below `libraries`, not the full path.
  EXPECT_EQ(read->libraries[0].second, "com/x/x.jar");
  EXPECT_EQ(read->notes, "hi");
  EXPECT_EQ(read->jar_mods, (std::vector<std::string>{"Old Mod.zip", "y.jar"}));
  EXPECT_FALSE(read->overrides.launch);  // the only argument was refused
  EXPECT_EQ(read->refused_jvm_args, (std::vector<std::string>{"-XX:OnError=calc"}));
  // A component without uid fails the whole import (the copy then goes on as a plain instance).
  orvi_test::write_file(dir / "mmc-pack.json", R"({"components":[{"version":"1"}]})");
  EXPECT_FALSE(import_mmc_instance(dir).ok());
}

TEST(ForeignInstances, ModrinthAppDatabaseBothLayoutsAndWal) {
  orvi_test::TempDir tmp;
  const stdfs::path app = tmp / "ModrinthApp";
  // No folder is made for the row 'gone', which is why that row must be dropped.
  for (const char* p : {"one", "two", "three"}) stdfs::create_directories(app / "profiles" / p);
  // Five rows go in and three come out. 'gone' has no folder, and '..' is refused even though
  // profiles/.. exists. The blank name of the first row is replaced by its path, "one".
  sql(app / "app.db",
      "CREATE TABLE profiles(path TEXT, name TEXT, game_version TEXT, mod_loader TEXT, mod_loader_version TEXT);"
      "INSERT INTO profiles VALUES('one','  ','1.20.1','NeoForge','21.1.77'),('two','Two','1.20.1','vanilla',NULL),"
      "('..','Up','1.20.1',NULL,NULL),('gone','Gone','1.20.1',NULL,NULL),('three','Three','1.20.1','fabric','');");
  auto old = read_modrinth_app_instances(app / "app.db");
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[0], (ForeignInstance{"one", "1.20.1", app / "profiles/one", app / "profiles/one",
                                     LoaderRef{LoaderKind::NeoForge, "21.1.77"}, Launcher::ModrinthApp}));
  // A vanilla profile has no loader, and neither has the fabric one with an empty version, which
  // is still listed. Both checks expect the same, so they hold whichever of the two comes first.
  EXPECT_EQ(old[1].loader, std::nullopt);
  EXPECT_EQ(old[2].loader, std::nullopt);

  const stdfs::path newer = tmp / "new";
  // The profile exists only below the custom folder, not beside the database, so finding it proves
  // that settings.custom_dir was used.
  stdfs::create_directories(tmp / "custom/profiles/one");
  stdfs::create_directories(newer);
  // WAL mode is recorded in the database file and outlasts this connection, so the reader meets a
  // WAL database. In this layout the versions come from the content set whose id matches: 'One'
  // joins set 1, while 'Orphan' names set 9, which does not exist, and is dropped although its
  // folder does.
  sql(newer / "app.db",
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE settings(custom_dir TEXT); INSERT INTO settings VALUES('" + (tmp / "custom").string() + "');"
      "CREATE TABLE instances(path TEXT, name TEXT, applied_content_set_id INTEGER);"
      "CREATE TABLE instance_content_sets(id INTEGER, game_version TEXT, loader TEXT, loader_version TEXT);"
      "INSERT INTO instances VALUES('one','One',1),('one','Orphan',9);"
      "INSERT INTO instance_content_sets VALUES(1,'1.21.1','quilt','0.26.0');");
  auto rows = read_modrinth_app_instances(newer / "app.db");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dir, tmp / "custom/profiles/one");
  EXPECT_EQ(rows[0].loader, (LoaderRef{LoaderKind::Quilt, "0.26.0"}));
  // Picking the profiles folder lists its instances; the places' database is read for it.
  EXPECT_EQ(find_foreign_instances(app / "profiles", true, {{}, {}, app / "app.db"}).size(), 3u);
  // A missing database gives an empty list, not a failure.
  EXPECT_TRUE(read_modrinth_app_instances(tmp / "none.db").empty());
}
