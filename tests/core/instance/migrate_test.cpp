#include "core/instance/migrate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/instance/config.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::instance;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

std::string record(const std::string& loader = "null") {
  return R"({"format":1,"name":"Old","gameVersion":"1.20.1","loader":)" + loader + R"(,"createdAt":5})";
}

}  // namespace

TEST(InstanceMigration, NothingToDoGivesZeros) {
  orvi_test::TempDir tmp;
  EXPECT_EQ(migrate_instance_layout(tmp.path()), MigrationReport{});
}

TEST(InstanceMigration, MovesOldInstancesAndKeepsLoaderVersionJsons) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp.path();
  const stdfs::path v = g / "versions";
  // A vanilla instance living in its version folder, with a natives folder and a natives link
  // that points at a folder outside the game directory.
  write_file(v / "1.20.1/1.20.1.json", R"({"id":"1.20.1"})");
  write_file(v / "1.20.1/1.20.1.jar", "jar");
  write_file(v / "1.20.1/natives-windows/lwjgl.dll", "dll");
  write_file(tmp / "outside/keep.txt", "keep");
  stdfs::create_directory_symlink(tmp / "outside", v / "1.20.1/natives-linux");
  write_file(v / "1.20.1/mods/a.jar", "mod");
  write_file(v / "1.20.1/Orvi/instance.json", record());
  // A Fabric instance whose folder is the loader's own version folder, still with the old
  // settings folder name.
  const std::string fabric_id = "fabric-loader-0.15.0-1.20.1";
  write_file(v / fabric_id / (fabric_id + ".json"), R"({"id":"x","inheritsFrom":"1.20.1","b":1,"a":[1]})");
  write_file(v / fabric_id / "Pelvander/instance.json", record(R"({"kind":"fabric","version":"0.15.0"})"));
  // A Fabric instance under its own name whose loader JSON is not in versions yet.
  write_file(v / "MyFabric/MyFabric.json", R"({"id":"MyFabric","mainClass":"m"})");
  write_file(v / "MyFabric/Orvi/instance.json", record(R"({"kind":"fabric","version":"0.16.0"})"));
  // A name already taken in instances, an ordinary version, and current instances.
  write_file(v / "taken/Orvi/instance.json", record());
  write_file(g / "instances/taken/Orvi/instance.json", record());
  // An instance under the name of the launcher's own stage folder.
  write_file(v / ".qorn-tmp/Orvi/instance.json", record());
  write_file(v / "1.21/1.21.json", "{}");
  stdfs::create_directories(g / "instances/cur/Pelvander");
  stdfs::create_directories(g / "instances/both/Orvi");
  stdfs::create_directories(g / "instances/both/Pelvander");
  write_file(g / "instances/filep/Pelvander", "a file");

  auto report = migrate_instance_layout(g);
  EXPECT_EQ(report, (MigrationReport{5, 1, 0}));

  // The vanilla instance: moved whole, version files and natives gone, the link's target kept.
  const stdfs::path moved = g / "instances/1.20.1";
  EXPECT_TRUE(stdfs::exists(moved / "mods/a.jar"));
  EXPECT_FALSE(stdfs::exists(moved / "1.20.1.json"));
  EXPECT_FALSE(stdfs::exists(moved / "1.20.1.jar"));
  EXPECT_FALSE(stdfs::exists(moved / "natives-windows"));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(moved / "natives-linux")));
  EXPECT_EQ(read_file(tmp / "outside/keep.txt"), "keep");
  auto vanilla = load_instance_config(g, "1.20.1").value();
  ASSERT_TRUE(vanilla);
  EXPECT_EQ(vanilla->config.format, 2u);
  EXPECT_EQ(vanilla->config.version_id, "1.20.1");

  // The loader's version JSON is back in versions with its id, keys sorted.
  const std::string loader_json = read_file(v / fabric_id / (fabric_id + ".json"));
  EXPECT_EQ(loader_json, "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1,\n  \"id\": \"" + fabric_id +
                             "\",\n  \"inheritsFrom\": \"1.20.1\"\n}\n");
  EXPECT_TRUE(stdfs::exists(g / "instances" / fabric_id / "Orvi/instance.json"));
  EXPECT_FALSE(stdfs::exists(g / "instances" / fabric_id / "Pelvander"));
  EXPECT_EQ(load_instance_config(g, fabric_id).value()->config.version_id, fabric_id);

  const std::string my_vid = "fabric-loader-0.16.0-1.20.1";
  auto written = nlohmann::json::parse(read_file(v / my_vid / (my_vid + ".json")));
  EXPECT_EQ(written["id"], my_vid);
  EXPECT_EQ(written["mainClass"], "m");
  EXPECT_FALSE(stdfs::exists(g / "instances/MyFabric/MyFabric.json"));

  EXPECT_TRUE(stdfs::exists(g / "instances/taken (2)/Orvi/instance.json"));
  EXPECT_TRUE(stdfs::exists(g / "instances/_qorn-tmp/Orvi/instance.json"));
  EXPECT_FALSE(stdfs::exists(g / "instances/.qorn-tmp"));
  EXPECT_TRUE(stdfs::exists(v / "1.21/1.21.json"));
  EXPECT_TRUE(stdfs::is_directory(g / "instances/cur/Orvi"));
  EXPECT_TRUE(stdfs::is_directory(g / "instances/both/Pelvander"));
  EXPECT_TRUE(stdfs::is_regular_file(g / "instances/filep/Pelvander"));
  EXPECT_FALSE(stdfs::exists(v / "1.20.1"));

  // A second run finds nothing left to do.
  EXPECT_EQ(migrate_instance_layout(g), MigrationReport{});
}

