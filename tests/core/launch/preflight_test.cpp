// The preflight's pinned-Java check on a version chain on disk, and its mod check on a small mods folder: duplicates across letter case, jars of
// another loader, missing required dependencies (Fabric API modules covered by Fabric API), the
// mods.toml dependency rules, and jars that are not mods or not archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/java/java.h"
#include "core/launch/preflight.h"
#include "support/java_fakes.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

using namespace launcher_core::launch::preflight;
using launcher_core::instance::LoaderKind;

TEST(LaunchPreflight, ReportsDuplicatesWrongLoadersAndMissingDependencies) {
  orvi_test::TempDir dir;
  const auto mods = dir.path() / "mods";
  std::filesystem::create_directories(mods);
  orvi_test::write_zip(mods / "a.jar", {{"fabric.mod.json",
                                         R"({"id":"sodium","name":"Sodium","depends":{"fabric-api-base":"*","iris":"*","minecraft":"*"}})"}});
  orvi_test::write_zip(mods / "b.jar", {{"META-INF/mods.toml", R"([[mods]] # the mod
modId="Sodium"
displayName="Sodium Forge"
[[dependencies.Sodium]]
modId="jei"
mandatory=true
side="SERVER"
[[dependencies.Sodium]]
modId="curios"
type="required"
[[dependencies.Sodium]]
modId='kotlin'
mandatory=TRUE
)"}});
  orvi_test::write_zip(mods / "c.jar", {{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"neo\"\n[[dependencies.neo]]\nmodId=\"architectury\"\ntype=\"required\"\n"}});
  orvi_test::write_zip(mods / "d.jar", {{"fabric.mod.json", R"({"id":"fabric-api"})"}});
  orvi_test::write_zip(mods / "e.jar", {{"readme.txt", "not a mod"}});
  orvi_test::write_file(mods / "f.JAR", "not a zip");
  orvi_test::write_file(mods / "notes.txt", "x");

  auto scan = scan_jar_metadata(mods, LoaderKind::Forge);
  EXPECT_EQ(scan.checked, 6u);
  const std::vector<PreflightIssue> expected = {
      {PreflightIssueKind::DuplicateModId, "sodium", "sodium", "a.jar / b.jar"},
      {PreflightIssueKind::WrongLoader, "Sodium", "Fabric", "a.jar (Forge)"},
      {PreflightIssueKind::WrongLoader, "neo", "NeoForge", "c.jar (Forge)"},
      {PreflightIssueKind::WrongLoader, "fabric-api", "Fabric", "d.jar (Forge)"},
      {PreflightIssueKind::MissingDependency, "Sodium Forge", "kotlin", "b.jar"},
  };
  EXPECT_EQ(scan.issues, expected);

  // Forge reads neither a jar's fabric.mod.json nor its neoforge.mods.toml, so their dependencies
  // are not asked for there, and a mods.toml "type" (curios) means nothing to it. A NeoForge
  // instance accepts the Forge file; the NeoForge file's "type" counts there.
  auto neo = scan_jar_metadata(mods, LoaderKind::NeoForge);
  size_t wrong = 0, architectury = 0;
  for (const auto& i : neo.issues) {
    wrong += i.kind == PreflightIssueKind::WrongLoader;
    architectury += i.target == "architectury";
  }
  EXPECT_EQ(wrong, 2u);  // the two Fabric jars
  EXPECT_EQ(architectury, 1u);
  // No loader: no loader issues; no folder: nothing checked.
  for (const auto& i : scan_jar_metadata(mods, std::nullopt).issues) EXPECT_NE(i.kind, PreflightIssueKind::WrongLoader);
  EXPECT_EQ(scan_jar_metadata(dir / "none", LoaderKind::Forge).checked, 0u);
}

// The pinned Java against the version chain on disk: a loader version that inherits a version
// needing Java 17, a pinned Java 11 (a fake home of the manual list) and a mod folder; a pinned
// Java that is new enough, one that is not installed, and a chain that loops give no Java issue.
TEST(LaunchPreflight, PinnedJavaOlderThanTheVersionNeeds) {
  orvi_test::TempDir dir;
  const auto root = dir.path() / "minecraft";
  orvi_test::write_file(root / "versions/1.20.1/1.20.1.json",
                        R"({"id":"1.20.1","mainClass":"M","javaVersion":{"component":"x","majorVersion":17}})");
  orvi_test::write_file(root / "versions/fab/fab.json", R"({"id":"fab","inheritsFrom":"1.20.1","mainClass":"K"})");
  orvi_test::write_file(root / "versions/loop/loop.json", R"({"id":"loop","inheritsFrom":"loop","mainClass":"K"})");
  orvi_test::write_file(root / "versions/old/old.json", R"({"id":"old","mainClass":"K"})");
  orvi_test::make_java_home(dir.path() / "jdk11", "11.0.20");
  orvi_test::make_java_home(dir.path() / "jdk21", "21.0.2");
  std::filesystem::create_directories(root / "instances/pack/mods");
  orvi_test::write_zip(root / "instances/pack/mods/a.jar", {{"fabric.mod.json", R"({"id":"a"})"}});

  auto run = [&](const std::string& version, std::optional<std::string> pinned) {
    PreflightInput in;
    in.instance.id = "pack";
    in.instance.config.game_version = "1.20.1";
    in.instance.config.version_id = version;
    in.game_root = root;
    in.pinned_java_id = std::move(pinned);
    in.java_scan.roots.usr_lib_jvm = in.java_scan.roots.usr_java = in.java_scan.roots.opt = dir.path() / "none";
    in.java_scan.manual = {dir.path() / "jdk11", dir.path() / "jdk21"};
    auto report = run_launch_preflight(in);
    EXPECT_TRUE(report) << report.error();
    return report ? *report : PreflightReport{};
  };
  const std::string jdk11 = launcher_core::java::java_id(dir.path() / "jdk11");
  auto report = run("fab", jdk11);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0], (PreflightIssue{PreflightIssueKind::JavaTooOld, std::nullopt, "Java 17", "Java 11"}));
  EXPECT_EQ(report.checked_mods, 1u);
  EXPECT_TRUE(run("fab", launcher_core::java::java_id(dir.path() / "jdk21")).issues.empty());
  EXPECT_TRUE(run("fab", "not-installed").issues.empty());
  EXPECT_TRUE(run("fab", std::nullopt).issues.empty());
  EXPECT_TRUE(run("loop", jdk11).issues.empty());
  EXPECT_TRUE(run("missing", jdk11).issues.empty());
  // A version without javaVersion needs Java 8.
  EXPECT_EQ(required_java_major(launcher_core::instance::InstanceConfig{.game_version = "old"}, root, root / "instances/pack"), 8u);

  // An instance whose folder would leave the game directory is a failure, not a throw.
  PreflightInput unsafe;
  unsafe.instance.id = "../outside";
  unsafe.game_root = root;
  EXPECT_FALSE(run_launch_preflight(unsafe));
}

