// The new dependencies of a version switch: a file the mods folder already holds switched on is
// skipped (by SHA-1 or CurseForge fingerprint), a switched-off one is not, and one library
// fetched from both platforms (the same file or mod id) is installed once.
#include <gtest/gtest.h>

#include "core/fs/sha1.h"
#include "core/upgrade/dependencies.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

namespace up = launcher_core::upgrade;
namespace stdfs = std::filesystem;

namespace {

stdfs::path dep_fabric_jar(const stdfs::path& path, const std::string& mod_id, const std::string& filler) {
  stdfs::create_directories(path.parent_path());
  orvi_test::write_pack(path, {{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + mod_id + R"(","version":"1"})"},
                               {"filler.txt", filler}});
  return path;
}

std::string dep_sha1_of(const stdfs::path& p) { return launcher_core::fs::sha1_file(p).value(); }

}  // namespace

TEST(UpgradeDependencies, OnlyAFileAlreadySwitchedOnIsSkippedAndOneLibraryIsFetchedOnce) {
  orvi_test::TempDir tmp;
  const auto mods = tmp / "game" / "mods";
  const auto staged = tmp / "staging";
  // In the folder: the library switched off by the player, and two mods switched on.
  const auto disabled = dep_fabric_jar(mods / "fabric-api-old.jar.disabled", "fabric-api", "old build");
  const auto sodium = dep_fabric_jar(mods / "sodium.jar", "sodium", "s");
  dep_fabric_jar(mods / "modmenu.jar", "modmenu", "m1");
  const auto mr_api = dep_fabric_jar(staged / "fabric-api-0.92.jar", "fabric-api", "modrinth build");
  const auto cf_api = dep_fabric_jar(staged / "fabric-api-0.92+cf.jar", "fabric-api", "curseforge build");
  stdfs::copy_file(sodium, staged / "sodium-copy.jar");
  const auto modmenu = dep_fabric_jar(staged / "modmenu-2.jar", "modmenu", "m2");
  const auto cloth_mr = dep_fabric_jar(staged / "cloth-config-mr.jar", "cloth-config", "c1");
  const auto cloth_cf = dep_fabric_jar(staged / "cloth-config-cf.jar", "Cloth-Config", "c2");
  orvi_test::write_file(staged / "plain.jar", "not a zip");
  stdfs::copy_file(staged / "plain.jar", staged / "plain-again.jar");
  std::string sodium_upper = dep_sha1_of(sodium);
  for (char& c : sodium_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const std::vector<up::FetchedDependency> fetched = {
      {dep_sha1_of(mr_api), mr_api},                          // 0: new, the switched-off copy aside
      {dep_sha1_of(cf_api), cf_api},                          // 1: the same library from the other platform
      {dep_sha1_of(staged / "sodium-copy.jar"), staged / "sodium-copy.jar"},  // 2: the very file switched on
      {dep_sha1_of(modmenu), modmenu},                        // 3: another file of a mod switched on
      {dep_sha1_of(cloth_mr), cloth_mr},                      // 4: new
      {dep_sha1_of(cloth_cf), cloth_cf},                      // 5: the same mod id in other case
      {dep_sha1_of(staged / "plain.jar"), staged / "plain.jar"},              // 6: no loader file
      {dep_sha1_of(staged / "plain-again.jar"), staged / "plain-again.jar"},  // 7: the same bytes again
      {sodium_upper, std::nullopt},  // 8: known only by its SHA-1 (upper case), switched on already
  };
  EXPECT_EQ(up::new_dependencies(mods, fetched), (std::vector<size_t>{0, 3, 4, 6}));
  // With an empty folder the first of each library is new.
  EXPECT_EQ(up::new_dependencies(tmp / "none", fetched), (std::vector<size_t>{0, 2, 3, 4, 6}));
  // The very file the player switched off is installed again, switched on.
  stdfs::copy_file(disabled, staged / "fabric-api-old.jar");
  EXPECT_EQ(up::new_dependencies(mods, {{dep_sha1_of(disabled), staged / "fabric-api-old.jar"}}),
            (std::vector<size_t>{0}));
}
