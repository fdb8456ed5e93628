// What the launcher deletes on the player's word (the cache, unused versions, every world backup)
// or on its own (the folder of a game that ended while it was down) stays inside its folder: a
// link there, or a mount (as root, where mounts are allowed), leads to another program's files,
// and nothing behind it is deleted.
#include <stdlib.h>
#include <sys/mount.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Bind mounts made for a test, undone when they go (before the folders around them are removed).
struct RemovalMounts {
  std::vector<stdfs::path> at;
  bool mount(const stdfs::path& from, const stdfs::path& to) {
    stdfs::create_directories(to);
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    at.push_back(to);
    return true;
  }
  ~RemovalMounts() {
    for (const auto& p : at) ::umount2(p.c_str(), MNT_DETACH);
  }
};

// Whether this test may bind-mount (root, and mounts allowed where it runs).
bool removal_mounts_allowed() {
  orvi_test::TempDir probe;
  stdfs::create_directories(probe / "a");
  RemovalMounts m;
  return m.mount(probe / "a", probe / "b");
}

// One removal of the launcher, met with something of another program's in its way.
struct RemovalCase {
  const char* site;
  // Puts the outside folder in the way, under the game directory `game`: through a link or a mount.
  std::function<bool(const stdfs::path& game, const stdfs::path& outside, RemovalMounts& mounts)> place;
  const char* command;
  json args;
};

bool link_at(const stdfs::path& outside, const stdfs::path& at) {
  stdfs::create_directories(at.parent_path());
  stdfs::create_directory_symlink(outside, at);
  return true;
}

void run_removal_cases(const std::vector<RemovalCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    orvi_test::TempDir outside;
    orvi_test::write_file(outside / "keep.txt", "keep");
    orvi_test::write_file(outside / "1.19/1.19.json", "{}");  // what a linked versions folder holds
    orvi_test::write_file(outside / "deep/keep.png", "keep");
    orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1");
      orvi_test::write_file(data / "minecraft/instances/pack/Orvi/backups/W/old.zip", "zip");
      orvi_test::write_file(data / "minecraft/versions/1.19/1.19.json", "{}");
      orvi_test::write_file(data / "minecraft/.qorn-store/thumbs/own.png", "png");
    });
    RemovalMounts mounts;
    ASSERT_TRUE(c.place(launcher.data_dir() / "minecraft", outside.path(), mounts));
    const std::set<std::string> before = orvi_test::tree_of(outside.path());
    const auto [status, body] = launcher.invoke(c.command, c.args.dump());
    EXPECT_NE(status, 0) << body;  // answered, whatever it said
    EXPECT_EQ(orvi_test::tree_of(outside.path()), before) << body;
  }
}

}  // namespace

TEST(RemovalsBridge, NoRemovalFollowsALink) {
  const json none = json::object();
  const json unused = {{"ids", {"1.19"}}};
  run_removal_cases({
      {"the cache's pictures, a linked folder",
       [](const stdfs::path& g, const stdfs::path& out, RemovalMounts&) {
         stdfs::remove_all(g / ".qorn-store/thumbs");
         return link_at(out, g / ".qorn-store/thumbs");
       },
       "storage_clean_cache", none},
      {"the cache's pictures, a linked store",
       [](const stdfs::path& g, const stdfs::path& out, RemovalMounts&) {
         orvi_test::write_file(out / "thumbs/a.png", "keep");
         orvi_test::write_file(out / ".staging/x/a.jar", "keep");
         stdfs::remove_all(g / ".qorn-store");
         return link_at(out, g / ".qorn-store");
       },
       "storage_clean_cache", none},
      {"an unused version, a linked versions folder",
       [](const stdfs::path& g, const stdfs::path& out, RemovalMounts&) {
         stdfs::remove_all(g / "versions");
         return link_at(out, g / "versions");
       },
       "storage_clean_unused_versions", unused},
  });
}

