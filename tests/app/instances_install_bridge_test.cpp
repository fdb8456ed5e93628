// Creating and repairing an instance in the real program: the launcher (test build) reaches a
// TLS fake of the official hosts through its network seams, installs the fixture version into a
// new instance with the Java installed on this computer, and repairs a file that went missing.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/http_server.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using orvi_test::call;

// The job's entry once it has ended.
}  // namespace

TEST(InstancesInstallBridge, CreateInstallsTheVersionAndRepairRestoresItsFiles) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  const auto& fixtures = orvi_test::version_fixtures();
  auto server = fixtures.serve();
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port()));
  const stdfs::path game = launcher.data_dir() / "minecraft";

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
