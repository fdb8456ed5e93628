// Steps of a launch that fail themselves (they throw: the test build's ORVI_TEST_STEP_FAULTS makes
// them throw where they begin), through the real program. Work beside a play is never the play's
// failure: a Discord presence whose setting throws is dropped without a word, and a shared
// write-back after a clean exit that throws logs its own warning; the game runs and exits, and the
// launch's work after play is done. A file step of the game files (the natives' unpacking, the
// legacy assets' copy) ends the launch with the game files' own error, in both languages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/english_text.h"
#include "support/fake_game.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

TEST(PlayStepFailuresBridge, APresenceOrWriteBackThatFailsItselfLeavesThePlayAlone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  auto env = fakes->env;
  env.emplace_back("ORVI_TEST_STEP_FAULTS", "discord-presence,sync-after-exit");
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    orvi_test::add_game_instance(data, "pack", "exit");
    orvi_test::write_file(data / "settings.json",
                          json{{"game", {{"discordRpc", true}}}, {"sync", {{"enabled", true}}}}.dump());
  });
  orvi_test::EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
  ASSERT_TRUE(stream.wait_until([](const auto& e) { return orvi_test::play_ended_and_recorded(e, 0); }, 120s));
  ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, 1));

  EXPECT_TRUE(orvi_test::wait_for_log_lines(launcher, "退出后自动回写共享同步库线程异常"));
  // The presence ran and failed itself.
  EXPECT_TRUE(orvi_test::wait_for_log_lines(launcher, "设置 Discord 状态异常结束"));
  EXPECT_TRUE(orvi_test::session_exited(stream.events(), "pack"));
  // The run's only warning is the write-back's, with the thrown text: the presence's fault is a
  // line of the debug log only, and nothing reached the pool's last barrier.
  std::vector<std::string> said, presence;
  std::error_code ec;
  for (const auto& file : stdfs::directory_iterator(launcher.data_dir() / "logs", ec)) {
    std::istringstream lines(orvi_test::read_file(file.path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" WARN ") != std::string::npos || line.find("ERROR ") != std::string::npos) said.push_back(line);
      if (line.find("设置 Discord 状态异常结束") != std::string::npos) presence.push_back(line);
    }
  }
  ASSERT_EQ(presence.size(), 1u) << testing::PrintToString(presence);
  EXPECT_NE(presence[0].find(" DEBUG "), std::string::npos) << presence[0];
  EXPECT_NE(presence[0].find("step fault"), std::string::npos) << presence[0];
  ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
  EXPECT_NE(said[0].find(" WARN "), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("退出后自动回写共享同步库线程异常"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("step fault"), std::string::npos) << said[0];
}

// Each file step in turn, on the same game folder: the launch ends with "install.failed" and the
// text "文件操作失败：" with nothing after it (the step has no path of its own), its English the
// game files' own, and the thrown text only in the log; the next launch gets past the step that
// failed before (the last one is stopped at the mirror into the instance, past both). No game is
// needed: each launch ends before its Java is chosen.
TEST(PlayStepFailuresBridge, AFileStepOfTheGameFilesThatFailsItselfEndsTheLaunchWithItsOwnError) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::PlayFakes fakes;
  fakes.env = orvi_test::play_env(*fakes.versions, fakes.signin, fakes.bin.path());
  struct Row {
    const char* place;
    const char* done_before;  // what the launch before left in the game folder (none for the first)
  };
  const Row rows[] = {
      {"natives-extract", nullptr},
      {"legacy-assets-copy", "versions/1.5.2/natives-linux-x86_64/liblwjgl.so"},
      // Past the file steps: stopped at the mirror of the copied assets into the instance.
      {"resources-mirror", "resources/sounds/random/click.ogg"},
  };
  auto env = fakes.env;
  env.emplace_back("ORVI_TEST_STEP_FAULTS", rows[0].place);
  stdfs::path game;
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    game = data / "minecraft";
    orvi_test::write_instance_record(game / "instances/old", orvi_test::kOldId);
  });
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.place);
    if (i > 0) {
      launcher.send_term();
      ASSERT_TRUE(launcher.wait_stopped());
      launcher.start_again({{"ORVI_TEST_STEP_FAULTS", row.place}});
    }
    orvi_test::EventStream stream(launcher);
    ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
    EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "old"}}).is_null());
    ASSERT_TRUE(stream.wait_until([](const auto& e) { return !orvi_test::failed_session(e, "old").is_null(); }, 120s));
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, i + 1));
    if (row.done_before) {
      EXPECT_TRUE(stdfs::is_regular_file(game / row.done_before)) << row.done_before;
    }
    if (std::string_view(row.place) == "resources-mirror") continue;  // not a file step of the game files
    const json session = orvi_test::failed_session(stream.events(), "old");
    EXPECT_EQ(session["error"], "文件操作失败：") << session.dump();
    ASSERT_TRUE(session["errorText"].is_object()) << session.dump();
    EXPECT_EQ(session["errorText"]["key"], "error.backend.install.failed") << session.dump();
    const std::string english = orvi_test::english_text(
        launcher_core::LocalText{session["errorText"]["key"].get<std::string>(),
                                 session["errorText"].value("args", std::map<std::string, std::string>{})},
        session["error"].get<std::string>());
    EXPECT_EQ(english, "Installing the game files failed.");
    EXPECT_FALSE(orvi_test::has_chinese(english)) << english;
    // The failure's own text is logged with its code; nothing reached the pool's last barrier.
    EXPECT_TRUE(orvi_test::wait_for_log_lines(launcher, "install.failed", i + 1, 0ms));
    EXPECT_TRUE(orvi_test::wait_for_log_lines(launcher, "step fault", i + 1, 0ms));
    EXPECT_FALSE(orvi_test::wait_for_log_lines(launcher, "操作异常结束", 1, 0ms));
  }
}
