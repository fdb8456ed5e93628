// The automatic cover of a world through a real game session, under a virtual X server (ctest
// "window.autocover" runs this suite through xvfb-run and scripts/with-keyring with
// ORVI_WINDOW_TEST=1): the real launcher (browser bridge, its first capture brought down to one
// second by the test build's ORVI_TEST_AUTO_COVER_FIRST_DELAY), the player signed in through the
// loopback fakes, the stand-in game with a striped window of its own in the world whose
// session.lock was touched. While the game is in the world the launcher stores one automatic
// cover of that world, which the world list then shows and the cover list names; a capture that
// fails itself is logged and the session goes on.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/saves/cover.h"
#include "core/saves/world_covers.h"
#include "core/saves/world_fixture.h"
#include "fakes/signin_services.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

bool auto_cover_window_run() {
  const char* flag = std::getenv("ORVI_WINDOW_TEST");
  const char* display = std::getenv("DISPLAY");
  return flag != nullptr && std::string(flag) == "1" && display != nullptr && *display != '\0';
}

// Why these sessions cannot run here, or null when they can.
const char* auto_cover_cannot_run() {
#ifndef ORVI_TEST_SEAMS_BUILT
  return "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  if (!auto_cover_window_run()) return "no display here: this runs as ctest window.autocover (xvfb-run)";
  if (!orvi_test::fake_game()) return "no JDK";
  return nullptr;
}

bool auto_cover_poll(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);  // a real game session: its window and its log lines
  }
  return true;
}

// A real launcher with the player signed in and the instance "pack" (worlds "home" and "other"),
// whose game in its window goes straight to the world; `env` adds to the launcher's environment.
// `play` runs with the launcher and the instance folder.
void with_auto_cover_launcher(orvi_test::RunningLauncher::Env more,
                              const std::function<void(orvi_test::RunningLauncher&, const stdfs::path&)>& play) {
  auto versions = orvi_test::version_fixtures().serve();
  ASSERT_TRUE(orvi_test::serve_fake_game(*versions));
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);

  orvi_test::TempDir bin;
  stdfs::copy_file(stdfs::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open");
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), versions->port());
  for (auto& [name, value] : env) {
    if (name == "ORVI_TEST_CONNECT_TO") value += "," + signin.connect_to_env();
  }
  env.emplace_back("PATH", (bin / "").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.emplace_back("ORVI_FAKE_BROWSER_LOG", (bin / "browser.log").string());
  env.emplace_back("ORVI_TEST_AUTO_COVER_FIRST_DELAY", "1");
  env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  for (auto& e : more) env.push_back(std::move(e));
  stdfs::path dir;
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    dir = data / "minecraft/instances/pack";
    orvi_test::write_file(dir / "Orvi/instance.json",
                          json{{"format", 2}, {"name", "Pack"}, {"gameVersion", orvi_test::kFakeGameId}, {"createdAt", 1}}.dump());
    orvi_test::worlds::make_world(dir, "home", "Home");
    orvi_test::worlds::make_world(dir, "other", "Other");
    // The game in its window keeps its pace by files: straight to the world, then on until told.
    orvi_test::write_file(dir / "fake-game-mode.txt", "window");
    orvi_test::write_file(dir / "fake-game-go", "");
  });
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  play(launcher, dir);
}

// Whether every session of the launcher has ended, within 30 seconds.
bool auto_cover_sessions_end(orvi_test::RunningLauncher& launcher) {
  return auto_cover_poll([&] {
    for (const auto& session : call(launcher, "launch_sessions", json::object())) {
      const std::string kind = session["state"]["kind"];
      if (kind != "exited" && kind != "crashed") return false;
    }
    return true;
  }, 30s);
}

// Whether a line of the launcher's log holds `text`.
bool auto_cover_logged(const stdfs::path& logs, std::string_view text) {
  std::error_code ec;
  for (const auto& file : stdfs::directory_iterator(logs, ec))
    if (orvi_test::read_file(file.path()).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(WindowAutoCover, AGameSessionInAWorldLeavesAnAutomaticCover) {
  if (const char* why = auto_cover_cannot_run()) GTEST_SKIP() << why;
  with_auto_cover_launcher({}, [](orvi_test::RunningLauncher& launcher, const stdfs::path& dir) {
    const json world = {{"instanceId", "pack"}, {"folder", "home"}};
    ASSERT_EQ(call(launcher, "worlds_auto_covers_list", world), json::array());

    // The world being played is the one whose session.lock the game touched.
    orvi_test::write_file(dir / "saves/home/session.lock", "");
    EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
    const stdfs::path autos = launcher_core::saves::cover::auto_cover_path(dir, "home");
    const bool stored = auto_cover_poll([&] { return !launcher_core::saves::cover::list_auto_covers(autos).empty(); }, 120s);
    orvi_test::write_file(dir / "fake-game-end", "");
    ASSERT_TRUE(stored) << "no automatic cover while the game was in the world";

    const json covers = call(launcher, "worlds_auto_covers_list", world);
    ASSERT_EQ(covers.size(), 1u) << covers;
    EXPECT_EQ(covers[0]["active"], true);
    EXPECT_EQ(covers[0]["locked"], false);
    const auto served = launcher.get(covers[0]["url"].get<std::string>());
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body.substr(0, 3), std::string("\xFF\xD8\xFF")) << "the cover is not a JPEG";
    const json worlds = call(launcher, "worlds_list", {{"instanceId", "pack"}})["worlds"];
    for (const auto& w : worlds) {
      if (w["folder"] == "home") { EXPECT_EQ(w["imageKind"], "auto") << w; }
    }
    // Only the world played has a cover.
    EXPECT_EQ(call(launcher, "worlds_auto_covers_list", {{"instanceId", "pack"}, {"folder", "other"}}), json::array());
    EXPECT_TRUE(auto_cover_sessions_end(launcher)) << "the game did not end";
  });
}

// A capture that fails itself (the test build throws at its start) is logged as the task's own
// line; no cover is stored, and the game plays on to its end.
TEST(WindowAutoCover, ACaptureThatFailsItselfIsLoggedAndTheSessionGoesOn) {
  if (const char* why = auto_cover_cannot_run()) GTEST_SKIP() << why;
  with_auto_cover_launcher({{"ORVI_TEST_STEP_FAULTS", "auto-cover"}},
                           [](orvi_test::RunningLauncher& launcher, const stdfs::path& dir) {
    orvi_test::write_file(dir / "saves/home/session.lock", "");
    EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
    const bool logged =
        auto_cover_poll([&] { return auto_cover_logged(launcher.data_dir() / "logs", "自动封面的后台任务出错"); }, 60s);
    const stdfs::path autos = launcher_core::saves::cover::auto_cover_path(dir, "home");
    EXPECT_TRUE(launcher_core::saves::cover::list_auto_covers(autos).empty());
    orvi_test::write_file(dir / "fake-game-end", "");
    EXPECT_TRUE(logged) << "no line of the failed capture";
    EXPECT_TRUE(auto_cover_sessions_end(launcher)) << "the game did not end";
    EXPECT_EQ(call(launcher, "worlds_auto_covers_list", {{"instanceId", "pack"}, {"folder", "home"}}), json::array());
  });
}
