// Worlds around real plays, in the real program: the stand-in game (served under the official
// host names, the player signed in through the loopback fakes) saves a world and exits, and with
// automatic backup on the launcher backs that world up after the run; a world over 1 GiB (a sparse
// file) that the game saved is not backed up but asked about with `backup-ask`, and the answer
// given through `backups_decide` is kept for it; a launch straight into a changed world backs it up
// before the game starts; a world whose file names a backup cannot keep shows its automatic
// backups failed. An after-play backup the player cancels is owed no more; a Delete pressed while
// the work after play still runs waits for it and then sees the backup it started.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <cstdlib>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/saves/world_fixture.h"
#include "support/fake_game.h"
#include "support/fifo_gate.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using namespace std::chrono_literals;

std::optional<json> worlds_play_event(const std::vector<EventStream::Event>& events, size_t from, const std::string& name,
                                      const std::function<bool(const json&)>& match) {
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name != name) continue;
    json data = json::parse(events[i].data, nullptr, false);
    if (match(data)) return data;
  }
  return std::nullopt;
}

void worlds_play_age_level_dat(const stdfs::path& world) {
  stdfs::last_write_time(world / "level.dat", stdfs::file_time_type::clock::now() - 2h);
}

// An instance `pack` of the stand-in game that saves its world "home" (older than the run), in
// `data`: its folder.
stdfs::path worlds_play_saving_home(const stdfs::path& data) {
  const stdfs::path dir = data / "minecraft/instances/pack";
  orvi_test::write_instance_record(dir, orvi_test::kFakeGameId);
  orvi_test::write_file(dir / "fake-game-mode.txt", "save:home");
  worlds_play_age_level_dat(orvi_test::worlds::make_world(dir, "home", "Home"));
  return dir;
}

bool worlds_play_auto_backup_on(orvi_test::RunningLauncher& launcher) {
  json settings = call(launcher, "settings_get", json::object());
  settings["worlds"]["autoBackup"] = true;
  return call(launcher, "settings_set", {{"settings", settings}})["worlds"]["autoBackup"] == true;
}

}  // namespace

