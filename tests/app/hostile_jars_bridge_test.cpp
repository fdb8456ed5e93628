// Mod jars that name one large nested jar tens of thousands of times, in the real program: the
// pre-launch check of one reads the jar's file once and stays small, and a quit during the check
// of forty ends the launcher within 5 s. The nested jar is 16 MiB of stored zeros, deflated in the
// outer jar, so the fixture stays small. A jar naming 240 such entries whose CRCs are wrong costs
// the check no more. Forty jars each naming 2,000 required dependencies, in each form a metadata
// file writes them: every one counts, the check lists 100 and counts the rest; with 22,000 each
// the ids pass the check's budget and the answer says its reading was cut. Sixty Quilt jars whose
// one dependency's "unless" names an id 500,000 times: the check, and the dependency dialog after
// it, keep the launcher small, and the dependency cache loads again. These tests bound what does
// not depend on the machine (memory, answer size, bytes read); how long the checks take is
// measured by bench/launch/preflight_tool.cpp. Folders past the check's count and relations past
// the answers' bound: 701 jars each needing the next, 2,000 of which half provide what the other
// half need, and 600 named by control characters all declaring the same mods: each answer stays
// a few MB and says what it left out (past 600 jars, those not checked only provide), and the
// launcher stays small.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A number of the program's /proc entry: "VmHWM" or "VmRSS" of "status" (KiB), "rchar" of "io"
// (bytes read); 0 when it is not there.
uint64_t proc_number(int pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1));
  return 0;
}

// A launcher of the sanitizer build keeps freed memory in quarantine and doubles what each
// allocation costs: its bounds are three times the release build's.
uint64_t memory_scale(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(in, line);)
    if (line.find("libasan") != std::string::npos) return 3;
  return 1;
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

// Jar `j` of forty whose metadata names `named` required dependencies (and, inline, as many
// mods): a mods TOML of inline arrays, one of `[[dependencies]]` tables, or a fabric.mod.json.
enum class DependencyForm { InlineToml, TableToml, FabricJson };
orvi_test::ZipEntries many_dependencies_jar(DependencyForm form, int j, int named) {
  const std::string m = "m" + std::to_string(j);
  std::string text;
  if (form == DependencyForm::InlineToml) {
    text = "modLoader=\"javafml\"\nmods = [\n";
    for (int i = 0; i < named; ++i) text += "  { modId = \"" + m + "_" + std::to_string(i) + "\" },\n";
    text += "]\n[dependencies]\n" + m + "_0 = [\n";
    for (int i = 0; i < named; ++i) text += "  { modId = \"d" + std::to_string(j) + "_" + std::to_string(i) + "\", mandatory = true },\n";
    text += "]\n";
    return {{"META-INF/mods.toml", text}};
  }
  if (form == DependencyForm::TableToml) {
    text = "[[mods]]\nmodId=\"" + m + "\"\n";
    for (int i = 0; i < named; ++i)
      text += "[[dependencies." + m + "]]\nmodId=\"d" + std::to_string(j) + "_" + std::to_string(i) + "\"\nmandatory=true\n";
    return {{"META-INF/mods.toml", text}};
  }
  json depends = json::object();
  for (int i = 0; i < named; ++i) depends["d" + std::to_string(j) + "_" + std::to_string(i)] = "*";
  return {{"fabric.mod.json", json{{"id", m}, {"depends", depends}}.dump()}};
}

}  // namespace

