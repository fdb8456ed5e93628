// Worlds and their backups through the real launcher: a restore cut off between its renames is
// settled at start, the world list, a backup job, a restore job that brings the world's files
// back (keeping a copy of the world it replaced), the space all backups take, the large-world
// answer, refused names, clearing every backup and the backup folder's place; world notes.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>
#include <set>

#include "core/saves/world_fixture.h"
#include "support/desktop_stand_ins.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

json worlds_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args = json::object()) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

json worlds_refusal(orvi_test::RunningLauncher& l, const std::string& command, const json& args) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_NE(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

void write_worlds_instance(const stdfs::path& data) {
  const stdfs::path game = data / "minecraft";
  const stdfs::path dir = game / "instances/pack";
  orvi_test::write_instance_record(dir, "1.20.1");
  orvi_test::worlds::make_world(dir, "home", "Home", "chunks v1");
  // A restore of "cut" stopped between its two renames: the world is in the old working folder.
  orvi_test::worlds::make_world(dir, ".qorn-old-1", "Cut", "cut chunks");
  stdfs::create_directories(dir / "saves/.qorn-restore-1");
  orvi_test::write_file(dir / "Orvi/world-restore.json",
                        json{{"folder", "cut"}, {"old", ".qorn-old-1"}, {"new", ".qorn-restore-1"}}.dump());
}

}  // namespace

