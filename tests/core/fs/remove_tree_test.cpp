// The launcher's one removal: a tree goes whole, a link goes without what it names, a link on
// the way from the trusted folder refuses the removal, and a stop ends it between entries.
#include "core/fs/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using launcher_core::fs::remove_tree;

}  // namespace

TEST(RemoveTree, RemovesItsTreeAndNothingBehindALink) {
  struct Case {
    const char* name;
    const char* tree;    // under the trusted folder "g"
    const char* within;  // "" (the tree's own folder trusted) or "g"
    bool removed;        // nothing left at the tree afterwards
    bool error;
  };
  const std::vector<Case> cases = {
      {"a folder with a link inside", "g/own", "g", true, false},
      {"a link itself", "g/link-to-out", "g", true, false},
      {"a tree behind a linked folder on the way", "g/linked/inside", "g", false, true},
      {"the same, its own folder trusted", "g/linked/inside", "", true, false},
      {"nothing there", "g/missing/x", "g", true, false},
      {"a file", "g/own/file.txt", "g", true, false},
      {"not below the trusted folder", "g/../elsewhere", "g", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::TempDir root;
    const stdfs::path g = root / "g";
    orvi_test::write_file(root / "out/keep.txt", "keep");
    orvi_test::write_file(root / "elsewhere/keep.txt", "keep");
    orvi_test::write_file(g / "own/file.txt", "x");
    orvi_test::write_file(g / "own/deep/er/file.txt", "x");
    stdfs::create_directory_symlink(root / "out", g / "own/deep/out");
    stdfs::create_directory_symlink(root / "out", g / "link-to-out");
    stdfs::create_directory_symlink(root / "out", g / "linked");
    orvi_test::write_file(root / "out/inside/keep.txt", "keep");
    const stdfs::path tree = root / c.tree;
    const auto done = remove_tree(tree, {.within = *c.within ? g : stdfs::path{}, .stopping = {}});
    EXPECT_EQ(done.removed(), c.removed) << done.error.message();
    EXPECT_EQ(static_cast<bool>(done.error), c.error) << done.error.message();
    if (c.removed) { EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree))); }
    if (std::string(c.name).find("own folder trusted") == std::string::npos) {
      EXPECT_TRUE(stdfs::exists(root / "out/keep.txt"));
      EXPECT_TRUE(stdfs::exists(root / "out/inside/keep.txt"));
    }
    EXPECT_TRUE(stdfs::exists(root / "elsewhere/keep.txt"));
  }
}

TEST(RemoveTree, AStopEndsItBetweenEntriesAndTheRestStays) {
  orvi_test::TempDir root;
  for (int i = 0; i < 20; ++i) orvi_test::write_file(root / "t" / ("f" + std::to_string(i)), "x");
  int asked = 0;
  const auto done = remove_tree(root / "t", {.within = {}, .stopping = [&] { return ++asked > 3; }});
  EXPECT_TRUE(done.stopped);
  EXPECT_FALSE(done.error);
  EXPECT_FALSE(done.removed());
  size_t left = 0;
  for (const auto& e : stdfs::directory_iterator(root / "t")) left += e.is_regular_file();
  EXPECT_EQ(left, 17u);  // three entries went before the stop
}
