// The start-up clean-up of the modpack work folders an earlier run left in the game directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/services/modpack_update.h"
#include "core/content/install.h"
#include "core/fs/set_aside.h"
#include "core/modpack/pack_imports.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;

namespace {

// The start's two halves: what it sets aside at once, then the background deletion.
void clean_at_start(const stdfs::path& game) {
  auto trees = launcher_app::services::set_aside_pack_update_leftovers(game);
  auto store = launcher_core::content::set_aside_store_leftovers(game / ".qorn-store");
  trees.insert(trees.end(), store.begin(), store.end());
  launcher_core::fs::remove_set_aside(trees);
}

}  // namespace

TEST(ModpackLeftovers, TheStartRemovesPackFoldersAndUpdateStagingButNothingElse) {
  orvi_test::TempDir game;
  const stdfs::path tmp = game / ".qorn-tmp";
  orvi_test::write_file(tmp / "packs/a1/pack.mrpack", "a half-fetched pack");
  orvi_test::write_file(tmp / ("pack-update-" + std::string(32, 'a')) / "files/mods/a.jar", "staged");
  orvi_test::write_file(game / ".qorn-store/.staging/x/b.jar", "staged install");
  orvi_test::write_file(tmp / "import-file-0123456789abcdef/instance/mods/c.jar", "a retryable import");
  orvi_test::write_file(tmp / "packsaved/keep.txt", "not ours to remove");
  orvi_test::write_file(game / ".qorn-store/objects/ab/keep", "an object");

  clean_at_start(game.path());

  EXPECT_FALSE(stdfs::exists(tmp / "packs"));
  EXPECT_FALSE(stdfs::exists(tmp / ("pack-update-" + std::string(32, 'a'))));
  EXPECT_FALSE(stdfs::exists(game / ".qorn-store/.staging"));
  EXPECT_TRUE(stdfs::exists(tmp / "import-file-0123456789abcdef/instance/mods/c.jar"));
  EXPECT_TRUE(stdfs::exists(tmp / "packsaved/keep.txt"));
  EXPECT_TRUE(stdfs::exists(game / ".qorn-store/objects/ab/keep"));
  // Nothing left to remove is no failure.
  clean_at_start(game.path());
}

// A `.qorn-tmp` that is a link names a folder that is not the launcher's: neither the start nor the
// clean-up after the history is cleared lists it, and nothing in it goes.
TEST(ModpackLeftovers, ALinkedWorkFolderIsNeverSwept) {
  orvi_test::TempDir game;
  orvi_test::TempDir outside;
  for (const char* kept : {"packs/a.mrpack", "pack-update-mine/a.jar", "import-notes/keep.txt", "import-mr-x/a.txt"})
    orvi_test::write_file(outside / kept, "keep");
  stdfs::create_directory_symlink(outside.path(), game / ".qorn-tmp");

  clean_at_start(game.path());
  EXPECT_TRUE(launcher_core::modpack::unfinished_pack_import_folders(game.path(), {}, false, launcher_core::system_clock()).empty());
  launcher_core::modpack::clean_unfinished_pack_imports(game.path(), {}, false, launcher_core::system_clock());

  for (const char* kept : {"packs/a.mrpack", "pack-update-mine/a.jar", "import-notes/keep.txt", "import-mr-x/a.txt"})
    EXPECT_TRUE(stdfs::exists(outside / kept)) << kept;
}
