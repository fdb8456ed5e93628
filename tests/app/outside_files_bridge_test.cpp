// Files and folders that a player or another program placed, against the real program over its
// bridge: named pipes and a link to /dev/zero where the launcher reads its records, a world, the
// Java choices and another launcher's instance neither hang the start nor a command nor flood
// memory; links never carry files from outside the folder an export or an import works on; the
// home and system folders are never mounted, one folder is mounted once whatever path reaches
// it, and a mounted folder is followed only where it led when mounted.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fakes/http_server.h"
#include "support/desktop_stand_ins.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

void make_fifo(const stdfs::path& p) {
  stdfs::create_directories(p.parent_path());
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

// Picks `root` through the dialog stand-in, mounts it, and gives the id of the instance of its
// version 1.20.1 (empty when there is none).
std::string mount_picked(orvi_test::RunningLauncher& launcher, const stdfs::path& pick, const stdfs::path& root) {
  orvi_test::write_file(pick, root.string() + "\n");
  auto picked = call(launcher, "linked_roots_pick", json::object());
  EXPECT_EQ(picked["kind"], "gameRoot") << picked.dump();
  if (!picked.is_object() || !picked.contains("root")) return {};
  call(launcher, "linked_roots_add", {{"suggestionId", picked["root"]["id"]}});
  for (const auto& i : call(launcher, "instances_list", json::object()))
    if (i.value("name", "") == "1.20.1") return i["id"];
  return {};
}

}  // namespace

TEST(OutsideFilesBridge, PipesAndDeviceLinksNeitherHangTheStartNorACommand) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path instances = data / "minecraft/instances";
    orvi_test::write_instance_record(instances / "Good", "1.20.1", {}, "Good");
    stdfs::create_symlink("/dev/zero", instances / "Good/options.txt");
    orvi_test::write_file(instances / "Good/resourcepacks/a.zip", "pack");
    // A world whose level.dat is a pipe, one whose stats are 16 MiB of `[`.
    make_fifo(instances / "Good/saves/Piped/level.dat");
    orvi_test::write_file(instances / "Good/saves/Deep/level.dat", "not gzip");
    orvi_test::write_file(instances / "Good/saves/Deep/stats/u.json", std::string(16u << 20, '['));
    make_fifo(instances / "Piped/Orvi/instance.json");
    make_fifo(data / "java.json");
  });

  // Started: the instance with a readable record is listed, the piped one is not taken for one.
  auto rows = call(launcher, "instances_list", json::object());
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r["id"].get<std::string>());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "Good"), ids.end()) << rows.dump();
  EXPECT_TRUE(stdfs::is_fifo(stdfs::symlink_status(launcher.data_dir() / "java.json")));

  // Each answers: the Java list, the resource packs (options.txt is read for their order), the
  // worlds, the export preview.
  EXPECT_FALSE(call(launcher, "java_list", json::object()).is_null());
  EXPECT_TRUE(call(launcher, "content_list", {{"instanceId", "Good"}, {"kind", "resourcePack"}}).is_array());
  EXPECT_FALSE(call(launcher, "worlds_list", {{"instanceId", "Good"}}).is_null());
  auto preview = call(launcher, "instances_export_preview", {{"instanceId", "Good"}});
  EXPECT_TRUE(preview.contains("preview")) << preview.dump();
}