// The mod check on small fixture folders, one per rule: which files count, the duplicate test's
// exemptions, the loader table and the connector's pass, the Fabric API aliases, the platform ids
// and the once-per-name rule of missing dependencies.
TEST(LaunchPreflight, ModFolderRulesOnFixtureFolders) {
  using K = PreflightIssueKind;
  const std::string fabric = R"({"id":"fab","name":"Fab"})";
  const std::string quilt = R"({"quilt_loader":{"id":"qui"}})";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, orvi_test::ZipEntries>> jars;
    std::optional<LoaderKind> loader;
    uint32_t checked;
    std::vector<PreflightIssue> issues;
  };
  const std::vector<Case> cases = {
      {"duplicates across letter case, examplemod exempt",
       {{"a.jar", {{"fabric.mod.json", R"({"id":"Foo"})"}, {"META-INF/mods.toml", "[[mods]]\nmodId=\"examplemod\"\n"}}},
        {"b.jar", {{"fabric.mod.json", R"({"id":"foo"})"}, {"META-INF/mods.toml", "[[mods]]\nmodId=\"examplemod\"\n"}}}},
       std::nullopt, 2, {{K::DuplicateModId, "foo", "foo", "a.jar / b.jar"}}},
      {"fabric and fabric-api stand for each other and for every fabric- module",
       {{"a.jar", {{"fabric.mod.json", R"({"id":"a","depends":{"fabric":"*","fabric-networking-api-v1":"*","Minecraft":"*"}})"}}},
        {"api.jar", {{"fabric.mod.json", R"({"id":"fabric-api"})"}}},
        {"b.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"b\"\n[[dependencies.b]]\nmodId=\"JavaFML\"\nmandatory=true\n"}}}},
       std::nullopt, 3, {}},
      {"a Fabric jar in a NeoForge instance; the Forge file fits NeoForge",
       {{"f.jar", {{"fabric.mod.json", fabric}}}, {"m.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\n"}}}},
       LoaderKind::NeoForge, 2, {{K::WrongLoader, "Fab", "Fabric", "f.jar (NeoForge)"}}},
      {"a connector in the folder: no loader issue at all",
       {{"f.jar", {{"fabric.mod.json", fabric}}}, {"c.jar", {{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"connector\"\n"}}}},
       LoaderKind::Forge, 2, {}},
      {"Quilt takes Fabric jars; Fabric does not take Quilt jars",
       {{"f.jar", {{"fabric.mod.json", fabric}}}, {"q.jar", {{"quilt.mod.json", quilt}}}},
       LoaderKind::Fabric, 2, {{K::WrongLoader, "qui", "Quilt", "q.jar (Fabric)"}}},
      {"a jar of both Fabric and Quilt in a Forge instance; a NeoForge-only jar there",
       {{"fq.jar", {{"fabric.mod.json", fabric}, {"quilt.mod.json", quilt}}},
        {"n.jar", {{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"n\"\n"}}}},
       LoaderKind::Forge, 2,
       {{K::WrongLoader, "Fab", "Fabric / Quilt", "fq.jar (Forge)"}, {K::WrongLoader, "n", "NeoForge", "n.jar (Forge)"}}},
      {"legacy fabric and babric are named as the player knows them",
       {{"q.jar", {{"quilt.mod.json", quilt}}}}, LoaderKind::LegacyFabric, 1,
       {{K::WrongLoader, "qui", "Quilt", "q.jar (Legacy Fabric)"}}},
      {"two jars of one display name missing the same dependency: one issue, the first file",
       {{"a.jar", {{"fabric.mod.json", R"({"id":"a","name":"Same","depends":{"Lib":"*"}})"}}},
        {"b.jar", {{"fabric.mod.json", R"({"id":"b","name":"Same","depends":{"lib":"*"}})"}}}},
       std::nullopt, 2, {{K::MissingDependency, "Same", "Lib", "a.jar"}}},
      {"a bundled Fabric module is not Fabric API; a missing Quilt dependency is reported",
       {{"sodium.jar", {{"fabric.mod.json",
                         R"({"id":"sodium","depends":{"fabric-api":"*"},
                             "jars":[{"file":"META-INF/jars/fabric-resource-loader-v0-0.11.10+1a2b.jar"}]})"}}},
        {"q.jar", {{"quilt.mod.json",
                    R"({"quilt_loader":{"id":"qm","depends":["quilt_loader",{"id":"org.quiltmc:qsl"}]}})"}}}},
       std::nullopt, 2,
       {{K::MissingDependency, "qm", "qsl", "q.jar"}, {K::MissingDependency, "sodium", "fabric-api", "sodium.jar"}}},
      {"what counts: abc.JAR yes; a disabled jar, a folder and a text file no",
       {{"abc.JAR", {{"fabric.mod.json", R"({"id":"abc","depends":{"gone":"*"}})"}}},
        {"off.jar.disabled", {{"fabric.mod.json", R"({"id":"off","depends":{"gone":"*"}})"}}},
        {"readme.txt", {}}},
       std::nullopt, 1, {{K::MissingDependency, "abc", "gone", "abc.JAR"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir dir;
    const auto mods = dir.path() / "mods";
    std::filesystem::create_directories(mods / "def.jar");
    for (const auto& [name, entries] : c.jars) orvi_test::write_zip(mods / name, entries);
    auto scan = scan_jar_metadata(mods, c.loader);
    EXPECT_EQ(scan.checked, c.checked);
    EXPECT_EQ(scan.issues, c.issues);
  }
}

// Only the first 600 jars by file name are opened: the 601st would duplicate the first, and it
// provides what the 600th needs, so that is no missing dependency; the jar not read is counted.
// Past the first 600 jars by name the rest are read only for what they provide: a need of a
// checked jar that one of them provides is not missing, one that nothing provides is, and their
// own needs are not checked. The cut is told either way; only what was found stops Play.
TEST(LaunchPreflight, ChecksSixHundredJarsAndReadsTheRestOnlyForWhatTheyProvide) {
  orvi_test::TempDir dir;
  const auto mods = dir.path() / "mods";
  std::filesystem::create_directories(mods);
  const std::string same = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"same"})"}});
  const std::string last = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"same","provides":["last"],"depends":{"never":"*"}})"}});
  const std::string needs = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"needs","depends":{"last":"*"}})"}});
  const std::string lacks = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"lacks","depends":{"nowhere":"*"}})"}});
  const std::string other = orvi_test::zip_bytes({{"readme.txt", "x"}});
  for (int i = 0; i < 701; ++i) {
    const std::string number = std::to_string(1000 + i);
    orvi_test::write_file(mods / ("m" + number + ".jar"), i == 0 ? same : i == 599 ? needs : i == 650 ? last : other);
  }
  auto scan = scan_jar_metadata(mods, LoaderKind::Fabric);
  EXPECT_EQ(scan.checked, 600u);
  EXPECT_EQ(scan.unread, 101u);
  EXPECT_TRUE(scan.cut);
  EXPECT_FALSE(scan.ids_cut);
  // "same" twice and "never" are the unchecked jar's own: not told.
  EXPECT_TRUE(scan.issues.empty()) << scan.issues.size();

  orvi_test::write_file(mods / "m1300.jar", lacks);
  scan = scan_jar_metadata(mods, LoaderKind::Fabric);
  EXPECT_TRUE(scan.cut);
  ASSERT_EQ(scan.issues.size(), 1u);
  EXPECT_EQ(scan.issues[0].kind, PreflightIssueKind::MissingDependency);
  EXPECT_EQ(scan.issues[0].target, "nowhere");

  // Past the budget nothing is decided missing, whatever the count; the answer says which cuts
  // there were, and the cuts alone read as the check's.
  scan = scan_jar_metadata(mods, LoaderKind::Fabric, {}, 64);
  EXPECT_TRUE(scan.cut);
  EXPECT_TRUE(scan.ids_cut);
  EXPECT_EQ(scan.unread, 101u);
  EXPECT_TRUE(scan.issues.empty());
  for (const uint64_t budget : {uint64_t{64}, launcher_core::content::kIdBudgetBytes}) {
    const CheckCuts cuts = check_cuts(mods, {}, budget);
    EXPECT_EQ(cuts.unread, 101u);
    EXPECT_EQ(cuts.ids_cut, scan_jar_metadata(mods, LoaderKind::Fabric, {}, budget).ids_cut) << budget;
  }
}

