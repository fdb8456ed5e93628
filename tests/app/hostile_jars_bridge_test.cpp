// Mod jars that name one large nested jar tens of thousands of times, in the real program: the
// pre-launch check of one answers within seconds, and a quit during the check of forty ends the
// launcher within 5 s. The nested jar is 16 MiB of stored zeros, deflated in the outer jar, so the
// fixture stays small. A jar naming 240 such entries whose CRCs are wrong costs the check no more.
// Forty jars each naming 22,000 required dependencies, in each form a metadata file writes them:
// the check lists a bounded answer and counts the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A jar whose fabric.mod.json names its one 16 MiB nested jar 60,000 times.
std::string hostile_jar(const stdfs::path& work) {
  orvi_test::write_raw_zip(work / "big.jar", {{"fabric.mod.json", R"({"id":"big"})", false},
                                              {"filler.bin", std::string(16 * 1024 * 1024 - 4096, '\0'), false}});
  std::string names;
  for (int i = 0; i < 60000; ++i) names += std::string(i ? "," : "") + R"({"file":"META-INF/jars/big.jar"})";
  orvi_test::write_zip(work / "hostile.jar", {{"fabric.mod.json", R"({"id":"hostile","version":"1.0","jars":[)" + names + "]}"},
                                              {"META-INF/jars/big.jar", read_all(work / "big.jar")}});
  return read_all(work / "hostile.jar");
}

// Jar `j` of forty whose metadata names 22,000 required dependencies (and, inline, as many mods):
// a mods TOML of inline arrays, one of `[[dependencies]]` tables, or a fabric.mod.json.
enum class DependencyForm { InlineToml, TableToml, FabricJson };
orvi_test::ZipEntries many_dependencies_jar(DependencyForm form, int j) {
  constexpr int kNamed = 22000;
  const std::string m = "m" + std::to_string(j);
  std::string text;
  if (form == DependencyForm::InlineToml) {
    text = "modLoader=\"javafml\"\nmods = [\n";
    for (int i = 0; i < kNamed; ++i) text += "  { modId = \"" + m + "_" + std::to_string(i) + "\" },\n";
    text += "]\n[dependencies]\n" + m + "_0 = [\n";
    for (int i = 0; i < kNamed; ++i) text += "  { modId = \"d" + std::to_string(j) + "_" + std::to_string(i) + "\", mandatory = true },\n";
    text += "]\n";
    return {{"META-INF/mods.toml", text}};
  }
  if (form == DependencyForm::TableToml) {
    text = "[[mods]]\nmodId=\"" + m + "\"\n";
    for (int i = 0; i < kNamed; ++i)
      text += "[[dependencies." + m + "]]\nmodId=\"d" + std::to_string(j) + "_" + std::to_string(i) + "\"\nmandatory=true\n";
    return {{"META-INF/mods.toml", text}};
  }
  json depends = json::object();
  for (int i = 0; i < kNamed; ++i) depends["d" + std::to_string(j) + "_" + std::to_string(i)] = "*";
  return {{"fabric.mod.json", json{{"id", m}, {"depends", depends}}.dump()}};
}

}  // namespace

