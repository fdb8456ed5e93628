// A content install or update whose body throws while it places its files (the test build arms
// the throw, with the turn taken, the files staged and the job's claim held) ends failed as
// interrupted through the real launcher, changes nothing in the instance and gives everything
// back: the staging folder is gone, the other content job of the same game folder takes the turn
// and finishes, and the instance can be deleted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/jobs/job_center.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/content_fixtures.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

bool throws_staging_empty(const stdfs::path& game) {
  const stdfs::path staging = game / ".qorn-store/.staging";
  return !stdfs::exists(staging) || stdfs::directory_iterator(staging) == stdfs::directory_iterator();
}

}  // namespace

TEST(ContentJobThrowsBridge, AThrowWhilePlacingGivesBackTheTurnTheStagingAndTheClaim) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "SSSS0001", .slug = "sodium", .title = "Sodium"});
  api.add_project({.id = "LLLL0001", .slug = "lithium", .title = "Lithium"});
  api.add_version(orvi_test::modrinth_file_version("SSSS0001", "SOLD", {"fabric"}, {"1.20.1"}, "sodium-old.jar"),
                  "sodium old");
  api.add_version(orvi_test::modrinth_file_version("SSSS0001", "SNEW", {"fabric"}, {"1.20.1"}, "sodium-new.jar"),
                  "sodium new");
  api.add_version(orvi_test::modrinth_file_version("LLLL0001", "LNEW", {"fabric"}, {"1.20.1"}, "lithium.jar"),
                  "lithium");
  struct Row {
    const char* armed;
    bool install_throws;  // else the update throws
  };
  // Each row in a launcher of its own, armed at one place; a row that stops leaves the next to run.
  const auto run_row = [&](const Row& row) {
    orvi_test::RunningLauncher launcher({{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                                         {"ORVI_TEST_CONNECT_TO", api.connect_to_env()},
                                         {"ORVI_TEST_STEP_FAULTS", row.armed}},
                                        [](const stdfs::path& data) {
                                          const stdfs::path dir = data / "minecraft/instances/pack";
                                          orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
                                          orvi_test::write_file(dir / "mods/sodium-old.jar", "sodium old");
                                        });
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path mods = game / "instances/pack/mods";
    const json updates = call(launcher, "content_check_updates", {{"instanceId", "pack"}, {"kind", "mod"}})["updates"];
    ASSERT_EQ(updates.size(), 1u) << updates.dump();
    const json plan = call(launcher, "content_resolve",
                           {{"instanceId", "pack"}, {"projectId", "lithium"}, {"kind", "mod"}, {"source", "modrinth"}});
    ASSERT_EQ(plan.size(), 1u) << plan.dump();
    const auto install = [&] { return call(launcher, "content_install", {{"instanceId", "pack"}, {"plan", plan}}); };
    const auto update = [&] { return call(launcher, "content_update", {{"instanceId", "pack"}, {"updates", updates}}); };

    const json thrown = row.install_throws ? install() : update();
    ASSERT_TRUE(thrown.is_string()) << thrown.dump();
    const json failed = orvi_test::wait_for_job(launcher, thrown.get<std::string>());
    ASSERT_TRUE(failed.is_object()) << "the job never ended";
    EXPECT_EQ(failed["state"], "failed") << failed.dump();
    EXPECT_EQ(failed["error"], std::string(launcher_core::jobs::kInterruptedByDrop)) << failed.dump();
    EXPECT_EQ(orvi_test::tree(mods), (std::map<std::string, std::string>{{"sodium-old.jar", "sodium old"}}));
    EXPECT_TRUE(orvi_test::comes_within([&] { return throws_staging_empty(game); }, std::chrono::seconds(10)));

    // The other job of the folder gets the turn and places its files.
    const json next = row.install_throws ? update() : install();
    ASSERT_TRUE(next.is_string()) << next.dump();
    const json done = orvi_test::wait_for_job(launcher, next.get<std::string>());
    ASSERT_TRUE(done.is_object()) << "the next job never ended: it waits for the turn";
    EXPECT_EQ(done["state"], "succeeded") << done.dump();
    EXPECT_TRUE(stdfs::exists(mods / (row.install_throws ? "sodium-new.jar" : "lithium.jar")));
    EXPECT_TRUE(throws_staging_empty(game));

    // Neither job claims the instance any more.
    EXPECT_TRUE(call(launcher, "instances_delete", {{"instanceId", "pack"}}).is_null());
    EXPECT_FALSE(stdfs::exists(game / "instances/pack"));
  };
  for (const Row row : {Row{"content-install-place", true}, Row{"content-update-replace", false}}) {
    SCOPED_TRACE(row.armed);
    run_row(row);
  }
}
