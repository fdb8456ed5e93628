// Other launchers' game folders in the real program, over its browser bridge: discovery in the
// places of its HOME, the folder picker (a stand-in zenity on PATH), mounting, two mounts of one
// folder at once, hiding and restoring a version, a version description that goes away for a
// moment, a restart, unmounting; the damaged roots file kept aside; and the other launchers'
// folders unchanged by all of it.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>
#include <thread>

#include "core/external/roots_file.h"
#include "support/desktop_stand_ins.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;

namespace {

void linked_version_at(const stdfs::path& root, const std::string& name, json body) {
  body["id"] = name;
  orvi_test::write_file(root / "versions" / name / (name + ".json"), body.dump());
}

json linked_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args = json::object()) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return status == 200 ? json::parse(body) : json();
}

std::map<std::string, json> linked_rows(orvi_test::RunningLauncher& l) {
  std::map<std::string, json> out;
  for (auto& row : linked_call(l, "instances_list"))
    if (!row["linked"].is_null()) out[row["name"].get<std::string>()] = row;
  return out;
}

struct LinkedPlaces {
  orvi_test::TempDir tmp;
  stdfs::path picked_root = tmp / "picked/HMCL/.minecraft";
  LinkedPlaces() {
    stdfs::create_directories(tmp / "tools");
    orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
    stdfs::create_directories(picked_root.parent_path() / ".hmcl");
    linked_version_at(picked_root, "1.12.2", {{"type", "release"}});
    orvi_test::write_file(tmp / "pick", (picked_root / "versions/1.12.2").string() + "\n");
  }
  orvi_test::RunningLauncher::Env env() const { return {{"PATH", (tmp / "tools").string() + ":/usr/bin:/bin"}}; }
};

}  // namespace

