// Names a player gives a copy, through the real program: a name the launcher keeps for its own
// folders beside the instances (".qorn-tmp", its stage) names no instance's folder, so the next
// start leaves that instance whole and the next copy is never staged inside it, also with
// `instances` on a file system of its own; a name too long for a file name is cut to fit its
// folder, and the copy works, its name kept whole.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text/unicode.h"
#include "support/bind_mounts.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// Copies the instance "one" as `name`: the new instance's id once the copy succeeded, else empty.
std::string copied_as(orvi_test::RunningLauncher& launcher, const std::string& name) {
  const json started = call(launcher, "instances_copy", {{"instanceId", "one"}, {"name", name}, {"includeWorlds", true}});
  if (!started.is_object() || !started["jobId"].is_string()) {
    ADD_FAILURE() << started.dump();
    return {};
  }
  const json job = orvi_test::wait_for_job(launcher, started["jobId"].get<std::string>(), std::chrono::seconds(120));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  return job["state"] == "succeeded" ? started["instanceId"].get<std::string>() : std::string();
}

// The listed instances' names by id.
std::map<std::string, std::string> listed(orvi_test::RunningLauncher& launcher) {
  std::map<std::string, std::string> out;
  for (const auto& row : call(launcher, "instances_list", json::object())) out[row.value("id", "")] = row.value("name", "");
  return out;
}

}  // namespace

TEST(InstanceNamesBridge, ACopyNamedAsTheLaunchersStageIsLeftWholeByTheNextStartAndTheNextCopy) {
  constexpr const char* kPlayers = "copy-11111111-1111-4111-8111-111111111111";
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "instances on a tmpfs of its own" : "instances in the game folder");
    if (mounted && !orvi_test::bind_mounts_allowed()) {
      std::cout << "[ SKIPPED  ] instances on a tmpfs: mounts are not allowed here (they need root)\n";
      continue;
    }
    orvi_test::RunningLauncher launcher;
    const stdfs::path game = launcher.data_dir() / "minecraft";
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    if (mounted) {
      ASSERT_TRUE(mounts.tmpfs(game / "instances"));
    }
    orvi_test::write_instance_record(game / "instances/one", "1.20.1", {}, "one");
    orvi_test::write_file(game / "instances/one/saves/World/level.dat", "our level");

    const std::string id = copied_as(launcher, ".qorn-tmp");
    ASSERT_FALSE(id.empty());
    EXPECT_NE(id, ".qorn-tmp");
    EXPECT_EQ(listed(launcher)[id], ".qorn-tmp") << "the name stays as the player gave it";
    // The player's own folder of the stage's shape in it, as old as any leftover.
    const stdfs::path copy = game / "instances" / id;
    orvi_test::write_file(copy / kPlayers / "keep.txt", "mine");
    stdfs::last_write_time(copy / kPlayers, stdfs::file_time_type::clock::now() - std::chrono::hours(3));
    const auto before = orvi_test::tree_of(copy);

    ASSERT_TRUE(launcher.restart());
    EXPECT_EQ(orvi_test::tree_of(copy), before) << "the start took nothing of it";
    EXPECT_EQ(orvi_test::read_file(copy / kPlayers / "keep.txt"), "mine");
    // The next copy is staged in the launcher's own folder, not in the player's instance.
    const std::string next = copied_as(launcher, "Three");
    EXPECT_EQ(next, "Three");
    EXPECT_EQ(orvi_test::tree_of(copy), before);
    EXPECT_EQ(orvi_test::read_file(game / "instances/Three/saves/World/level.dat"), "our level");
    EXPECT_EQ(listed(launcher).size(), 3u);
  }
}

// A name of 4,000 bytes, in letters of one byte and of several: the copy works, its folder name
// cut within a file name's limit at a character's end, and a second copy of the same name, its
// number added, works too.
TEST(InstanceNamesBridge, ACopyNamedTooLongForAFileNameWorksInAFolderCutToFit) {
  std::string cjk;
  while (cjk.size() + 3 <= 3999) cjk += "界";
  cjk += "a";
  std::string emoji;
  while (emoji.size() < 4000) emoji += "\xF0\x9F\x8E\xAE";
  const std::pair<const char*, std::string> names[] = {
      {"ASCII", std::string(4000, 'a')}, {"three-byte letters", cjk}, {"four-byte letters", emoji}};
  orvi_test::RunningLauncher launcher({}, [](const stdfs::path& data) {
    orvi_test::write_instance_record(data / "minecraft/instances/one", "1.20.1", {}, "one");
    orvi_test::write_file(data / "minecraft/instances/one/saves/World/level.dat", "our level");
  });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  for (const auto& [what, name] : names) {
    SCOPED_TRACE(what);
    ASSERT_EQ(name.size(), 4000u);
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
      const std::string id = copied_as(launcher, name);
      ASSERT_FALSE(id.empty());
      ids.insert(id);
      EXPECT_LE(id.size(), 255u);
      EXPECT_TRUE(launcher_core::text::is_valid_utf8(id)) << id;
      EXPECT_TRUE(name.starts_with(id.substr(0, id.size() - (i ? 4 : 0)))) << id;
      EXPECT_EQ(orvi_test::read_file(game / "instances" / id / "saves/World/level.dat"), "our level");
      EXPECT_EQ(listed(launcher)[id], name);
    }
    EXPECT_EQ(ids.size(), 2u);
  }
}
