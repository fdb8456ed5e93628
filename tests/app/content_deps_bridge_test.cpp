// The mod checks through the real launcher: the pre-launch check of an instance whose mods folder
// holds a duplicate id, a missing dependency and a jar that is not a zip; the dependency graph
// and the impact of removing a mod; and the instance and argument errors of both commands. On
// Forge and NeoForge, what a multi-loader jar provides and requires is what that loader reads.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

json deps_call(orvi_test::RunningLauncher& l, const std::string& command, const json& args) {
  auto [status, body] = l.invoke(command, args.dump());
  EXPECT_EQ(status, 200) << command << ": " << body;
  return json::parse(body, nullptr, false);
}

}  // namespace

TEST(ContentDepsBridge, PreflightGraphAndImpactOfARealModsFolder) {
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path dir = data / "minecraft/instances/pack";
    orvi_test::write_instance_record(dir, "1.20.1", {"fabric", "0.15.0"});
    orvi_test::write_zip(dir / "mods/api.jar", {{"fabric.mod.json", R"({"id":"fabric-api","name":"Fabric API"})"}});
    orvi_test::write_zip(dir / "mods/lib.jar",
                         {{"fabric.mod.json", R"({"id":"corelib","name":"Core Lib","custom":{"modmenu":{"badges":["library"]}}})"}});
    orvi_test::write_zip(dir / "mods/mod-a.jar",
                         {{"fabric.mod.json", R"({"id":"moda","name":"Mod A","depends":{"corelib":"*","fabric-api":"*","gone":"*"}})"}});
    orvi_test::write_zip(dir / "mods/mod-a-copy.jar.disabled", {{"fabric.mod.json", R"({"id":"moda"})"}});
    orvi_test::write_zip(dir / "mods/twin.jar", {{"fabric.mod.json", R"({"id":"MODA","name":"Twin"})"}});
    orvi_test::write_file(dir / "mods/broken.jar", "this is not a zip archive");
  });

  const auto report = deps_call(launcher, "launch_preflight", {{"instanceId", "pack"}});
  EXPECT_EQ(report["checkedMods"], 5) << report;
  EXPECT_EQ(report["issues"],
            (json{{{"kind", "duplicateModId"}, {"modName", "moda"}, {"target", "moda"}, {"detail", "mod-a.jar / twin.jar"}},
                  {{"kind", "missingDependency"}, {"modName", "Mod A"}, {"target", "gone"}, {"detail", "mod-a.jar"}}}));

  const auto graph = deps_call(launcher, "content_mod_deps", {{"instanceId", "pack"}});
  ASSERT_TRUE(graph.contains("items")) << graph;
  EXPECT_EQ(graph["items"].size(), 6u);  // the disabled copy and the broken jar included
  EXPECT_EQ(graph["items"]["lib.jar"]["requiredBy"],
            (json{{{"fileName", "mod-a.jar"}, {"title", "mod-a"}, {"enabled", true}}}));
  EXPECT_EQ(graph["items"]["broken.jar"], (json{{"requiredBy", json::array()}, {"requires", json::array()}, {"autoDependency", false}}));

  const auto impact = deps_call(launcher, "content_mod_impact",
                                {{"instanceId", "pack"}, {"fileNames", {"MOD-A.JAR"}}, {"action", "remove"}});
  EXPECT_EQ(impact, (json{{"dependentWarnings", json::array()},
                          {"orphans", {{{"fileName", "lib.jar"}, {"title", "lib"}, {"version", nullptr},
                                        {"size", double(stdfs::file_size(launcher.data_dir() / "minecraft/instances/pack/mods/lib.jar"))},
                                        {"autoDependency", false}, {"freedBy", {"mod-a"}}}}}}));
  const auto warn = deps_call(launcher, "content_mod_impact",
                              {{"instanceId", "pack"}, {"fileNames", {"lib.jar"}}, {"action", "disable"}});
  EXPECT_EQ(warn["dependentWarnings"].size(), 1u) << warn;
  EXPECT_EQ(warn["orphans"], json::array());
  // The second scan is served from the cache file the first one wrote.
  EXPECT_TRUE(stdfs::exists(launcher.data_dir() / "minecraft/.qorn-store/mod-deps.json"));

  auto [status, body] = launcher.invoke("content_mod_deps", json{{"instanceId", "nobody"}}.dump());
  EXPECT_EQ(json::parse(body, nullptr, false)["code"], "instance.not_found") << status << body;
  auto [bad_status, bad_body] =
      launcher.invoke("content_mod_impact", json{{"instanceId", "pack"}, {"fileNames", json::array()}, {"action", "Remove"}}.dump());
  EXPECT_NE(bad_status, 200) << bad_body;
  EXPECT_EQ(deps_call(launcher, "content_mod_impact", {{"instanceId", "pack"}, {"fileNames", json::array()}, {"action", "remove"}}),
            (json{{"dependentWarnings", json::array()}, {"orphans", json::array()}}));
}