TEST(LinkedBridge, DiscoverPickMountHideRestoreRestartAndUnmount) {
  LinkedPlaces places;
  auto launcher = std::make_unique<orvi_test::RunningLauncher>(
      places.env(), [](const stdfs::path& data) { orvi_test::write_file(data / "linked-roots.json", "{ damaged"); });
  const stdfs::path official = launcher->home() / ".minecraft";
  const stdfs::path pcl = launcher->home() / "Desktop/Games/PCL2/.minecraft";
  linked_version_at(official, "1.20.1", {{"type", "release"}});
  linked_version_at(official, "fabric", {{"inheritsFrom", "1.20.1"}, {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.11"}}}}});
  stdfs::create_directories(pcl.parent_path() / "PCL");
  linked_version_at(pcl, "Forge 1.20.1", {{"libraries", {{{"name", "net.minecraftforge:forge:1.20.1-47.2.0"}}}}});
  orvi_test::write_file(pcl / "versions/Forge 1.20.1/saves/w/level.dat", "x");
  std::map<stdfs::path, std::map<std::string, std::string>> trees;
  for (const auto& root : {official, pcl, places.picked_root}) trees[root] = orvi_test::tree(root);

  // Discovery lists the two folders of this HOME, the official one first.
  auto found = linked_call(*launcher, "linked_roots_discover");
  ASSERT_EQ(found.size(), 2u) << found;
  EXPECT_EQ(found[0]["launcher"], "official");
  EXPECT_EQ(found[0]["name"], "官方启动器");
  EXPECT_EQ(found[0]["versions"], 2);
  EXPECT_EQ(found[1]["name"], "PCL2");
  EXPECT_EQ(found[1]["launcher"], "pcl");
  EXPECT_EQ(linked_call(*launcher, "linked_roots_list"), json::array());

  // Two mounts of one folder at once leave one entry and one set of instances.
  std::vector<std::thread> adds;
  for (int i = 0; i < 2; ++i)
    adds.emplace_back([&] { linked_call(*launcher, "linked_roots_add", {{"suggestionId", found[0]["id"]}}); });
  for (auto& t : adds) t.join();
  auto view = linked_call(*launcher, "linked_roots_add", {{"suggestionId", found[1]["id"]}});
  EXPECT_EQ(view["versions"], 1);
  // The damaged file was kept aside before the first save.
  bool aside = false;
  for (auto& e : stdfs::directory_iterator(launcher->data_dir()))
    aside = aside || e.path().filename().string().starts_with("linked-roots.json.corrupt-");
  EXPECT_TRUE(aside);
  EXPECT_EQ(launcher->invoke("linked_roots_add", R"({"suggestionId":"0000000000000000"})").first, 400);

  // The picker: a folder inside `versions` gives its game folder, not mounted yet.
  auto picked = linked_call(*launcher, "linked_roots_pick");
  EXPECT_EQ(picked["kind"], "gameRoot");
  EXPECT_EQ(picked["linked"], false);
  EXPECT_EQ(picked["root"]["launcher"], "hmcl");
  EXPECT_EQ(picked["root"]["path"], places.picked_root.string());
  linked_call(*launcher, "linked_roots_add", {{"suggestionId", picked["root"]["id"]}});
  EXPECT_EQ(linked_call(*launcher, "linked_roots_list").size(), 3u);

  auto rows = linked_rows(*launcher);
  ASSERT_EQ(rows.size(), 4u) << linked_call(*launcher, "instances_list");
  EXPECT_EQ(rows["fabric"]["gameVersion"], "1.20.1");
  EXPECT_EQ(rows["fabric"]["loader"], "Fabric 0.15.11");
  EXPECT_EQ(rows["fabric"]["linked"], "official");
  EXPECT_EQ(rows["Forge 1.20.1"]["loader"], "Forge 47.2.0");
  EXPECT_EQ(rows["Forge 1.20.1"]["group"], "PCL2");
  EXPECT_EQ(rows["1.12.2"]["linked"], "hmcl");
  const stdfs::path game = linked_call(*launcher, "game_dir_info")["path"].get<std::string>();
  auto record = [&](const json& row) {
    return json::parse(orvi_test::read_file(game / "instances" / row["id"].get<std::string>() / "Orvi/instance.json"));
  };
  EXPECT_EQ(record(rows["Forge 1.20.1"])["link"]["gameDir"], (pcl / "versions/Forge 1.20.1").string());
  EXPECT_EQ(record(rows["fabric"])["link"]["gameDir"], official.string());

  // Deleting hides the version; restoring brings it back.
  linked_call(*launcher, "instances_delete", {{"instanceId", rows["1.20.1"]["id"]}});
  EXPECT_FALSE(linked_rows(*launcher).contains("1.20.1"));
  EXPECT_EQ(linked_call(*launcher, "linked_roots_list")[0]["hidden"], 1);
  EXPECT_EQ(linked_call(*launcher, "linked_roots_restore", {{"id", found[0]["id"]}})["hidden"], 0);
  rows = linked_rows(*launcher);
  ASSERT_TRUE(rows.contains("1.20.1"));

  // A description gone for a moment keeps the instance and what the player set on it.
  linked_call(*launcher, "instances_set_group", {{"instanceId", rows["fabric"]["id"]}, {"group", "Mine"}});
  stdfs::rename(official / "versions/fabric/fabric.json", places.tmp / "fabric.json");
  linked_call(*launcher, "linked_roots_restore", {{"id", found[0]["id"]}});
  stdfs::rename(places.tmp / "fabric.json", official / "versions/fabric/fabric.json");
  linked_call(*launcher, "linked_roots_restore", {{"id", found[0]["id"]}});
  EXPECT_EQ(linked_rows(*launcher)["fabric"]["group"], "Mine");

  // A restart on the same data gives the same instances under the same ids.
  std::map<std::string, std::string> ids;
  for (auto& [name, row] : linked_rows(*launcher)) ids[name] = row["id"];
  const stdfs::path data_copy = places.tmp / "data-copy";
  stdfs::copy(launcher->data_dir(), data_copy, stdfs::copy_options::recursive);
  const stdfs::path old_home = launcher->home();
  stdfs::copy(old_home, places.tmp / "home-copy", stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  launcher.reset();
  // The mounted folders lived in the old HOME: put them back where they were before the start.
  stdfs::create_directories(old_home);
  stdfs::copy(places.tmp / "home-copy", old_home, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  auto again = std::make_unique<orvi_test::RunningLauncher>(places.env(), [&](const stdfs::path& data) {
    for (auto& e : stdfs::directory_iterator(data_copy))
      if (e.path().filename() != ".launcher.lock" && e.path().filename() != "logs")
        stdfs::copy(e.path(), data / e.path().filename(), stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
  });
  auto after = linked_rows(*again);
  std::map<std::string, std::string> ids_after;
  for (auto& [name, row] : after) ids_after[name] = row["id"];
  EXPECT_EQ(ids_after, ids);

  // Unmounting removes the folder's instances and its entry.
  auto roots = linked_call(*again, "linked_roots_list");
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(linked_call(*again, "linked_roots_remove", {{"id", roots[0]["id"]}}), 2);
  EXPECT_EQ(linked_call(*again, "linked_roots_list").size(), 2u);
  EXPECT_EQ(linked_rows(*again).size(), 2u);
  EXPECT_EQ(again->invoke("linked_roots_remove", json{{"id", roots[0]["id"]}}.dump()).first, 400);

  for (const auto& [root, tree] : trees) EXPECT_EQ(orvi_test::tree(root), tree) << root;
  stdfs::remove_all(old_home.parent_path());
}

// A ~/.minecraft that is a link to a folder elsewhere is the official launcher's folder before
// and after it is mounted, and discovery offers it only until then.
TEST(LinkedBridge, ALinkedOfficialFolderMountsAsTheOfficialFolderOnce) {
  orvi_test::TempDir tmp;
  orvi_test::RunningLauncher launcher;
  const stdfs::path real = tmp / "disk/mcdata";
  linked_version_at(real, "1.20.1", {{"type", "release"}});
  stdfs::create_symlink(real, launcher.home() / ".minecraft");

  auto found = linked_call(launcher, "linked_roots_discover");
  ASSERT_EQ(found.size(), 1u) << found;
  EXPECT_EQ(found[0]["launcher"], "official");
  const json mounted = linked_call(launcher, "linked_roots_add", {{"suggestionId", found[0]["id"]}});
  EXPECT_EQ(mounted["launcher"], "official") << mounted;
  EXPECT_EQ(mounted["name"], "官方启动器") << mounted;

  const json listed = linked_call(launcher, "linked_roots_list");
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["launcher"], "official") << listed;
  EXPECT_EQ(linked_call(launcher, "linked_roots_discover"), json::array());
  EXPECT_EQ(linked_rows(launcher).size(), 1u);
}
