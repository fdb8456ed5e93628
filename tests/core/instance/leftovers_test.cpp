// What a kill leaves in a game directory: the writer's temporary files beside instance records,
// notes, servers.dat, options.txt and the shared library go at start, as do unfinished copies;
// nothing else is touched.
#include "core/instance/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fs/atomic.h"
#include "support/bind_mounts.h"
#include "support/exchange_loop.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using launcher_core::fs::atomic::temp_path_for;

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A run that began at `ms`, with the mounts there are now made before it.
launcher_core::fs::RunBegan run_at(std::int64_t ms) {
  auto run = launcher_core::fs::run_beginning_now();
  run.unix_ms = ms;
  return run;
}

}  // namespace

TEST(InterruptedWork, TheWritersTemporariesAndUnfinishedCopiesGoAndNothingElse) {
  orvi_test::TempDir game;
  const stdfs::path inst = game / "instances" / "Survival";
  const std::vector<stdfs::path> stale = {
      temp_path_for(inst / "Orvi" / "instance.json"), temp_path_for(inst / "Orvi" / "notes.md"),
      temp_path_for(inst / "servers.dat"),            temp_path_for(inst / "options.txt"),
      temp_path_for(game / "Orvi" / "shared" / "options.txt"),
  };
  const std::vector<stdfs::path> kept = {
      inst / "Orvi" / "instance.json", inst / "options.txt", inst / ".options.txt.notours.tmp",
      inst / "saves" / ".level.dat.0123456789abcdef0123456789abcdef.tmp",  // only the listed folders
      game / ".qorn-tmp" / "import-mr-pack" / "pack.mrpack",
  };
  for (const auto& p : stale) orvi_test::write_file(p, "half");
  for (const auto& p : kept) orvi_test::write_file(p, "keep");
  orvi_test::write_file(game / ".qorn-tmp" / "copy-6f1c2a8e-0000-4000-8000-000000000001" / "mods" / "a.jar", "half");
  stdfs::create_directories(game / ".qorn-tmp" / "copy-6f1c2a8e-0000-4000-8000-000000000002");

  auto swept = launcher_core::instance::sweep_interrupted_work(game.path(), run_at(now_ms()));
  EXPECT_EQ(swept.temp_files, stale.size());
  // The copies are only set aside, for the caller to remove in the background.
  ASSERT_EQ(swept.unfinished_copies.size(), 2u);
  for (const auto& t : swept.unfinished_copies) {
    EXPECT_TRUE(t.folder.filename().string().starts_with("copy-")) << t.folder;
    EXPECT_TRUE(stdfs::exists(t.tree)) << t.tree;
  }
  launcher_core::fs::remove_set_aside(swept.unfinished_copies);
  for (const auto& p : stale) EXPECT_FALSE(stdfs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(stdfs::exists(p)) << p;
  EXPECT_EQ(std::distance(stdfs::directory_iterator(game / ".qorn-tmp"), {}), 1);

  // A game directory without instances or a work folder is fine.
  orvi_test::TempDir empty;
  auto none = launcher_core::instance::sweep_interrupted_work(empty.path(), run_at(now_ms()));
  EXPECT_EQ(none.temp_files + none.unfinished_copies.size(), 0u);
}

// A loader's profile cut off inside its version folder goes, and a failed import's folder that a
// quit stopped removing (set aside in `instances`, a linked one too when the link is older than
// the run) is found for the background removal.
TEST(InterruptedWork, AVersionsCutWriteAndAFailedImportSetAsideAreTaken) {
  orvi_test::TempDir game, elsewhere;
  const stdfs::path cut = temp_path_for(game / "versions/fabric-1.20.1/fabric-1.20.1.json");
  orvi_test::write_file(cut, "{\"half");
  orvi_test::write_file(game / "versions/fabric-1.20.1/fabric-1.20.1.jar", "jar");
  stdfs::create_directory_symlink(elsewhere.path(), game / "instances");
  const stdfs::path aside = elsewhere / ".qorn-removing-0123456789abcdef0123456789abcdef-Imported";
  orvi_test::write_file(aside / "mods/a.jar", "half");
  orvi_test::write_file(elsewhere / "Survival/Orvi/instance.json", "{}");

  // A link changed while this run goes on may be another program's swap: nothing behind it is
  // taken; one from before the run began is the player's.
  EXPECT_TRUE(launcher_core::instance::sweep_interrupted_work(game.path(), run_at(now_ms() - 60'000)).failed_imports.empty());
  EXPECT_TRUE(stdfs::exists(aside));
  auto swept = launcher_core::instance::sweep_interrupted_work(game.path(), run_at(now_ms() + 1000));
  EXPECT_FALSE(stdfs::exists(cut));
  EXPECT_TRUE(stdfs::exists(game / "versions/fabric-1.20.1/fabric-1.20.1.jar"));
  ASSERT_EQ(swept.failed_imports.size(), 1u);
  EXPECT_EQ(swept.failed_imports[0].folder.filename(), "Imported");
  launcher_core::fs::remove_set_aside(swept.failed_imports);
  EXPECT_FALSE(stdfs::exists(aside));
  EXPECT_TRUE(stdfs::exists(elsewhere / "Survival/Orvi/instance.json"));
}

// The work folders of map downloads and loader installs go whole, a removal a quit stopped (set
// aside under its old name) included; other work folders in `.qorn-tmp` are left to their sweeps.
TEST(InterruptedWork, JobWorkFoldersAStopLeftAreTaken) {
  orvi_test::TempDir game;
  const stdfs::path tmp = game / ".qorn-tmp";
  for (const char* p : {"maps/job-1/map.zip", "loaders/1.20.1-forge-47.2.0/installer.jar", "create/x/a.jar",
                        "repair/y/b.jar", ".qorn-removing-0123456789abcdef0123456789abcdef-loaders/z/c.jar"})
    orvi_test::write_file(tmp / p, "half");
  const stdfs::path other = tmp / ".qorn-removing-0123456789abcdef0123456789abcdef-pack-update-1" / "a";
  orvi_test::write_file(other, "keep");
  orvi_test::write_file(tmp / "import-mr-pack" / "pack.mrpack", "keep");

  auto swept = launcher_core::instance::sweep_interrupted_work(game.path(), run_at(now_ms()));
  std::vector<std::string> names;
  for (const auto& t : swept.job_work) names.push_back(t.folder.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"create", "loaders", "loaders", "maps", "repair"}));
  launcher_core::fs::remove_set_aside(swept.job_work);
  for (const char* name : {"maps", "loaders", "create", "repair"}) EXPECT_FALSE(stdfs::exists(tmp / name)) << name;
  EXPECT_TRUE(stdfs::exists(other));
  EXPECT_TRUE(stdfs::exists(tmp / "import-mr-pack" / "pack.mrpack"));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp), {}), 2);
}

