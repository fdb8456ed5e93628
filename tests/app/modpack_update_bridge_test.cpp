// Updating a pack-installed instance in the real program: a newer .mrpack chosen in the file
// picker (a stand-in zenity on PATH) is compared with the instance and shown under a one-time
// token; starting it runs the update job against the TLS fake of the official hosts, keeping the
// player's files; the instance list then shows the rollback, and the rollback puts the old
// version back and clears it. An update that installs a new loader keeps it from cleaning until
// its record is saved. A launch of an instance whose update a crash cut off waits for its
// settle at the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "support/held_kill.h"
#include "support/desktop_stand_ins.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/held_route.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// Imports the pack the file picker answers (its first version), then picks `next` and starts the
// update of "Pack" to it: the update job's id (empty, and a test failure, when a step went wrong).
std::string import_then_start_update(orvi_test::RunningLauncher& launcher, const stdfs::path& choice,
                                     const stdfs::path& next) {
  json picked = call(launcher, "modpack_pick", json::object());
  if (!picked.is_object()) {
    ADD_FAILURE() << picked.dump();
    return {};
  }
  json import_job = call(launcher, "modpack_import", {{"token", picked["token"]}, {"name", nullptr}});
  if (!import_job.is_string()) {
    ADD_FAILURE() << import_job.dump();
    return {};
  }
  const json imported = orvi_test::wait_for_job(launcher, import_job.get<std::string>());
  if (!imported.is_object() || imported["state"] != "succeeded") {
    ADD_FAILURE() << imported.dump();
    return {};
  }
  orvi_test::write_file(choice, next.string());
  json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
  if (!preview.is_object()) {
    ADD_FAILURE() << preview.dump();
    return {};
  }
  json job_id = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
  if (!job_id.is_string()) {
    ADD_FAILURE() << job_id.dump();
    return {};
  }
  return job_id.get<std::string>();
}

}  // namespace

TEST(ModpackUpdateBridge, PreviewStartListAndRollBack) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  const auto v1 = tmp / "pack-1.0.mrpack";
  const auto v2 = tmp / "pack-2.0.mrpack";
  orvi_test::write_pack(v1, {{"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()},
                             {"overrides/config/a.toml", "a=1"},
                             {"overrides/config/old.toml", "old"}});
  orvi_test::write_pack(v2, {{"modrinth.index.json", orvi_test::modern_mrpack_index("2.0").dump()},
                             {"overrides/config/a.toml", "a=2"},
                             {"overrides/config/b.toml", "b=2"}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "choice", v1.string());
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "choice");

  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path dir = launcher.data_dir() / "minecraft/instances/Pack";

  // v1 through the import, then the player's own mod and edit.
  json picked = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(picked.is_object()) << picked.dump();
  json import_job = call(launcher, "modpack_import", {{"token", picked["token"]}, {"name", nullptr}});
  ASSERT_EQ(orvi_test::wait_for_job(launcher, import_job.get<std::string>())["state"], "succeeded");
  orvi_test::write_file(dir / "mods/mine.jar", "mine");
  orvi_test::write_file(dir / "config/old.toml", "old, edited");

  orvi_test::write_file(tmp / "choice", v2.string());
  json other = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
  ASSERT_TRUE(other.is_object()) << other.dump();
  EXPECT_TRUE(call(launcher, "modpack_update_discard", {{"token", other["token"]}}).is_null());
  json choice = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  const json& pv = choice["preview"];
  EXPECT_EQ(pv["currentPackVersion"], "1.0");
  EXPECT_EQ(pv["targetPackVersion"], "2.0");
  EXPECT_EQ(pv["updatedCount"], 1);
  EXPECT_EQ(pv["addedCount"], 1);
  EXPECT_EQ(pv["playerAddedCount"], 1);
  EXPECT_EQ(pv["playerModifiedCount"], 1);
  EXPECT_EQ(pv["hasOriginBaseline"], true);
  EXPECT_TRUE(pv["currentLoader"].is_null());
  EXPECT_EQ(pv["downloadBytes"], 0.0);

  json expired = call(launcher, "modpack_update_start", {{"token", other["token"]}, {"options", json::object()}}, 400);
  EXPECT_EQ(expired["code"], "modpack.update_expired") << expired.dump();
  json job_id = call(launcher, "modpack_update_start", {{"token", choice["token"]}, {"options", json::object()}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["title"], "更新整合包 Pack → 2.0");
  EXPECT_EQ(orvi_test::read_file(dir / "config/a.toml"), "a=2");
  EXPECT_EQ(orvi_test::read_file(dir / "config/b.toml"), "b=2");
  EXPECT_EQ(orvi_test::read_file(dir / "config/old.toml"), "old, edited");
  EXPECT_EQ(orvi_test::read_file(dir / "mods/mine.jar"), "mine");

  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["packRollback"]["fromVersion"], "1.0") << rows[0].dump();
  EXPECT_EQ(rows[0]["packRollback"]["toVersion"], "2.0");

  json back = call(launcher, "modpack_update_rollback", {{"instanceId", "Pack"}});
  EXPECT_EQ(back["restoredVersion"], "1.0") << back.dump();
  EXPECT_EQ(back["revertedFrom"], "2.0");
  EXPECT_EQ(back["removedFiles"], 1);
  EXPECT_EQ(orvi_test::read_file(dir / "config/a.toml"), "a=1");
  EXPECT_FALSE(stdfs::exists(dir / "config/b.toml"));
  EXPECT_EQ(orvi_test::read_file(dir / "config/old.toml"), "old, edited");
  rows = call(launcher, "instances_list", json::object());
  EXPECT_TRUE(rows[0]["packRollback"].is_null()) << rows[0].dump();
  json twice = call(launcher, "modpack_update_rollback", {{"instanceId", "Pack"}}, 400);
  EXPECT_EQ(twice["code"], "modpack.rollback_failed") << twice.dump();
  EXPECT_EQ(twice["message"], "整合包有问题：这个实例没有可回滚的整合包更新记录");
}

