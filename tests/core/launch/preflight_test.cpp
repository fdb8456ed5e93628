// The preflight's mod check on a small mods folder: duplicates across letter case, jars of
// another loader, missing required dependencies (Fabric API modules covered by Fabric API), the
// mods.toml dependency rules, and jars that are not mods or not archives.
#include <gtest/gtest.h>

#include "core/launch/preflight.h"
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