TEST(RemovalsBridge, NoRemovalEntersAMount) {
  if (!removal_mounts_allowed()) GTEST_SKIP() << "bind mounts are not allowed here (they need root)";
  const json none = json::object();
  const auto mount_at = [](const char* at) {
    return [at](const stdfs::path& g, const stdfs::path& out, RemovalMounts& m) { return m.mount(out, g / at); };
  };
  run_removal_cases({
      {"the cache's pictures, a mount inside", mount_at(".qorn-store/thumbs/x"), "storage_clean_cache", none},
      {"an old temporary folder that is a mount", mount_at(".qorn-temp-1"), "storage_clean_cache", none},
      {"an old temporary folder with a mount inside", mount_at(".qorn-temp-2/sub"), "storage_clean_cache", none},
      {"an unused version's natives folder, a mount", mount_at("versions/1.19/natives-x"),
       "storage_clean_unused_versions", {{"ids", {"1.19"}}}},
      {"an unused version, a mount deeper in its natives", mount_at("versions/1.19/natives-x/lib"),
       "storage_clean_unused_versions", {{"ids", {"1.19"}}}},
      {"every world backup, a mount inside", mount_at("instances/pack/Orvi/backups/W/m"), "backups_clear", none},
  });
}

// A game that ended while the launcher was down leaves its per-launch folder; the next start
// removes it, but not what a mount inside it holds.
TEST(RemovalsBridge, TheFolderOfAGameThatEndedKeepsWhatIsMountedInside) {
  if (!removal_mounts_allowed()) GTEST_SKIP() << "bind mounts are not allowed here (they need root)";
  orvi_test::TempDir outside;
  orvi_test::write_file(outside / "keep.txt", "keep");
  std::string made = (stdfs::temp_directory_path() / "orvi-game-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const stdfs::path folder = made;
  orvi_test::write_file(folder / "bootstrap.jar", "jar");
  RemovalMounts mounts;
  ASSERT_TRUE(mounts.mount(outside.path(), folder / "natives"));
  {
    orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1");
      const json game = {{"instanceId", "pack"}, {"recordId", nullptr}, {"pid", 999999}, {"startTicks", 1},
                         {"gameDir", (data / "minecraft/instances/pack").string()}, {"folder", folder.string()},
                         {"startedAt", 1.0}, {"state", {{"kind", "inWorld"}}}};
      orvi_test::write_file(data / "left-games.json", json{{"games", json::array({game})}}.dump());
    });
    for (int i = 0; i < 20'000 && stdfs::exists(folder / "bootstrap.jar"); ++i)
      ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
    EXPECT_FALSE(stdfs::exists(folder / "bootstrap.jar"));  // the launcher's own file went
    EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
  }
  ::umount2((folder / "natives").c_str(), MNT_DETACH);
  mounts.at.clear();
  std::error_code ec;
  stdfs::remove_all(folder, ec);
}

// A planted note names a temporary folder of its own: a folder of the player's that holds a folder
// named like a launch's stays, while a game noted in a sticky temporary folder has its folder
// removed as before (the notes are taken in order, so that one going means the first was passed).
TEST(RemovalsBridge, ANoteNamingItsOwnTemporaryFolderRemovesNothingThere) {
  orvi_test::TempDir outside;
  const stdfs::path mine = outside / "projects";
  const stdfs::path shared = outside / "shared-tmp";
  orvi_test::write_file(mine / "orvi-game-abc125" / "keep.txt", "keep");
  orvi_test::write_file(shared / "orvi-game-abc126" / "bootstrap.jar", "jar");
  stdfs::permissions(mine, stdfs::perms(0755));
  stdfs::permissions(shared, stdfs::perms(01777));
  const auto game = [](const stdfs::path& data, const stdfs::path& temp, const char* name) {
    return json{{"instanceId", "pack"}, {"recordId", nullptr}, {"pid", 999999}, {"startTicks", 1},
                {"gameDir", (data / "minecraft/instances/pack").string()}, {"folder", (temp / name).string()},
                {"startedAt", 1.0}, {"state", {{"kind", "inWorld"}}}, {"tempDir", temp.string()}};
  };
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    orvi_test::write_instance_record(data / "minecraft/instances/pack", "1.20.1");
    const json games = json::array({game(data, mine, "orvi-game-abc125"), game(data, shared, "orvi-game-abc126")});
    orvi_test::write_file(data / "left-games.json", json{{"games", games}}.dump());
  });
  for (int i = 0; i < 20'000 && stdfs::exists(shared / "orvi-game-abc126"); ++i)
    ASSERT_EQ(launcher.invoke("app_info", "{}").first, 200);
  EXPECT_FALSE(stdfs::exists(shared / "orvi-game-abc126"));
  EXPECT_TRUE(stdfs::exists(mine / "orvi-game-abc125" / "keep.txt"));
}
