// What may be mounted as another launcher's game folder, compared as folders on disk.
#include "core/external/mount_rules.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using launcher_core::external::mount_form;
using launcher_core::external::mount_refusal;
using launcher_core::external::MountGuards;
using launcher_core::external::MountRefusal;
using launcher_core::external::same_folder;

// Cases are judged by the folder a path leads to, so links, dot segments and trailing slashes must
// not change the answer.
TEST(MountRules, HomeSystemAndOwnFoldersAreRefusedThroughAnyPath) {
  orvi_test::TempDir tmp;
  const stdfs::path home = tmp / "home";
  const stdfs::path data = tmp / "app/OrviData";
  const stdfs::path games = tmp / "games/.minecraft";
  for (const auto& d : {home, data / "minecraft/instances/a", games}) stdfs::create_directories(d);
  stdfs::create_symlink(home, tmp / "home-link");
  stdfs::create_symlink(games, tmp / "games-link");
  // Leads to the folder above the home: the link has to be resolved before the check for holding
  // the home can succeed.
  stdfs::create_symlink(tmp.path(), tmp / "tmp-link");
  // The home comes first, then the launcher's own folders; the second of these lies inside the
  // first.
  const MountGuards guards{home, {data, data / "minecraft"}};

  struct Case {
    stdfs::path root;
    std::optional<MountRefusal> want;
  } cases[] = {
      {"/", MountRefusal::System},
      {"/usr", MountRefusal::System},
      {"/usr/", MountRefusal::System},
      {"/etc/../etc", MountRefusal::System},
      {home, MountRefusal::Home},
      {tmp / "home-link", MountRefusal::Home},
      {home / ".", MountRefusal::Home},
      {tmp.path(), MountRefusal::Home},  // holding the home (and the launcher's folders)
      {tmp / "tmp-link", MountRefusal::Home},
      {data, MountRefusal::Own},
      {data / "minecraft/instances/a", MountRefusal::Own},  // inside the launcher's folders
      {tmp / "app", MountRefusal::Own},                     // holding them
      {games, std::nullopt},
      {tmp / "games-link", std::nullopt},
  };
  // The temporary folder holds both the home and the launcher's data and expects Home, so the home
  // check has to win over Own.
  for (const auto& c : cases) EXPECT_EQ(mount_refusal(c.root, guards), c.want) << c.root;

  // One folder, whatever the path: links and spellings meet in one form.
  EXPECT_TRUE(same_folder(games, tmp / "games-link"));
  // Both the dot segment and the trailing slash have to drop out.
  EXPECT_TRUE(same_folder(games, tmp / "games/./.minecraft/"));
  EXPECT_FALSE(same_folder(games, home));
  EXPECT_EQ(mount_form(tmp / "games-link"), mount_form(games));
  // A path with nothing on disk still gets a form, here the path unchanged.
  EXPECT_EQ(mount_form(tmp / "missing"), tmp / "missing");
}
