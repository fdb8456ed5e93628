// A launcher killed while a game plays or just after it ended, in the real program: the game is
// noted as it starts, so a start after a SIGKILL during play finds it again (its session live, a
// second game refused), and the player's stop records it as stopped; a kill right after the end
// was told to the page finds that end in the record, and the next start leaves no record writer's
// temporary and no game folder behind. The notes' file is another program's to write too: a
// planted note removes nothing outside the launcher's own per-launch folders, and no process that
// is not the launch the launcher made is taken for a game or stopped.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/process_watch.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
namespace proc = launcher_platform::process;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using namespace std::chrono_literals;
using Events = std::vector<EventStream::Event>;

json read_notes(const stdfs::path& data) {
  const stdfs::path file = data / "left-games.json";
  return stdfs::exists(file) ? json::parse(orvi_test::read_file(file)) : json::object();
}

// A process that is not a game: a session leader with a child, as another program could start.
proc::Child start_decoy() {
  proc::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", "sleep 600 & wait", "time"};
  c.stdin_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  EXPECT_TRUE(child.ok());
  return std::move(child).value();
}

}  // namespace

TEST(LaunchKillBridge, AGameFoundAgainAfterTheLauncherIsKilledDuringPlayIsRecordedStoppedWhenStopped) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::RunningLauncher launcher(fakes->env, [](const stdfs::path& data) { orvi_test::add_game_instance(data, "pack", "hold"); });
  const json instance = {{"instanceId", "pack"}};
  const std::string record_id = orvi_test::play_until_waiting(launcher, "pack");
  ASSERT_FALSE(record_id.empty());
  const json before = read_notes(launcher.data_dir()).value("games", json::array());
  ASSERT_EQ(before.size(), 1u) << before.dump();
  const orvi_test::StopsGameAtEnd game(before[0]["pid"].get<int>());
  launcher.kill_and_restart();

  // The note was there before the kill, with the state the game was in.
  const json notes = read_notes(launcher.data_dir());
  ASSERT_EQ(notes["games"].size(), 1u) << notes.dump();
  EXPECT_EQ(notes["games"][0]["recordId"], record_id);
  EXPECT_EQ(notes["games"][0]["state"]["kind"], "inWorld");
  const int pid = notes["games"][0]["pid"];
  const stdfs::path folder = notes["games"][0]["folder"].get<std::string>();

  EventStream stream(launcher);
  const json sessions = call(launcher, "launch_sessions", json::object());
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  EXPECT_EQ(sessions[0]["recordId"], record_id);
  EXPECT_EQ(sessions[0]["state"]["kind"], "inWorld");
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  EXPECT_EQ(call(launcher, "launch_start", instance, 400)["code"], "launch.already_running");

  // The player stops it: the record says so, the note and the folder go.
  EXPECT_EQ(call(launcher, "launch_stop", instance), true);
  ASSERT_TRUE(orvi_test::process_ends_within(pid, 30s));
  ASSERT_TRUE(stream.wait_until([](const Events& e) { return orvi_test::session_exited(e, "pack"); }, 30s));
  const json records = call(launcher, "launch_records", instance);
  EXPECT_EQ(records[0]["id"], record_id);
  EXPECT_EQ(records[0]["outcome"], "stopped") << records[0].dump();
  EXPECT_FALSE(records[0]["endedAt"].is_null());
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "left-games.json"));
}

// The next start may have another temporary folder than the run that started the game (one
// started from a terminal with TMPDIR set, the other from the desktop): the note says where the
// game's folder is, and the game is found again all the same, its instance guarded, even when the
// folder it was made in is open to others. Only the launcher's removal of the game's folder
// depends on that folder: one closed to others is the launcher's to clean, one open to others stays.
TEST(LaunchKillBridge, AGameIsFoundAgainByAStartWithAnotherTemporaryFolder) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::TempDir temps;
  // Closed to others, as the system's per-user temporary folder is; and one others may read.
  const stdfs::path closed = temps / "closed", open = temps / "open";
  stdfs::create_directories(closed);
  stdfs::create_directories(open);
  stdfs::permissions(closed, stdfs::perms::owner_all, stdfs::perm_options::replace);
  stdfs::permissions(open, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                               stdfs::perms::others_read | stdfs::perms::others_exec,
                     stdfs::perm_options::replace);
  struct Case {
    const char* name;
    stdfs::path first, next;  // TMPDIR of each start
    bool folder_removed;
  };
  const Case cases[] = {{"closed, then open", closed, open, true}, {"open, then closed", open, closed, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = fakes->env;
    env.emplace_back("TMPDIR", c.first.string());
    orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) { orvi_test::add_game_instance(data, "pack", "hold"); });
    const json instance = {{"instanceId", "pack"}};
    const std::string record_id = orvi_test::play_until_waiting(launcher, "pack");
    ASSERT_FALSE(record_id.empty());
    const json noted = read_notes(launcher.data_dir()).value("games", json::array());
    ASSERT_EQ(noted.size(), 1u) << noted.dump();
    const int pid = noted[0]["pid"].get<int>();
    const orvi_test::StopsGameAtEnd game(pid);
    launcher.kill_and_restart({{"TMPDIR", c.next.string()}});
    const json games = read_notes(launcher.data_dir()).value("games", json::array());
    ASSERT_EQ(games.size(), 1u) << "the note was dropped though the game runs";
    const stdfs::path folder = games[0]["folder"].get<std::string>();
    EXPECT_EQ(folder.parent_path(), stdfs::canonical(c.first)) << folder;

    EventStream stream(launcher);
    const json sessions = call(launcher, "launch_sessions", json::object());
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    EXPECT_EQ(sessions[0]["recordId"], record_id);
    ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
    EXPECT_EQ(call(launcher, "launch_start", instance, 400)["code"], "launch.already_running");
    EXPECT_EQ(call(launcher, "launch_stop", instance), true);
    ASSERT_TRUE(orvi_test::process_ends_within(pid, 30s));
    ASSERT_TRUE(stream.wait_until([](const Events& e) { return orvi_test::session_exited(e, "pack"); }, 30s));
    EXPECT_EQ(stdfs::exists(folder), !c.folder_removed);
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "left-games.json"));
  }
}