// A linked instance keeps its records in instances/<id>/Orvi, not in the other launcher's folder:
// the graph and the removal check read them there (what was installed as a prerequisite, titles).
TEST(ContentDepsBridge, ALinkedInstanceGraphSeesItsContentRecords) {
  orvi_test::TempDir other;
  const stdfs::path linked = other / "minecraft";
  orvi_test::write_zip(linked / "mods/lib.jar", {{"fabric.mod.json", R"({"id":"corelib"})"}});
  orvi_test::write_zip(linked / "mods/mod-a.jar", {{"fabric.mod.json", R"({"id":"moda","depends":{"corelib":"*"}})"}});
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    const stdfs::path home = data / "minecraft/instances/linked";
    const json record = {{"format", 2}, {"name", "Linked"}, {"gameVersion", "1.20.1"}, {"createdAt", 1},
                         {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}},
                         {"link", {{"root", linked.string()}, {"version", "1.20.1"}, {"gameDir", linked.string()},
                                   {"launcher", "other"}}}};
    orvi_test::write_file(home / "Orvi/instance.json", record.dump());
    const json content = {{"mods/lib.jar", {{"projectId", "LIBB0001"}, {"versionId", "V1"}, {"title", "Core Lib"},
                                            {"versionNumber", "1.0"}, {"iconUrl", nullptr}, {"autoDependency", true}}}};
    orvi_test::write_file(home / "Orvi/content.json", content.dump());
  });
  const json graph = deps_call(launcher, "content_mod_deps", {{"instanceId", "linked"}});
  EXPECT_EQ(graph["items"]["lib.jar"]["autoDependency"], true) << graph.dump();
  const json impact = deps_call(launcher, "content_mod_impact",
                                {{"instanceId", "linked"}, {"fileNames", {"mod-a.jar"}}, {"action", "remove"}});
  ASSERT_EQ(impact["orphans"].size(), 1u) << impact.dump();
  EXPECT_EQ(impact["orphans"][0]["title"], "Core Lib") << impact.dump();
}

// On Forge and on NeoForge: a jar with both TOML files carries its jar-in-jar library to the mod
// that needs it (either loader reads the index of the jar it loads), and a Forge mod whose jar
// also bundles Fabric jars still needs on these loaders what only those Fabric jars carry. The
// pre-launch check and the dependency graph agree, and removing the library names its dependent.
TEST(ContentDepsBridge, EachLoaderReadsWhatItLoadsOfAJar) {
  const orvi_test::ZipEntries multi = {
      {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/jarjar/metadata.json",
       R"({"jars":[{"identifier":{"group":"g","artifact":"libx"},"path":"META-INF/jarjar/libx.jar"}]})"},
      {"META-INF/jarjar/libx.jar", orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"libx\"\n"}})}};
  const orvi_test::ZipEntries user = {
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"user\"\n[[dependencies.user]]\nmodId=\"libx\"\nmandatory=true\n"}};
  // Its dependencies written as an inline array of a [dependencies] table.
  const orvi_test::ZipEntries inline_deps = {
      {"META-INF/mods.toml",
       "[[mods]]\nmodId=\"inline\"\n[dependencies]\ninline = [\n  { modId = \"libx\", mandatory = true },\n]\n"}};
  const orvi_test::ZipEntries overlay = {
      {"META-INF/mods.toml",
       "[[mods]]\nmodId=\"overlay\"\ndisplayName=\"Overlay\"\n[[dependencies.overlay]]\nmodId=\"cloth-config2\"\nmandatory=true\n"},
      {"fabric.mod.json", R"({"id":"overlay","depends":{"cloth-config2":"*"},"jars":[{"file":"META-INF/jars/cloth.jar"}]})"},
      {"META-INF/jars/cloth.jar", orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"cloth-config2"})"}})}};
  const struct {
    const char* id;
    orvi_test::InstanceLoader loader;
  } instances[] = {{"forge", {"forge", "47.2.0"}}, {"neo", {"neoforge", "47.1.106"}}};
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& instance : instances) {
      const stdfs::path dir = data / "minecraft/instances" / instance.id;
      orvi_test::write_instance_record(dir, "1.20.1", instance.loader);
      orvi_test::write_zip(dir / "mods/multi.jar", multi);
      orvi_test::write_zip(dir / "mods/user.jar", user);
      orvi_test::write_zip(dir / "mods/inline.jar", inline_deps);
      orvi_test::write_zip(dir / "mods/overlay.jar", overlay);
      orvi_test::write_zip(dir / "mods/cloth.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"cloth-config2\"\n"}});
    }
  });
  auto names = [](const json& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.value("fileName", ""));
    return out;
  };
  for (const auto& instance : instances) {
    SCOPED_TRACE(instance.id);
    const json report = deps_call(launcher, "launch_preflight", {{"instanceId", instance.id}});
    EXPECT_EQ(report["checkedMods"], 5) << report;
    EXPECT_EQ(report["issues"], json::array()) << report;
    const json graph = deps_call(launcher, "content_mod_deps", {{"instanceId", instance.id}});
    EXPECT_EQ(names(graph["items"]["user.jar"]["requires"]), std::vector<std::string>{"multi.jar"}) << graph;
    EXPECT_EQ(names(graph["items"]["inline.jar"]["requires"]), std::vector<std::string>{"multi.jar"}) << graph;
    EXPECT_EQ(names(graph["items"]["overlay.jar"]["requires"]), std::vector<std::string>{"cloth.jar"}) << graph;
    const json impact = deps_call(launcher, "content_mod_impact",
                                  {{"instanceId", instance.id}, {"fileNames", {"multi.jar", "cloth.jar"}}, {"action", "remove"}});
    std::map<std::string, std::vector<std::string>> dependents;
    for (const auto& w : impact["dependentWarnings"]) dependents[w.value("targetFile", "")] = names(w["dependents"]);
    EXPECT_EQ(dependents, (std::map<std::string, std::vector<std::string>>{{"cloth.jar", {"overlay.jar"}},
                                                                          {"multi.jar", {"inline.jar", "user.jar"}}}))
        << impact;
  }
}