// The launcher's own small records in an instance folder are read through the bounded reader: a
// 2 GiB pack rollback record and a piped pack manifest are refused unread, and the instance is
// listed as usual, at once; a piped mod is not waited on either.
TEST(OutsideFilesBridge, HugeOrPipedPackRecordsAreRefusedUnreadWhenInstancesAreListed) {
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    const stdfs::path inst = data / "minecraft/instances/Packed";
    orvi_test::write_instance_record(inst, "1.20.1", {}, "Packed");
    stdfs::create_directories(inst / "Orvi");
    {
      std::FILE* f = std::fopen((inst / "Orvi/pack-rollback.json").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    stdfs::resize_file(inst / "Orvi/pack-rollback.json", std::uintmax_t{2} << 30);  // sparse
    make_fifo(inst / "Orvi/pack-origin.json");
    make_fifo(inst / "mods/piped.jar");
    orvi_test::write_file(inst / "mods/real.jar", "not a zip");
  });
  const auto took = launcher.timed([&] {
    for (int i = 0; i < 3; ++i) {
      auto rows = call(launcher, "instances_list", json::object());
      ASSERT_EQ(rows.size(), 1u) << rows.dump();
      EXPECT_EQ(rows[0]["id"], "Packed");
      EXPECT_FALSE(rows[0].contains("packRollback") && !rows[0]["packRollback"].is_null()) << rows[0].dump();
    }
    // The mods are listed (and hashed) without waiting on the pipe among them.
    EXPECT_TRUE(call(launcher, "content_list", {{"instanceId", "Packed"}, {"kind", "mod"}}).is_array());
  });
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(OutsideFilesBridge, ExportAndImportNeverFollowALinkOutOfTheirFolder) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  orvi_test::write_file(pick, "");
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  const stdfs::path secrets = tmp / "secrets";
  orvi_test::write_file(secrets / ".ssh/id_rsa", "PRIVATE KEY");
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1", {}, "Pack");
    orvi_test::write_file(dir / "options.txt", "lang:en_us");
    stdfs::create_symlink(secrets / ".ssh", dir / "resourcepacks");
    stdfs::create_symlink(secrets, dir / "shaderpacks");
    stdfs::create_symlink(secrets, dir / "mods");
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";

  // The export preview offers nothing from the linked content folders.
  auto choice = call(launcher, "instances_export_preview", {{"instanceId", "pack"}});
  EXPECT_EQ(choice.dump().find("id_rsa"), std::string::npos) << choice.dump();
  EXPECT_NE(choice.dump().find("options.txt"), std::string::npos) << choice.dump();

  // Another launcher's instances: one whose game folder is a link to the secrets is refused by
  // name; one whose patch is a pipe and another whose pack file is 16 MiB of `[` answer at once.
  const stdfs::path mmc = tmp / "portable/MultiMC";
  orvi_test::write_file(mmc / "multimc.cfg", "InstanceDir=instances\n");
  const json pack = {{"formatVersion", 1}, {"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}}}}};
  orvi_test::write_file(mmc / "instances/Linked/instance.cfg", "[General]\nname=Linked Home\n");
  orvi_test::write_file(mmc / "instances/Linked/mmc-pack.json", pack.dump());
  stdfs::create_symlink(secrets, mmc / "instances/Linked/.minecraft");
  orvi_test::write_file(mmc / "instances/Piped/instance.cfg", "[General]\nname=Piped Patch\n");
  orvi_test::write_file(mmc / "instances/Piped/mmc-pack.json", pack.dump());
  orvi_test::write_file(mmc / "instances/Piped/.minecraft/options.txt", "fov:0.5\n");
  make_fifo(mmc / "instances/Piped/patches/x.json");
  stdfs::create_symlink("/dev/zero", mmc / "instances/Piped/patches/zero.json");
  orvi_test::write_file(mmc / "instances/Deep/instance.cfg", "[General]\nname=Deep Pack\n");
  orvi_test::write_file(mmc / "instances/Deep/mmc-pack.json", std::string(16u << 20, '['));
  make_fifo(mmc / "instances/Cfg/instance.cfg");

  orvi_test::write_file(pick, (mmc / "instances").string() + "\n");
  auto found = call(launcher, "foreign_pick", json::object());
  ASSERT_EQ(found["kind"], "foreign") << found.dump();
  std::map<std::string, std::string> by_name;
  for (const auto& row : found["instances"]) by_name[row["name"].get<std::string>()] = row["id"].get<std::string>();
  ASSERT_TRUE(by_name.contains("Linked Home") && by_name.contains("Piped Patch")) << found.dump();

  auto linked_job = call(launcher, "foreign_import", {{"id", by_name["Linked Home"]}});
  json failed = orvi_test::wait_for_job(launcher, linked_job.get<std::string>(), std::chrono::seconds(60));
  ASSERT_EQ(failed["state"], "failed") << failed.dump();
  EXPECT_NE(failed.dump().find("符号链接"), std::string::npos) << failed.dump();
  EXPECT_FALSE(stdfs::exists(game / "instances/Linked Home/.ssh/id_rsa"));

  auto piped_job = call(launcher, "foreign_import", {{"id", by_name["Piped Patch"]}});
  json piped = orvi_test::wait_for_job(launcher, piped_job.get<std::string>(), std::chrono::seconds(60));
  ASSERT_EQ(piped["state"], "succeeded") << piped.dump();
  EXPECT_EQ(orvi_test::read_file(game / "instances/Piped Patch/options.txt"), "fov:0.5\n");

  // Nothing of the home reached the data folder through a link.
  for (const auto& e : stdfs::recursive_directory_iterator(launcher.data_dir()))
    EXPECT_NE(e.path().filename(), "id_rsa") << e.path();
}

TEST(OutsideFilesBridge, HomeAndSystemFoldersAreNeverMountedAndOneFolderIsMountedOnce) {
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  const stdfs::path root = tmp / "games/.minecraft";
  orvi_test::write_file(root / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  stdfs::create_directories(root.parent_path() / ".hmcl");
  stdfs::create_symlink(root, tmp / "shortcut");
  orvi_test::RunningLauncher launcher({{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}});
  // The player's home holding a game's folders, with a key beside them.
  orvi_test::write_file(launcher.home() / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  orvi_test::write_file(launcher.home() / ".ssh/id_rsa", "PRIVATE KEY");
  stdfs::create_symlink(launcher.home(), tmp / "home-link");
  orvi_test::write_file(launcher.data_dir() / "minecraft/versions/1.20.1/1.20.1.json", R"({"id":"1.20.1"})");

  struct Refused {
    stdfs::path picked;
    std::string code;
  };
  for (const Refused& c : {Refused{launcher.home(), "linked.home_dir"}, Refused{tmp / "home-link", "linked.home_dir"},
                           Refused{launcher.data_dir() / "minecraft", "linked.own_dir"}}) {
    orvi_test::write_file(pick, c.picked.string() + "\n");
    auto [status, body] = launcher.invoke("linked_roots_pick", "{}");
    EXPECT_EQ(status, 400) << c.picked << ": " << body;
    EXPECT_NE(body.find(c.code), std::string::npos) << c.picked << ": " << body;
  }

  // The folder picked straight and through a link: one mount.
  orvi_test::write_file(pick, root.string() + "\n");
  auto first = call(launcher, "linked_roots_pick", json::object());
  ASSERT_EQ(first["kind"], "gameRoot") << first.dump();
  call(launcher, "linked_roots_add", {{"suggestionId", first["root"]["id"]}});
  orvi_test::write_file(pick, (tmp / "shortcut").string() + "\n");
  auto again = call(launcher, "linked_roots_pick", json::object());
  ASSERT_EQ(again["kind"], "gameRoot") << again.dump();
  EXPECT_EQ(again["linked"], true) << again.dump();
  call(launcher, "linked_roots_add", {{"suggestionId", again["root"]["id"]}});
  EXPECT_EQ(call(launcher, "linked_roots_list", json::object()).size(), 1u);
}

// The rules hold for what is remembered as much as for a new pick: a home and `/` that an earlier
// version mounted, a mounted folder since replaced by a link to the home, and a folder holding the
// home are neither listed nor read for an export.
TEST(OutsideFilesBridge, MountsTheRulesRefuseTodayAreNeitherListedNorExported) {
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  const stdfs::path root = tmp / "games/.minecraft";
  orvi_test::write_file(root / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  orvi_test::RunningLauncher launcher({{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}}, [](const stdfs::path& data) {
    const stdfs::path home = data.parent_path().parent_path() / "home";
    orvi_test::write_file(home / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
    orvi_test::write_file(home / ".ssh/id_rsa", "PRIVATE KEY");
    const json roots = {{"roots", {{{"path", home.string()}, {"addedAt", 1.0}}, {{"path", "/"}, {"addedAt", 1.0}}}}};
    orvi_test::write_file(data / "linked-roots.json", roots.dump());
    const json record = {{"format", 2}, {"name", "Old"}, {"gameVersion", "1.20.1"}, {"createdAt", 1},
                         {"link", {{"root", home.string()}, {"version", "1.20.1"}, {"gameDir", home.string()},
                                   {"launcher", "other"}}}};
    orvi_test::write_file(data / "minecraft/instances/old/Orvi/instance.json", record.dump());
  });
  EXPECT_EQ(call(launcher, "linked_roots_list", json::object()), json::array());
  {
    auto [status, body] = launcher.invoke("instances_export_preview", R"({"instanceId":"old"})");
    EXPECT_NE(status, 200) << body;
    EXPECT_EQ(body.find("id_rsa"), std::string::npos) << body;
  }

  // A folder that holds the home is refused like the home.
  orvi_test::write_file(launcher.root() / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  orvi_test::write_file(pick, launcher.root().string() + "\n");
  {
    auto [status, body] = launcher.invoke("linked_roots_pick", "{}");
    EXPECT_EQ(status, 400) << body;
    EXPECT_NE(body.find("linked.home_dir"), std::string::npos) << body;
  }

  // A folder mounted as it was, then replaced by a link to the home.
  orvi_test::write_file(pick, root.string() + "\n");
  auto picked = call(launcher, "linked_roots_pick", json::object());
  ASSERT_EQ(picked["kind"], "gameRoot") << picked.dump();
  call(launcher, "linked_roots_add", {{"suggestionId", picked["root"]["id"]}});
  ASSERT_EQ(call(launcher, "linked_roots_list", json::object()).size(), 1u);
  std::string id;
  for (const auto& i : call(launcher, "instances_list", json::object()))
    if (i.value("name", "") == "1.20.1") id = i["id"];
  ASSERT_FALSE(id.empty());
  stdfs::rename(root, tmp / "games/moved");
  stdfs::create_symlink(launcher.home(), root);
  EXPECT_EQ(call(launcher, "linked_roots_list", json::object()), json::array());
  auto [status, body] = launcher.invoke("instances_export_preview", json{{"instanceId", id}}.dump());
  EXPECT_EQ(status, 400) << body;
  EXPECT_NE(body.find("linked.home_dir"), std::string::npos) << body;
  EXPECT_EQ(body.find("id_rsa"), std::string::npos) << body;
}

// A mounted folder since replaced by a link to another ordinary folder is not followed either: it
// is listed with where it leads now, and its instance's export and launch read nothing there,
// until the player mounts it there again from the list.
TEST(OutsideFilesBridge, AMountedFolderNowLeadingToAnotherFolderIsNotFollowed) {
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  const stdfs::path root = tmp / "games/.minecraft";
  const stdfs::path other = tmp / "elsewhere/.minecraft";
  for (const auto& r : {root, other})
    orvi_test::write_file(r / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  orvi_test::write_file(other / "config/elsewhere-only.cfg", "x");
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  auto env = fakes->env;
  // The dialog stand-in goes first on the PATH the sign-in fakes set up (their browser opener).
  bool has_path = false;
  for (auto& [name, value] : env)
    if (name == "PATH") {
      value = (tmp / "tools").string() + ":" + value;
      has_path = true;
    }
  if (!has_path) env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  const std::string id = mount_picked(launcher, pick, root);
  ASSERT_FALSE(id.empty());

  stdfs::rename(root, tmp / "games/moved");
  stdfs::create_symlink(other, root);
  const auto moved_row = [&] {
    const json listed = call(launcher, "linked_roots_list", json::object());
    EXPECT_EQ(listed.size(), 1u) << listed.dump();
    return listed.empty() ? json() : listed[0];
  };
  EXPECT_EQ(moved_row()["movedTo"], other.string());
  auto refused = call(launcher, "instances_export_preview", {{"instanceId", id}}, 400);
  EXPECT_EQ(refused["code"], "linked.root_moved") << refused.dump();
  EXPECT_EQ(refused.dump().find("elsewhere-only"), std::string::npos) << refused.dump();
  auto no_launch = call(launcher, "launch_start", {{"instanceId", id}}, 400);
  EXPECT_EQ(no_launch["code"], "linked.root_moved") << no_launch.dump();
  // It says what happened and where the player mounts it again.
  const std::string said = no_launch.value("message", "");
  EXPECT_NE(said.find("移走"), std::string::npos) << said;
  EXPECT_NE(said.find("在新位置挂上"), std::string::npos) << said;

  // The next start neither follows it nor drops its instances (the folder is often moved and
  // linked back on purpose).
  ASSERT_TRUE(launcher.restart());
  // The start's rescan of the mounted folders runs in the background: its second trace (the first
  // start left one) says it is done.
  const auto rescans = [&] {
    size_t n = 0;
    for (const auto& e : stdfs::directory_iterator(launcher.data_dir() / "logs")) {
      const std::string text = orvi_test::read_file(e.path());
      for (auto at = text.find("重新扫了挂上的目录"); at != std::string::npos; at = text.find("重新扫了挂上的目录", at + 1)) ++n;
    }
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rescans() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(rescans(), 2u);
  const json row = moved_row();
  EXPECT_EQ(row["movedTo"], other.string()) << row.dump();
  bool kept = false;
  for (const auto& i : call(launcher, "instances_list", json::object())) kept = kept || i["id"] == id;
  EXPECT_TRUE(kept) << "the moved folder's instance was dropped at the next start";
  // A new pick of the folder is not taken for the mount in use: it offers to mount it.
  auto again = call(launcher, "linked_roots_pick", json::object());
  EXPECT_EQ(again["linked"], false) << again.dump();

  // Mounted again from its row, it is checked again and taken as it is now.
  call(launcher, "linked_roots_add", {{"suggestionId", row["id"]}});
  const json after = moved_row();
  EXPECT_TRUE(after["movedTo"].is_null()) << after.dump();
  auto preview = call(launcher, "instances_export_preview", {{"instanceId", id}});
  EXPECT_NE(preview.dump().find("elsewhere-only"), std::string::npos) << preview.dump();
}

// Mounting a moved folder where it leads now keeps what the player removed from it removed, and
// a folder it now leads to that is mounted already stays mounted once (the moved entry goes).
TEST(OutsideFilesBridge, AMovedFolderMountedWhereItLeadsKeepsItsRemovedVersionsAndIsMountedOnce) {
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  const auto version = [](const stdfs::path& root, const std::string& id) {
    orvi_test::write_file(root / "versions" / id / (id + ".json"), R"({"id":")" + id + R"(","type":"release"})");
  };
  const stdfs::path games = tmp / "games/.minecraft", other = tmp / "other/.minecraft";
  version(games, "1.20.1");
  version(games, "1.19.4");
  version(other, "1.18.2");
  orvi_test::RunningLauncher launcher({{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}});
  const auto names = [&] {
    std::multiset<std::string> out;
    for (const auto& i : call(launcher, "instances_list", json::object())) out.insert(i.value("name", ""));
    return out;
  };
  const auto rows = [&] { return call(launcher, "linked_roots_list", json::object()); };
  ASSERT_FALSE(mount_picked(launcher, pick, games).empty());
  std::string removed;
  for (const auto& i : call(launcher, "instances_list", json::object()))
    if (i.value("name", "") == "1.19.4") removed = i["id"];
  ASSERT_FALSE(removed.empty());
  EXPECT_TRUE(call(launcher, "instances_delete", {{"instanceId", removed}}).is_null());

  // Moved to another disk and linked back: mounted there again, the removed version stays out.
  const stdfs::path disk2 = tmp / "disk2/.minecraft";
  stdfs::create_directories(disk2.parent_path());
  stdfs::rename(games, disk2);
  stdfs::create_symlink(disk2, games);
  json listed = rows();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["movedTo"], disk2.string());
  const json again = call(launcher, "linked_roots_add", {{"suggestionId", listed[0]["id"]}});
  EXPECT_EQ(again["hidden"], 1) << again.dump();
  EXPECT_EQ(names(), (std::multiset<std::string>{"1.20.1"}));
  listed = rows();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_TRUE(listed[0]["movedTo"].is_null()) << listed.dump();
  EXPECT_EQ(listed[0]["hidden"], 1) << listed.dump();

  // Another folder mounted, then the first one replaced by a link to it: mounted where it leads,
  // it is that folder's one mount, and each of its versions one instance.
  orvi_test::write_file(pick, other.string() + "\n");
  const json picked = call(launcher, "linked_roots_pick", json::object());
  call(launcher, "linked_roots_add", {{"suggestionId", picked["root"]["id"]}});
  EXPECT_EQ(names(), (std::multiset<std::string>{"1.20.1", "1.18.2"}));
  stdfs::remove(games);
  stdfs::create_symlink(other, games);
  std::string moved_id;
  for (const auto& row : rows())
    if (row["movedTo"].is_string()) moved_id = row["id"];
  ASSERT_FALSE(moved_id.empty()) << rows().dump();
  call(launcher, "linked_roots_add", {{"suggestionId", moved_id}});
  listed = rows();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["path"], other.string()) << listed.dump();
  EXPECT_EQ(names(), (std::multiset<std::string>{"1.18.2"}));
}

// An HMCL version set to run in a folder of the player's choice outside the mounted folder: the
// folder its settings name is the one its export reads, as long as they still name it.
TEST(OutsideFilesBridge, AnHmclVersionWithItsOwnGameFolderIsExported) {
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  const stdfs::path root = tmp / "games/.minecraft";
  const stdfs::path custom = tmp / "worlds-disk/survival";
  stdfs::create_directories(root.parent_path() / ".hmcl");
  orvi_test::write_file(root / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
  orvi_test::write_file(root / "versions/1.20.1/hmclversion.cfg",
                        json{{"usesGlobal", false}, {"gameDirType", 2}, {"gameDir", custom.string()}}.dump());
  orvi_test::write_file(custom / "config/custom-only.cfg", "x");
  orvi_test::RunningLauncher launcher({{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}});
  const std::string id = mount_picked(launcher, pick, root);
  ASSERT_FALSE(id.empty());
  auto preview = call(launcher, "instances_export_preview", {{"instanceId", id}});
  EXPECT_NE(preview.dump().find("custom-only"), std::string::npos) << preview.dump();

  // Once its settings name another folder, the one it was mounted with is no longer read.
  orvi_test::write_file(root / "versions/1.20.1/hmclversion.cfg", json{{"usesGlobal", true}}.dump());
  auto refused = call(launcher, "instances_export_preview", {{"instanceId", id}}, 400);
  EXPECT_EQ(refused["code"], "linked.moved") << refused.dump();
}

// A bind mount shows a folder at a second place that no link leads from: a bind mount of the
// folder holding the home is refused like that folder, for the pick as for the remembered list.
// Needs the right to mount (the tests run as the superuser); the mount lives in a namespace of
// this test's own, which the launcher it starts shares.
TEST(OutsideFilesBridge, ABindMountOfAFolderHoldingTheHomeIsRefused) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no right to make a mount namespace here";
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  const stdfs::path bind = tmp / "bind";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  stdfs::create_directories(bind);
  struct Unmount {
    stdfs::path at;
    bool mounted = false;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{bind};
  orvi_test::RunningLauncher launcher({{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}}, [&](const stdfs::path& data) {
    const stdfs::path holder = data.parent_path().parent_path();  // the test's folder, the home inside it
    orvi_test::write_file(holder / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
    orvi_test::write_file(holder / "home/.ssh/id_rsa", "PRIVATE KEY");
    unmount.mounted = ::mount(holder.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) == 0;
    const json roots = {{"roots", {{{"path", bind.string()}, {"addedAt", 1.0}}}}};
    orvi_test::write_file(data / "linked-roots.json", roots.dump());
  });
  ASSERT_TRUE(unmount.mounted) << "the bind mount failed";
  ASSERT_TRUE(stdfs::exists(bind / "home/.ssh/id_rsa"));
  EXPECT_EQ(call(launcher, "linked_roots_list", json::object()), json::array());
  orvi_test::write_file(pick, bind.string() + "\n");
  auto [status, body] = launcher.invoke("linked_roots_pick", "{}");
  EXPECT_EQ(status, 400) << body;
  EXPECT_NE(body.find("linked.home_dir"), std::string::npos) << body;
}