// The loader an update installs belongs to no instance until the update saves the record:
// cleaning unused versions while the update waits for the new pack's files leaves it be.
TEST(ModpackUpdateBridge, CleaningUnusedVersionsLeavesAHeldUpdatesNewLoader) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  orvi_test::TempDir tmp;
  const std::string mod = "mod bytes";
  const std::string mod_path = "/data/MOD00001/versions/M1/a.jar";
  json v2_index = orvi_test::modern_mrpack_index("2.0");
  v2_index["dependencies"]["fabric-loader"] = "0.15.0";
  v2_index["files"] = {{{"path", "mods/a.jar"},
                        {"hashes", {{"sha1", orvi_test::sha1_hex(mod)}, {"sha512", std::string(128, '0')}}},
                        {"downloads", {"https://cdn.modrinth.com" + mod_path}},
                        {"fileSize", mod.size()}}};
  const auto v1 = tmp / "pack-1.0.mrpack";
  const auto v2 = tmp / "pack-2.0.mrpack";
  orvi_test::write_pack(v1, {{"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()}});
  orvi_test::write_pack(v2, {{"modrinth.index.json", v2_index.dump()}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "choice", v1.string());
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "choice");

  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  orvi_test::FakeModrinthApi api;
  api.server().route("cdn.modrinth.com", mod_path, gate.handler(orvi_test::FakeResponse::text(mod)));
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  orvi_test::add_connect_to(env, api.connect_to_env());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path loader = launcher.data_dir() / "minecraft/versions/fabric-loader-0.15.0-1.20.1";

  const std::string job_id = import_then_start_update(launcher, tmp / "choice", v2);
  ASSERT_FALSE(job_id.empty());
  ASSERT_TRUE(gate.wait_reached());
  ASSERT_TRUE(stdfs::exists(loader / "fabric-loader-0.15.0-1.20.1.json"));
  json cleaned = call(launcher, "storage_clean_unused_versions", {{"ids", {"fabric-loader-0.15.0-1.20.1"}}});
  EXPECT_EQ(cleaned["removedCount"], 0) << cleaned.dump();
  gate.release();

  json job = orvi_test::wait_for_job(launcher, job_id, std::chrono::seconds(60));
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_TRUE(stdfs::exists(loader / "fabric-loader-0.15.0-1.20.1.json"));
  const json record = json::parse(orvi_test::read_file(launcher.data_dir() / "minecraft/instances/Pack/Orvi/instance.json"));
  EXPECT_EQ(record["versionId"], "fabric-loader-0.15.0-1.20.1") << record.dump();
}

// A pack update a crash cut off is settled in the background after the start; a launch of that
// instance (a shortcut's Play comes the same way) waits for the settle, held at the test build's
// gate (ORVI_TEST_HOLD_PACK_SETTLE): its checks answer at once and the main loop answers the other
// commands meanwhile, but the game starts only once the settle has run.
TEST(ModpackUpdateBridge, ALaunchWaitsForTheSettleOfACutOffUpdate) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  using namespace std::chrono_literals;
  using Events = std::vector<orvi_test::EventStream::Event>;
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  orvi_test::TempDir tmp;
  const stdfs::path fifo = tmp / "gate";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int gate = -1;
  // The launcher's stop waits for the settle: the gate opens before it, whatever the test did.
  struct OpenOnExit {
    const stdfs::path& fifo;
    int& fd;
    ~OpenOnExit() {
      if (fd < 0) fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  } open_on_exit{fifo, gate};
  auto env = fakes->env;
  env.emplace_back("ORVI_TEST_HOLD_PACK_SETTLE", fifo.string());
  orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/Pack";
    orvi_test::write_instance_record(dir, orvi_test::kFakeGameId, {}, "Pack");
    orvi_test::write_file(dir / "fake-game-mode.txt", "wait");  // plays until stopped
    orvi_test::write_file(dir / "Orvi/pack-update-applying", "1.0\n2.0\n");
  });
  const stdfs::path marker = launcher.data_dir() / "minecraft/instances/Pack/Orvi/pack-update-applying";
  ASSERT_TRUE(stdfs::exists(marker));
  orvi_test::EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);

  // The game's process has started once its session leaves "starting".
  const auto game_started = [](const Events& events) {
    for (const auto& e : events)
      if (e.name == "session-updated" && json::parse(e.data)["state"]["kind"] != "starting") return true;
    return false;
  };
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", "Pack"}}).is_null());
  // Commands answered on the main loop go on while the launch waits.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(call(launcher, "launch_sessions", json::object()).is_array());
  // The launch's job says what it waits for, and the game has not started meanwhile.
  const auto waits_for_the_undo = [](const Events& events) {
    for (const auto& e : events)
      if (e.name == "job-updated" && e.data.find("jobText.step.packSettle") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(stream.wait_until(waits_for_the_undo, 60s));
  EXPECT_FALSE(game_started(stream.events()));
  EXPECT_TRUE(stdfs::exists(marker));
  // Nothing of the launch has read the instance yet: not even its record is opened.
  const json sessions = call(launcher, "launch_sessions", json::object());
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  EXPECT_EQ(sessions[0]["state"]["kind"], "starting");
  EXPECT_TRUE(sessions[0]["recordId"].is_null()) << sessions.dump();

  gate = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_TRUE(stream.wait_until(game_started, 120s)) << [&] {
    std::string seen;  // what the launch pushed, for a failure's message
    for (const auto& e : stream.events())
      if (e.name == "session-updated" || e.name == "job-updated") seen += e.name + " " + e.data.substr(0, 400) + "\n";
    return seen;
  }();
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_EQ(call(launcher, "launch_stop", {{"instanceId", "Pack"}}), true);
}

// A kill after the update's marker went and before its timeline node was written, or once it
// ran to its end before the end was saved: the next start has the nodes the finished update
// records, so the launcher's own update does not read as a change made outside it, and its job
// reads done.
TEST(ModpackUpdateBridge, AnUpdateKilledOnceItsFilesAreInReadsDoneWithItsTimelineNode) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  for (const char* kill_at : {"update-node-pending", "job-ending:modpack-update"}) {
    SCOPED_TRACE(kill_at);
    orvi_test::TempDir tmp;
    const auto v1 = tmp / "pack-1.0.mrpack";
    const auto v2 = tmp / "pack-2.0.mrpack";
    // The update changes a mod too: a change to the timeline's content that its node records.
    orvi_test::write_pack(v1, {{"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()},
                               {"overrides/config/a.toml", "a=1"},
                               {"overrides/mods/m.jar", "m 1"}});
    orvi_test::write_pack(v2, {{"modrinth.index.json", orvi_test::modern_mrpack_index("2.0").dump()},
                               {"overrides/config/a.toml", "a=2"},
                               {"overrides/mods/m.jar", "m 2"}});
    orvi_test::write_file(tmp / "choice", v1.string());
    auto server = orvi_test::version_fixtures().serve();
    auto env = orvi_test::picker_env(tmp.path(), tmp / "choice", server->port());
    orvi_test::HeldKill kill(tmp.path(), kill_at);
    for (auto& variable : kill.env()) env.push_back(std::move(variable));
    orvi_test::RunningLauncher launcher(env);
    const stdfs::path dir = launcher.data_dir() / "minecraft/instances/Pack";

    const std::string job_id = import_then_start_update(launcher, tmp / "choice", v2);
    ASSERT_FALSE(job_id.empty());
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id, std::chrono::seconds(60)));
    EXPECT_FALSE(stdfs::exists(dir / "Orvi/pack-update-applying"));

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run
    EXPECT_EQ(orvi_test::read_file(dir / "config/a.toml"), "a=2");
    const json view = call(launcher, "content_timeline", {{"instanceId", "Pack"}});
    std::vector<std::string> summaries;
    for (const auto& e : view["entries"])
      if (e["kind"] == "snapshot") summaries.push_back(e["summary"]);
    // As the finished update records it: the state before it, then the update.
    EXPECT_EQ(summaries, (std::vector<std::string>{"更新整合包至 2.0", "初始状态"})) << view.dump();
    EXPECT_EQ(view["hasUnsavedChanges"], false) << view.dump();
    EXPECT_FALSE(stdfs::exists(dir / "Orvi/timeline-pending.txt"));
    EXPECT_FALSE(stdfs::exists(dir / "Orvi/job-notes"));
    // The update is done: its job reads so, with no retry offered.
    const json job = orvi_test::wait_for_job(launcher, job_id);
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(job["retryable"], false) << job.dump();
    EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
  }
}
