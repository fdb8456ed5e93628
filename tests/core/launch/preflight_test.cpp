// The preflight's pinned-Java check on a version chain on disk, and its mod check on a small mods folder: duplicates across letter case, jars of
// another loader, missing required dependencies (Fabric API modules covered by Fabric API), the
// mods.toml dependency rules, and jars that are not mods or not archives.
#include <gtest/gtest.h>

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
      {PreflightIssueKind::MissingDependency, "Sodium", "iris", "a.jar"},
      {PreflightIssueKind::MissingDependency, "Sodium Forge", "kotlin", "b.jar"},
      {PreflightIssueKind::MissingDependency, "neo", "architectury", "c.jar"},
  };
  EXPECT_EQ(scan.issues, expected);

  // A NeoForge instance accepts the Forge file; its "type" counts there.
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
    return run_launch_preflight(in);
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
}
