// The new dependencies of a version switch are matched against the mods folder and each other by
// SHA-1, CurseForge fingerprint and declared mod id, not only by platform id or file name.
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

TEST(UpgradeDependencies, OneLibraryIsInstalledOnceWhateverItsNameOrPlatform) {
  orvi_test::TempDir tmp;
  const auto mods = tmp / "game" / "mods";
  const auto staged = tmp / "staging";
  // Already there under a name no platform knows, disabled.
  const auto old = dep_fabric_jar(mods / "fabric-api-old.jar.disabled", "fabric-api", "old build");
  const auto unrelated = dep_fabric_jar(mods / "sodium.jar", "sodium", "s");
  (void)unrelated;
  // Fetched: the same library from each platform under other names, the very file already
  // installed, a new library twice (once per platform) and a jar no loader file names.
  const auto mr_api = dep_fabric_jar(staged / "fabric-api-0.92.jar", "fabric-api", "modrinth build");
  const auto cf_api = dep_fabric_jar(staged / "fabric-api-0.92+cf.jar", "fabric-api", "curseforge build");
  stdfs::copy_file(old, staged / "copy.jar");
  const auto cloth_mr = dep_fabric_jar(staged / "cloth-config-mr.jar", "cloth-config", "c1");
  const auto cloth_cf = dep_fabric_jar(staged / "cloth-config-cf.jar", "Cloth-Config", "c2");
  orvi_test::write_file(staged / "plain.jar", "not a zip");
  stdfs::copy_file(staged / "plain.jar", staged / "plain-again.jar");

  const std::vector<up::FetchedDependency> fetched = {
      {dep_sha1_of(mr_api), mr_api},
      {dep_sha1_of(cf_api), cf_api},
      {dep_sha1_of(staged / "copy.jar"), staged / "copy.jar"},
      {dep_sha1_of(cloth_mr), cloth_mr},
      {dep_sha1_of(cloth_cf), cloth_cf},
      {dep_sha1_of(staged / "plain.jar"), staged / "plain.jar"},
      {dep_sha1_of(staged / "plain-again.jar"), staged / "plain-again.jar"},
      // A hand-fetched file known only by its SHA-1, the same as the installed one (upper case).
      {[&] {
         std::string s = dep_sha1_of(old);
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return s;
       }(),
       std::nullopt},
  };
  EXPECT_EQ(up::new_dependencies(mods, fetched), (std::vector<size_t>{3, 5}));
  // With an empty folder the first of each library is new.
  EXPECT_EQ(up::new_dependencies(tmp / "none", fetched), (std::vector<size_t>{0, 3, 5}));
}