TEST(HostileJarsBridge, JarsNamingThousandsOfDependenciesGetAWholeOrAToldAnswer) {
  constexpr int kJars = 40;
  const struct {
    const char* id;
    DependencyForm form;
    orvi_test::InstanceLoader loader;
  } forms[] = {{"inline", DependencyForm::InlineToml, {"forge", "47.2.0"}},
               {"table", DependencyForm::TableToml, {"forge", "47.2.0"}},
               {"fabric", DependencyForm::FabricJson, {"fabric", "0.15.0"}}};
  // 2,000 each fit the check's budget: all of them count; 22,000 each do not.
  const int sizes[] = {2000, 22000};
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& form : forms) {
      for (const int named : sizes) {
        const stdfs::path dir = data / "minecraft/instances" / (form.id + std::to_string(named));
        orvi_test::write_instance_record(dir, "1.20.1", form.loader);
        for (int j = 0; j < kJars; ++j)
          orvi_test::write_zip(dir / "mods" / ("many-" + std::to_string(j) + ".jar"), many_dependencies_jar(form.form, j, named));
      }
    }
  });
  for (const auto& form : forms) {
    for (const int named : sizes) {
      const std::string id = form.id + std::to_string(named);
      SCOPED_TRACE(id);
      const auto started = std::chrono::steady_clock::now();
      const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", id}}.dump());
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      ASSERT_EQ(status, 200) << body.substr(0, 300);
      RecordProperty(id + "_preflight_ms", static_cast<int>(took.count()));
      RecordProperty(id + "_answer_bytes", static_cast<int>(body.size()));
      const json report = json::parse(body, nullptr, false);
      EXPECT_EQ(report.value("checkedMods", 0), kJars);
      EXPECT_LT(body.size(), 32u * 1024);
      // Which cut the check made is the answer's, and the mods' own list tells it too.
      EXPECT_EQ(report.value("idsCut", named == 2000), named != 2000);
      const auto [graph_status, graph_body] = launcher.invoke("content_mod_deps", json{{"instanceId", id}}.dump());
      ASSERT_EQ(graph_status, 200) << graph_body.substr(0, 300);
      const json graph = json::parse(graph_body, nullptr, false);
      EXPECT_EQ(graph.value("playIdsCut", false), named != 2000);
      EXPECT_FALSE(graph.contains("playUnchecked"));
      if (named == 2000) {
        // Every dependency of every jar is asked for, all missing: the first 100 are listed.
        EXPECT_EQ(report.value("readingCut", true), false);
        ASSERT_EQ(report["issues"].size(), 100u);
        EXPECT_EQ(report["issues"][0], (json{{"kind", "missingDependency"}, {"modName", form.form == DependencyForm::InlineToml ? "m0_0" : "m0"},
                                             {"target", "d0_0"}, {"detail", "many-0.jar"}}));
        EXPECT_EQ(report.value("unlistedIssues", 0), kJars * named - 100);
      } else {
        // Past the budget nothing is told missing: a jar not read might provide it.
        EXPECT_EQ(report.value("readingCut", false), true);
        EXPECT_EQ(report["issues"], json::array());
        EXPECT_EQ(report.value("unlistedIssues", -1), 0);
      }
    }
  }
  // Kept ids are bounded by the budget, not by what the jars name.
  const uint64_t peak_mib = proc_number(launcher.pid(), "status", "VmHWM") / 1024;
  RecordProperty("launcher_peak_mib", static_cast<int>(peak_mib));
  EXPECT_LT(peak_mib, 300 * memory_scale(launcher.pid()));
}

