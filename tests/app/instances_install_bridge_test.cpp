// Creating and repairing an instance in the real program: the launcher (test build) reaches a
// TLS fake of the official hosts through its network seams, installs the fixture version into a
// new instance with the Java installed on this computer, and repairs a file that went missing
// (also while another instance of the same version is created). A creation or a copy killed once
// its instance is whole, and a repair killed once its files are, reads done at the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/http_server.h"
#include "support/held_route.h"
#include "support/held_kill.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using orvi_test::call;

// The launcher reaching the fixture hosts on the fake, with its game directory.
struct OnTheFake {
  const orvi_test::VersionFixtures& fixtures = orvi_test::version_fixtures();
  std::unique_ptr<orvi_test::FakeHttpServer> server = fixtures.serve();
  orvi_test::RunningLauncher launcher{orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port())};
  stdfs::path game = launcher.data_dir() / "minecraft";
};

bool java_installed() { return stdfs::exists("/usr/lib/jvm"); }

}  // namespace

TEST(InstancesInstallBridge, CreateInstallsTheVersionAndRepairRestoresItsFiles) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!java_installed()) GTEST_SKIP() << "no Java installed on this computer";
  OnTheFake f;
  auto& [fixtures, server, launcher, game] = f;

  auto job_id = call(launcher, "instances_create", {{"name", " My Pack "}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_TRUE(job_id.is_string());
  json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  ASSERT_FALSE(job.is_null());
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(job["title"], "新建实例 My Pack");
  EXPECT_EQ(job["instanceId"], "My Pack");

  auto rows = call(launcher, "instances_list", json::object());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "My Pack");
  EXPECT_EQ(rows[0]["gameVersion"], orvi_test::kModernId);
  for (const auto& [relative, content] : fixtures.expected.at(orvi_test::kModernId)) {
    ASSERT_TRUE(stdfs::exists(game / relative)) << relative;
  }
  auto view = call(launcher, "instances_settings_get", {{"instanceId", "My Pack"}});
  EXPECT_EQ(view["requiredJava"], 17);
  ASSERT_TRUE(view["autoJavaId"].is_string()) << view.dump();
  EXPECT_EQ(view["autoJavaId"].get<std::string>().size(), 12u);

  // A library that went missing comes back with a repair.
  std::string library;
  for (const auto& [relative, content] : fixtures.expected.at(orvi_test::kModernId)) {
    if (relative.starts_with("libraries/")) library = relative;
  }
  ASSERT_FALSE(library.empty());
  stdfs::remove(game / library);
  auto repair = call(launcher, "instances_repair_files", {{"instanceId", "My Pack"}});
  json repaired = orvi_test::wait_for_job(launcher, repair.get<std::string>());
  ASSERT_EQ(repaired["state"], "succeeded") << repaired.dump();
  EXPECT_EQ(repaired["title"], "修复游戏文件 · My Pack");
  EXPECT_TRUE(stdfs::exists(game / library));
}

// A creation of a version whose files a repair is completing at the same time takes its turn:
// both jobs end well and every shared file holds the bytes the version lists.
TEST(InstancesInstallBridge, ACreationBesideARepairOfTheSameVersionLeavesEveryFileRight) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!java_installed()) GTEST_SKIP() << "no Java installed on this computer";
  OnTheFake f;
  auto& [fixtures, server, launcher, game] = f;
  auto first = call(launcher, "instances_create", {{"name", "First"}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_EQ(orvi_test::wait_for_job(launcher, first.get<std::string>())["state"], "succeeded");

  // Every library goes missing and is served slowly, so the repair is still at work when the
  // creation starts.
  for (const auto& file : fixtures.files) {
    if (file.host != "libraries.minecraft.net") continue;
    stdfs::remove(game / "libraries" / file.path.substr(1));
    server->route(file.host, file.path, [body = file.body](const orvi_test::RecordedRequest&) {
      orvi_test::FakeResponse r;
      r.body = body;
      r.delay = 600ms;
      return r;
    });
  }
  auto repair = call(launcher, "instances_repair_files", {{"instanceId", "First"}});
  auto second = call(launcher, "instances_create", {{"name", "Second"}, {"gameVersion", orvi_test::kModernId}});
  json repaired = orvi_test::wait_for_job(launcher, repair.get<std::string>());
  json created = orvi_test::wait_for_job(launcher, second.get<std::string>());
  ASSERT_EQ(repaired["state"], "succeeded") << repaired.dump();
  ASSERT_EQ(created["state"], "succeeded") << created.dump();
  for (const auto& [relative, content] : fixtures.expected.at(orvi_test::kModernId)) {
    ASSERT_TRUE(stdfs::exists(game / relative)) << relative;
    EXPECT_EQ(orvi_test::sha1_hex(orvi_test::read_file(game / relative)), orvi_test::sha1_hex(content)) << relative;
  }
}

// A repair that installs a loader and finds no Java it can use and none to download fails with
// the Java error itself, not a file error without a path.
TEST(InstancesInstallBridge, ARepairWithoutItsJavaFailsWithTheJavaError) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  OnTheFake f;
  auto& [fixtures, server, launcher, game] = f;
  json version = json::parse(fixtures.documents.at(orvi_test::kModernId));
  version["javaVersion"] = {{"component", "java-runtime-omega"}, {"majorVersion", 99}};
  orvi_test::write_file(game / "versions" / orvi_test::kModernId / (std::string(orvi_test::kModernId) + ".json"), version.dump());
  orvi_test::write_instance_record(game / "instances/Forged", orvi_test::kModernId, {"forge", "47.2.0"}, "Forged");

  auto repair = call(launcher, "instances_repair_files", {{"instanceId", "Forged"}});
  ASSERT_TRUE(repair.is_string()) << repair.dump();
  json job = orvi_test::wait_for_job(launcher, repair.get<std::string>());
  ASSERT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(job["error"], "获取 Java 下载清单失败，请检查网络") << job.dump();
  EXPECT_EQ(job["errorText"]["key"], "error.backend.java.download_failed") << job.dump();
}