TEST(WorldsPlayBridge, ASavedWorldIsBackedUpAfterPlayAndALargeOneIsAskedAbout) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  constexpr uint64_t kOverOneGiB = 1073741824 + 1;
  stdfs::path dir;
  orvi_test::RunningLauncher launcher(fakes->env, [&](const stdfs::path& data) {
    dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, orvi_test::kFakeGameId);
    worlds_play_age_level_dat(orvi_test::worlds::make_world(dir, "home", "Home"));
    worlds_play_age_level_dat(orvi_test::worlds::make_world(dir, "untouched", "Untouched"));
    const auto big = orvi_test::worlds::make_world(dir, "big", "Big");
    orvi_test::write_file(big / "region/r.1.0.mca", "");
    stdfs::resize_file(big / "region/r.1.0.mca", kOverOneGiB);  // sparse: no disk taken
    worlds_play_age_level_dat(big);
  });
  EventStream stream(launcher);
  const json instance = {{"instanceId", "pack"}};
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  ASSERT_TRUE(worlds_play_auto_backup_on(launcher));
  // The page has its listeners in place.
  EXPECT_TRUE(call(launcher, "shortcut_take", json::object()).is_null());

  size_t plays = 0;
  auto play = [&](const std::string& mode, const json& args) {
    orvi_test::write_file(dir / "fake-game-mode.txt", mode);
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", args).is_null());
    EXPECT_TRUE(stream.wait_until([&](const auto& e) { return orvi_test::play_ended_and_recorded(e, from); }, 120s));
    // The end is published before the work after play (the backup check among it): the next Play
    // and the backups it makes wait for that work.
    EXPECT_TRUE(orvi_test::wait_for_launches_done(launcher, ++plays));
    return from;
  };

  // The game saves "home": after the run it is backed up (as a job), and only it.
  size_t from = play("save:home", instance);
  auto backed_up = [&](const json& job) { return job["title"] == "备份世界「Home」" && job["state"] == "succeeded"; };
  ASSERT_TRUE(stream.wait_until([&](const auto& e) { return worlds_play_event(e, from, "job-updated", backed_up).has_value(); },
                                60s));
  const json home = call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}});
  ASSERT_EQ(home.size(), 1u) << home;
  EXPECT_EQ(home[0]["reason"], "afterPlay");
  for (const char* other : {"untouched", "big"})
    EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", other}}), json::array()) << other;

  // The game saves the large world: it is not backed up, its player is asked.
  from = play("save:big", instance);
  auto asked = [](const json& ask) { return ask["folder"] == "big"; };
  ASSERT_TRUE(
      stream.wait_until([&](const auto& e) { return worlds_play_event(e, from, "backup-ask", asked).has_value(); }, 60s));
  const json ask = *worlds_play_event(stream.events(), from, "backup-ask", asked);
  EXPECT_EQ(ask["instanceId"], "pack");
  EXPECT_EQ(ask["worldName"], "Big");
  EXPECT_GT(ask["bytes"].get<double>(), double(kOverOneGiB));
  EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "big"}}), json::array());
  // "home" was only read this time (its level.dat is older than the run but within its slack):
  // it is unchanged since its backup, so no second one.
  EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}).size(), 1u);

  EXPECT_TRUE(call(launcher, "backups_decide", {{"instanceId", "pack"}, {"folder", "big"}, {"auto", false}}).is_null());
  EXPECT_EQ(json::parse(orvi_test::read_file(dir / "Orvi/backups.json"))["big"]["autoLarge"], false);

  // A launch straight into a world that changed since its backup backs it up before the game starts.
  orvi_test::write_file(dir / "saves/home/region/r.0.0.mca", "chunks v2");
  play("exit", {{"instanceId", "pack"}, {"world", "home"}});
  const json again = call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}});
  ASSERT_EQ(again.size(), 2u) << again;
  EXPECT_EQ(again[0]["reason"].get<std::string>() + " " + again[1]["reason"].get<std::string>(), "beforePlay afterPlay");

  // A file whose name a backup cannot keep (mods written for another system make them): before
  // and after play the automatic backup is a failed backup of the world that says why.
  orvi_test::write_file(dir / "saves/home/data/a\\b.dat", "a backslash in its name");
  auto refused = [](const json& job) { return job["title"] == "自动备份世界「Home」" && job["state"] == "failed"; };
  for (const json& args : {json{{"instanceId", "pack"}, {"world", "home"}}, instance}) {
    from = play(args.contains("world") ? "exit" : "save:home", args);
    ASSERT_TRUE(stream.wait_until(
        [&](const auto& e) { return worlds_play_event(e, from, "job-updated", refused).has_value(); }, 60s))
        << args;
    const json failed = *worlds_play_event(stream.events(), from, "job-updated", refused);
    EXPECT_NE(failed["errorText"].dump().find("unstorable"), std::string::npos) << failed;
  }
  EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}).size(), 2u);
}

// A kill in the work after play, once the play's end was published: the backup the play owed was
// written down first, and the next start makes it.
TEST(WorldsPlayBridge, AnAfterPlayBackupCutByAKillIsMadeAtTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  auto env = fakes->env;
  env.emplace_back("ORVI_TEST_KILL_AT", "end-published");
  stdfs::path dir;
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) { dir = worlds_play_saving_home(data); });
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  ASSERT_TRUE(worlds_play_auto_backup_on(launcher));
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
  ASSERT_TRUE(launcher.ended_within(120s));
  const json owed = json::parse(orvi_test::read_file(dir / "Orvi/backups-owed.json"));
  EXPECT_EQ(owed["worlds"], json::array({"home"})) << owed.dump();

  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  const json job = orvi_test::wait_for_job_titled(launcher, "备份世界「Home」", 60s);
  ASSERT_TRUE(job.is_object()) << "no backup job";
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  const json home = call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}});
  ASSERT_EQ(home.size(), 1u) << home;
  EXPECT_EQ(home[0]["reason"], "afterPlay");
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups-owed.json"));
}

