// Switching, removing, locking and revealing content through the real launcher's bridge, on an
// instance written before start; the file manager is a fake "xdg-open" on PATH that writes down
// what it was asked to open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

json changes_bridge_args(const std::string& instance, const char* kind, json extra) {
  extra["instanceId"] = instance;
  extra["kind"] = kind;
  return extra;
}

}  // namespace

TEST(ContentChangesBridge, SwitchRemoveLockAndReveal) {
  orvi_test::TempDir bin;
  const stdfs::path seen = bin / "opened.txt";
  orvi_test::write_file(bin / "xdg-open",
                        "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + ".part' && mv '" + seen.string() +
                            ".part' '" + seen.string() + "'\n");
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  const char* path = std::getenv("PATH");
  orvi_test::RunningLauncher::Env env = {{"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}};
  const std::string id = "pack";
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances" / id;
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "mods/a.jar", "A");
    orvi_test::write_file(dir / "mods/b.jar", "B");
    orvi_test::write_file(dir / "mods/c.jar.disabled", "C");
    orvi_test::write_file(dir / "resourcepacks/r.zip", "R");
    orvi_test::write_file(dir / "resourcepacks/q.zip", "Q");
    stdfs::create_directories(dir / "shaderpacks/folder");
    orvi_test::write_file(dir / "options.txt", "lang:zh_cn\n");
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances" / id;

  // Empty lists change nothing and record no state before a change.
  EXPECT_EQ(call(launcher, "content_set_many_enabled",
                 changes_bridge_args(id, "mod", {{"fileNames", json::array()}, {"enabled", false}})),
            json::array());
  EXPECT_EQ(call(launcher, "content_remove_many", changes_bridge_args(id, "mod", {{"fileNames", json::array()}})),
            json(0));
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/snapshot.json"));

  // One switch renames the mod; a batch returns what really changed.
  EXPECT_TRUE(call(launcher, "content_set_enabled",
                   changes_bridge_args(id, "mod", {{"fileName", "a.jar"}, {"enabled", false}})).is_null());
  EXPECT_TRUE(stdfs::exists(dir / "mods/a.jar.disabled"));
  // The first change kept the state before it: the mod still enabled.
  const json before = json::parse(orvi_test::read_file(dir / "Orvi/snapshot.json"));
  EXPECT_NE(before.dump().find("\"a.jar\""), std::string::npos) << before;
  EXPECT_EQ(before["verified"], false);
  EXPECT_EQ(call(launcher, "content_set_many_enabled",
                 changes_bridge_args(id, "resourcePack", {{"fileNames", {"r.zip", "q.zip"}}, {"enabled", true}})),
            json({"r.zip", "q.zip"}));
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"),
            "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/r.zip\",\"file/q.zip\"]\n");
  EXPECT_EQ(call(launcher, "content_set_many_enabled",
                 changes_bridge_args(id, "resourcePack", {{"fileNames", {"r.zip"}}, {"enabled", true}})),
            json::array());

  // Locks: a disabled mod under its enabled name.
  EXPECT_EQ(call(launcher, "content_set_locked",
                 changes_bridge_args(id, "mod", {{"fileName", "c.jar"}, {"locked", true}})),
            json(true));
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/content-locks.json"), "[\n  \"mods/c.jar\"\n]\n");
  auto folder_lock = call(launcher, "content_set_locked",
                          changes_bridge_args(id, "shader", {{"fileName", "folder"}, {"locked", true}}), 400);
  EXPECT_EQ(folder_lock["message"], "文件夹形式的内容不支持锁定版本");

  // Removals: one history entry for the batch, the lock of a removed file dropped.
  EXPECT_EQ(call(launcher, "content_remove_many",
                 changes_bridge_args(id, "mod", {{"fileNames", {"a.jar", "c.jar"}}})),
            json(2));
  EXPECT_FALSE(stdfs::exists(dir / "mods/a.jar.disabled"));
  EXPECT_FALSE(stdfs::exists(dir / "mods/c.jar.disabled"));
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/content-locks.json"), "[]\n");
  const json history = json::parse(orvi_test::read_file(dir / "Orvi/history.json"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["summary"], "删除 2 项：a、c");
  EXPECT_TRUE(call(launcher, "content_remove", changes_bridge_args(id, "resourcePack", {{"fileName", "r.zip"}})).is_null());
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"), "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/q.zip\"]\n");

  // Refusals: a folder, a bad name, a missing file, an unknown instance.
  struct Refusal {
    const char* command;
    json args;
    const char* code;
    const char* message;
  } refusals[] = {
      {"content_remove", changes_bridge_args(id, "shader", {{"fileName", "folder"}}), "content.failed",
       "文件夹形式的光影或材质包请在文件夹里手动删除"},
      {"content_remove", changes_bridge_args(id, "mod", {{"fileName", "../b.jar"}}), "content.failed", nullptr},
      {"content_set_enabled", changes_bridge_args(id, "mod", {{"fileName", "none.jar"}, {"enabled", true}}),
       "content.failed", "找不到文件 none.jar"},
      {"content_remove_many", changes_bridge_args("nope", "mod", {{"fileNames", {"b.jar"}}}), "instance.not_found",
       nullptr},
      {"content_reveal", changes_bridge_args(id, "mod", {{"fileName", "none.jar"}}), "content.failed",
       "找不到文件 none.jar"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.command + std::string(" ") + r.args.dump());
    auto answer = call(launcher, r.command, r.args, 400);
    EXPECT_EQ(answer["code"], r.code) << answer;
    if (r.message) { EXPECT_EQ(answer["message"], r.message); }
  }
  EXPECT_EQ(orvi_test::read_file(dir / "mods/b.jar"), "B");

  // Reveal opens the folder holding the file (a disabled mod found under its ".disabled" name).
  orvi_test::write_file(dir / "mods/d.jar.disabled", "D");
  EXPECT_TRUE(call(launcher, "content_reveal", changes_bridge_args(id, "mod", {{"fileName", "d.jar"}})).is_null());
  ASSERT_TRUE(stdfs::exists(seen));
  const stdfs::path opened = orvi_test::read_file(seen);
  EXPECT_TRUE(opened.is_absolute()) << opened;
  EXPECT_TRUE(stdfs::equivalent(opened, dir / "mods")) << opened;
}

