// Screenshots, folders, recent servers and the share card through the real launcher: the
// screenshots of an instance as image addresses, its screenshots folder made and shown and a
// world's folder shown (a stand-in xdg-open), the home page's servers, and the share card saved
// after the save dialog (a stand-in zenity) or not at all when it is closed.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "core/sync/nbt.h"
#include "support/desktop_stand_ins.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

TEST(WorldsHomeBridge, ScreenshotsFoldersServersAndShareCard) {
  orvi_test::TempDir tools;
  const stdfs::path pick = tools / "pick";
  const stdfs::path opened = tools / "opened";
  orvi_test::write_dialog_stand_in(tools / "bin", pick);
  orvi_test::write_opener_stand_in(tools / "bin", opened);
  orvi_test::RunningLauncher launcher({{"PATH", (tools / "bin").string() + ":/usr/bin:/bin"}}, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_file(dir / "Orvi/instance.json",
                          json{{"format", 2}, {"name", "Pack"}, {"gameVersion", "1.20.1"}, {"createdAt", 1}, {"lastPlayed", 5}}.dump());
    orvi_test::worlds::make_world(dir, "home", "Home");
    orvi_test::write_file(dir / "screenshots/shot.png", "\x89PNG picture");
    orvi_test::write_file(dir / "screenshots/skip.gif", "gif");
    using launcher_core::sync::Tag;
    launcher_core::sync::TagCompound server;
    server.emplace("name", Tag(std::string("Friends")));
    server.emplace("ip", Tag(std::string("mc.example:25565")));
    launcher_core::sync::TagCompound root;
    root.emplace("servers", Tag(launcher_core::sync::TagList{Tag(std::move(server))}));
    orvi_test::write_file(dir / "servers.dat", launcher_core::sync::nbt_write_root(Tag(std::move(root))).value());
  });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";

  const json shots = orvi_test::call(launcher, "instances_screenshots", {{"instanceId", "pack"}});
  ASSERT_EQ(shots.size(), 1u) << shots;
  EXPECT_EQ(shots[0]["name"], "shot.png");
  EXPECT_GT(shots[0]["takenAt"].get<double>(), 0.0);
  const std::string url = shots[0]["url"];
  ASSERT_TRUE(url.starts_with("/qorn-image/")) << url;
  EXPECT_EQ(url.size(), std::string("/qorn-image/").size() + 32);
  EXPECT_EQ(orvi_test::call(launcher, "instances_screenshots", {{"instanceId", "nope"}}, 400)["code"], "instance.not_found");

  // The folders open in the file manager; the screenshots folder is made first when missing.
  stdfs::remove_all(dir / "screenshots");
  EXPECT_TRUE(orvi_test::call(launcher, "instances_open_screenshots", {{"instanceId", "pack"}}).is_null());
  EXPECT_TRUE(stdfs::is_directory(dir / "screenshots"));
  EXPECT_TRUE(orvi_test::call(launcher, "worlds_open_folder", {{"instanceId", "pack"}, {"folder", "home"}}).is_null());
  EXPECT_EQ(orvi_test::read_file(opened), (dir / "screenshots").string() + "\n" + (dir / "saves/home").string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_open_folder", {{"instanceId", "pack"}, {"folder", "gone"}}, 400)["code"],
            "world.not_found");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_open_folder", {{"instanceId", "pack"}, {"folder", "../x"}}, 400)["code"],
            "path.unsafe");

  EXPECT_EQ(orvi_test::call(launcher, "worlds_recent_servers", json::object()),
            (json{{{"instanceId", "pack"}, {"quickPlay", true}, {"name", "Friends"}, {"address", "mc.example:25565"}}}));

  // The share card: checked before any dialog; a closed dialog saves nothing; a chosen file is written.
  const std::string card = "data:image/png;base64,iVBORw0KGgpjYXJk";  // the PNG signature, then "card"
  const json args = {{"suggestedName", "Home/1"}, {"pngBase64", card}};
  EXPECT_EQ(orvi_test::call(launcher, "worlds_save_share_card", {{"suggestedName", "x"}, {"pngBase64", "/9j/4AAQ"}}, 400)["code"],
            "share_card.invalid");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_save_share_card", args), false);
  const stdfs::path target = tools / "cards/Home_1.png";
  stdfs::create_directories(target.parent_path());
  orvi_test::write_file(target, "older file");
  orvi_test::write_file(pick, target.string() + "\n");
  EXPECT_EQ(orvi_test::call(launcher, "worlds_save_share_card", args), true);
  EXPECT_EQ(orvi_test::read_file(target), std::string("\x89PNG\r\n\x1a\ncard", 12));
}
