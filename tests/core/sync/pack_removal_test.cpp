// Removing packs when a quit stops the removal: a library pack the page removes leaves the listing
// at once and what stays is set aside for the start's sweep; a placed pack the pull is removing from
// an instance fails the pull and stays recorded, so the next pull takes the rest.
#include <gtest/gtest.h>

#include <string>

#include "core/fs/set_aside.h"
#include "core/sync/packs.h"
#include "core/sync/pull.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace sy = launcher_core::sync;
namespace lfs = launcher_core::fs;
using orvi_test::read_file;
using orvi_test::write_file;

// A folder pack of `files` files.
void write_folder_pack(const stdfs::path& pack, int files) {
  write_file(pack / "pack.mcmeta", "{}");
  for (int i = 0; i < files; ++i) write_file(pack / "assets" / ("t" + std::to_string(i) + ".png"), "png");
}

size_t entries_below(const stdfs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Answers true from its `after`-th question on.
std::function<bool()> stopping_after(int after) {
  return [asked = 0, after]() mutable { return ++asked > after; };
}

}  // namespace

TEST(SharedPackRemoval, AStoppedRemovalLeavesNoPackListedAndTheStartsSweepTakesTheRest) {
  orvi_test::TempDir root;
  const stdfs::path folder = sy::shared_folder_path(root.path(), sy::SharedFolderKind::ShaderPacks);
  write_folder_pack(folder / "Big", 40);
  write_file(folder / "Other.zip", "zip");

  auto listed = sy::remove_shared_pack(root.path(), sy::SharedFolderKind::ShaderPacks, "Big", stopping_after(3));
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_EQ(*listed, (std::vector<sy::SharedPackEntry>{{"Other.zip", false, 3}}));
  EXPECT_EQ(sy::list_shared_packs(root.path(), sy::SharedFolderKind::ShaderPacks), *listed);
  EXPECT_FALSE(stdfs::exists(folder / "Big"));

  // What the stop left waits aside, found again by the start with the name it had.
  const auto trees = sy::set_aside_shared_packs(root.path());
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees[0].folder, folder / "Big");
  EXPECT_TRUE(lfs::is_set_aside_name(trees[0].tree.filename().string()));
  const size_t left = entries_below(trees[0].tree);
  EXPECT_GT(left, 30u);  // stopped near its start
  lfs::remove_set_aside(trees, {});
  EXPECT_FALSE(stdfs::exists(trees[0].tree));
  EXPECT_TRUE(sy::set_aside_shared_packs(root.path()).empty());
  EXPECT_EQ(read_file(folder / "Other.zip"), "zip");
  // Nothing of that name: the listing as it is.
  EXPECT_EQ(sy::remove_shared_pack(root.path(), sy::SharedFolderKind::ShaderPacks, "Big", {}).value(), *listed);
}

TEST(SharedPackRemoval, AStopWhileAPullRemovesAPlacedPackFailsThePullAndTheNextPullTakesTheRest) {
  orvi_test::TempDir root;
  const stdfs::path lib = sy::library_folder(root.path());
  const stdfs::path inst = root.path() / "instances/i";
  write_folder_pack(lib / "resourcepacks/Big", 40);
  sy::SyncSwitches sw;
  sw.resource_packs = true;
  ASSERT_TRUE(sy::sync_pull_into_instance(lib, inst, sw, false, {}).ok());
  const std::string recorded = read_file(inst / "Orvi/sync-packs.json");
  ASSERT_NE(recorded.find("\"Big\""), std::string::npos);

  // The pack left the library: the pull's removal of it is stopped.
  stdfs::remove_all(lib / "resourcepacks/Big");
  auto stopped = sy::sync_pull_into_instance(lib, inst, sw, false, stopping_after(3));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().source, std::make_error_code(std::errc::operation_canceled));
  EXPECT_EQ(stopped.error().path, (inst / "resourcepacks/Big").string());
  EXPECT_TRUE(stdfs::exists(inst / "resourcepacks/Big"));
  EXPECT_EQ(read_file(inst / "Orvi/sync-packs.json"), recorded);

  ASSERT_TRUE(sy::sync_pull_into_instance(lib, inst, sw, false, {}).ok());
  EXPECT_FALSE(stdfs::exists(inst / "resourcepacks/Big"));
  EXPECT_EQ(read_file(inst / "Orvi/sync-packs.json").find("\"Big\""), std::string::npos);
}