// One mods TOML, two rules: on Forge and on NeoForge, Play's check asks for what the loader itself
// needs (Forge reads only `mandatory`; NeoForge the last of `type` and `mandatory`, and with
// neither its default, required), while the dependency dialog reads `type` first in either file
// and, with neither key, the NeoForge file's default. Two old jars that carry only an mcmod.info of one id are no mods to
// the check: no duplicate.
TEST(ContentDepsBridge, ThePreLaunchCheckReadsAsTheLoaderTheDialogByTypeFirst) {
  const struct {
    const char* id;
    orvi_test::InstanceLoader loader;
    const char* toml;
    std::vector<std::string> missing;
    std::map<std::string, std::vector<std::string>> requires_;
  } instances[] = {
      {"forge", {"forge", "47.2.0"}, "META-INF/mods.toml", {"lib_optional"},
       {{"optional.jar", {}}, {"typed.jar", {"lib_typed.jar"}}, {"bare.jar", {}}}},
      {"neo", {"neoforge", "47.1.106"}, "META-INF/neoforge.mods.toml", {"lib_bare", "lib_typed"},
       {{"optional.jar", {}}, {"typed.jar", {"lib_typed.jar"}}, {"bare.jar", {"lib_bare.jar"}}}},
  };
  const std::pair<const char*, const char*> mods[] = {
      {"optional", "mandatory=true\ntype=\"optional\"\n"}, {"typed", "type=\"required\"\n"}, {"bare", ""}};
  const std::string old_mod = R"([{"modid":"oldmod","name":"Old Mod","version":"1.7.10"}])";
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    for (const auto& instance : instances) {
      // Without the libraries for the check, with them for the dialog's graph.
      for (const bool libs : {false, true}) {
        const stdfs::path dir = data / "minecraft/instances" / (std::string(instance.id) + (libs ? "-libs" : ""));
        orvi_test::write_instance_record(dir, "1.20.1", instance.loader);
        for (const auto& [name, keys] : mods) {
          const std::string id = name;
          orvi_test::write_zip(dir / "mods" / (id + ".jar"),
                               {{instance.toml, "[[mods]]\nmodId=\"" + id + "\"\n[[dependencies." + id + "]]\nmodId=\"lib_" + id + "\"\n" + keys}});
          if (libs) orvi_test::write_zip(dir / "mods" / ("lib_" + id + ".jar"), {{"META-INF/mods.toml", "[[mods]]\nmodId=\"lib_" + id + "\"\n"}});
        }
        orvi_test::write_zip(dir / "mods/old1.jar", {{"mcmod.info", old_mod}});
        orvi_test::write_zip(dir / "mods/old2.jar", {{"mcmod.info", old_mod}});
      }
    }
  });
  for (const auto& instance : instances) {
    SCOPED_TRACE(instance.id);
    const json report = deps_call(launcher, "launch_preflight", {{"instanceId", instance.id}});
    EXPECT_EQ(report["checkedMods"], 5) << report;
    std::vector<std::string> missing;
    for (const auto& issue : report["issues"]) {
      EXPECT_EQ(issue["kind"], "missingDependency") << report;
      missing.push_back(issue.value("target", ""));
    }
    EXPECT_EQ(missing, instance.missing) << report;
    const json graph = deps_call(launcher, "content_mod_deps", {{"instanceId", std::string(instance.id) + "-libs"}});
    std::map<std::string, std::vector<std::string>> requires_;
    for (const auto& [name, keys] : mods) {
      auto& into = requires_[std::string(name) + ".jar"];
      for (const auto& r : graph["items"][std::string(name) + ".jar"]["requires"]) into.push_back(r.value("fileName", ""));
    }
    EXPECT_EQ(requires_, instance.requires_) << graph;
  }
}
