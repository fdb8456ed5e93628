// Mod loaders in the real program: the loader catalog commands and creating a Fabric instance,
// against TLS fakes of the meta service, the loader maven and the official hosts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/http_server.h"
#include "support/held_route.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::FakeResponse;
using namespace std::chrono_literals;

namespace {

using orvi_test::call;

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
