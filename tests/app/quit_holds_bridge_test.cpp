// A quit while a job reads large files, in the real program: a game-files repair checking large
// library jars, and a content update hashing the old files of large mods, first while it downloads
// and again while it replaces them. SIGTERM comes once the job is at that step; the launcher ends
// within 2 s with code 0, and the next start lists the job as interrupted. The files are sparse:
// quick to make, and each takes seconds to read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/content_fixtures.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using orvi_test::call;

namespace {

constexpr const char* kBigVersion = "big-1";
constexpr uintmax_t kBigFile = uintmax_t{8} << 30;

// A version of three large libraries, on disk only (no asset index, the client jar in place): a
// repair reads each library whole to check it, with no download first.
void write_big_version(const stdfs::path& game) {
  json libraries = json::array();
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    const std::string rel = "org/big/big" + n + "/1/big" + n + "-1.jar";
    orvi_test::write_file(game / "libraries" / rel, "PK");
    stdfs::resize_file(game / "libraries" / rel, kBigFile);
    libraries.push_back({{"name", "org.big:big" + n + ":1"},
                         {"downloads", {{"artifact", {{"path", rel},
                                                      {"url", "https://libraries.minecraft.net/" + rel},
                                                      {"sha1", std::string(40, '0')},
                                                      {"size", kBigFile}}}}}});
  }
  const json version = {{"id", kBigVersion}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"},
                        {"libraries", libraries}};
  const stdfs::path dir = game / "versions" / kBigVersion;
  orvi_test::write_file(dir / (std::string(kBigVersion) + ".json"), version.dump());
  orvi_test::write_file(dir / (std::string(kBigVersion) + ".jar"), "PK");
}

// Whether the job's latest step is `label`, polled (false once it has ended or after 30 s).
bool reaches_step(orvi_test::RunningLauncher& launcher, const std::string& id, const std::string& label) {
  bool reached = false;
  orvi_test::comes_within([&] {
    const auto [status, body] = launcher.invoke("jobs_history", "{}");
    const json history = json::parse(body, nullptr, false);
    if (status != 200 || !history.is_array()) return false;
    for (const auto& row : history) {
      if (row.value("id", "") != id) continue;
      if (row.value("state", "") != "running") return true;
      const json& steps = row["steps"];
      reached = steps.is_array() && !steps.empty() && steps.back().value("label", "") == label;
      return reached;
    }
    return false;
  }, 30s);
  return reached;
}

// SIGTERM now: the launcher ends within 2 s with code 0, and the next start lists job `id` as
// interrupted.
void quit_ends_at_once(orvi_test::RunningLauncher& launcher, const std::string& id) {
  const auto quit = launcher.quit_timed(60s);
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s);
  EXPECT_EQ(quit.code, 0);
  launcher.start_again();
  const json row = orvi_test::wait_for_job(launcher, id);
  EXPECT_EQ(row.value("state", ""), "interrupted") << row.dump();
}

// A timing taken under load only ever comes out longer: up to three tries, each a launcher of its
// own that `begin` starts with its job at the step (its id, empty when it did not get there); the
// first quit within the bound ends them, and the last try's next start is looked at after.
void quit_ends_at_once_in_a_try(const std::function<std::string(std::unique_ptr<orvi_test::RunningLauncher>&)>& begin) {
  std::unique_ptr<orvi_test::RunningLauncher> launcher;
  std::string id;
  orvi_test::RunningLauncher::TimedQuit quit;
  for (int attempt = 0; attempt < 3 && (attempt == 0 || (quit.ended && quit.took >= 2s)); ++attempt) {
    launcher.reset();
    id = begin(launcher);
    ASSERT_FALSE(id.empty());
    quit = launcher->quit_timed(60s);
  }
  ASSERT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 2s) << "the last of three tries";
  EXPECT_EQ(quit.code, 0);
  launcher->start_again();
  const json row = orvi_test::wait_for_job(*launcher, id);
  EXPECT_EQ(row.value("state", ""), "interrupted") << row.dump();
}

}  // namespace