// Asked again over the same jars, the cuts are recalled: a jar rewritten in place with its size
// and time kept is not read again, while one whose time changed is, and so is a new jar.
TEST(LaunchPreflight, CheckCutsRecallsUnchangedJars) {
  orvi_test::TempDir dir;
  const auto mods = dir / "mods";
  const std::string big = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"big","provides":["p1","p2","p3"]})"}});
  const uint64_t budget = 4 * (32 + 3);  // "big" and the three provided ids of one jar fit, not of two
  orvi_test::write_file(mods / "a.jar", big);
  orvi_test::write_file(mods / "b.jar", big);
  ASSERT_TRUE(check_cuts(mods, {}, budget).ids_cut);

  const auto rewrite = [&](const char* name) {
    const auto time = std::filesystem::last_write_time(mods / name);
    orvi_test::write_file(mods / name, std::string(big.size(), 'x'));  // same inode, no ids
    std::filesystem::last_write_time(mods / name, time);
  };
  rewrite("a.jar");
  rewrite("b.jar");
  EXPECT_TRUE(check_cuts(mods, {}, budget).ids_cut);  // recalled: neither jar read again
  EXPECT_FALSE(check_cuts(mods, {}, budget * 2).ids_cut) << "another budget reads again";

  orvi_test::write_file(mods / "a.jar", big);
  orvi_test::write_file(mods / "b.jar", big);
  ASSERT_TRUE(check_cuts(mods, {}, budget).ids_cut);
  rewrite("a.jar");
  rewrite("b.jar");
  std::filesystem::last_write_time(mods / "b.jar", std::filesystem::last_write_time(mods / "b.jar") + std::chrono::seconds(5));
  EXPECT_FALSE(check_cuts(mods, {}, budget).ids_cut) << "a jar whose time changed is read again";
  orvi_test::write_file(mods / "c.jar", big);
  EXPECT_EQ(check_cuts(mods, {}, budget).ids_cut, false) << "a new jar: only it has ids";
  orvi_test::write_file(mods / "d.jar", big);
  EXPECT_TRUE(check_cuts(mods, {}, budget).ids_cut) << "two new jars pass the budget";
}

