// Keeping a mounted folder's linked instances in step: mounting, updating, hiding, removing, a
// folder that is away, a version whose description is missing for a moment, a listing of the
// folder that fails, two synchronisations at once; and the folder of the other launcher is never
// changed.
#include "core/linked/sync.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/external/game_root.h"
#include "core/instance/config.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace lk = launcher_core::linked;
namespace inst = launcher_core::instance;
namespace stdfs = std::filesystem;
using orvi_test::TempDir;
using orvi_test::write_file;

class LinkedSync : public ::testing::Test {
 protected:
  TempDir dir;
  stdfs::path game = dir / "game";
  stdfs::path root = dir / "Games/PCL2/.minecraft";
  lk::ForeignReadOptions options;

  void version(const std::string& name, nlohmann::json body) {
    body["id"] = name;
    write_file(root / "versions" / name / (name + ".json"), body.dump());
  }
  void SetUp() override {
    stdfs::create_directories(game);
    stdfs::create_directories(root.parent_path() / "PCL");
    version("1.20.1", {{"type", "release"}});
    version("fabric", {{"inheritsFrom", "1.20.1"}, {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.11"}}}}});
    version("hidden-one", {{"type", "release"}});
  }
  std::map<std::string, inst::Instance> linked() {
    std::map<std::string, inst::Instance> out;
    for (auto& i : lk::linked_instances_of_root(game, root)) out[i.config.link->version] = i;
    return out;
  }
};

TEST_F(LinkedSync, MountsUpdatesKeepsAndRemovesWithoutTouchingTheFolder) {
  const auto before = orvi_test::tree(root);
  // A folder of that name exists already: the instance gets another id, its name stays.
  stdfs::create_directories(game / "instances/fabric");
  auto report = lk::sync_linked_root(game, root.string(), {"hidden-one"}, options);
  EXPECT_EQ(report.to_string(), "SyncReport { added: 2, updated: 0, removed: 0 }");
  auto mounted = linked();
  ASSERT_EQ(mounted.size(), 2u);
  const auto& fabric = mounted.at("fabric");
  EXPECT_NE(fabric.id, "fabric");
  EXPECT_EQ(fabric.config.name, "fabric");
  EXPECT_EQ(fabric.config.game_version, "1.20.1");
  EXPECT_EQ(fabric.config.version_id, "fabric");
  EXPECT_EQ(fabric.config.group, "PCL2");
  ASSERT_TRUE(fabric.config.loader);
  EXPECT_EQ(fabric.config.loader->version, "0.15.11");
  EXPECT_EQ(fabric.config.link->launcher, launcher_core::external::Launcher::Pcl);
  EXPECT_EQ(fabric.config.link->game_dir, (root / "versions/fabric").string());

  // Unchanged: no writes. The player's name and group survive; a hand-made game version does not.
  EXPECT_FALSE(lk::sync_linked_root(game, root.string(), {"hidden-one"}, options).changed());
  auto edited = fabric.config;
  edited.name = "My pack";
  edited.group = "Mine";
  edited.game_version = "1.0";
  ASSERT_TRUE(inst::write_instance_config(*inst::instance_config_path(game, fabric.id), edited));
  EXPECT_EQ(lk::sync_linked_root(game, root.string(), {"hidden-one"}, options).updated, 1u);
  auto after = linked().at("fabric").config;
  EXPECT_EQ(after.name, "My pack");
  EXPECT_EQ(after.group, "Mine");
  EXPECT_EQ(after.game_version, "1.20.1");

  // A description missing for a moment keeps the instance and its settings; a gone folder removes it.
  stdfs::rename(root / "versions/fabric/fabric.json", dir / "fabric.json");
  EXPECT_FALSE(lk::sync_linked_root(game, root.string(), {}, options).removed);
  stdfs::rename(dir / "fabric.json", root / "versions/fabric/fabric.json");
  EXPECT_EQ(linked().at("fabric").config.name, "My pack");
  // The folder away (an unplugged drive): nothing changes.
  stdfs::rename(root, dir / "away");
  EXPECT_FALSE(lk::sync_linked_root(game, root.string(), {}, options).changed());
  EXPECT_EQ(linked().size(), 3u);  // the hidden one came in with the empty hidden list above
  stdfs::rename(dir / "away", root);
  EXPECT_EQ(orvi_test::tree(root), before);

  stdfs::remove_all(dir / "moved");
  stdfs::rename(root / "versions/hidden-one", dir / "moved");
  EXPECT_EQ(lk::sync_linked_root(game, root.string(), {}, options).removed, 1u);
  EXPECT_FALSE(linked().contains("hidden-one"));
}

#ifdef ORVI_TEST_SEAMS
// What a listing left out is not gone: a listing of `versions` that fails, at the opening, on its
// first entry or part way, leaves every mounted version as it is; the next good one brings them in
// step.
TEST_F(LinkedSync, AFailedListingLeavesTheMountedVersionsAlone) {
  namespace ext = launcher_core::external;
  struct ClearFault {
    ~ClearFault() { ext::set_version_listing_fault(std::nullopt); }
  } clear;
  lk::sync_linked_root(game, root.string(), {}, options);
  const auto mounted = linked();
  ASSERT_EQ(mounted.size(), 3u);
  // Meanwhile one version went, one came and one changed its loader.
  stdfs::remove_all(root / "versions/hidden-one");
  version("1.21", {{"type", "release"}});
  version("fabric", {{"inheritsFrom", "1.20.1"}, {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.16.0"}}}}});

  const struct {
    const char* when;
    ext::VersionListingFault fault;
  } cases[] = {{"at the opening", {.at_open = true}}, {"on the first entry", {.after = 0}}, {"part way", {.after = 2}}};
  for (const auto& c : cases) {
    ext::set_version_listing_fault(c.fault);
    EXPECT_FALSE(lk::sync_linked_root(game, root.string(), {}, options).changed()) << c.when;
    auto now = linked();
    ASSERT_EQ(now.size(), 3u) << c.when;
    for (const auto& [name, instance] : mounted) {
      ASSERT_TRUE(now.contains(name)) << c.when << ": " << name;
      EXPECT_EQ(now.at(name).id, instance.id) << c.when;
      EXPECT_EQ(now.at(name).config.loader, instance.config.loader) << c.when;
    }
  }

  ext::set_version_listing_fault(std::nullopt);
  EXPECT_EQ(lk::sync_linked_root(game, root.string(), {}, options).to_string(),
            "SyncReport { added: 1, updated: 1, removed: 1 }");
  auto now = linked();
  EXPECT_FALSE(now.contains("hidden-one"));
  ASSERT_TRUE(now.contains("1.21"));
  ASSERT_TRUE(now.contains("fabric"));
  EXPECT_EQ(now.at("fabric").id, mounted.at("fabric").id);
  EXPECT_EQ(now.at("fabric").config.loader->version, "0.16.0");
}
#endif

TEST_F(LinkedSync, TwoSynchronisationsAtOnceMountEachVersionOnce) {
  std::vector<std::thread> threads;
  // The same folder spelled two ways is one folder.
  for (const std::string& spelling : {root.string(), root.string() + "/", root.string(), root.string() + "/"})
    threads.emplace_back([&, spelling] { lk::sync_linked_root(game, spelling, {}, options); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lk::linked_instances_of_root(game, root).size(), 3u);
}

TEST_F(LinkedSync, RemovingALinkedInstanceDeletesOnlyOurRecord) {
  lk::sync_linked_root(game, root.string(), {}, options);
  auto mounted = linked();
  const std::string plain = mounted.at("1.20.1").id, other = mounted.at("hidden-one").id;
  write_file(game / "instances" / other / "Orvi/notes.md", "keep");
  EXPECT_TRUE(lk::remove_linked_instance(game, plain).value());
  EXPECT_FALSE(stdfs::exists(game / "instances" / plain));
  EXPECT_TRUE(lk::remove_linked_instance(game, other).value());
  EXPECT_TRUE(stdfs::exists(game / "instances" / other / "Orvi/notes.md"));
  EXPECT_FALSE(stdfs::exists(game / "instances" / other / "Orvi/instance.json"));
  EXPECT_FALSE(lk::remove_linked_instance(game, "nope").value());
  write_file(game / "instances/own/Orvi/instance.json",
             R"({"format":2,"name":"own","gameVersion":"1.20.1","loader":null,"createdAt":1})");
  EXPECT_FALSE(lk::remove_linked_instance(game, "own").value());
  EXPECT_TRUE(stdfs::exists(game / "instances/own/Orvi/instance.json"));
  EXPECT_FALSE(lk::remove_linked_instance(game, "../x"));
  EXPECT_EQ(linked().size(), 1u);
}

}  // namespace