TEST(QuitHoldsBridge, AQuitDuringARepairsCheckOfLargeLibrariesEndsAtOnce) {
  quit_ends_at_once_in_a_try([](std::unique_ptr<orvi_test::RunningLauncher>& launcher) -> std::string {
    launcher = std::make_unique<orvi_test::RunningLauncher>(orvi_test::RunningLauncher::Env{}, [](const stdfs::path& data) {
      write_big_version(data / "minecraft");
      orvi_test::write_instance_record(data / "minecraft/instances/Big", kBigVersion, {}, "Big");
    });
    const json repair = call(*launcher, "instances_repair_files", {{"instanceId", "Big"}});
    if (!repair.is_string() || !reaches_step(*launcher, repair.get<std::string>(), "校验并补全游戏文件")) return {};
    return repair.get<std::string>();
  });
}

TEST(QuitHoldsBridge, AQuitWhileAnUpdateHashesLargeModsEndsAtOnce) {
  quit_ends_at_once_in_a_try([](std::unique_ptr<orvi_test::RunningLauncher>& launcher) -> std::string {
    json updates;
    launcher = std::make_unique<orvi_test::RunningLauncher>(orvi_test::RunningLauncher::Env{}, [&updates](const stdfs::path& data) {
      const stdfs::path dir = data / "minecraft/instances/pack";
      orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
      updates = orvi_test::write_large_mods(dir, 4, kBigFile / 4);
    });
    const json update = call(*launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
    if (!update.is_string() || !reaches_step(*launcher, update.get<std::string>(), "下载新版本")) return {};
    return update.get<std::string>();
  });
}

// The new versions download from the fake Modrinth; the replacement first records the instance as
// it stands (hashing every mod, then writing its snapshot), then reads each old file again. The
// quit comes once the snapshot is written, so it lands in that second reading.
TEST(QuitHoldsBridge, AQuitDuringAnUpdatesReplaceStepOfLargeModsEndsAtOnceWithNothingChanged) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  constexpr int kMods = 4;
  constexpr uintmax_t kModSize = uintmax_t{512} << 20;
  orvi_test::FakeModrinthApi modrinth;
  for (int i = 1; i <= kMods; ++i) {
    const std::string n = std::to_string(i);
    modrinth.add_project({.id = "BBBB000" + n, .slug = "big-" + n, .title = "Big " + n});
    modrinth.add_version(orvi_test::modrinth_file_version("BBBB000" + n, "BIG" + n, {"fabric"}, {"1.20.1"},
                                                          "big-" + n + "-new.jar"),
                         "big " + n + " new");
  }
  json updates;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                       {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}},
                                      [&updates](const stdfs::path& data) {
                                        const stdfs::path dir = data / "minecraft/instances/pack";
                                        orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
                                        updates = orvi_test::write_large_mods(dir, kMods, kModSize);
                                      });
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/pack";
  const json update = call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}});
  ASSERT_TRUE(update.is_string()) << update.dump();
  const std::string id = update.get<std::string>();
  ASSERT_TRUE(reaches_step(launcher, id, "替换文件"));
  ASSERT_TRUE(orvi_test::comes_within([&] { return stdfs::exists(dir / "Orvi/snapshot.json"); }, 30s));
  quit_ends_at_once(launcher, id);

  std::vector<std::string> mods;
  for (const auto& e : stdfs::directory_iterator(dir / "mods")) {
    mods.push_back(e.path().filename().string());
    EXPECT_EQ(stdfs::file_size(e.path()), kModSize) << mods.back();
  }
  std::sort(mods.begin(), mods.end());
  EXPECT_EQ(mods, (std::vector<std::string>{"big-1.jar", "big-2.jar", "big-3.jar", "big-4.jar"}));
}
