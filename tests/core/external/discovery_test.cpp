/*
 * Builds small trees of game folders in a temporary directory and compares what the search
 * reports, in order, with the expected list. DiscoveryPlaces hands the search its official root
 * and its start folders with their depths, so no real home or drive is read. The second test
 * derives those places from a map standing in for the environment, read through a lookup callback.
 */
#include "core/external/discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace {

namespace ext = launcher_core::external;
namespace stdfs = std::filesystem;
using orvi_test::TempDir;
using orvi_test::write_file;

// With installed false the version folder exists but lacks its json, and such a root is not
// expected in the result.
void game_root_at(const stdfs::path& root, bool installed = true) {
  if (installed) write_file(root / "versions/1.20.1/1.20.1.json", "{}");
  else stdfs::create_directories(root / "versions/1.20.1");
}

TEST(Discovery, WalksTheStartPointsAFewLevelsAndReportsEachGameFolderOnce) {
  TempDir dir;
  const stdfs::path home = dir / "home", drive_c = dir / "c", drive_d = dir / "d";
  game_root_at(home / ".minecraft");
  game_root_at(drive_c / ".minecraft");
  game_root_at(drive_c / "one/.minecraft");
  game_root_at(drive_c / "one/two/.minecraft");  // below drive C's single level
  // Games and PCL2 use up drive D's two levels, and the start at Games reaches the same folder
  // again.
  game_root_at(drive_d / "Games/PCL2/.minecraft");
  game_root_at(drive_d / "a/b/c/.minecraft");  // three folders deep
  game_root_at(drive_d / "empty/.minecraft", false);
  game_root_at(drive_d / "own/.minecraft");
  // Only this entry sets the root apart from a reportable one.
  write_file(drive_d / "own/.minecraft/.qorn-store/x", "");
  game_root_at(drive_d / "Known/.minecraft");
  // This root and the next three lie within depth 2, so only the names of their parents keep them
  // out.
  game_root_at(drive_d / "node_modules/.minecraft");
  game_root_at(drive_d / "$Recycle.Bin/.minecraft");
  game_root_at(drive_d / "Program Files (x86)/.minecraft");
  game_root_at(drive_d / ".git/.minecraft");
  game_root_at(dir / "elsewhere/x/.minecraft");
  // Followed, link/x would be within two levels.
  stdfs::create_directory_symlink(dir / "elsewhere", drive_d / "link");

  ext::DiscoveryPlaces places;
  places.official_root = home / ".minecraft";
  places.starts = {{drive_c, 1}, {drive_d, 2}, {drive_d / "Games", 2}};  // the last overlaps drive D
  // The folder on disk is Known, so the match must ignore letter case and the trailing slash.
  const auto found = ext::discover_game_roots({(drive_d / "KNOWN/.minecraft/").string()}, places);
  EXPECT_EQ(found, (std::vector<stdfs::path>{home / ".minecraft", drive_c / ".minecraft", drive_c / "one/.minecraft",
                                             drive_d / "Games/PCL2/.minecraft"}));
}

TEST(Discovery, PlacesComeFromTheEnvironment) {
  TempDir dir;
  std::map<std::string, std::string> env{{"APPDATA", (dir / "Roaming").string()}, {"USERPROFILE", (dir / "me").string()}};
  // Captures env by reference, so the later reassignment and clear change its answers.
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  auto windows = ext::discovery_places(lookup);
  EXPECT_EQ(windows.official_root, dir / "Roaming/.minecraft");
  ASSERT_EQ(windows.starts.size(), 3u);  // no drive letter exists here
  EXPECT_EQ(windows.starts[0].folder, dir / "me/Desktop");
  EXPECT_EQ(windows.starts[2].folder, dir / "me/Documents");
  EXPECT_EQ(windows.starts[1].depth, 2);

  env = {{"HOME", (dir / "home").string()}, {"USER", "nobody-here"}};
  auto linux_places = ext::discovery_places(lookup);
  EXPECT_EQ(linux_places.official_root, dir / "home/.minecraft");
  for (const auto& s : linux_places.starts) EXPECT_EQ(s.depth, 2);
  env.clear();
  EXPECT_FALSE(ext::official_game_root(lookup));
}

}  // namespace
