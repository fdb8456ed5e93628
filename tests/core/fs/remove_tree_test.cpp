// The launcher's one removal: a tree goes whole at any depth, a link goes without what it names,
// a link on the way from the trusted folder refuses the removal, a stop ends it between entries,
// and what a mount keeps from it is set aside for the next sweep.
#include "core/fs/remove_tree.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/fs/set_aside.h"

#include "support/bind_mounts.h"
#include "support/refused_child.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using launcher_core::fs::remove_tree;

// A chain of `depth` folders "d" below `top`, made from descriptors (deeper than a path may be
// long); every 100th level holds a file and a second, empty folder beside the chain, and the
// level at `link_at` a link to `outside`.
bool make_chain(const stdfs::path& top, int depth, int link_at, const stdfs::path& outside) {
  stdfs::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; fd >= 0 && level < depth; ++level) {
    if (level % 100 == 0) {
      ::close(::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644));
      ::mkdirat(fd, "side", 0755);
    }
    if (level == link_at) (void)::symlinkat(outside.c_str(), fd, "out");
    if (::mkdirat(fd, "d", 0755) != 0) break;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs `body` once each way the removal learns the mount of an entry: from statx; from
// name_to_handle_at where statx answers ENOSYS (a kernel before 5.8, the C library filling statx
// from fstatat, with no mount id); from the descriptor's fdinfo where name_to_handle_at answers
// ENOSYS too. A filtered way runs in a child process of its own.
void each_mount_way(const std::function<void()>& body) {
  for (const char* refused : {"", "statx", "statx,name_to_handle_at"}) {
    SCOPED_TRACE(*refused ? std::string("ENOSYS from ") + refused : std::string("no filter"));
    if (*refused == 0) {
      body();
      continue;
    }
    const auto ended = orvi_test::run_refusing(*orvi_test::refused_from("ENOSYS", refused), body);
    if (ended == orvi_test::ChildEnd::NoFilter) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(ended, orvi_test::ChildEnd::Passed) << "failed with " << refused << " refused (above)";
  }
}

}  // namespace

