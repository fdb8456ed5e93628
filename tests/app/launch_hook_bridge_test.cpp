// The pre-launch hook in the real program, the player signed in through the loopback fakes: a hook
// that fails by itself ends the launch as the hook's failure; the player's stop while the hook
// waits ends the hook's process group (the shell and what it started) and the launch as any
// launch stopped before its game, in both languages, its record as well; and a quit while the
// hook waits ends the hook and the launcher at once.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/local_text.h"
#include "support/english_text.h"
#include "support/fake_game.h"
#include "support/play_env.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using namespace std::chrono_literals;
using Events = std::vector<EventStream::Event>;

// The session of `instance` pushed last after event `from`, once it ended with an error; null before.
json failed_session(const Events& events, size_t from, const std::string& instance) {
  return orvi_test::failed_session(Events(events.begin() + static_cast<std::ptrdiff_t>(from), events.end()), instance);
}

// A number the hook wrote into a file of the game folder, once it is there.
std::optional<int> pid_in(const stdfs::path& file) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (stdfs::exists(file, ec)) {
      const std::string text = orvi_test::read_file(file);
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// A hook that notes its shell and a child it started, then waits for that child.
constexpr const char* kWaitingHook =
    "sleep 60 & echo $! > \"$ORVI_GAME_DIR/hook-child.pid\"; echo $$ > \"$ORVI_GAME_DIR/hook.pid\"; wait";

}  // namespace

TEST(LaunchHookBridge, AStopOrAQuitDuringThePreLaunchHookEndsItAsAStopAndAFailingHookAsTheHooks) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  const std::string id = "pack";
  orvi_test::RunningLauncher launcher(fakes->env, [&](const stdfs::path& data) { orvi_test::add_game_instance(data, id, "exit"); });
  const stdfs::path game_dir = launcher.data_dir() / "minecraft/instances" / id;
  EventStream stream(launcher);
  const json instance = {{"instanceId", id}};
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);

  enum class Then { Nothing, Stop, Quit };
  const struct {
    const char* what;
    const char* hook;
    Then then;
    const char* code;   // of the session's error and the record's
    const char* words;  // the session's error begins so
    const char* english;
  } rows[] = {
      {"a hook that exits 1", "echo broken >&2; exit 1", Then::Nothing, "launch.hook_failed", "启动前钩子失败",
       "The pre-launch command failed."},
      {"stopped while the hook waits", kWaitingHook, Then::Stop, "auth.cancelled", "已取消启动", "The launch was cancelled."},
      // Last: it ends the launcher.
      {"quit while the hook waits", kWaitingHook, Then::Quit, nullptr, nullptr, nullptr},
  };
  size_t records = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    stdfs::remove(game_dir / "hook.pid");
    stdfs::remove(game_dir / "hook-child.pid");
    json settings = call(launcher, "settings_get", json::object());
    settings["game"]["hooks"]["preLaunch"] = row.hook;
    call(launcher, "settings_set", {{"settings", settings}});
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());

    std::optional<int> shell, child;
    if (row.then != Then::Nothing) {
      shell = pid_in(game_dir / "hook.pid");
      child = pid_in(game_dir / "hook-child.pid");
      ASSERT_TRUE(shell && child) << "the hook did not run";
      ASSERT_FALSE(orvi_test::process_ends_within(*child, 0ms));
    }
    if (row.then == Then::Quit) {
      const auto quit = launcher.quit_timed(10s);
      EXPECT_TRUE(quit.ended);
      EXPECT_LT(quit.took, 5s);
      EXPECT_TRUE(orvi_test::process_ends_within(*shell, 2s));
      EXPECT_TRUE(orvi_test::process_ends_within(*child, 2s));
      continue;
    }
    bool ended = false;
    const auto took = launcher.timed([&] {
      if (row.then == Then::Stop) {
        EXPECT_EQ(call(launcher, "launch_stop", instance), true);
      }
      ended = stream.wait_until([&](const Events& e) { return !failed_session(e, from, id).is_null(); }, 60s);
    });
    ASSERT_TRUE(ended);
    if (row.then == Then::Stop) {
      // The stop ends the hook at once, not when it would have ended by itself.
      EXPECT_LT(took, 2s);
      EXPECT_TRUE(orvi_test::process_ends_within(*shell, 2s));
      EXPECT_TRUE(orvi_test::process_ends_within(*child, 2s));
    }
    const json session = failed_session(stream.events(), from, id);
    EXPECT_TRUE(session["error"].get<std::string>().starts_with(row.words)) << session.dump();
    launcher_core::LocalText text{session["errorText"].value("key", ""),
                                  session["errorText"].value("args", std::map<std::string, std::string>{})};
    EXPECT_EQ(text.key, std::string("error.backend.") + row.code) << session.dump();
    EXPECT_EQ(orvi_test::english_text(text), row.english) << session.dump();
    // The record ends as every launch that did not reach its game: failed, with the code.
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, ++records));
    const json listed = call(launcher, "launch_records", instance);
    ASSERT_EQ(listed.size(), records) << listed.dump();
    EXPECT_EQ(listed[0]["outcome"], "failed") << listed[0].dump();
    EXPECT_EQ(listed[0]["errorCode"], row.code) << listed[0].dump();
    EXPECT_TRUE(listed[0]["error"].get<std::string>().starts_with(row.words)) << listed[0].dump();
  }
}