// Sixty jars of a few KB, each a 2 MiB quilt.mod.json whose one dependency's "unless" names one
// id 500,000 times: each id is kept once, so neither Play's check nor the dependency dialog grows
// the launcher, the answers stay small, and the dependency cache written stays one the next
// dialog reads (it is not written again).
TEST(HostileJarsBridge, UnlessListsNamingOneIdHalfAMillionTimesKeepTheLauncherSmall) {
  constexpr int kJars = 60;
  // Reading 120 MiB of JSON takes the sanitizer build seconds on a quiet machine, the release
  // build one (bench/launch/preflight_tool.cpp): the wait is generous, since what is bounded here
  // is memory and answer size.
  constexpr auto kSlowBuildWait = std::chrono::milliseconds(180s);
  std::string unless = "[";
  for (int i = 0; i < 500000; ++i) unless += i ? ",\"u\"" : "\"u\"";
  unless += "]";
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/quilt";
    orvi_test::write_instance_record(dir, "1.20.1", {"quilt", "0.26.0"});
    for (int j = 0; j < kJars; ++j) {
      const std::string q = R"({"schema_version":1,"quilt_loader":{"id":"q)" + std::to_string(j) +
                            R"(","version":"1.0","depends":[{"id":"needed","unless":)" + unless + "}]}}";
      ASSERT_LE(q.size(), size_t{2} << 20);
      orvi_test::write_zip(dir / "mods" / ("q" + std::to_string(j) + ".jar"), {{"quilt.mod.json", q}});
    }
  });
  auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", R"({"instanceId":"quilt"})", {}, kSlowBuildWait);
  RecordProperty("preflight_ms", static_cast<int>((std::chrono::steady_clock::now() - started) / 1ms));
  ASSERT_EQ(status, 200) << body.substr(0, 300);
  EXPECT_LT(body.size(), size_t{1} << 20);
  const json report = json::parse(body, nullptr, false);
  EXPECT_EQ(report.value("readingCut", true), false);
  EXPECT_EQ(report.value("checkedMods", 0), kJars);
  ASSERT_EQ(report["issues"].size(), size_t{kJars}) << body.substr(0, 300);
  EXPECT_EQ(report["issues"][0], (json{{"kind", "missingDependency"}, {"modName", "q0"}, {"target", "needed"}, {"detail", "q0.jar"}}));

  started = std::chrono::steady_clock::now();
  const auto [graph_status, graph] = launcher.invoke("content_mod_deps", R"({"instanceId":"quilt"})", {}, kSlowBuildWait);
  RecordProperty("dialog_ms", static_cast<int>((std::chrono::steady_clock::now() - started) / 1ms));
  ASSERT_EQ(graph_status, 200) << graph.substr(0, 300);
  EXPECT_LT(graph.size(), size_t{1} << 20);
  const uint64_t rss_mib = proc_number(launcher.pid(), "status", "VmRSS") / 1024;
  RecordProperty("launcher_rss_after_dialog_mib", static_cast<int>(rss_mib));
  EXPECT_LT(rss_mib, 400 * memory_scale(launcher.pid()));

  const stdfs::path cache = launcher.data_dir() / "minecraft/.qorn-store/mod-deps.json";
  ASSERT_TRUE(stdfs::exists(cache));
  EXPECT_LT(stdfs::file_size(cache), uint64_t{64} << 20);
  const auto written = stdfs::last_write_time(cache);
  const auto [again_status, again] = launcher.invoke("content_mod_deps", R"({"instanceId":"quilt"})", {}, kSlowBuildWait);
  ASSERT_EQ(again_status, 200);
  EXPECT_EQ(again, graph);
  EXPECT_EQ(stdfs::last_write_time(cache), written) << "the cache was not read back, so the scan wrote it again";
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

  const uint64_t read_before = proc_number(launcher.pid(), "io", "rchar");
  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", "one"}}.dump());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(json::parse(body, nullptr, false).value("checkedMods", 0), 1) << body;
  // The nested jar is read once, not once a name: the jar's file a few times over at most.
  const uint64_t read = proc_number(launcher.pid(), "io", "rchar") - read_before;
  RecordProperty("preflight_read_bytes", static_cast<int>(std::min<uint64_t>(read, INT32_MAX)));
  EXPECT_LT(read, 4 * jar.size() + (size_t{4} << 20));
  EXPECT_LT(proc_number(launcher.pid(), "status", "VmHWM") / 1024, 300 * memory_scale(launcher.pid()));

  // The quit comes a fifth of the way through the check of forty (by the time one took), so
  // the check is still reading when it comes.
  std::atomic<bool> finished_whole{false};
  std::thread check([&] {
    const auto [st, answer] = launcher.invoke("launch_preflight", json{{"instanceId", "many"}}.dump());
    finished_whole = st == 200 && json::parse(answer, nullptr, false).value("checkedMods", 0) == kMany;
  });
  std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(took * kMany / 5, 200ms));
  const auto quit = launcher.quit_timed(std::chrono::seconds(120));
  EXPECT_TRUE(quit.ended);
  EXPECT_LT(quit.took, 5s);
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
  const uint64_t read_before = proc_number(launcher.pid(), "io", "rchar");
  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", "one"}}.dump());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(json::parse(body, nullptr, false).value("checkedMods", 0), 1) << body;
  RecordProperty("preflight_ms", static_cast<int>(took.count()));
  // Each broken entry is read at most once (the inflating itself is bounded in NestedJars' tests).
  const uint64_t read = proc_number(launcher.pid(), "io", "rchar") - read_before;
  RecordProperty("preflight_read_bytes", static_cast<int>(std::min<uint64_t>(read, INT32_MAX)));
  EXPECT_LT(read, 4 * jar.size() + (size_t{4} << 20));
  EXPECT_LT(proc_number(launcher.pid(), "status", "VmHWM") / 1024, 300 * memory_scale(launcher.pid()));
}

