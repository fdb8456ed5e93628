// What Play's check reads of the jars, through the real launcher: every id a jar declares,
// provides or depends on counts, however long its lists (no present id is reported missing, no
// missing one dropped); only the four loader files name ids, never an mcmod.info beside them (and
// a jar whose loader file names none is shown by its file name); a NeoForge dependency written
// with neither `type` nor `mandatory` is required, as NeoForge reads it, in jars shaped like two
// published mods. And where the ids the jars name pass the check's budget, the answer says so and
// reports no missing dependency it could not decide.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/zip_files.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

std::string reading_id(const char* prefix, int i) {
  std::string n = std::to_string(i);
  return prefix + std::string(3 - std::min<size_t>(3, n.size()), '0') + n;
}

struct ReadingJar {
  std::string name;
  orvi_test::ZipEntries entries;
};

struct ReadingCase {
  const char* id;
  orvi_test::InstanceLoader loader;
  std::vector<ReadingJar> jars;
  json issues;  // as the check lists them
};

std::vector<ReadingCase> reading_cases() {
  const std::string old_info = R"([{"modid":"dupold","name":"Old Name","version":"1.0"}])";
  json provides = json::array(), depends = json::object();
  for (int i = 0; i < 300; ++i) provides.push_back("p" + std::to_string(i));
  for (int i = 0; i < 299; ++i) depends[reading_id("fabric-x", i)] = "*";
  depends["zz-missing"] = "*";
  std::string many_mods, optional_blocks = "[[mods]]\nmodId=\"iopt\"\n";
  for (int i = 0; i < 300; ++i) many_mods += "[[mods]]\nmodId=\"" + reading_id("m", i) + "\"\n";
  for (int i = 0; i < 256; ++i)
    optional_blocks += "[[dependencies.iopt]]\nmodId=\"" + reading_id("opt", i) + "\"\nmandatory=false\n";
  optional_blocks += "[[dependencies.iopt]]\nmodId=\"reallymissing\"\nmandatory=true\n";
  // The shapes of Ars Elemental 0.7.3.0 and Villages & Pillages 1.0.3: the block on the mod they
  // need carries neither key.
  const std::string ars = R"toml(modLoader="javafml"
loaderVersion="[1,)"
license="LGPL-3.0"
[[mods]]
modId="ars_elemental"
version="0.7.3.0"
displayName="Ars Elemental"
[[dependencies.ars_elemental]]
    modId="neoforge"
    type="required"
    versionRange="[21.1.0,)"
    ordering="NONE"
    side="BOTH"
[[dependencies.ars_elemental]]
    modId="ars_nouveau"
    versionRange="[5.3.0,)"
    ordering="AFTER"
    side="BOTH"
)toml";
  const std::string villages = R"toml(modLoader = "javafml"
loaderVersion = "[1,)"
license = "All Rights Reserved"
[[mods]]
modId = "villagesandpillages"
version = "1.0.3"
displayName = "Villages&Pillages"
[[dependencies.villagesandpillages]]
modId = "neoforge"
type = "required"
versionRange = "[21.1,)"
ordering = "NONE"
side = "BOTH"
[[dependencies.villagesandpillages]]
modId = "yungsapi"
versionRange = "[1.21.1-NeoForge-5.1.1,)"
ordering = "NONE"
side = "BOTH"
)toml";
  return {
      {"provides", {"fabric", "0.15.0"},
       {{"a_prov.jar", {{"fabric.mod.json", json{{"id", "prov"}, {"provides", provides}}.dump()}}},
        {"b_user.jar", {{"fabric.mod.json", R"({"id":"user","depends":{"p299":"*"}})"}}}},
       json::array()},
      {"depends", {"fabric", "0.15.0"},
       {{"c_many.jar", {{"fabric.mod.json", json{{"id", "many"}, {"depends", depends}}.dump()}}},
        {"d_fapi.jar", {{"fabric.mod.json", R"({"id":"fabric-api"})"}}}},
       json::array({{{"kind", "missingDependency"}, {"modName", "many"}, {"target", "zz-missing"}, {"detail", "c_many.jar"}}})},
      {"mods", {"forge", "47.2.0"},
       {{"g_manymods.jar", {{"META-INF/mods.toml", many_mods}}},
        {"h_dep.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"hdep\"\n[[dependencies.hdep]]\nmodId=\"m299\"\nmandatory=true\n"}}}},
       json::array()},
      {"optional", {"forge", "47.2.0"},
       {{"i_opt.jar", {{"META-INF/mods.toml", optional_blocks}}}},
       json::array({{{"kind", "missingDependency"}, {"modName", "iopt"}, {"target", "reallymissing"}, {"detail", "i_opt.jar"}}})},
      // A loader file naming no id beside an mcmod.info: no id, and the file's name is its name.
      {"loaderfiles", {"fabric", "0.15.0"},
       {{"e_broken1.jar", {{"fabric.mod.json", "{"}, {"mcmod.info", old_info}}},
        {"e_broken2.jar", {{"fabric.mod.json", "{"}, {"mcmod.info", old_info}}},
        {"i_emptytoml.jar", {{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}, {"mcmod.info", old_info}}},
        {"j_emptytoml.jar", {{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}, {"mcmod.info", old_info}}}},
       json::array({{{"kind", "wrongLoader"}, {"modName", "i_emptytoml.jar"}, {"target", "Forge"}, {"detail", "i_emptytoml.jar (Fabric)"}},
                    {{"kind", "wrongLoader"}, {"modName", "j_emptytoml.jar"}, {"target", "Forge"}, {"detail", "j_emptytoml.jar (Fabric)"}}})},
      {"neoforge", {"neoforge", "21.1.77"},
       {{"ars_elemental-1.21.1-0.7.3.0.jar", {{"META-INF/neoforge.mods.toml", ars}}},
        {"villagesandpillages-neoforge-1.21.1-1.0.3.jar", {{"META-INF/neoforge.mods.toml", villages}}}},
       json::array({{{"kind", "missingDependency"}, {"modName", "Ars Elemental"}, {"target", "ars_nouveau"},
                     {"detail", "ars_elemental-1.21.1-0.7.3.0.jar"}},
                    {{"kind", "missingDependency"}, {"modName", "Villages&Pillages"}, {"target", "yungsapi"},
                     {"detail", "villagesandpillages-neoforge-1.21.1-1.0.3.jar"}}})},
  };
}

}  // namespace

