// The file writer's temporaries an unpack into the shared game folder leaves when a kill cuts it (a
// version's natives, the legacy assets, a loader installer's libraries), in the real program: the
// next install of those files takes them, and nothing else of that form.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/fs/atomic.h"
#include "fakes/http_server.h"
#include "support/held_kill.h"
#include "support/java_fakes.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;

namespace {

using orvi_test::call;

constexpr const char* kHex = "0123456789abcdef0123456789abcdef";

// Every file below `root` named as the writer names its temporaries, relative.
std::vector<std::string> temporaries_below(const stdfs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    if (launcher_core::fs::atomic::is_temp_file_name(it->path().filename().string()))
      out.push_back(it->path().lexically_relative(root).generic_string());
  }
  return out;
}

std::string created(orvi_test::RunningLauncher& launcher, const json& args) {
  const json job_id = call(launcher, "instances_create", args);
  if (!job_id.is_string()) return "no job: " + job_id.dump();
  const json job = orvi_test::wait_for_job(launcher, job_id.get<std::string>());
  return job.value("state", "") == "succeeded" ? "succeeded" : job.dump();
}

}  // namespace

// An old version's creation killed partway through a natives entry, or with a legacy asset's copy
// whole in its temporary: the kill leaves that temporary in the game folder; the next creation of
// the same version takes it, installs every file right, and leaves a file of the writer's form
// that is no target of it (another program's, or another name's) where it is.
TEST(GameFolderTempsBridge, AnUnpackKilledMidFileLeavesNothingTheNextInstallDoesNotTake) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const auto& fixtures = orvi_test::version_fixtures();
  orvi_test::TempDir javas;  // the old version's Java 8, found through JAVA_HOME
  orvi_test::make_java_home(javas / "jdk8", "1.8.0_392");
  const std::string stranger = std::string("resources/.notes.txt.") + kHex + ".tmp";
  for (const char* moment : {"natives-entry-writing", "legacy-asset-copied"}) {
    SCOPED_TRACE(moment);
    auto server = fixtures.serve();
    orvi_test::TempDir gates;
    orvi_test::HeldKill kill(gates.path(), moment);
    auto env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), server->port());
    for (auto& variable : kill.env()) env.push_back(std::move(variable));
    env.emplace_back("JAVA_HOME", (javas / "jdk8").string());
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      orvi_test::write_file(data / "minecraft" / stranger, "not the launcher's");
    });
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const json job_id = call(launcher, "instances_create", {{"name", "Cut"}, {"gameVersion", orvi_test::kOldId}});
    ASSERT_TRUE(job_id.is_string()) << job_id.dump();
    ASSERT_TRUE(kill.kill_once_saved(launcher, job_id.get<std::string>(), std::chrono::seconds(120)))
        << orvi_test::wait_for_job(launcher, job_id.get<std::string>()).dump();
    const auto left = temporaries_below(game);
    ASSERT_EQ(left.size(), 2u) << testing::PrintToString(left);  // the cut one and the stranger

    launcher.start_again({{"ORVI_TEST_KILL_AT", ""}});
    ASSERT_EQ(created(launcher, {{"name", "Again"}, {"gameVersion", orvi_test::kOldId}}), "succeeded");
    EXPECT_EQ(temporaries_below(game), std::vector<std::string>{stranger});
    for (const auto& [relative, content] : fixtures.expected.at(orvi_test::kOldId))
      EXPECT_EQ(orvi_test::read_file(game / relative), content) << relative;
  }
}

// A loader installer's library unpacked into `libraries`: what a cut unpack of an earlier run left
// beside it goes with the next install; a temporary of another library's name there stays.
TEST(GameFolderTempsBridge, AnInstallersLibraryTakesWhatAnEarlierCutUnpackLeftBesideIt) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_forge_installer(*server);
  const std::string folder = "libraries/net/minecraftforge/forge/1.20.1-47.2.0/";
  const std::string cut = folder + ".forge-1.20.1-47.2.0.jar." + kHex + ".tmp";
  const std::string other = folder + ".forge-1.20.1-47.2.0-sources.jar." + kHex + ".tmp";
  orvi_test::RunningLauncher launcher(orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port()),
                                      [&](const stdfs::path& data) {
                                        orvi_test::write_file(data / "minecraft" / cut, "half an unpack");
                                        orvi_test::write_file(data / "minecraft" / other, "another name's");
                                      });
  const stdfs::path game = launcher.data_dir() / "minecraft";
  ASSERT_EQ(created(launcher, {{"name", "Loaded"}, {"gameVersion", "1.20.1"},
                               {"loader", {{"kind", "forge"}, {"version", "47.2.0"}}}}),
            "succeeded");
  EXPECT_EQ(orvi_test::read_file(game / folder / "forge-1.20.1-47.2.0.jar"), "loader");
  EXPECT_EQ(temporaries_below(game), std::vector<std::string>{other});
}