TEST(RemoveTree, RemovesItsTreeAndNothingBehindALink) {
  struct Case {
    const char* name;
    const char* tree;    // under the trusted folder "g"
    const char* within;  // "g", "." (the tree's own folder) or "" (none: refused)
    bool removed;        // nothing left at the tree afterwards
    bool error;
  };
  const std::vector<Case> cases = {
      {"a folder with a link inside", "g/own", "g", true, false},
      {"a link itself", "g/link-to-out", "g", true, false},
      {"a tree behind a linked folder on the way", "g/linked/inside", "g", false, true},
      {"the same, its own folder trusted", "g/linked/inside", ".", true, false},
      {"no folder to stay in", "g/own", "", false, true},
      {"a link, no folder to stay in", "g/link-to-out", "", false, true},
      {"the folder to stay in itself", "g", "g", false, true},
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
    const std::string within = c.within;
    const stdfs::path trusted = within == "g" ? g : within == "." ? tree.parent_path() : stdfs::path{};
    const auto done = remove_tree(tree, {.within = trusted, .stopping = {}});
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
  const auto done = remove_tree(root / "t", {.within = root.path(), .stopping = [&] { return ++asked > 3; }});
  EXPECT_TRUE(done.stopped);
  EXPECT_FALSE(done.error);
  EXPECT_FALSE(done.removed());
  size_t left = 0;
  for (const auto& e : stdfs::directory_iterator(root / "t")) left += e.is_regular_file();
  EXPECT_EQ(left, 17u);  // three entries went before the stop
}

TEST(RemoveTree, ATreeOfAnyDepthGoesWhole) {
  orvi_test::TempDir root;
  orvi_test::write_file(root / "out/keep.txt", "keep");
  for (const int depth : {300, 3000}) {
    SCOPED_TRACE(depth);
    ASSERT_TRUE(make_chain(root / "g/t", depth, depth - 7, root / "out"));
    const auto done = remove_tree(root / "g/t", {.within = root / "g", .stopping = {}});
    EXPECT_TRUE(done.removed()) << done.error.message();
    EXPECT_FALSE(stdfs::exists(root / "g/t"));
    EXPECT_TRUE(stdfs::exists(root / "out/keep.txt"));
  }
}

// A mount point leads out of its folder as a link does: one on the way from the trusted folder
// refuses the removal, one at or inside the tree is left with what is mounted there (a bind
// mount of the same file system included), and the trusted folder itself may be one; each way the
// mount of an entry is learnt.
TEST(RemoveTree, NothingBehindAMountGoes) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs bind mounts (root)";
  struct Case {
    const char* name;
    const char* mount;  // under the root: where the outside folder (or its file) is mounted
    bool file;          // the outside file keep.txt is mounted there, not the folder
    const char* within;
    const char* tree;
    bool removed;
    std::vector<const char*> gone;  // under the root, afterwards
  };
  const std::vector<Case> cases = {
      {"a mount on the way down", "g/m", false, "g", "g/m/t", false, {}},
      {"a mount on the way, deeper", "g/a/m", false, "g", "g/a/m/t", false, {}},
      {"the tree a mount", "g/t", false, "g", "g/t", false, {}},
      {"a file mounted in the tree", "g/t/in/f.txt", true, "g", "g/t", false, {"g/t/own.txt", "g/t/in/deep"}},
      {"an instance folder with a mount deep inside", "g/instances/pack/saves/w/mnt", false, "g", "g/instances/pack",
       false, {"g/instances/pack/Orvi", "g/instances/pack/saves/w/level.dat"}},
      {"the trusted folder a mount", "g/m", false, "g/m", "g/m/t", true, {"g/m/t"}},
  };
  each_mount_way([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      orvi_test::TempDir root, outside;
      orvi_test::write_file(outside / "keep.txt", "keep");
      orvi_test::write_file(outside / "t/deep/keep.txt", "keep");
      orvi_test::write_file(root / "g/t/own.txt", "own");
      orvi_test::write_file(root / "g/t/in/deep/own.txt", "own");
      orvi_test::write_file(root / "g/instances/pack/Orvi/instance.json", "{}");
      orvi_test::write_file(root / "g/instances/pack/saves/w/level.dat", "own");
      const std::set<std::string> before = orvi_test::tree_of(outside.path());
      orvi_test::BindMounts mounts;
      ASSERT_TRUE(mounts.mount(c.file ? outside / "keep.txt" : outside.path(), root / c.mount));

      const auto done = remove_tree(root / c.tree, {.within = root / c.within, .stopping = {}});
      EXPECT_EQ(done.removed(), c.removed) << done.error.message();
      if (!c.removed) {
        EXPECT_EQ(done.error, std::errc::cross_device_link) << done.error.message();
      }
      for (const char* gone : c.gone) EXPECT_FALSE(stdfs::exists(root / gone)) << gone;
      if (c.removed) {  // the trusted mount's own tree went, nothing else of it
        EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
      } else {
        EXPECT_EQ(orvi_test::tree_of(outside.path()), before);
      }
    }
  });
}

// A mount deep in a tree keeps what is mounted there: the removal takes everything else, and what
// stays is set aside under a name the next sweep of the folder finds, so the tree's own name is
// free at once.
TEST(RemoveTree, WhatAMountKeepsIsSetAsideForTheNextSweep) {
  orvi_test::TempDir root;
  orvi_test::write_file(root / "other/keep.txt", "keep");
  ASSERT_TRUE(make_chain(root / "g/t", 60, -1, {}));
  stdfs::path at = root / "g/t";
  for (int i = 0; i < 50; ++i) at /= "d";
  stdfs::create_directories(at / "mnt");
  if (::mount((root / "other").c_str(), (at / "mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mounts here";
  struct Unmount {
    stdfs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{at / "mnt"};

  const auto cleared = launcher_core::fs::remove_or_set_aside(root / "g/t", {.within = root / "g", .stopping = {}});
  EXPECT_TRUE(cleared.cleared());
  EXPECT_EQ(cleared.removal.error, std::errc::cross_device_link);
  ASSERT_TRUE(cleared.aside);
  EXPECT_FALSE(stdfs::exists(root / "g/t"));
  EXPECT_TRUE(stdfs::exists(root / "other/keep.txt"));
  const auto found = launcher_core::fs::set_aside_in(root / "g");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].tree, *cleared.aside);
  EXPECT_EQ(found[0].folder, root / "g/t");

  // Once the mount is gone the sweep takes the rest (the mount moved with the tree set aside).
  unmount.at = *cleared.aside / unmount.at.lexically_relative(root / "g/t");
  ASSERT_TRUE(launcher_core::fs::is_mount_point(unmount.at));
  ::umount2(unmount.at.c_str(), MNT_DETACH);
  launcher_core::fs::remove_set_aside(found);
  EXPECT_FALSE(stdfs::exists(*cleared.aside));
  EXPECT_TRUE(stdfs::exists(root / "other/keep.txt"));
}
