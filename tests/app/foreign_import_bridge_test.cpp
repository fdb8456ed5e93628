// Importing other launchers' instances in the real program: a Prism instance (settings, notes,
// component patches, a local library, a refused JVM argument) and a Modrinth App instance laid out
// in the default places of a private home, listed, imported as jobs that copy the files, find a
// Java and install the game and its loader against the fakes; the source folders stay as they were.
// A MultiMC instance outside every default place is picked through the folder dialog (a stand-in
// zenity on PATH that answers what the test wrote), then imported. A Fabric instance of the
// stand-in game, once imported, launches with its version and the loader's arguments.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "orvi_test_paths.h"
#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "support/desktop_stand_ins.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/held_kill.h"
#include "support/loader_fakes.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using orvi_test::FakeResponse;

namespace {

void foreign_bridge_sql(const stdfs::path& db, const std::string& script) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(h, script.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(h);
}

json foreign_bridge_read_json(const stdfs::path& p) {
  std::ifstream in(p);
  return json::parse(in, nullptr, false);
}


}  // namespace

TEST(ForeignImportBridge, PrismAndModrinthAppInstancesImportAndInstall) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port()));
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path share = launcher.home() / "data";

  // Prism: a Fabric instance with its settings, notes, a patch and a local library.
  const stdfs::path prism = share / "PrismLauncher" / "instances" / "Fab";
  orvi_test::write_file(prism / "instance.cfg",
                        "[General]\nname=Fabric Pack\nnotes=line one\\nline two\nOverrideMemory=true\nMaxMemAlloc=3072\n"
                        "OverrideJavaArgs=true\nJvmArgs=-Dorvi.kept=1 -XX:OnError=calc\n"
                        "OverrideWindow=true\nMinecraftWinWidth=1280\nMinecraftWinHeight=720\n");
  orvi_test::write_file(prism / "mmc-pack.json",
                        json({{"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}},
                                              {{"uid", "net.fabricmc.fabric-loader"}, {"version", "0.15.0"}}}}})
                            .dump());
  orvi_test::write_file(prism / "patches" / "a.custom.json", R"({"formatVersion":1,"uid":"a.custom","name":"Custom"})");
  orvi_test::write_file(prism / "libraries" / "com" / "x" / "x.jar", "local library");
  orvi_test::write_file(prism / ".minecraft" / "mods" / "a.jar", "mod a");
  orvi_test::write_file(prism / ".minecraft" / "options.txt", "fov:1.0\n");
  orvi_test::write_file(prism / ".minecraft" / "saves" / "World" / "level.dat", "level");

  // The Modrinth App: a vanilla profile in its older table layout.
  const stdfs::path app = share / "ModrinthApp";
  orvi_test::write_file(app / "profiles" / "plain" / "config" / "x.toml", "a = 1\n");
  foreign_bridge_sql(app / "app.db",
                     "CREATE TABLE profiles(path TEXT, name TEXT, game_version TEXT, mod_loader TEXT, mod_loader_version TEXT);"
                     "INSERT INTO profiles VALUES('plain','Plain Profile','1.20.1','vanilla',NULL);");
  const auto prism_before = orvi_test::tree(prism);
  const auto app_before = orvi_test::tree(app);

  auto listed = call(launcher, "foreign_list", json::object());
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["name"], "Fabric Pack");
  EXPECT_EQ(listed[0]["launcher"], "prism");
  EXPECT_EQ(listed[0]["gameVersion"], "1.20.1");
  EXPECT_EQ(listed[0]["loader"], "Fabric 0.15.0");
  EXPECT_EQ(listed[1]["name"], "Plain Profile");
  EXPECT_TRUE(listed[1].value("loader", json()).is_null()) << listed.dump();

  auto unknown = call(launcher, "foreign_import", {{"id", "nope"}}, 400);
  EXPECT_NE(unknown.dump().find("找不到这个实例，请重新打开导入窗口"), std::string::npos) << unknown.dump();

  std::vector<json> jobs;
  for (const auto& row : listed) {
    auto job_id = call(launcher, "foreign_import", {{"id", row["id"]}});
    ASSERT_TRUE(job_id.is_string()) << job_id.dump();
    json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), std::chrono::seconds(60));
    ASSERT_FALSE(job.is_null());
    ASSERT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(job["titleText"]["key"], "jobText.title.importInstance") << job.dump();
    jobs.push_back(job);
  }
  // The refused JVM argument is named in the job's summary.
  EXPECT_NE(jobs[0]["progress"]["message"].get<std::string>().find("-XX:OnError=calc"), std::string::npos) << jobs[0].dump();

  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  std::set<std::string> names;
  for (const auto& r : rows) names.insert(r["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"Fabric Pack", "Plain Profile"}));

  // The Prism instance: files (the other launcher's own files left out), settings, notes, patch,
  // local library; the refused argument stays behind; the loader is installed.
  const stdfs::path fab = game / "instances" / "Fabric Pack";
  EXPECT_EQ(orvi_test::tree(fab / "mods"), (std::map<std::string, std::string>{{"a.jar", "mod a"}}));
  EXPECT_TRUE(stdfs::exists(fab / "saves" / "World" / "level.dat"));
  EXPECT_FALSE(stdfs::exists(fab / "instance.cfg"));
  const json config = foreign_bridge_read_json(fab / "Orvi" / "instance.json");
  EXPECT_EQ(config["versionId"], "fabric-loader-0.15.0-1.20.1") << config.dump();
  EXPECT_EQ(config["overrides"]["memory"]["maxMemoryMb"], 3072) << config.dump();
  EXPECT_EQ(config["overrides"]["window"]["width"], 1280) << config.dump();
  const std::string launch = config["overrides"]["launch"].dump();
  EXPECT_NE(launch.find("-Dorvi.kept=1"), std::string::npos) << launch;
  EXPECT_EQ(launch.find("OnError"), std::string::npos) << launch;
  std::ifstream notes(fab / "Orvi" / "notes.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "line one\nline two");
  EXPECT_NE(foreign_bridge_read_json(fab / "Orvi" / "patches.json").dump().find("a.custom"), std::string::npos);
  EXPECT_EQ(orvi_test::tree(fab / "Orvi" / "libraries"), (std::map<std::string, std::string>{{"com/x/x.jar", "local library"}}));
  EXPECT_TRUE(stdfs::exists(game / "libraries" / "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"));
  EXPECT_TRUE(stdfs::exists(game / "versions" / "1.20.1" / "1.20.1.jar"));

  // The Modrinth App instance: its files and the plain game.
  const stdfs::path plain = game / "instances" / "Plain Profile";
  EXPECT_EQ(orvi_test::tree(plain / "config"), (std::map<std::string, std::string>{{"x.toml", "a = 1\n"}}));
  EXPECT_EQ(foreign_bridge_read_json(plain / "Orvi" / "instance.json")["gameVersion"], "1.20.1");

  // Both sources are only read.
  EXPECT_EQ(orvi_test::tree(prism), prism_before);
  EXPECT_EQ(orvi_test::tree(app), app_before);
}

TEST(ForeignImportBridge, PickedFolderThroughTheDialogIsListedAndImports) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::TempDir tmp;
  const stdfs::path pick = tmp / "pick";
  orvi_test::write_dialog_stand_in(tmp / "tools", pick);
  orvi_test::write_file(pick, "");
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path game = launcher.data_dir() / "minecraft";

  const stdfs::path mmc = tmp / "portable" / "MultiMC" / "instances" / "Old";
  orvi_test::write_file(tmp / "portable" / "MultiMC" / "multimc.cfg", "InstanceDir=instances\n");
  orvi_test::write_file(mmc / "instance.cfg", "[General]\nname=Old Friend\nnotes=kept\nOverrideMemory=true\nMaxMemAlloc=2048\n");
  orvi_test::write_file(mmc / "mmc-pack.json",
                        json({{"formatVersion", 1}, {"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}}}}}).dump());
  orvi_test::write_file(mmc / ".minecraft" / "options.txt", "fov:0.5\n");
  const stdfs::path nothing = tmp / "empty folder";
  stdfs::create_directories(nothing);
  const auto before = orvi_test::tree(mmc);

  // Cancelled: nothing. A folder with no instance: the error that says what is supported.
  EXPECT_TRUE(call(launcher, "foreign_pick", json::object()).is_null());
  orvi_test::write_file(pick, nothing.string() + "\n");
  auto refused = call(launcher, "foreign_pick", json::object(), 400);
  EXPECT_EQ(refused["code"], "foreign.not_found") << refused.dump();
  EXPECT_NE(refused.dump().find("这个文件夹里没认出别的启动器的实例"), std::string::npos) << refused.dump();

  // The instance folder picked: listed with its launcher, name and game version.
  orvi_test::write_file(pick, mmc.string() + "\n");
  auto found = call(launcher, "foreign_pick", json::object());
  ASSERT_EQ(found["kind"], "foreign") << found.dump();
  ASSERT_EQ(found["instances"].size(), 1u) << found.dump();
  const json row = found["instances"][0];
  EXPECT_EQ(row["name"], "Old Friend") << row.dump();
  EXPECT_EQ(row["gameVersion"], "1.20.1") << row.dump();

  // Its id imports it, settings and notes included; the picked folder is only read.
  auto job_id = call(launcher, "foreign_import", {{"id", row["id"]}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), std::chrono::seconds(60));
  ASSERT_FALSE(job.is_null());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  const stdfs::path imported = game / "instances" / "Old Friend";
  EXPECT_EQ(orvi_test::read_file(imported / "options.txt"), "fov:0.5\n");
  const json config = foreign_bridge_read_json(imported / "Orvi" / "instance.json");
  EXPECT_EQ(config["gameVersion"], "1.20.1") << config.dump();
  EXPECT_EQ(config["overrides"]["memory"]["maxMemoryMb"], 2048) << config.dump();
  EXPECT_TRUE(stdfs::exists(game / "versions" / "1.20.1" / "1.20.1.jar"));
  EXPECT_EQ(orvi_test::tree(mmc), before);
}

TEST(ForeignImportBridge, ImportedFabricInstanceLaunchesWithItsVersionAndLoader) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  auto server = orvi_test::serve_with_loaders();
  ASSERT_TRUE(orvi_test::serve_fake_game(*server));
  // The loader's profile over the stand-in game: its main class stays the stand-in's, its
  // library and game argument show that the loader's version was the one launched.
  const std::string game_id = orvi_test::kFakeGameId;
  server->route("meta.fabricmc.net", "/v2/versions/loader/" + game_id + "/0.15.0/profile/json",
                FakeResponse::text(json({{"id", "fabric-loader-0.15.0-" + game_id},
                                         {"inheritsFrom", game_id},
                                         {"mainClass", "net.minecraft.client.main.Main"},
                                         {"arguments", {{"game", {"--orvi-loader", "fabric"}}, {"jvm", json::array()}}},
                                         {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.0"},
                                                         {"url", "https://maven.fabricmc.net/"}}}}})
                                       .dump()));
  const std::string jar = "/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar";
  server->route("maven.fabricmc.net", jar, FakeResponse::text("fabric loader"));
  server->route("maven.fabricmc.net", jar + ".sha1", FakeResponse::text(orvi_test::sha1_hex("fabric loader")));
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::TempDir bin;
  orvi_test::RunningLauncher launcher(orvi_test::play_env(orvi_test::loader_hosts(), *server, signin, bin.path()));

  const stdfs::path prism = launcher.home() / "data" / "PrismLauncher" / "instances" / "Fab";
  orvi_test::write_file(prism / "instance.cfg", "[General]\nname=Fabric Play\n");
  orvi_test::write_file(prism / "mmc-pack.json",
                        json({{"components", {{{"uid", "net.minecraft"}, {"version", game_id}},
                                              {{"uid", "net.fabricmc.fabric-loader"}, {"version", "0.15.0"}}}}})
                            .dump());
  orvi_test::write_file(prism / ".minecraft" / "fake-game-mode.txt", "exit\n");
  auto listed = call(launcher, "foreign_list", json::object());
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  auto job_id = call(launcher, "foreign_import", {{"id", listed[0]["id"]}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), std::chrono::seconds(90));
  ASSERT_FALSE(job.is_null());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  const std::string id = rows[0]["id"];

  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  EXPECT_TRUE(call(launcher, "launch_start", {{"instanceId", id}}).is_null());
  const stdfs::path out = launcher.data_dir() / "minecraft" / "instances" / "Fabric Play" / "fake-game-out.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto complete = [&] { return stdfs::exists(out) && orvi_test::read_file(out).find("stdin=") != std::string::npos; };
  while (!complete() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(complete()) << "the imported instance did not start the game";
  const std::string said = orvi_test::read_file(out);
  EXPECT_NE(said.find("--version\nfabric-loader-0.15.0-" + game_id + "\n"), std::string::npos) << said;
  EXPECT_NE(said.find("--orvi-loader\nfabric\n"), std::string::npos) << said;
  EXPECT_NE(said.find("fabric-loader-0.15.0.jar"), std::string::npos) << said;
  EXPECT_NE(said.find(game_id + ".jar"), std::string::npos) << said;
}

// An import killed once the other launcher's instance is in place, before its game files are
// fetched: the next start finds the instance whole and listed once, with what Prism kept, and the
// job reads done, offered for no retry (which would import a second copy); Play fetches the rest.
TEST(ForeignImportBridge, AnImportKilledOnceTheInstanceIsInPlaceReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::TempDir gates;
  orvi_test::HeldKill kill(gates.path(), "foreign-imported");
  orvi_test::RunningLauncher launcher(kill.env());
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path prism = launcher.home() / "data" / "PrismLauncher" / "instances" / "Fab";
  orvi_test::write_file(prism / "instance.cfg", "[General]\nname=Fabric Pack\nnotes=kept notes\n");
  orvi_test::write_file(prism / "mmc-pack.json",
                        json({{"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}}}}}).dump());
  orvi_test::write_file(prism / ".minecraft" / "saves" / "World" / "level.dat", "level");
  const json listed = call(launcher, "foreign_list", json::object());
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  const json job_id = call(launcher, "foreign_import", {{"id", listed[0]["id"]}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(60)));

  launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
  (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run
  const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["retryable"], false) << job.dump();
  EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
  const json rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["name"], "Fabric Pack");
  const stdfs::path imported = game / "instances" / "Fabric Pack";
  EXPECT_EQ(orvi_test::read_file(imported / "saves/World/level.dat"), "level");
  EXPECT_NE(orvi_test::read_file(imported / "Orvi/notes.md").find("kept notes"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(imported / "Orvi/job-notes"));
}
