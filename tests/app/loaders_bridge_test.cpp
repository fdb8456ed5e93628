// Mod loaders in the real program: the loader catalog commands, creating a Fabric instance, and
// creating a Forge or NeoForge one whose installer runs its processor in a real Java, against TLS
// fakes of the meta service, the loader mavens and the official hosts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/http_server.h"
#include "fakes/signin_services.h"
#include "support/fifo_gate.h"
#include "support/held_route.h"
#include "support/instance_record.h"
#include "support/desktop_stand_ins.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/play_env.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::FakeResponse;
using namespace std::chrono_literals;

namespace {

using orvi_test::call;

std::vector<std::string> files_below(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  return out;
}

// Whether `file` is there within `timeout`.
bool appears(const stdfs::path& file, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (stdfs::is_regular_file(file, ec)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

TEST(LoadersBridge, CatalogAndAFabricInstance) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  server->route("meta.fabricmc.net", "/v2/versions/loader/1.20.1",
                FakeResponse::text(R"([{"loader":{"version":"0.15.0","stable":true}},{"loader":{"version":"0.16.0-beta.1"}}])"));
  orvi_test::route_fabric_loader(*server);
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port()));
  const stdfs::path game = launcher.data_dir() / "minecraft";

  EXPECT_EQ(call(launcher, "catalog_loader_versions", {{"gameVersion", "1.20.1"}, {"kind", "fabric"}}),
            json::parse(R"([{"version":"0.16.0-beta.1","stable":false},{"version":"0.15.0","stable":true}])"));
  EXPECT_TRUE(call(launcher, "catalog_loader_versions", {{"gameVersion", "1.12.2"}, {"kind", "fabric"}}).is_null());

  auto refused = call(launcher, "instances_create",
                      {{"name", "Bad"}, {"gameVersion", "1.12.2"}, {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}}, 400);
  EXPECT_NE(refused.dump().find("暂不支持 Minecraft 1.12.2 的 Fabric 0.15.0"), std::string::npos) << refused.dump();

