// The automatic cover of a world through a real game session, under a virtual X server (ctest
// "window.autocover" runs this suite through xvfb-run and scripts/with-keyring with
// ORVI_WINDOW_TEST=1): the real launcher (browser bridge, its first capture brought down to one
// second by the test build's ORVI_TEST_AUTO_COVER_FIRST_DELAY), the player signed in through the
// loopback fakes, the stand-in game with a striped window of its own in the world whose
// session.lock was touched. While the game is in the world the launcher stores one automatic
// cover of that world, which the world list then shows and the cover list names.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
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

bool auto_cover_poll(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);  // a real game session: its window and its log lines
  }
  return true;
}

}  // namespace

TEST(WindowAutoCover, AGameSessionInAWorldLeavesAnAutomaticCover) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the test seams (ORVI_TEST_SEAMS)";
#endif
  if (!auto_cover_window_run()) GTEST_SKIP() << "no display here: this runs as ctest window.autocover (xvfb-run)";
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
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
  EXPECT_TRUE(auto_cover_poll([&] {
    for (const auto& session : call(launcher, "launch_sessions", json::object())) {
      const std::string kind = session["state"]["kind"];
      if (kind != "exited" && kind != "crashed") return false;
    }
    return true;
  }, 30s)) << "the game did not end";
}