// Another program swaps `instances` for a link to a folder of the player's, which holds entries
// under the very names of the launcher's leftovers, as fast as it can during each start: the
// start takes only its own, from its own folder, and nothing of the player's folder goes.
TEST(InterruptedWork, AnInstancesFolderSwappedForALinkDuringTheSweepsLeavesThePlayersFolderWhole) {
  orvi_test::TempDir game, player;
  const std::string aside = ".qorn-removing-0123456789abcdef0123456789abcdef-packcopy";
  const std::vector<std::string> leftovers = {
      aside + "/mods/a.jar",
      "Survival/resourcepacks/.qorn-removing-0123456789abcdef0123456789abcdef-pack/a.zip",
      ".qorn-tmp/copy-6f1c2a8e-0000-4000-8000-000000000001/mods/a.jar",
      temp_path_for(stdfs::path("Survival/Orvi/instance.json")).string(),
  };
  for (const auto& p : leftovers) orvi_test::write_file(player / p, "the player's");
  const auto players = orvi_test::tree_of(player.path());
  stdfs::create_directory_symlink(player.path(), game / "link");
  stdfs::create_directories(game / "instances");

  const std::int64_t run_started = now_ms();  // each start's swaps come after the run began
  for (int start = 0; start < 20; ++start) {
    for (const auto& p : leftovers) orvi_test::write_file(game / "instances" / p, "half");
    {
      const orvi_test::ExchangeLoop swapping(game / "instances", game / "link");
      auto swept = launcher_core::instance::sweep_interrupted_work(game.path(), run_at(run_started));
      for (auto* trees : {&swept.unfinished_copies, &swept.failed_imports, &swept.unfinished_moves})
        launcher_core::fs::remove_set_aside(*trees);
    }
    if (stdfs::is_symlink(game / "instances")) {
      stdfs::rename(game / "instances", game / "swapped");
      stdfs::rename(game / "link", game / "instances");
      stdfs::rename(game / "swapped", game / "link");
    }
    ASSERT_EQ(orvi_test::tree_of(player.path()), players) << "start " << start;
    for (const auto& p : leftovers) EXPECT_EQ(orvi_test::read_file(player / p), "the player's") << p;
  }
  // Unswapped, the start takes its own leftovers.
  auto swept = launcher_core::instance::sweep_interrupted_work(game.path(), run_at(now_ms()));
  for (auto* trees : {&swept.unfinished_copies, &swept.failed_imports, &swept.unfinished_moves})
    launcher_core::fs::remove_set_aside(*trees);
  for (const auto& p : leftovers) EXPECT_FALSE(stdfs::exists(game / "instances" / p)) << p;
  EXPECT_EQ(orvi_test::tree_of(player.path()), players);
}