  auto job_id = call(launcher, "instances_create",
                     {{"name", "Fab"}, {"gameVersion", "1.20.1"}, {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  std::ifstream record(game / "instances" / "Fab" / "Orvi" / "instance.json");
  json config = json::parse(record, nullptr, false);
  EXPECT_EQ(config["versionId"], "fabric-loader-0.15.0-1.20.1") << config.dump();
  std::ifstream profile(game / "versions" / "fabric-loader-0.15.0-1.20.1" / "fabric-loader-0.15.0-1.20.1.json");
  EXPECT_EQ(json::parse(profile, nullptr, false)["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_TRUE(stdfs::exists(game / "libraries/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"));
}

// The version a creation fetches belongs to no instance until the creation ends: while it waits for
// its loader, cleaning unused versions neither offers nor deletes it.
TEST(LoadersBridge, CleaningUnusedVersionsLeavesACreationsVersion) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  server->route("maven.fabricmc.net", "/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar",
                gate.handler(FakeResponse::text("fabric loader")));
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port()));
  const stdfs::path version = launcher.data_dir() / "minecraft/versions/1.20.1";

  auto job_id = call(launcher, "instances_create",
                     {{"name", "Fab"}, {"gameVersion", "1.20.1"}, {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(gate.wait_reached());
  ASSERT_TRUE(stdfs::exists(version / "1.20.1.json"));
  const json unused = call(launcher, "storage_unused_versions", json::object(), 400);
  const json cleaned = call(launcher, "storage_clean_unused_versions", {{"ids", {"1.20.1"}}});
  gate.release();
  // While the creation holds `versions/`, no version is offered, and the answer says why.
  EXPECT_EQ(unused["code"], "storage.versions_busy") << unused.dump();
  EXPECT_EQ(cleaned["removedCount"], 0) << cleaned.dump();
  EXPECT_TRUE(stdfs::exists(version / "1.20.1.json"));
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
}

// An installer loader's install (a creation's, a repair's) works in the game folder's `.qorn-tmp`,
// held open for the job. Once its installer is fetched there, the player moves that folder aside
// and puts a link to a folder of their own at its name: the install goes on in the folder it holds
// (the launcher unpacking the installer's data, the processor's Java reading it and writing the
// library), the job succeeds, and the player's folder holds only its own file.
TEST(LoadersBridge, AnInstallerLoaderWorksOnInTheFolderItHoldsWhenALinkIsSwappedIn) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  struct Case {
    const char* what;
    bool repair;  // else a creation
    const char* kind;
    const char* version;
    const char* id;       // the version it installs
    const char* library;  // the client library its processor writes, under libraries/
    const char* refused = "";  // what openat2 answers ("": no filter)
  };
  constexpr const char* kForgeLibrary = "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar";
  constexpr const char* kNeoLibrary = "net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-client.jar";
  const Case cases[] = {
      {"a Forge creation", false, "forge", "47.2.0", "1.20.1-forge-47.2.0", kForgeLibrary},
      {"a NeoForge creation", false, "neoforge", "47.1.106", "neoforge-47.1.106", kNeoLibrary},
      {"a Forge repair", true, "forge", "47.2.0", "1.20.1-forge-47.2.0", kForgeLibrary},
      {"a NeoForge repair", true, "neoforge", "47.1.106", "neoforge-47.1.106", kNeoLibrary},
      // Where openat2 is refused (an older kernel, a sandbox's filter): name by name, the same.
      {"a Forge creation, openat2 answering ENOSYS", false, "forge", "47.2.0", "1.20.1-forge-47.2.0", kForgeLibrary, "ENOSYS"},
      {"a Forge creation, openat2 answering EPERM", false, "forge", "47.2.0", "1.20.1-forge-47.2.0", kForgeLibrary, "EPERM"},
  };
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_forge_installer(*server);
  orvi_test::route_neoforge_installer(*server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir tmp;
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    orvi_test::FifoGate gate(tmp / "gate");
    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    env.emplace_back("ORVI_TEST_HOLD_LOADER_INSTALL", gate.path().string());
    if (*c.refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseOpenat2, c.refused);
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      if (c.repair) orvi_test::write_instance_record(data / "minecraft/instances/Loaded", "1.20.1", {c.kind, c.version}, "Loaded");
    });
    orvi_test::FifoGate::OpenOnExit opens{gate};
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path stage = game / ".qorn-tmp";

    const json job_id =
        c.repair ? call(launcher, "instances_repair_files", {{"instanceId", "Loaded"}})
                 : call(launcher, "instances_create", {{"name", "Loaded"}, {"gameVersion", "1.20.1"},
                                                       {"loader", {{"kind", c.kind}, {"version", c.version}}}});
    ASSERT_TRUE(job_id.is_string()) << job_id.dump();
    ASSERT_TRUE(appears(stage / (c.repair ? "repair" : "create") / c.id / "installer.jar", std::chrono::seconds(120)));
    stdfs::rename(stage, game / "moved-away");
    stdfs::create_directory_symlink(player, stage);
    gate.open();
    const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>(), std::chrono::seconds(180));
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(files_below(player), std::vector<std::string>{"mine.txt"}) << "nothing in the player's folder";
    EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
    if (job["state"] != "succeeded") continue;
    EXPECT_EQ(orvi_test::read_file(game / "libraries" / c.library), "mappings patched!");
    EXPECT_TRUE(stdfs::is_regular_file(game / "versions" / c.id / (std::string(c.id) + ".json")));
    if (!c.repair) {
      std::ifstream record(game / "instances/Loaded/Orvi/instance.json");
      EXPECT_EQ(json::parse(record, nullptr, false)["versionId"], c.id);
    }
  }
}

// A Forge creation whose installer fails to download keeps that file by the work folder's real
// path: the task center's retry of the failed files holds the folder again, fetches it there and
// the creation runs again to its end; no job record or log line names the descriptor the folder
// was reached through.
TEST(LoadersBridge, AFailedInstallerIsRetriedThroughTheFolderHeldAgain) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  constexpr std::string_view kDescriptor = "/proc/self/fd/";
  auto server = orvi_test::serve_with_loaders();
  const std::string bytes = orvi_test::route_forge_installer(*server);
  const std::string installer = "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
  server->route("maven.minecraftforge.net", installer, FakeResponse::status_only(404));
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port()));
  const stdfs::path game = launcher.data_dir() / "minecraft";

  const json cut = call(launcher, "instances_create", {{"name", "Loaded"}, {"gameVersion", "1.20.1"},
                                                       {"loader", {{"kind", "forge"}, {"version", "47.2.0"}}}});
  ASSERT_TRUE(cut.is_string()) << cut.dump();
  const json cut_job = orvi_test::wait_for_job(launcher, cut.get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(cut_job["state"], "failed") << cut_job.dump();
  EXPECT_EQ(cut_job["failedCount"], 1) << cut_job.dump();
  EXPECT_EQ(cut_job.dump().find(kDescriptor), std::string::npos) << cut_job.dump();

  server->route("maven.minecraftforge.net", installer, FakeResponse::text(bytes));
  const json refetch = call(launcher, "jobs_retry_failed", {{"id", cut}});
  ASSERT_TRUE(refetch.is_string()) << refetch.dump();
  const json refetched = orvi_test::wait_for_job(launcher, refetch.get<std::string>(), std::chrono::seconds(120));
  ASSERT_EQ(refetched["state"], "succeeded") << refetched.dump();
  EXPECT_TRUE(appears(game / "instances/Loaded/Orvi/instance.json", std::chrono::seconds(120)));
  EXPECT_TRUE(appears(game / "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar",
                      std::chrono::seconds(10)));
  const std::string history = call(launcher, "jobs_history", json::object()).dump();
  EXPECT_EQ(history.find(kDescriptor), std::string::npos) << history;
  launcher.send_term();
  ASSERT_TRUE(launcher.wait_stopped());
  const std::string log = orvi_test::launcher_log_text(launcher);
  const auto at = log.find(kDescriptor);
  EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 600);
}