// A repair holds its instance's files for its whole run: switching a mod there is refused at once
// as busy, not kept waiting until the repair ends.
TEST(InstancesInstallBridge, SwitchingAModDuringARepairIsRefusedAtOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!java_installed()) GTEST_SKIP() << "no Java installed on this computer";
  OnTheFake f;
  auto& [fixtures, server, launcher, game] = f;
  auto created = call(launcher, "instances_create", {{"name", "Held"}, {"gameVersion", orvi_test::kModernId}});
  ASSERT_EQ(orvi_test::wait_for_job(launcher, created.get<std::string>())["state"], "succeeded");
  orvi_test::write_file(game / "instances/Held/mods/m.jar", "mod");

  // One library goes missing and its download is held, so the repair is at work until released.
  orvi_test::HeldRoute gate(std::chrono::seconds(60));
  for (const auto& file : fixtures.files) {
    if (file.host != "libraries.minecraft.net") continue;
    stdfs::remove(game / "libraries" / file.path.substr(1));
    orvi_test::FakeResponse answer;
    answer.body = file.body;
    server->route(file.host, file.path, gate.handler(answer));
    break;
  }
  auto repair = call(launcher, "instances_repair_files", {{"instanceId", "Held"}});
  ASSERT_TRUE(repair.is_string()) << repair.dump();
  ASSERT_TRUE(gate.wait_reached());
  const json refused = call(launcher, "content_set_enabled",
                            {{"instanceId", "Held"}, {"kind", "mod"}, {"fileName", "m.jar"}, {"enabled", false}}, 400);
  EXPECT_EQ(refused["code"], "instance.busy") << refused.dump();
  EXPECT_TRUE(stdfs::exists(game / "instances/Held/mods/m.jar"));
  gate.release();
  EXPECT_EQ(orvi_test::wait_for_job(launcher, repair.get<std::string>())["state"], "succeeded");
}

// A creation killed once its record is on disk, a copy once it is in place, or a repair once its
// files are whole (before its end is saved) is whole: the next start reads its job done with no
// retry offered, the instance is there once, and its note is gone.
TEST(InstancesInstallBridge, ACreationACopyOrARepairKilledOnceItsWorkIsWholeReadsDone) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!java_installed()) GTEST_SKIP() << "no Java installed on this computer";
  struct Case {
    const char* kind;
    json start;
    const char* instance;
  };
  const Case cases[] = {
      {"instance-create", json{{"command", "instances_create"}, {"args", {{"name", "Fab"}, {"gameVersion", orvi_test::kModernId}}}}, "Fab"},
      {"instance-copy", json{{"command", "instances_copy"}, {"args", {{"instanceId", "pack"}, {"name", "Fab"}, {"includeWorlds", true}}}}, "Fab"},
      {"repair", json{{"command", "instances_repair_files"}, {"args", {{"instanceId", "pack"}}}}, "pack"},
  };
  for (const auto& [kind, start, instance] : cases) {
    SCOPED_TRACE(kind);
    const auto& fixtures = orvi_test::version_fixtures();
    auto server = fixtures.serve();
    orvi_test::TempDir gates;
    orvi_test::HeldKill kill(gates.path(), std::string("job-ending:") + kind);
    auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
    for (auto& variable : kill.env()) env.push_back(std::move(variable));
    orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
      orvi_test::write_instance_record(data / "minecraft/instances/pack", orvi_test::kModernId, {}, "Pack");
      orvi_test::write_file(data / "minecraft/instances/pack/mods/a.jar", "jar");
    });
    const json started = call(launcher, start["command"].get<std::string>(), start["args"]);
    const std::string job_id = started.is_string() ? started.get<std::string>() : started.value("jobId", "");
    ASSERT_FALSE(job_id.empty()) << started.dump();
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id, std::chrono::seconds(120)));

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    (void)call(launcher, "content_recovered", json::object());  // the start-up recovery has run
    const json job = orvi_test::wait_for_job(launcher, job_id);
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(job["retryable"], false) << job.dump();
    EXPECT_EQ(job["instanceId"], instance) << job.dump();
    EXPECT_EQ(launcher.invoke("jobs_retry", json{{"id", job_id}}.dump()).first, 400);
    std::vector<std::string> ids;
    for (const auto& row : call(launcher, "instances_list", json::object())) ids.push_back(row["id"]);
    std::ranges::sort(ids);
    std::vector<std::string> expected{"pack"};
    if (std::string_view(instance) != "pack") expected.insert(expected.begin(), instance);
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(stdfs::exists(launcher.data_dir() / "minecraft/instances" / instance / "Orvi/job-notes"));
  }
}