TEST(PreflightReadingBridge, EveryIdOfTheLoaderFilesCountsAndNothingElse) {
  const auto all = reading_cases();
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& c : all) {
      const stdfs::path dir = data / "minecraft/instances" / c.id;
      orvi_test::write_instance_record(dir, c.loader.kind == "neoforge" ? "1.21.1" : "1.20.1", c.loader);
      for (const auto& jar : c.jars) orvi_test::write_zip(dir / "mods" / jar.name, jar.entries);
    }
  });
  for (const auto& c : all) {
    SCOPED_TRACE(c.id);
    const auto [status, body] = launcher.invoke("launch_preflight", json{{"instanceId", c.id}}.dump());
    ASSERT_EQ(status, 200) << body;
    const json report = json::parse(body, nullptr, false);
    EXPECT_EQ(report["issues"], c.issues) << body;
    EXPECT_EQ(report.value("checkedMods", 0), c.jars.size());
    EXPECT_EQ(report.value("unlistedIssues", -1), 0);
    EXPECT_EQ(report.value("readingCut", true), false);
  }
}

// Ten jars each providing 60,000 ids pass the budget (8 MiB of ids): the check says its reading
// was cut, and the dependency it cannot decide (a later jar might have provided it) is not
// reported; a duplicate it did see still is.
TEST(PreflightReadingBridge, AReadingPastTheBudgetSaysSoAndDecidesNoMissingDependency) {
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/cut";
    orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
    orvi_test::write_zip(dir / "mods/a_needs.jar", {{"fabric.mod.json", R"({"id":"needs","depends":{"absent":"*"}})"}});
    orvi_test::write_zip(dir / "mods/b_twin.jar", {{"fabric.mod.json", R"({"id":"twin"})"}});
    orvi_test::write_zip(dir / "mods/c_twin.jar", {{"fabric.mod.json", R"({"id":"twin"})"}});
    for (int j = 0; j < 10; ++j) {
      json provides = json::array();
      for (int i = 0; i < 60000; ++i) provides.push_back("provided_" + std::to_string(j) + "_" + std::to_string(i));
      orvi_test::write_zip(dir / "mods" / ("p" + std::to_string(j) + ".jar"),
                           {{"fabric.mod.json", json{{"id", "p" + std::to_string(j)}, {"provides", provides}}.dump()}});
    }
  });
  const auto [status, body] = launcher.invoke("launch_preflight", R"({"instanceId":"cut"})");
  ASSERT_EQ(status, 200) << body;
  const json report = json::parse(body, nullptr, false);
  EXPECT_EQ(report.value("readingCut", false), true) << body;
  EXPECT_EQ(report.value("checkedMods", 0), 13);
  EXPECT_EQ(report["issues"], json::array({{{"kind", "duplicateModId"}, {"modName", "twin"}, {"target", "twin"},
                                            {"detail", "b_twin.jar / c_twin.jar"}}}))
      << body;
}