// The same for a launch that installs its instance's Forge first: the install goes on in the
// folder it holds, and the player's folder holds only its own file.
TEST(LoadersBridge, ALaunchInstallingItsForgeWorksOnInTheFolderItHolds) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_forge_installer(*server);
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);
  orvi_test::TempDir tmp;
  const stdfs::path player = tmp / "PlayerStuff";
  orvi_test::write_file(player / "mine.txt", "mine");
  stdfs::create_directories(tmp / "tools");
  orvi_test::FifoGate gate(tmp / "gate");
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  const auto played = orvi_test::play_env(orvi_test::loader_hosts(), *server, signin, tmp / "tools");
  orvi_test::add_connect_to(env, signin.connect_to_env());
  for (const auto& [name, value] : played)
    if (name == "ORVI_FAKE_BROWSER_LOG") env.emplace_back(name, value);
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  env.emplace_back("ORVI_TEST_HOLD_LOADER_INSTALL", gate.path().string());
  orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
    orvi_test::write_instance_record(data / "minecraft/instances/one", "1.20.1", {"forge", "47.2.0"}, "one");
  });
  orvi_test::FifoGate::OpenOnExit opens{gate};
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path stage = game / ".qorn-tmp";

  orvi_test::EventStream stream(launcher);
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  ASSERT_TRUE(call(launcher, "launch_start", {{"instanceId", "one"}}).is_null());
  ASSERT_TRUE(appears(stage / "loaders/1.20.1-forge-47.2.0/installer.jar", std::chrono::seconds(120)));
  stdfs::rename(stage, game / "moved-away");
  stdfs::create_directory_symlink(player, stage);
  gate.open();
  // Installed, the launch goes on to the game (which the fake loader cannot start): it ends.
  ASSERT_TRUE(stream.wait_until(
      [](const auto& events) {
        for (const auto& e : events)
          if (e.name == "session-updated" && json::parse(e.data)["state"]["kind"] == "exited") return true;
        return false;
      },
      std::chrono::seconds(120)));
  EXPECT_EQ(orvi_test::read_file(game / "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar"),
            "mappings patched!");
  EXPECT_EQ(files_below(player), std::vector<std::string>{"mine.txt"}) << "nothing in the player's folder";
}

