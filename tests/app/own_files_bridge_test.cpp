// What the real launcher writes in its data folder and its local-data folder as the player uses it
// (a sign-in with its skins, a launch with its GPU choice, a shortcut, a content change, a world
// backup) is all declared by its writers: the retry of a failed data move, reading the folder
// against those declarations, finds none of it to be the player's unknown work.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/earlier_data_folder.h"
#include "app/own_files.h"
#include "app/setup/module.h"
#include "app/shell/run_shell.h"
#include "orvi_test_paths.h"
#include "support/fake_game.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += n + " ";
  return out;
}

}  // namespace

TEST(OwnFilesBridge, WhatTheLaunchersOwnFlowsWriteIsNothingUnknownToARetriedMove) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::RunningLauncher launcher(orvi_test::RunningLauncher::Mode::Installed, fakes->env, [](const stdfs::path& data) {
    orvi_test::add_game_instance(data, "pack", "exit");
    orvi_test::write_file(data / "minecraft/instances/pack/mods/a.jar", "jar");
    orvi_test::write_file(data / "minecraft/instances/pack/saves/home/level.dat", "level");
    orvi_test::write_file(data / "minecraft/instances/pack/saves/home/icon.png", "\x89PNG\r\n\x1a\n");
  });
  const stdfs::path data = launcher.data_dir();

  // A sign-in and a launch, to its end.
  orvi_test::EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  EXPECT_TRUE(call(launcher, "launch_start", json{{"instanceId", "pack"}}).is_null());
  ASSERT_TRUE(stream.wait_until([](const auto& e) { return orvi_test::play_ended_and_recorded(e, 0); }, std::chrono::seconds(120)));
  // A shortcut to the world (its icon kept beside the launcher's records), a content change, a
  // world backup.
  stdfs::create_directories(launcher.home() / "Desktop");
  EXPECT_FALSE(call(launcher, "shortcut_create", json{{"instanceId", "pack"}, {"world", "home"}}).contains("code"));
  EXPECT_TRUE(call(launcher, "content_set_enabled",
                   json{{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "a.jar"}, {"enabled", false}})
                  .is_null());
  const json backup = orvi_test::wait_for_job(
      launcher, call(launcher, "backups_create", json{{"instanceId", "pack"}, {"folder", "home"}}).get<std::string>());
  EXPECT_EQ(backup["state"], "succeeded") << backup;
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());

  EXPECT_TRUE(stdfs::exists(data / "gpu-preferences.json"));
  EXPECT_TRUE(stdfs::exists(data / "shortcut-icons"));
  EXPECT_TRUE(stdfs::exists(data / "skins"));
  // What the retry reads the folders against: the start's own writes and every writer's.
  launcher_app::OwnFiles own = launcher_app::start_own_files();
  own.add(launcher_app::own_files_of(launcher_app::all_modules())).add(launcher_app::shell::window_own_files());
  const auto in_data = launcher_app::read_interim_folder(data, own.data);
  EXPECT_TRUE(in_data.unknown.empty()) << listed(in_data.unknown);
  const stdfs::path local = launcher.home() / "state/orvi-launcher";
  ASSERT_TRUE(stdfs::is_directory(local / "logs"));
  const auto in_local = launcher_app::read_interim_folder(local, own.local, launcher_app::InterimKind::LocalData);
  EXPECT_TRUE(in_local.unknown.empty()) << listed(in_local.unknown);
}