TEST(InstanceMigration, AFailedMoveStaysForTheNextStart) {
  orvi_test::TempDir tmp;
  const stdfs::path g = tmp.path();
  write_file(g / "versions/old/Orvi/instance.json", "{ not json");
  auto report = migrate_instance_layout(g);
  EXPECT_EQ(report, (MigrationReport{0, 0, 1}));
  EXPECT_TRUE(stdfs::exists(g / "versions/old/Orvi/instance.json"));
  EXPECT_EQ(migrate_instance_layout(g), (MigrationReport{0, 0, 1}));
}

// The look before the migration tells what a cut move of its own left from names planted beside
// it: only a copy of a move it would make, or a mark of one of its moves, counts.
TEST(InstanceMigration, TheLookForACutMoveCountsOnlyWhatItsOwnMovesLeave) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::string copy = ".qorn-removing-" + hex + "-";
  struct Row {
    const char* what;
    std::string old;      // the old instance in `versions` (none: an ordinary version)
    std::string planted;  // below the game folder; a name ending in '/' is a folder
    bool left;
  };
  const std::vector<Row> rows = {
      {"the copy of the old instance", "Old", "instances/" + copy + "Old/", true},
      {"the copy under a taken name's number", "Old", "instances/" + copy + "Old (3)/", true},
      {"a number with a leading zero", "Old", "instances/" + copy + "Old (03)/", false},
      {"the copy under the folder form of its name", ".qorn-tmp", "instances/" + copy + "_qorn-tmp (2)/", true},
      {"the copy of another name", "Old", "instances/" + copy + "Elsewhere/", false},
      {"the copy with no old instance", "", "instances/" + copy + "Old/", false},
      {"a name cut to a copy's 200 bytes", "Old", "instances/" + copy + std::string(200, 'n') + "/", true},
      {"a file under a mark's name", "Old", "versions/.qorn-moved-" + hex, false},
      {"the copy of an old settings folder beside it", "", "instances/pack/" + copy + "Orvi/", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    orvi_test::TempDir tmp;
    const stdfs::path g = tmp.path();
    stdfs::create_directories(g / "instances/pack/Pelvander");
    stdfs::create_directories(g / "versions/1.20.1");
    if (!row.old.empty()) write_file(g / "versions" / row.old / "Orvi/instance.json", record());
    if (row.planted.ends_with('/')) stdfs::create_directories(g / row.planted);
    else write_file(g / row.planted, "{}");
    EXPECT_EQ(cut_migration_left(g), row.left);
  }
  // A quit ends the look at once, as though something were left (the migration stops too).
  orvi_test::TempDir tmp;
  write_file(tmp.path() / "versions/Old/Orvi/instance.json", record());
  EXPECT_TRUE(cut_migration_left(tmp.path(), [] { return true; }));
}