// The same for a pack import whose pack names Forge: its loader's install works in the import's
// scratch folder through the stage the import holds, the import succeeds, and the player's folder
// holds only its own file.
TEST(LoadersBridge, APackImportInstallingItsForgeWorksOnInTheFolderItHolds) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_forge_installer(*server);
  orvi_test::TempDir tmp;
  const stdfs::path player = tmp / "PlayerStuff";
  orvi_test::write_file(player / "mine.txt", "mine");
  const auto pack = tmp / "Forge Pack.zip";
  const json components = {{"formatVersion", 1},
                           {"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}},
                                           {{"uid", "net.minecraftforge"}, {"version", "47.2.0"}}}}};
  orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                               {"Pack/instance.cfg", "name=Forge Pack\n"},
                               {"Pack/.minecraft/config/a.toml", "a=1"}});
  stdfs::create_directories(tmp / "tools");
  orvi_test::write_file(tmp / "pick", pack.string() + "\n");
  orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
  orvi_test::FifoGate gate(tmp / "gate");
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
  env.emplace_back("ORVI_TEST_HOLD_LOADER_INSTALL", gate.path().string());
  orvi_test::RunningLauncher launcher(env);
  orvi_test::FifoGate::OpenOnExit opens{gate};
  const stdfs::path game = launcher.data_dir() / "minecraft";
  const stdfs::path stage = game / ".qorn-tmp";

  const json choice = call(launcher, "modpack_pick", json::object());
  ASSERT_TRUE(choice.is_object()) << choice.dump();
  const json started = call(launcher, "modpack_import", {{"token", choice["token"]}, {"name", nullptr}});
  ASSERT_TRUE(started.is_string()) << started.dump();
  // The installer lands somewhere in the import's scratch folder.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool fetched = false;
  while (!fetched && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(stage, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == "installer.jar") fetched = true;
    if (!fetched) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(fetched);
  stdfs::rename(stage, game / "moved-away");
  stdfs::create_directory_symlink(player, stage);
  gate.open();
  const json job = orvi_test::wait_for_job(launcher, started.get<std::string>(), std::chrono::seconds(180));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(files_below(player), std::vector<std::string>{"mine.txt"}) << "nothing in the player's folder";
  EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
  if (job["state"] != "succeeded") return;
  EXPECT_EQ(orvi_test::read_file(game / "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar"),
            "mappings patched!");
}

// A Forge creation's processor has read its input and works on when the launcher is killed
// (SIGKILL, as a crash or a killed session): the processor ends with it, and after the next start
// settled what the install staged, nothing is written into `libraries`.
TEST(LoadersBridge, AProcessorEndsWithAKilledLauncherAndWritesNothingAfterTheNextStart) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_forge_installer(*server);
  orvi_test::TempDir tmp;
  const stdfs::path started = tmp / "processor.pid";
  auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
  env.emplace_back("ORVI_TEST_PROC_STARTED", started.string());
  env.emplace_back("ORVI_TEST_PROC_SLEEP_MS", "3000");
  orvi_test::RunningLauncher launcher(env);
  const stdfs::path libraries = launcher.data_dir() / "minecraft/libraries/net/minecraftforge/forge/1.20.1-47.2.0";
  const json job_id = call(launcher, "instances_create", {{"name", "Loaded"}, {"gameVersion", "1.20.1"},
                                                          {"loader", {{"kind", "forge"}, {"version", "47.2.0"}}}});
  ASSERT_TRUE(job_id.is_string()) << job_id.dump();
  ASSERT_TRUE(appears(started, std::chrono::seconds(180)));
  std::this_thread::sleep_for(100ms);  // the id written whole
  const pid_t processor = static_cast<pid_t>(std::stol(orvi_test::read_file(started)));
  const auto alive = [processor] {
    std::ifstream in("/proc/" + std::to_string(processor) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  ASSERT_TRUE(alive()) << "the processor's run is over before the kill";
  const auto before = stdfs::exists(libraries) ? files_below(libraries) : std::vector<std::string>{};
  launcher.kill_and_restart();
  EXPECT_TRUE(orvi_test::comes_within([&] { return !alive(); }, 5s)) << "the processor runs on";
  // Past the processor's sleep: it would have written its output by now.
  std::this_thread::sleep_for(4s);
  const auto after = stdfs::exists(libraries) ? files_below(libraries) : std::vector<std::string>{};
  for (const auto& name : after)
    EXPECT_NE(std::find(before.begin(), before.end(), name), before.end()) << name << " written after the kill";
  for (const auto& name : after) EXPECT_EQ(name.find("client"), std::string::npos) << name;
  if (alive()) ::kill(processor, SIGKILL);
}