namespace {

// Four folders past what a reading lists, each a row: what is asked of it and what the answer
// must say it left out.
struct PastBoundsRow {
  const char* id;
  orvi_test::InstanceLoader loader;
  std::vector<std::pair<std::string, orvi_test::ZipEntries>> jars;
};

std::string numbered(const char* prefix, int i) {
  std::string n = std::to_string(i);
  return prefix + std::string(4 - std::min<size_t>(4, n.size()), '0') + n;
}

std::vector<PastBoundsRow> past_bounds_rows() {
  std::vector<PastBoundsRow> rows;
  // Each of 701 jars needs the next one; the last needs nothing.
  PastBoundsRow chain{"chain", {"fabric", "0.15.0"}, {}};
  for (int i = 0; i < 701; ++i) {
    json meta = {{"id", numbered("m", i)}};
    if (i < 700) meta["depends"] = json{{numbered("m", i + 1), "*"}};
    chain.jars.push_back({numbered("m", i) + ".jar", {{"fabric.mod.json", meta.dump()}}});
  }
  rows.push_back(std::move(chain));
  // A thousand jars provide the id a thousand others need: a million relations.
  PastBoundsRow halves{"halves", {"fabric", "0.15.0"}, {}};
  for (int i = 0; i < 1000; ++i) {
    halves.jars.push_back(
        {numbered("p", i) + ".jar", {{"fabric.mod.json", json{{"id", numbered("p", i)}, {"provides", {"shared"}}}.dump()}}});
    halves.jars.push_back(
        {numbered("n", i) + ".jar", {{"fabric.mod.json", json{{"id", numbered("n", i)}, {"depends", {{"shared", "*"}}}}.dump()}}});
  }
  rows.push_back(std::move(halves));
  // 701 jars: the first two share an id, the third needs what nothing provides, and jars 11-30
  // provide 20,000 ids each, past the check's budget.
  PastBoundsRow both{"both", {"fabric", "0.15.0"}, {}};
  for (int i = 0; i < 701; ++i) {
    json meta = {{"id", i == 2 ? std::string("twin") : i == 1 ? "twin" : numbered("b", i)}};
    if (i == 3) meta["depends"] = json{{"nowhere", "*"}};
    if (i >= 11 && i <= 30) {
      json provides = json::array();
      for (int k = 0; k < 20000; ++k) provides.push_back(numbered("x", i) + "_" + std::to_string(k));
      meta["provides"] = provides;
    }
    both.jars.push_back({numbered("b", i) + ".jar", {{"fabric.mod.json", meta.dump()}}});
  }
  rows.push_back(std::move(both));
  // 600 jars named by 240 control characters (each name 1.4 KB as the answers write it; the zip
  // writer's temporary name must fit beside it), each
  // declaring the same 256 mods.
  std::string mods;
  for (int i = 0; i < 256; ++i) mods += "[[mods]]\nmodId=\"" + numbered("same", i) + "\"\n";
  PastBoundsRow control{"control", {"forge", "47.2.0"}, {}};
  for (int i = 0; i < 600; ++i)
    control.jars.push_back({std::string(240, '\x01') + numbered("", i).substr(1) + ".jar", {{"META-INF/mods.toml", mods}}});
  rows.push_back(std::move(control));
  return rows;
}

}  // namespace