TEST(HostileJarsBridge, JarsNamingTensOfThousandsOfDependenciesGetABoundedCheck) {
  constexpr int kJars = 40;
  const struct {
    const char* id;
    DependencyForm form;
    orvi_test::InstanceLoader loader;
  } instances[] = {{"inline", DependencyForm::InlineToml, {"forge", "47.2.0"}},
                   {"table", DependencyForm::TableToml, {"forge", "47.2.0"}},
                   {"fabric", DependencyForm::FabricJson, {"fabric", "0.15.0"}}};
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& instance : instances) {
      const stdfs::path dir = data / "minecraft/instances" / instance.id;
      orvi_test::write_instance_record(dir, "1.20.1", instance.loader);
      for (int j = 0; j < kJars; ++j)
        orvi_test::write_zip(dir / "mods" / ("many-" + std::to_string(j) + ".jar"), many_dependencies_jar(instance.form, j));
    }
  });
  for (const auto& instance : instances) {
    SCOPED_TRACE(instance.id);
    const auto started = std::chrono::steady_clock::now();
    const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", instance.id}}.dump());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(status, 200) << body.substr(0, 300);
    RecordProperty(std::string(instance.id) + "_preflight_ms", static_cast<int>(took.count()));
    RecordProperty(std::string(instance.id) + "_answer_bytes", static_cast<int>(body.size()));
    const json report = json::parse(body, nullptr, false);
    EXPECT_EQ(report.value("checkedMods", 0), kJars);
    // Each jar's first 256 dependencies are asked for, all missing: the first 100 are listed.
    ASSERT_EQ(report["issues"].size(), 100u);
    EXPECT_EQ(report["issues"][0], (json{{"kind", "missingDependency"}, {"modName", instance.form == DependencyForm::InlineToml ? "m0_0" : "m0"},
                                         {"target", "d0_0"}, {"detail", "many-0.jar"}}));
    EXPECT_EQ(report.value("unlistedIssues", 0), kJars * 256 - 100);
    EXPECT_LT(body.size(), 32u * 1024);
    EXPECT_LT(took, 10s);  // a bound for the sanitizer build on a slow machine; it was 7-10 s in release
  }
}

TEST(HostileJarsBridge, NestedJarNamedManyTimesHoldsNeitherTheCheckNorTheQuit) {
  orvi_test::TempDir work;
  const std::string jar = hostile_jar(work.path());
  ASSERT_LT(jar.size(), size_t{4} << 20);
  constexpr int kMany = 40;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path one = data / "minecraft/instances/one";
    orvi_test::write_instance_record(one, "1.20.1", {"fabric", "0.15.0"});
    orvi_test::write_file(one / "mods/hostile.jar", jar);
    const stdfs::path many = data / "minecraft/instances/many";
    orvi_test::write_instance_record(many, "1.20.1", {"fabric", "0.15.0"});
    for (int i = 0; i < kMany; ++i) orvi_test::write_file(many / "mods" / ("hostile-" + std::to_string(i) + ".jar"), jar);
  });

  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", "one"}}.dump());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(status, 200) << body;
  EXPECT_LT(took, 10s);
  EXPECT_EQ(json::parse(body, nullptr, false).value("checkedMods", 0), 1) << body;

  // The quit comes a fifth of the way through the check of forty (by the time one took), so
  // the check is still reading when it comes.
  std::atomic<bool> finished_whole{false};
  std::thread check([&] {
    const auto [st, answer] = launcher.invoke("launch_preflight", json{{"instanceId", "many"}}.dump());
    finished_whole = st == 200 && json::parse(answer, nullptr, false).value("checkedMods", 0) == kMany;
  });
  std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(took * kMany / 5, 200ms));
  launcher.send_term();
  EXPECT_TRUE(launcher.wait_stopped(5s));
  check.join();
  EXPECT_FALSE(finished_whole) << "the check of forty ended before the quit came";
}

// Each of the 240 entries is inflated whole before its CRC is found wrong; what that inflates counts
// against the jar's budget, so the check reads about 64 MiB, not 3.75 GiB (it took 10-14 s so).
TEST(HostileJarsBridge, NestedJarsWithWrongChecksumsHoldNotTheCheck) {
  orvi_test::TempDir work;
  orvi_test::write_broken_nested_jars_mod(work / "hostile.jar", 80);
  const std::string jar = read_all(work / "hostile.jar");
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path one = data / "minecraft/instances/one";
    orvi_test::write_instance_record(one, "1.20.1", {"fabric", "0.15.0"});
    orvi_test::write_file(one / "mods/hostile.jar", jar);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", "one"}}.dump());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(json::parse(body, nullptr, false).value("checkedMods", 0), 1) << body;
  RecordProperty("preflight_ms", static_cast<int>(took.count()));
  EXPECT_LT(took, 10s);  // a bound for a slow machine; the work itself is bounded in NestedJars' tests
}