// A pack the player (or another launcher) switched off by its name, "p.zip.disabled", is listed as
// "p.zip", off; switching it on from its row gives it its name back, so the game loads it. A folder
// pack is loaded whatever its name, so "x.disabled" as a folder is a pack that is on.
TEST(ContentChangesBridge, APackSwitchedOffByItsNameSwitchesOnFromItsRow) {
  const std::string id = "packs";
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances" / id;
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "resourcepacks/p.zip.disabled", "P");
    orvi_test::write_file(dir / "shaderpacks/s.zip.disabled", "S");
    stdfs::create_directories(dir / "shaderpacks/f.disabled/shaders");
    orvi_test::write_file(dir / "config/iris.properties", "shaderPack=f.disabled\n");
    orvi_test::write_file(dir / "options.txt", "lang:en_us\n");
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances" / id;
  const auto listed = [&](const char* kind, const std::string& name) {
    for (const auto& item : call(launcher, "content_list", {{"instanceId", id}, {"kind", kind}}))
      if (item["fileName"] == name) return item;
    return json();
  };
  EXPECT_EQ(listed("shader", "f.disabled")["enabled"], true);

  struct Case {
    const char* kind;
    const char* folder;
    const char* name;
  } cases[] = {{"resourcePack", "resourcepacks", "p.zip"}, {"shader", "shaderpacks", "s.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(listed(c.kind, c.name)["enabled"], false);
    EXPECT_TRUE(call(launcher, "content_set_enabled",
                     changes_bridge_args(id, c.kind, {{"fileName", c.name}, {"enabled", true}})).is_null());
    EXPECT_EQ(listed(c.kind, c.name)["enabled"], true);
    EXPECT_TRUE(stdfs::exists(dir / c.folder / c.name));
    EXPECT_FALSE(stdfs::exists(dir / c.folder / (std::string(c.name) + ".disabled")));
  }
  EXPECT_EQ(orvi_test::read_file(dir / "options.txt"), "lang:en_us\nresourcePacks:[\"vanilla\",\"file/p.zip\"]\n");
  EXPECT_EQ(listed("shader", "f.disabled")["enabled"], false);  // one shader pack at a time
}

// A change refused for a name that is not one safe segment leaves the instance untouched: no
// state before the change is written.
TEST(ContentChangesBridge, ARefusedNameLeavesTheInstanceUntouched) {
  const std::string id = "plain";
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances" / id;
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::write_file(dir / "mods/a.jar", "A");
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances" / id;
  const std::pair<const char*, json> refused[] = {
      {"content_remove_many", changes_bridge_args(id, "mod", {{"fileNames", {"a.jar", "../a.jar"}}})},
      {"content_remove", changes_bridge_args(id, "mod", {{"fileName", "../a.jar"}})},
      {"content_set_many_enabled", changes_bridge_args(id, "mod", {{"fileNames", {"../a.jar"}}, {"enabled", false}})},
      {"content_set_enabled", changes_bridge_args(id, "mod", {{"fileName", "a/../a.jar"}, {"enabled", false}})},
  };
  for (const auto& [command, args] : refused) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(launcher, command, args, 400)["code"], "content.failed");
  }
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/snapshot.json"));
  EXPECT_EQ(orvi_test::read_file(dir / "mods/a.jar"), "A");
}