// The player's cancel of an owed after-play backup is an answer: the next start does not make it
// again (only a quit or a kill leaves it owed).
TEST(WorldsPlayBridge, AnAfterPlayBackupThePlayerCancelsIsNotMadeAtTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate gate(gate_dir / "backup");
  stdfs::path dir;
  orvi_test::RunningLauncher launcher({{"ORVI_TEST_HOLD_BACKUP", gate.path().string()}}, [&](const stdfs::path& data) {
    dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1");
    worlds_play_age_level_dat(orvi_test::worlds::make_world(dir, "home", "Home"));
  });
  orvi_test::FifoGate::OpenOnExit open_on_exit{gate};
  ASSERT_TRUE(worlds_play_auto_backup_on(launcher));
  // What a kill in the work after play leaves: the start makes it, held at the gate.
  orvi_test::write_file(dir / "Orvi/backups-owed.json", R"({"instanceId":"pack","worlds":["home"]})");
  ASSERT_TRUE(launcher.restart());
  std::string id;
  for (const auto until = std::chrono::steady_clock::now() + 30s; id.empty() && std::chrono::steady_clock::now() < until;)
    for (const auto& job : call(launcher, "jobs_list", json::object()))
      if (job["title"] == "备份世界「Home」") id = job["id"];
  ASSERT_FALSE(id.empty()) << "no backup started";
  EXPECT_EQ(call(launcher, "jobs_cancel", {{"id", id}}), true);
  gate.open();
  ASSERT_EQ(orvi_test::wait_for_job(launcher, id)["state"], "cancelled");
  EXPECT_FALSE(stdfs::exists(dir / "Orvi/backups-owed.json"));

  ASSERT_TRUE(launcher.restart());
  // The start's recovery of content changes comes after the owed backups: once it answers, they
  // were looked at.
  EXPECT_EQ(call(launcher, "content_recovered", json::object()), json::array());
  EXPECT_EQ(call(launcher, "jobs_list", json::object()), json::array());
  EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}), json::array());
}

// Delete pressed as the game ends waits for the work after play, and is then refused while the
// backup that work started runs: the instance is not taken from under it.
TEST(WorldsPlayBridge, ADeleteRightAfterTheGameEndsIsRefusedWhileItsBackupRuns) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::TempDir gate_dir;
  orvi_test::FifoGate after_play(gate_dir / "after-play");
  orvi_test::FifoGate backup(gate_dir / "backup");
  auto env = fakes->env;
  env.emplace_back("ORVI_TEST_HOLD_AFTER_PLAY", after_play.path().string());
  env.emplace_back("ORVI_TEST_HOLD_BACKUP", backup.path().string());
  stdfs::path dir;
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) { dir = worlds_play_saving_home(data); });
  orvi_test::FifoGate::OpenOnExit open_after_play{after_play};
  orvi_test::FifoGate::OpenOnExit open_backup{backup};
  EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  ASSERT_TRUE(worlds_play_auto_backup_on(launcher));
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "pack"}}).is_null());
  ASSERT_TRUE(stream.wait_until([&](const auto& e) { return orvi_test::play_ended_and_recorded(e, 0); }, 120s));

  // Pressed while the work after play is held: it waits for it.
  std::pair<int, std::string> deleted;
  std::thread press([&] { deleted = launcher.invoke("instances_delete", json{{"instanceId", "pack"}}.dump()); });
  const bool waited = orvi_test::wait_for_log_lines(launcher, "游戏刚结束，等它收尾");
  after_play.open();
  press.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(deleted.first, 400) << deleted.second;
  const json refusal = json::parse(deleted.second, nullptr, false);
  EXPECT_EQ(refusal.is_object() ? refusal.value("code", "") : "", "instance.busy") << deleted.second;
  EXPECT_NE(deleted.second.find("备份世界"), std::string::npos) << deleted.second;
  EXPECT_TRUE(stdfs::exists(dir / "saves/home/level.dat"));

  backup.open();
  const json job = orvi_test::wait_for_job_titled(launcher, "备份世界「Home」", 60s);
  EXPECT_EQ(job.value("state", ""), "succeeded") << job.dump();
  EXPECT_EQ(call(launcher, "backups_list", {{"instanceId", "pack"}, {"folder", "home"}}).size(), 1u);
}
