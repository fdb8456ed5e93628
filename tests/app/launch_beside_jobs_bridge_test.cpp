// The launch beside the launcher's other work, in the real program: a game of one instance starts
// while another instance of the same game folder is being created (its downloads slowed to a
// trickle at the fake); a game that plays on after the launcher was ended by SIGTERM keeps its
// record running, is found again by the next start (its session live, a second game of the
// instance refused), and once it has ended its record lists as interrupted and its per-launch
// folder is gone.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using namespace std::chrono_literals;
using Events = std::vector<EventStream::Event>;

// The sessions and their ends as pushed, for a failure's message.
std::string sessions_seen(const Events& events) {
  std::string out;
  for (const auto& e : events)
    if (e.name == "session-updated" || e.name == "game-log-batch") out += e.name + " " + e.data.substr(0, 400) + "\n";
  return out;
}

}  // namespace

TEST(LaunchBesideJobsBridge, AGameStartsWhileAnotherInstanceOfTheFolderIsCreated) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  // The files only the new instance's version has come slowly, a few bytes a second, so that its
  // creation is still downloading while the other instance plays (the files both versions share
  // go on as usual: the launch needs them too).
  std::mutex reached_mutex;  // guards: reached
  std::condition_variable reached_changed;
  bool reached = false;
  const auto& fixtures = orvi_test::version_fixtures();
  const std::string modern = fixtures.documents.at(orvi_test::kModernId);
  const std::string played = orvi_test::fake_game_version()->document;
  size_t held = 0;
  for (const auto& file : fixtures.files) {
    if (modern.find(file.path) == std::string::npos || played.find(file.path) != std::string::npos) continue;
    ++held;
    fakes->versions->route(file.host, file.path, [&, body = file.body](const orvi_test::RecordedRequest&) {
      {
        std::lock_guard lock(reached_mutex);
        reached = true;
      }
      reached_changed.notify_all();
      orvi_test::FakeResponse answer;
      answer.body = body;
      answer.chunk_size = 4;
      answer.chunk_delay = 500ms;
      return answer;
    });
  }
  ASSERT_GT(held, 0u);
  orvi_test::RunningLauncher launcher(fakes->env, [](const stdfs::path& data) { orvi_test::add_game_instance(data, "pack", "wait"); });
  EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);

  auto created = call(launcher, "instances_create", {{"name", "Second"}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_TRUE(created.is_string()) << created.dump();
  {
    std::unique_lock lock(reached_mutex);
    ASSERT_TRUE(reached_changed.wait_for(lock, 120s, [&] { return reached; }));
  }
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
  EXPECT_TRUE(stream.wait_until([](const Events& e) { return orvi_test::game_printed(e, "waiting"); }, 120s)) << sessions_seen(stream.events());
  // The creation is still downloading meanwhile.
  EXPECT_EQ(orvi_test::wait_for_job(launcher, created.get<std::string>(), 100ms), nullptr);

  EXPECT_EQ(call(launcher, "launch_stop", {{"instanceId", "pack"}}), true);
  const json done = orvi_test::wait_for_job(launcher, created.get<std::string>(), 120s);
  EXPECT_EQ(done["state"], "succeeded") << done.dump();
  ASSERT_TRUE(stream.wait_until([](const Events& e) { return orvi_test::play_ended_and_recorded(e, 0); }, 30s));
}

TEST(LaunchBesideJobsBridge, AGameLeftRunningByAQuitIsFoundAgainAndItsRecordEndsInterrupted) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::RunningLauncher launcher(fakes->env, [](const stdfs::path& data) { orvi_test::add_game_instance(data, "pack", "hold"); });
  const stdfs::path game = launcher.data_dir() / "minecraft/instances/pack";
  const json instance = {{"instanceId", "pack"}};
  const std::string record_id = orvi_test::play_until_waiting(launcher, "pack");
  ASSERT_FALSE(record_id.empty());
  ASSERT_TRUE(launcher.restart());

  // The quit did not end the game: its record on disk still says it runs.
  const json on_disk = json::parse(orvi_test::read_file(game / "Orvi/launches" / (record_id + ".json")));
  EXPECT_EQ(on_disk["outcome"], "running") << on_disk.dump();
  EXPECT_TRUE(on_disk["endedAt"].is_null());
  const json notes = json::parse(orvi_test::read_file(launcher.data_dir() / "left-games.json"));
  ASSERT_EQ(notes["games"].size(), 1u) << notes.dump();
  const int pid = notes["games"][0]["pid"];
  const stdfs::path folder = notes["games"][0]["folder"].get<std::string>();
  EXPECT_TRUE(stdfs::exists(folder));

  // The next start finds it: a live session, its record running, no second game of the instance.
  EventStream stream(launcher);
  const json sessions = call(launcher, "launch_sessions", json::object());
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  EXPECT_EQ(sessions[0]["recordId"], record_id);
  EXPECT_EQ(sessions[0]["state"]["kind"], "inWorld");
  EXPECT_EQ(call(launcher, "launch_records", instance)[0]["outcome"], "running");
  // (Signed in again: the test's keyring does not outlive the program.)
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  EXPECT_EQ(call(launcher, "launch_start", instance, 400)["code"], "launch.already_running");

  // It ends: the session with it, the record as interrupted, the folder and the note gone.
  orvi_test::write_file(game / "fake-game-end", "");
  ASSERT_TRUE(orvi_test::process_ends_within(pid, 30s));
  ASSERT_TRUE(stream.wait_until([](const Events& e) { return orvi_test::session_exited(e, "pack"); }, 30s));
  const json records = call(launcher, "launch_records", instance);
  EXPECT_EQ(records[0]["id"], record_id);
  EXPECT_EQ(records[0]["outcome"], "interrupted");
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "left-games.json"));
}
