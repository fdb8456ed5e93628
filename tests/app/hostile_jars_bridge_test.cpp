// Mod jars that name a large nested jar tens of thousands of times, in the real program: the
// pre-launch check of one answers within seconds, and a quit during the check of forty ends the
// launcher within 5 s. The nested jars are 16 MiB of stored zeros, so the fixture stays small.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A jar whose fabric.mod.json names five distinct 16 MiB nested jars 60,000 times in all.
std::string hostile_jar(const stdfs::path& work) {
  orvi_test::write_raw_zip(work / "big.jar", {{"fabric.mod.json", R"({"id":"big"})", false},
                                              {"filler.bin", std::string(16 * 1024 * 1024 - 4096, '\0'), false}});
  std::ifstream in(work / "big.jar", std::ios::binary);
  const std::string big{std::istreambuf_iterator<char>(in), {}};
  std::string names;
  for (int i = 0; i < 60000; ++i) names += std::string(i ? "," : "") + R"({"file":"j/)" + std::to_string(i % 5) + R"(.jar"})";
  orvi_test::ZipEntries entries = {{"fabric.mod.json", R"({"id":"hostile","jars":[)" + names + "]}"}};
  for (int i = 0; i < 5; ++i) entries.push_back({"j/" + std::to_string(i) + ".jar", big});
  orvi_test::write_zip(work / "hostile.jar", entries);
  std::ifstream jar(work / "hostile.jar", std::ios::binary);
  return {std::istreambuf_iterator<char>(jar), {}};
}

}  // namespace

TEST(HostileJarsBridge, NestedJarsNamedManyTimesHoldNeitherTheCheckNorTheQuit) {
  orvi_test::TempDir work;
  const std::string jar = hostile_jar(work.path());
  ASSERT_LT(jar.size(), size_t{4} << 20);
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path one = data / "minecraft/instances/one";
    orvi_test::write_instance_record(one, "1.20.1", {"fabric", "0.15.0"});
    orvi_test::write_file(one / "mods/hostile.jar", jar);
    const stdfs::path many = data / "minecraft/instances/many";
    orvi_test::write_instance_record(many, "1.20.1", {"fabric", "0.15.0"});
    for (int i = 0; i < 40; ++i) orvi_test::write_file(many / "mods" / ("hostile-" + std::to_string(i) + ".jar"), jar);
  });

  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", "one"}}.dump());
  EXPECT_EQ(status, 200) << body;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(json::parse(body, nullptr, false).value("checkedMods", 0), 1) << body;

  // Forty such jars take far longer than the moment given here; the quit comes during the check.
  std::thread check([&] { (void)launcher.invoke("launch_preflight", json{{"instanceId", "many"}}.dump()); });
  std::this_thread::sleep_for(500ms);
  launcher.send_term();
  EXPECT_TRUE(launcher.wait_stopped(5s));
  check.join();
}