TEST(HostileJarsBridge, FoldersPastWhatAnAnswerListsGetSmallAnswersThatSaySo) {
  constexpr auto kWait = std::chrono::milliseconds(240s);
  constexpr size_t kFewMb = size_t{6} << 20;
  const auto rows = past_bounds_rows();
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& row : rows) {
      const stdfs::path dir = data / "minecraft/instances" / row.id;
      orvi_test::write_instance_record(dir, "1.20.1", row.loader);
      for (const auto& [name, entries] : row.jars) orvi_test::write_zip(dir / "mods" / name, entries);
    }
  });
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string id = row.id;
    const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", id}}.dump(), {}, kWait);
    ASSERT_EQ(status, 200) << body.substr(0, 300);
    RecordProperty(id + "_preflight_bytes", static_cast<int>(body.size()));
    EXPECT_LT(body.size(), kFewMb);
    const json report = json::parse(body, nullptr, false);
    const auto [graph_status, graph_body] = launcher.invoke("content_mod_deps", json{{"instanceId", id}}.dump(), {}, kWait);
    ASSERT_EQ(graph_status, 200) << graph_body.substr(0, 300);
    RecordProperty(id + "_graph_bytes", static_cast<int>(graph_body.size()));
    EXPECT_LT(graph_body.size(), kFewMb);
    const json graph = json::parse(graph_body, nullptr, false);
    EXPECT_EQ(graph["items"].size(), row.jars.size());

    if (id == "chain") {
      // The 601st jar is read only for what it provides, so m0599's need of it is no missing
      // dependency; the answer says 101 jars were left unchecked, and that is no problem.
      EXPECT_EQ(report.value("checkedMods", 0), 600);
      EXPECT_EQ(report.value("unreadMods", 0), 101);
      EXPECT_EQ(report.value("readingCut", false), true);
      EXPECT_EQ(report.value("idsCut", true), false);
      EXPECT_EQ(report.value("hasProblems", true), false);
      EXPECT_EQ(report["issues"], json::array()) << body.substr(0, 300);
      // The dialog reads every jar: the chain is whole, nothing cut.
      EXPECT_EQ(graph["items"]["m0599.jar"]["requires"],
                json::array({{{"fileName", "m0600.jar"}, {"title", "m0600"}, {"enabled", true}}}));
      EXPECT_FALSE(graph.contains("readingCut"));
      // Where the player looks at the mods, the jars Play's check leaves unchecked are told.
      EXPECT_EQ(graph.value("playUnchecked", 0), 101);
      EXPECT_FALSE(graph.contains("playIdsCut"));
    } else if (id == "both") {
      // Past 600 jars and past the budget: both cuts told, and no missing dependency decided (the
      // one of jar 3 goes untold); the duplicate found before the budget's end still stops Play.
      EXPECT_EQ(report.value("unreadMods", 0), 101);
      EXPECT_EQ(report.value("idsCut", false), true);
      EXPECT_EQ(report.value("hasProblems", false), true);
      ASSERT_EQ(report["issues"].size(), 1u) << body.substr(0, 300);
      EXPECT_EQ(report["issues"][0].value("kind", ""), "duplicateModId");
      EXPECT_EQ(graph.value("playUnchecked", 0), 101);
      EXPECT_EQ(graph.value("playIdsCut", false), true);
    } else if (id == "halves") {
      // The first 600 by name are needers: what they need is in the jars not checked.
      EXPECT_EQ(report.value("unreadMods", 0), 1400);
      EXPECT_EQ(report.value("readingCut", false), true);
      EXPECT_EQ(report.value("hasProblems", true), false);
      EXPECT_EQ(report["issues"], json::array());
      // Not every relation fits: the graph lists part of them and says so.
      EXPECT_EQ(graph.value("readingCut", false), true);
      EXPECT_EQ(graph.value("linksCut", false), true);
      EXPECT_EQ(graph.value("playUnchecked", 0), 1400);
      // Those made come in listing order; some are made.
      size_t linked = 0;
      for (const auto& info : graph["items"]) linked += info["requires"].size();
      EXPECT_GT(linked, 1000u);
      // Removing every provider at once: the warnings are relations too, and no orphan is
      // decided on a partial graph.
      json providers = json::array();
      for (int i = 0; i < 1000; ++i) providers.push_back(numbered("p", i) + ".jar");
      const auto [impact_status, impact_body] = launcher.invoke(
          "content_mod_impact", json{{"instanceId", id}, {"fileNames", providers}, {"action", "remove"}}.dump(), {}, kWait);
      ASSERT_EQ(impact_status, 200) << impact_body.substr(0, 300);
      RecordProperty("halves_impact_bytes", static_cast<int>(impact_body.size()));
      EXPECT_LT(impact_body.size(), kFewMb);
      const json impact = json::parse(impact_body, nullptr, false);
      EXPECT_EQ(impact.value("linksCut", false), true);
      EXPECT_EQ(impact.value("readingCut", false), true);
      EXPECT_FALSE(impact["dependentWarnings"].empty());
      EXPECT_EQ(impact["orphans"], json::array());
    } else {
      // 256 duplicates, each naming all 600 jars: as many are listed as fit, the rest counted.
      EXPECT_EQ(report.value("readingCut", true), false);
      EXPECT_EQ(report.value("hasProblems", false), true);
      EXPECT_FALSE(graph.contains("playUnchecked"));
      ASSERT_FALSE(report["issues"].empty());
      EXPECT_EQ(report["issues"][0].value("kind", ""), "duplicateModId");
      EXPECT_EQ(report["issues"].size() + report.value("unlistedIssues", 0), 256u);
    }
  }
  const uint64_t peak_mib = proc_number(launcher.pid(), "status", "VmHWM") / 1024;
  RecordProperty("launcher_peak_mib", static_cast<int>(peak_mib));
  EXPECT_LT(peak_mib, 400 * memory_scale(launcher.pid()));
}