// `instances`, or an instance's folder, a file system of its own (a mount point the player made,
// an instance kept on a disk of its own): swept as the game folder's own folders, a cut write's
// temporary file in its `Orvi` and a cut removal's tree in its `resourcepacks` and `shaderpacks`
// gone. One mounted after the run began may be another program's swap: nothing in it is taken.
TEST(InterruptedWork, AMountedInstancesOrInstanceFolderIsSweptWhenMountedBeforeTheRun) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  for (const std::string mounted : {"instances", "instances/Survival"}) {
    for (const bool before_run : {true, false}) {
      SCOPED_TRACE(mounted + (before_run ? ", mounted before the run" : ", mounted during the run"));
      orvi_test::TempDir game;
      orvi_test::BindMounts mounts;
      const auto run_before_the_mount = run_at(now_ms());
      if (!mounts.tmpfs(game / mounted)) GTEST_SKIP() << "mounts are not allowed here (they need root)";
      const stdfs::path inst = game / "instances/Survival";
      const std::vector<stdfs::path> planted = {
          temp_path_for(inst / "Orvi/instance.json"),
          inst / "resourcepacks" / (".qorn-removing-" + hex + "-pack") / "a.zip",
          inst / "shaderpacks" / (".qorn-removing-" + hex + "-shade") / "b.zip",
          game / "instances" / (".qorn-removing-" + hex + "-Imported") / "mods/a.jar",
      };
      for (const auto& p : planted) orvi_test::write_file(p, "half");
      auto swept = launcher_core::instance::sweep_interrupted_work(
          game.path(), before_run ? run_at(now_ms() + 1) : run_before_the_mount);
      for (auto* trees : {&swept.failed_imports, &swept.unfinished_moves}) launcher_core::fs::remove_set_aside(*trees);
      // A failed import right in `instances` goes unless `instances` itself was mounted meanwhile.
      const bool instances_new = !before_run && mounted == "instances";
      for (const auto& p : planted) {
        const bool kept = !before_run && (instances_new || p != planted.back());
        EXPECT_EQ(stdfs::exists(p), kept) << p;
      }
    }
  }
}
