// The after-play backups a planted note owes, in the real program: a note naming 100,000 worlds
// that are not there (and one behind a link) beside one real world. The bridge serves at once, a
// SIGTERM right after ends the program within 5 s, and the next start backs up the one real world
// and nothing else, leaving no note behind. A world owed under a linked saves folder, which the
// world list and the backups follow, is backed up at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/saves/world_fixture.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

}  // namespace

TEST(OwedBackupsBridge, APlantedNoteOfWorldsThatAreNotThereNeitherHoldsTheStartNorTheQuit) {
  orvi_test::TempDir outside;
  const stdfs::path elsewhere = orvi_test::worlds::make_world(outside.path(), "evil", "Evil");
  stdfs::path dir;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    orvi_test::write_file(data / "settings.json", json{{"worlds", {{"autoBackup", true}}}}.dump());
    dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    orvi_test::worlds::make_world(dir, "home", "Home");
    stdfs::create_directory_symlink(elsewhere, dir / "saves/evil");
    json worlds = json::array({"home", "evil"});
    for (int i = 0; i < 100'000; ++i) worlds.push_back("w" + std::to_string(i));
    const std::string note = json{{"instanceId", "pack"}, {"worlds", worlds}}.dump();
    ASSERT_LT(note.size(), size_t{1} << 20);  // inside the read cap: the note is read whole
    orvi_test::write_file(dir / "Orvi/backups-owed.json", note);
  });
  const auto [status, body] = launcher.invoke("app_info", "{}");
  EXPECT_EQ(status, 200) << body;
  const auto quit = launcher.quit_timed(120s);
  EXPECT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 5s);

  // The first run may have made the backup before the quit, or had it cut off: either way this run
  // finds it made or makes it.
  launcher.start_again();
  const std::string home = "备份世界「Home」";
  auto home_done = [&](const json& jobs) {
    for (const auto& j : jobs)
      if (j.value("title", "") == home && j.value("state", "") == "succeeded") return true;
    return false;
  };
  orvi_test::EventStream stream(launcher);
  if (!home_done(orvi_test::call(launcher, "jobs_history", json::object()))) {
    EXPECT_TRUE(stream.wait_until(
        [&](const auto& events) {
          for (const auto& e : events)
            if (e.name == "job-updated" && home_done(json::array({json::parse(e.data, nullptr, false)}))) return true;
          return false;
        },
        60s));
  }
  const json history = orvi_test::call(launcher, "jobs_history", json::object());
  size_t others = 0;
  for (const auto& j : history) {
    const std::string title = j.value("title", "");
    others += title.find("备份世界") != std::string::npos && title != home;
  }
  EXPECT_EQ(others, 0u) << history.dump();
  EXPECT_EQ(orvi_test::call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}).size(), 1u);
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups-owed.json"));
  launcher.send_term();
  EXPECT_TRUE(launcher.wait_stopped());
}

TEST(OwedBackupsBridge, AWorldOwedUnderALinkedSavesFolderIsBackedUp) {
  orvi_test::TempDir shared;
  orvi_test::worlds::make_world(shared.path(), "home", "Home");
  stdfs::path dir;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    orvi_test::write_file(data / "settings.json", json{{"worlds", {{"autoBackup", true}}}}.dump());
    dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    stdfs::create_directory_symlink(shared / "saves", dir / "saves");
    orvi_test::write_file(dir / "Orvi/backups-owed.json", R"({"instanceId":"pack","worlds":["home"]})");
  });
  const json job = orvi_test::wait_for_job_titled(launcher, "备份世界「Home」", 60s);
  EXPECT_EQ(job.value("state", ""), "succeeded") << job.dump();
  EXPECT_EQ(orvi_test::call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}).size(), 1u);
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups-owed.json"));
}