TEST(LaunchKillBridge, AKillRightAfterThePublishedEndFindsTheEndInTheRecord) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  auto env = fakes->env;
  env.emplace_back("ORVI_TEST_KILL_AT", "end-published");
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) { orvi_test::add_game_instance(data, "pack", "exit"); });
  const stdfs::path launches = launcher.data_dir() / "minecraft/instances/pack/Orvi/launches";
  const json instance = {{"instanceId", "pack"}};
  {
    EventStream stream(launcher);
    ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    ASSERT_TRUE(launcher.ended_within(120s));
  }
  const json notes = read_notes(launcher.data_dir());
  ASSERT_EQ(notes["games"].size(), 1u) << notes.dump();
  const std::string record_id = notes["games"][0]["recordId"];
  const stdfs::path folder = notes["games"][0]["folder"].get<std::string>();
  // What a kill during the record's write leaves: its writer's temporary.
  const stdfs::path temp = launches / ("." + record_id + ".json.0123456789abcdef0123456789abcdef.tmp");
  orvi_test::write_file(temp, "{");

  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  const json records = call(launcher, "launch_records", instance);
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["id"], record_id);
  EXPECT_EQ(records[0]["outcome"], "exited") << records[0].dump();
  EXPECT_EQ(records[0]["exitCode"], 0);
  EXPECT_FALSE(stdfs::exists(temp));
  EXPECT_FALSE(stdfs::exists(folder));
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "left-games.json"));
  EXPECT_EQ(call(launcher, "launch_sessions", json::object()).size(), 0u);
}

TEST(LaunchKillBridge, APlantedNoteRemovesNothingOutsideAndTakesNoOtherProcessForAGame) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  proc::Child decoy = start_decoy();
  const auto ticks = proc::process_start_ticks(decoy.pid());
  ASSERT_TRUE(ticks);
  orvi_test::TempDir outside;
  const stdfs::path victim = outside.path() / "victim" / "orvi-game-keep01";
  const stdfs::path linked_victim = outside.path() / "victim2" / "orvi-game-keep02";
  const stdfs::path dotted_victim = outside.path() / "victim3" / "orvi-game-keep03";
  for (const auto& v : {victim, linked_victim, dotted_victim}) orvi_test::write_file(v / "keep.txt", "mine");
  stdfs::create_directory_symlink(outside.path() / "victim2", outside.path() / "lnk");
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const char* id : {"pack", "pack2", "pack3", "pack4", "pack5"}) orvi_test::add_game_instance(data, id, "exit");
    const auto note = [&](const std::string& id, int pid, uint64_t start, const std::string& folder) {
      return json{{"instanceId", id}, {"recordId", nullptr}, {"pid", pid}, {"startTicks", start},
                  {"gameDir", (data / "minecraft/instances" / id).string()}, {"folder", folder}, {"startedAt", 1.0},
                  {"state", {{"kind", "inWorld"}}}};
    };
    const json games = json::array({
        note("pack", 999999, 1, victim.string()),                                   // gone, outside
        note("pack2", 999998, 1, (outside.path() / "lnk" / "orvi-game-keep02").string()),  // through a link
        note("pack3", 999997, 1, (outside.path() / "victim" / ".." / "victim3" / "orvi-game-keep03").string()),
        note("pack4", decoy.pid(), *ticks, ""),      // a real process, its real start, no folder
        note("pack5", decoy.pid(), *ticks, "time"),  // a word of its command line
    });
    orvi_test::write_file(data / "left-games.json", json{{"games", games}}.dump());
  });
  EXPECT_EQ(call(launcher, "launch_sessions", json::object()).size(), 0u);
  for (const char* id : {"pack4", "pack5"}) (void)call(launcher, "launch_stop", {{"instanceId", id}});
  EXPECT_FALSE(orvi_test::process_ends_within(decoy.pid(), 500ms));
  for (const auto& v : {victim, linked_victim, dotted_victim}) EXPECT_TRUE(stdfs::exists(v / "keep.txt")) << v;
  EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "left-games.json"));
  (void)decoy.kill();
  (void)decoy.wait();
}