TEST(WorldsBridge, ListsBacksUpRestoresMeasuresAndClearsWorlds) {
  orvi_test::RunningLauncher launcher({}, write_worlds_instance);
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";

  // Settled at start, in the background: once the start's recovery has ended (`content_recovered`
  // answers after it) the world is back in place and the working folders and marker are gone.
  worlds_call(launcher, "content_recovered", json::object());
  EXPECT_EQ(orvi_test::read_file(dir / "saves/cut/region/r.0.0.mca"), "cut chunks");
  EXPECT_FALSE(stdfs::exists(dir / "saves/.qorn-old-1"));
  EXPECT_FALSE(stdfs::exists(dir / "saves/.qorn-restore-1"));
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/world-restore.json"));

  json list = worlds_call(launcher, "worlds_list", {{"instanceId", "pack"}});
  EXPECT_EQ(list["quickPlay"], true);
  ASSERT_EQ(list["worlds"].size(), 2u) << list;
  std::set<std::string> names;
  for (const auto& w : list["worlds"]) {
    names.insert(w["name"].get<std::string>());
    EXPECT_TRUE(w.contains("imageUrl") && w["imageUrl"].is_null()) << w;
    EXPECT_EQ(w["imageFit"], "cover");
    EXPECT_EQ(w["day"], 1.0);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Home", "Cut"}));
  EXPECT_EQ(worlds_refusal(launcher, "worlds_list", {{"instanceId", "nope"}})["code"], "instance.not_found");
  // The home page's switcher: one row for the instance, its most recent world as the list shows it.
  const json recent = worlds_call(launcher, "worlds_recent");
  ASSERT_EQ(recent.size(), 1u) << recent;
  EXPECT_EQ(recent[0]["instanceId"], "pack");
  EXPECT_EQ(recent[0]["quickPlay"], true);
  EXPECT_EQ(recent[0]["world"], list["worlds"][0]);

  const json world = {{"instanceId", "pack"}, {"folder", "home"}};
  // Notes: empty until saved, stored tidied; a missing world or a nested folder is refused.
  const json no_notes = {{"places", json::array()}, {"todos", json::array()}, {"text", ""}};
  EXPECT_EQ(worlds_call(launcher, "worlds_notes_get", world), no_notes);
  json notes_args = world;
  notes_args["notes"] = {{"places", {{{"name", " Base "}, {"x", 40000000}, {"y", 70}, {"z", -3}}}},
                         {"todos", {{{"text", "  "}}, {{"text", "mine"}}}}};
  const json stored = {{"places", {{{"name", "Base"}, {"x", 30000000}, {"y", 70}, {"z", -3}, {"dimension", "overworld"}}}},
                       {"todos", {{{"text", "mine"}, {"done", false}}}},
                       {"text", ""}};
  EXPECT_EQ(worlds_call(launcher, "worlds_notes_set", notes_args), stored);
  EXPECT_EQ(worlds_call(launcher, "worlds_notes_get", world), stored);
  notes_args["notes"]["places"][0]["x"] = 1.5;
  EXPECT_NE(launcher.invoke("worlds_notes_set", notes_args.dump()).first, 200);
  EXPECT_EQ(worlds_refusal(launcher, "worlds_notes_get", {{"instanceId", "pack"}, {"folder", "gone"}})["code"],
            "world.not_found");
  EXPECT_EQ(worlds_refusal(launcher, "worlds_notes_set",
                           {{"instanceId", "pack"}, {"folder", "home/region"}, {"notes", {{"text", "x"}}}})["code"],
            "notes.failed");

  EXPECT_EQ(worlds_call(launcher, "backups_list", world), json::array());
  json job = orvi_test::wait_for_job(launcher, worlds_call(launcher, "backups_create", world).get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(job["title"], "备份世界「Home」");
  json backups = worlds_call(launcher, "backups_list", world);
  ASSERT_EQ(backups.size(), 1u) << backups;
  EXPECT_EQ(backups[0]["reason"], "manual");
  const std::string first = backups[0]["id"];
  EXPECT_TRUE(stdfs::is_regular_file(dir / "Orvi/backups/home" / (first + ".zip")));

  // The world changes; restoring the backup brings its files back and keeps the changed world.
  orvi_test::write_file(dir / "saves/home/region/r.0.0.mca", "chunks v2");
  orvi_test::write_file(dir / "saves/home/extra.txt", "later");
  json restore = world;
  restore["backupId"] = first;
  job = orvi_test::wait_for_job(launcher, worlds_call(launcher, "backups_restore", restore).get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job;
  EXPECT_EQ(orvi_test::read_file(dir / "saves/home/region/r.0.0.mca"), "chunks v1");
  EXPECT_FALSE(stdfs::exists(dir / "saves/home/extra.txt"));
  backups = worlds_call(launcher, "backups_list", world);
  ASSERT_EQ(backups.size(), 2u) << backups;
  std::set<std::string> reasons{backups[0]["reason"].get<std::string>(), backups[1]["reason"].get<std::string>()};
  EXPECT_EQ(reasons, (std::set<std::string>{"manual", "beforeRestore"}));

  json usage = worlds_call(launcher, "backups_usage");
  EXPECT_EQ(usage["count"], 2);
  EXPECT_GT(usage["bytes"].get<double>(), 0.0);

  // The large-world answer is stored; "no" starts nothing.
  EXPECT_TRUE(worlds_call(launcher, "backups_decide", {{"instanceId", "pack"}, {"folder", "home"}, {"auto", false}})
                  .is_null());
  const json index = json::parse(orvi_test::read_file(dir / "Orvi/backups.json"));
  EXPECT_EQ(index["home"]["autoLarge"], false);

  // Names that are not one folder name are refused, and nothing is deleted.
  for (const char* bad : {"..", "a/b", ""}) {
    json args = world;
    args["backupId"] = bad;
    EXPECT_EQ(worlds_refusal(launcher, "backups_delete", args)["code"], "backup.failed") << bad;
  }
  EXPECT_EQ(worlds_refusal(launcher, "backups_decide", {{"instanceId", "pack"}, {"folder", ".qorn-old-1"}, {"auto", true}})["code"],
            "world.not_found");
  EXPECT_EQ(worlds_call(launcher, "backups_list", world).size(), 2u);

  json gone = world;
  gone["backupId"] = first;
  EXPECT_TRUE(worlds_call(launcher, "backups_delete", gone).is_null());
  EXPECT_EQ(worlds_call(launcher, "backups_list", world).size(), 1u);
  // Showing a deleted backup, or one under a name that is no folder name, opens nothing.
  EXPECT_EQ(worlds_refusal(launcher, "backups_reveal", gone)["code"], "backup.not_found");
  json unsafe = world;
  unsafe["backupId"] = "../x";
  EXPECT_EQ(worlds_refusal(launcher, "backups_reveal", unsafe)["code"], "backup.failed");

  const double freed = worlds_call(launcher, "backups_clear").get<double>();
  EXPECT_GT(freed, 0.0);
  EXPECT_EQ(worlds_call(launcher, "backups_usage"), (json{{"bytes", 0.0}, {"count", 0}}));
  EXPECT_EQ(worlds_call(launcher, "backups_list", world), json::array());
  // The answer outlives the clearing.
  EXPECT_EQ(json::parse(orvi_test::read_file(dir / "Orvi/backups.json"))["home"]["autoLarge"], false);

  EXPECT_EQ(worlds_call(launcher, "backups_dir_info"), (json{{"path", nullptr}, {"custom", false}}));
  EXPECT_EQ(worlds_call(launcher, "backups_dir_reset"),
            (json{{"info", {{"path", nullptr}, {"custom", false}}}, {"movedFiles", 0}, {"movedBytes", 0.0}}));
}

TEST(WorldsBridge, BackupsMoveToAChosenFolderAndBack) {
  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::RunningLauncher launcher({{"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.19.4");
    orvi_test::worlds::make_world(dir, "home", "Home");
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const json world = {{"instanceId", "pack"}, {"folder", "home"}};
  EXPECT_EQ(worlds_call(launcher, "worlds_list", {{"instanceId", "pack"}})["quickPlay"], false);
  ASSERT_EQ(orvi_test::wait_for_job(launcher, worlds_call(launcher, "backups_create", world).get<std::string>())["state"],
            "succeeded");
  const std::string id = worlds_call(launcher, "backups_list", world)[0]["id"];

  // Closing the dialog changes nothing.
  EXPECT_TRUE(worlds_call(launcher, "backups_dir_choose").is_null());

  const stdfs::path chosen = tools / "Backups";
  stdfs::create_directories(chosen);
  orvi_test::write_file(pick, chosen.string() + "\n");
  json moved = worlds_call(launcher, "backups_dir_choose");
  EXPECT_EQ(moved["info"], (json{{"path", chosen.string()}, {"custom", true}}));
  EXPECT_EQ(moved["movedFiles"], 1);
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups/home" / (id + ".zip")));
  EXPECT_EQ(worlds_call(launcher, "backups_list", world).size(), 1u);
  EXPECT_EQ(worlds_call(launcher, "backups_usage")["count"], 1);
  for (const auto& e : stdfs::directory_iterator(chosen))
    EXPECT_FALSE(e.path().filename().string().starts_with(".orvi-write-probe-")) << e.path();

  // The same folder written otherwise moves nothing; a folder inside an instance is refused.
  orvi_test::write_file(pick, chosen.string() + "/\n");
  EXPECT_EQ(worlds_call(launcher, "backups_dir_choose")["movedFiles"], 0);
  stdfs::create_directories(dir / "saves/home/inside");
  orvi_test::write_file(pick, (dir / "saves/home/inside").string() + "\n");
  EXPECT_EQ(worlds_refusal(launcher, "backups_dir_choose", json::object())["code"], "backup.dir_inside");
  EXPECT_EQ(worlds_call(launcher, "backups_dir_info")["path"], chosen.string());

  json back = worlds_call(launcher, "backups_dir_reset");
  EXPECT_EQ(back["info"], (json{{"path", nullptr}, {"custom", false}}));
  EXPECT_EQ(back["movedFiles"], 1);
  EXPECT_TRUE(stdfs::is_regular_file(dir / "Orvi/backups/home" / (id + ".zip")));
  EXPECT_EQ(worlds_call(launcher, "backups_list", world).size(), 1u);
}