TEST(LaunchPreflight, OnlyWhatWasFoundStopsPlay) {
  const PreflightIssue missing{PreflightIssueKind::MissingDependency, "A", "b", "a.jar"};
  const struct {
    const char* what;
    std::vector<PreflightIssue> issues;
    uint32_t unlisted;
    bool cut;
    bool stops;
  } rows[] = {
      {"nothing", {}, 0, false, false},
      {"a cut alone", {}, 0, true, false},
      {"an issue with the cut", {missing}, 0, true, true},
      {"an issue", {missing}, 0, false, true},
      {"issues counted past the list", {}, 3, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PreflightReport report;
    report.issues = row.issues;
    report.unlisted_issues = row.unlisted;
    report.reading_cut = row.cut;
    EXPECT_EQ(has_problems(report), row.stops);
  }
}

// A mod published for every loader at once: each loader reads only its own file, and a Quilt
// dependency with "unless" is not needed when what it names is there. Beside it, per loader, the
// companion that loader's players have; a Quilt instance without that companion still misses it.
TEST(LaunchPreflight, MultiLoaderModReadsAsEachLoaderDoes) {
  const orvi_test::ZipEntries multi = {
      {"fabric.mod.json", R"({"id":"multi","name":"Multi","depends":{"fabric-resource-loader-v0":"*"}})"},
      {"quilt.mod.json", R"({"quilt_loader":{"id":"multi","depends":[{"id":"quilt_resource_loader","unless":"fabric-resource-loader-v0"}]}})"},
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
  };
  const orvi_test::ZipEntries fabric_api = {
      {"fabric.mod.json", R"({"id":"fabric-api","jars":[{"file":"META-INF/jars/fabric-resource-loader-v0-0.11.10.jar"}]})"}};
  const orvi_test::ZipEntries quilted_api = {{"quilt.mod.json", R"({"quilt_loader":{"id":"quilted_fabric_api"}})"}};
  const orvi_test::ZipEntries resource_loader = {
      {"quilt.mod.json", R"({"quilt_loader":{"id":"quilt_resource_loader"}})"}};
  const struct {
    const char* what;
    LoaderKind loader;
    std::vector<std::pair<std::string, orvi_test::ZipEntries>> beside;
    std::vector<std::string> missing;
  } cases[] = {
      {"Fabric beside Fabric API", LoaderKind::Fabric, {{"api.jar", fabric_api}}, {}},
      {"Quilt beside the Quilted Fabric API", LoaderKind::Quilt, {{"api.jar", quilted_api}}, {}},
      {"Quilt beside its resource loader alone", LoaderKind::Quilt, {{"qsl.jar", resource_loader}}, {}},
      {"Quilt with neither", LoaderKind::Quilt, {}, {"quilt_resource_loader"}},
      {"Forge", LoaderKind::Forge, {}, {}},
      {"NeoForge", LoaderKind::NeoForge, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir dir;
    orvi_test::write_zip(dir / "multi.jar", multi);
    for (const auto& [name, entries] : c.beside) orvi_test::write_zip(dir / name, entries);
    std::vector<std::string> missing;
    for (const auto& issue : scan_jar_metadata(dir.path(), c.loader).issues) {
      EXPECT_NE(issue.kind, PreflightIssueKind::WrongLoader);
      if (issue.kind == PreflightIssueKind::MissingDependency) missing.push_back(issue.target);
    }
    EXPECT_EQ(missing, c.missing);
  }
}

// What a jar provides and carries counts only where the instance's loader reads the file naming
// it: a multi-loader library whose Fabric side bundles a config library provides that library
// to Fabric mods only, and a jar with both TOML files carries its jar-in-jar library to Forge and
// NeoForge alike (either loader reads the index of the jar it loads), but not to Fabric.
TEST(LaunchPreflight, BundledJarsProvideOnlyToTheLoaderReadingThem) {
  const std::string cloth = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"cloth-config2"})"}});
  const orvi_test::ZipEntries multi = {
      {"fabric.mod.json", R"({"id":"lib","provides":["lib-alias"],"jars":[{"file":"META-INF/jars/cloth.jar"}]})"},
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"lib\"\n"},
      {"META-INF/jars/cloth.jar", cloth},
  };
  const orvi_test::ZipEntries both_tomls = {
      {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/jarjar/metadata.json",
       R"({"jars":[{"identifier":{"group":"g","artifact":"libx"},"path":"META-INF/jarjar/libx.jar"}]})"},
      {"META-INF/jarjar/libx.jar", orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"libx\"\n"}})},
  };
  const orvi_test::ZipEntries forge_user = {
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"user\"\n"
                             "[[dependencies.user]]\nmodId=\"cloth-config2\"\nmandatory=true\n"
                             "[[dependencies.user]]\nmodId=\"lib-alias\"\nmandatory=true\n"
                             "[[dependencies.user]]\nmodId=\"libx\"\nmandatory=true\n"}};
  const orvi_test::ZipEntries fabric_user = {
      {"fabric.mod.json", R"({"id":"user","depends":{"cloth-config2":"*","lib-alias":"*","libx":"*"}})"}};
  const struct {
    LoaderKind loader;
    const orvi_test::ZipEntries* user;
    std::vector<std::string> missing;
  } cases[] = {
      {LoaderKind::Forge, &forge_user, {"cloth-config2", "lib-alias"}},
      {LoaderKind::NeoForge, &forge_user, {"cloth-config2", "lib-alias"}},
      {LoaderKind::Fabric, &fabric_user, {"libx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.loader));
    orvi_test::TempDir dir;
    orvi_test::write_zip(dir / "lib.jar", multi);
    orvi_test::write_zip(dir / "multi.jar", both_tomls);
    orvi_test::write_zip(dir / "user.jar", *c.user);
    std::vector<std::string> missing;
    for (const auto& issue : scan_jar_metadata(dir.path(), c.loader).issues)
      if (issue.kind == PreflightIssueKind::MissingDependency) missing.push_back(issue.target);
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, c.missing);
  }
}
