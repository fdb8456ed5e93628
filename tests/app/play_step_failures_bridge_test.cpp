// Work beside a play that fails itself (it throws: the test build's ORVI_TEST_STEP_FAULTS makes it
// throw where it begins) is never the play's failure, through the real program: a Discord presence
// whose setting throws is dropped without a word, and a shared write-back after a clean exit that
// throws logs its own warning; the game runs and exits, and the launch's work after play is done.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_game.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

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
  EXPECT_TRUE(orvi_test::session_exited(stream.events(), "pack"));
  // Nothing reached the pool's last barrier: each failure was its own step's.
  EXPECT_FALSE(orvi_test::wait_for_log_lines(launcher, "操作异常结束", 1, 0ms));
}
