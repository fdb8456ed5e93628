#include "core/fs/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/stage.h"
#include "support/bind_mounts.h"
#include "support/refused_child.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace beneath = launcher_core::fs::beneath;
using beneath::Resolve;
using orvi_test::TempDir;

namespace {

// What another program puts in place of a folder the work made below the stage.
enum class Put { Link, Mount };

// A held stage with the folders a/b/c made in it, and a player's folder outside holding mine.txt.
struct HeldTree {
  TempDir tmp;
  stdfs::path player = tmp / "player";
  launcher_core::fs::HeldStage held;
  orvi_test::BindMounts mounts;
  HeldTree() {
    orvi_test::write_file(player / "mine.txt", "mine");
    const stdfs::path stage = tmp / "game/.qorn-tmp";
    EXPECT_FALSE(launcher_core::fs::hold_stage_folder(stage, stage, held));
    EXPECT_FALSE(beneath::make_folders(held.path() / "a/b/c"));
  }
  // The folder `level` (below the stage) put aside and a link to `to` put at its name.
  void swap_for_link(const std::string& level, const stdfs::path& to) {
    const stdfs::path real = held.named() / level;
    stdfs::rename(real, tmp / "aside");
    stdfs::create_directory_symlink(to, real);
  }
  // `to` put at the folder `level`: a link in its place, or mounted on it (a bind mount: the same
  // file system, another mount). False when this machine does not allow the mount.
  bool put_over(Put put, const std::string& level, const stdfs::path& to) {
    if (put == Put::Link) {
      swap_for_link(level, to);
      return true;
    }
    return mounts.mount(to, held.named() / level);
  }
};

// Each way the launcher may resolve a path below a folder: the kernel's, name by name, and as a
// process whose openat2 a filter refuses (ENOSYS as an older kernel, EPERM as a sandbox that does
// not know the call), where the launcher finds it so itself and goes name by name for the run; and
// where statx tells no mount id (statx answering ENOSYS, as before 5.8 where the C library fills it
// from fstatat), the mount learnt from name_to_handle_at or, where that is refused too, from the
// descriptor's fdinfo.
struct WayCase {
  const char* what;
  Resolve resolve;
  const char* refused;  // the errno and the calls a filter refuses ("": no filter)
};
constexpr WayCase kWays[] = {
    {"the kernel resolving", Resolve::Kernel, ""},
    {"name by name", Resolve::Stepwise, ""},
    {"openat2 answering ENOSYS", Resolve::Kernel, "ENOSYS openat2"},
    {"openat2 answering EPERM", Resolve::Kernel, "EPERM openat2"},
    {"statx answering ENOSYS", Resolve::Kernel, "ENOSYS statx"},
    {"statx and openat2 answering ENOSYS", Resolve::Kernel, "ENOSYS statx,openat2"},
    {"statx and name_to_handle_at answering ENOSYS, name by name", Resolve::Stepwise, "ENOSYS statx,name_to_handle_at"},
};

// Runs `body` (given how to resolve) once each way; a filtered way in a child process of its own.
void each_way(const std::function<void(Resolve)>& body) {
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.what);
    if (*way.refused == 0) {
      body(way.resolve);
      continue;
    }
    const std::string words = way.refused;
    const auto refused = orvi_test::refused_from(words.substr(0, words.find(' ')), words.substr(words.find(' ') + 1));
    ASSERT_TRUE(refused) << words;
    const auto ended = orvi_test::run_refusing(*refused, [&] {
      beneath::decide_again_for_test();
      if (words.find("openat2") != std::string::npos) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY;
        EXPECT_EQ(::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how), -1);
        EXPECT_EQ(errno, refused->error) << "the filter answers openat2";
      }
      body(way.resolve);
    });
    if (ended == orvi_test::ChildEnd::NoFilter) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(ended, orvi_test::ChildEnd::Passed) << "failed with " << words << " refused (above)";
  }
}

}  // namespace

// Whatever a flow does below a held stage meets a link put in place of a folder it made, or a
// mount put on it, at any depth, and fails: nothing reaches the player's folder, whether the
// kernel resolves the path at once or each name is opened in turn (also where openat2 is refused).
TEST(Beneath, ALinkOrAMountInPlaceOfAFolderMadeBelowTheStageIsMetAtEveryLevel) {
  struct Op {
    const char* what;
    std::function<std::error_code(const stdfs::path& c, Resolve how)> run;  // `c`: the held path of a/b/c
  };
  const Op ops[] = {
      {"a file made below the folder", [](const stdfs::path& c, Resolve how) -> std::error_code {
         const auto below = launcher_core::fs::below_hold(c / "f.txt");
         if (!below) return std::make_error_code(std::errc::invalid_argument);
         auto fd = beneath::open_at(below->descriptor, below->rest, O_WRONLY | O_CREAT | O_EXCL, 0644, {.resolve = how});
         return fd ? std::error_code{} : fd.error();
       }},
      {"a file made by path", [](const stdfs::path& c, Resolve) {
         auto fd = beneath::open(c / "f.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
         return fd ? std::error_code{} : fd.error();
       }},
      {"folders made", [](const stdfs::path& c, Resolve) { return beneath::make_folders(c / "d/e"); }},
      {"one folder made", [](const stdfs::path& c, Resolve) { return beneath::make_folder(c / "d", 0755); }},
      {"an atomic write", [](const stdfs::path& c, Resolve) {
         auto w = launcher_core::fs::atomic::atomic_write(c / "f.txt", "x");
         return w ? std::error_code{} : w.error().source;
       }},
      {"a rename", [](const stdfs::path& c, Resolve) { return beneath::rename(c / "mine.txt", c / "theirs.txt"); }},
      {"a removal", [](const stdfs::path& c, Resolve) { return beneath::unlink(c / "mine.txt"); }},
  };
  const bool mounts = orvi_test::bind_mounts_allowed();
  each_way([&](Resolve how) {
    for (const Put put : {Put::Link, Put::Mount}) {
      if (put == Put::Mount && !mounts) continue;  // needs root
      for (const char* level : {"a", "a/b", "a/b/c"}) {
        for (const auto& op : ops) {
          SCOPED_TRACE(std::string(put == Put::Link ? "a link at " : "a mount on ") + level + ": " + op.what);
          HeldTree tree;
          // The player's folder holds what the path would reach through the link: the rest of
          // the way down and a file of theirs at its end (the one the rename and the removal name).
          const stdfs::path rest = stdfs::path("a/b/c").lexically_relative(level);
          orvi_test::write_file(tree.player / rest / "mine.txt", "theirs");
          const auto before = orvi_test::tree_of(tree.player);
          ASSERT_TRUE(tree.put_over(put, level, tree.player));
          const std::error_code ec = op.run(tree.held.path() / "a/b/c", how);
          EXPECT_TRUE(beneath::met_link(ec)) << ec.message();
          EXPECT_EQ(orvi_test::tree_of(tree.player), before);
          EXPECT_EQ(orvi_test::read_file(tree.player / rest / "mine.txt"), "theirs");
        }
      }
    }
  });
  if (!mounts) std::printf("[  NOTE    ] no bind mounts here: only links tried\n");
}

// Below a folder the way never leaves it: `..` above it, an absolute name, a link leading out by
// an absolute or a relative target, a mount point, each refused by either resolution (also where
// openat2 is refused); inside, the same calls work, a mount is entered only when the way crosses
// mounts, and a path below no hold is reached as the plain call reaches it.
TEST(Beneath, NoWayLeadsOutOfTheFolderAndInsideEverythingWorks) {
  TempDir tmp;
  orvi_test::write_file(tmp / "player/mine.txt", "mine");
  orvi_test::write_file(tmp / "stage/in/ours.txt", "ours");
  stdfs::create_directory_symlink(tmp / "player", tmp / "stage/absolute");
  stdfs::create_directory_symlink("../../player", tmp / "stage/in/relative");
  stdfs::create_symlink("ours.txt", tmp / "stage/in/file-link");
  const int dir = ::open((tmp / "stage").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const launcher_core::Fd stage(dir);
  orvi_test::BindMounts mounts;
  const bool mounted = orvi_test::bind_mounts_allowed() && mounts.mount(tmp / "player", tmp / "stage/in/mounted") &&
                       mounts.mount(tmp / "player/mine.txt", tmp / "stage/in/file-mounted.txt");
  each_way([&](Resolve how) {
    const std::string absolute_name = (tmp / "player/mine.txt").string();
    for (const std::string& refused : {std::string("../player/mine.txt"), std::string("in/../../player/mine.txt"),
                                       std::string("absolute/mine.txt"), std::string("in/relative/mine.txt"),
                                       std::string("in/file-link"), std::string("absolute"), absolute_name}) {
      SCOPED_TRACE(refused);
      const auto fd = beneath::open_at(stage.get(), refused, O_RDONLY, 0, {.resolve = how});
      ASSERT_FALSE(fd);
      EXPECT_TRUE(beneath::met_link(fd.error())) << fd.error().message();
    }
    const auto ours = beneath::open_at(stage.get(), "in/./ours.txt", O_RDONLY, 0, {.resolve = how});
    ASSERT_TRUE(ours) << ours.error().message();
    char got[4] = {};
    EXPECT_EQ(::read(ours.value().get(), got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "ours");
    EXPECT_EQ(beneath::open_at(stage.get(), "in/missing.txt", O_RDONLY, 0, {.resolve = how}).error(),
              std::errc::no_such_file_or_directory);
    if (mounted) {
      for (const char* refused : {"in/mounted/mine.txt", "in/mounted"}) {
        const auto fd = beneath::open_at(stage.get(), refused, O_RDONLY, 0, {.resolve = how});
        ASSERT_FALSE(fd) << refused;
        EXPECT_TRUE(beneath::met_link(fd.error())) << refused << ": " << fd.error().message();
      }
      EXPECT_TRUE(beneath::open_at(stage.get(), "in/mounted/mine.txt", O_RDONLY, 0, {.resolve = how, .cross_mounts = true}));
      EXPECT_TRUE(beneath::met_link(beneath::make_folders_at(stage.get(), "in/mounted/new", 0755).error()));
      // A file mounted on the very name a write opens: refused, and not emptied first.
      const auto over = beneath::open_at(stage.get(), "in/file-mounted.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644, {.resolve = how});
      ASSERT_FALSE(over);
      EXPECT_TRUE(beneath::met_link(over.error())) << over.error().message();
      EXPECT_EQ(orvi_test::read_file(tmp / "player/mine.txt"), "mine");
    }
    const auto made = beneath::make_folders_at(stage.get(), "in/new/deeper", 0755);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(stdfs::is_directory(tmp / "stage/in/new/deeper"));
    EXPECT_TRUE(beneath::met_link(beneath::make_folders_at(stage.get(), "in/relative/new", 0755).error()));
    EXPECT_FALSE(stdfs::exists(tmp / "player/new"));
  });

  // Not below a hold: the path as the plain call takes it, links followed.
  EXPECT_FALSE(beneath::make_folders(tmp / "stage/absolute/made"));
  EXPECT_TRUE(stdfs::is_directory(tmp / "player/made"));
  EXPECT_TRUE(beneath::open(tmp / "stage/in/relative/mine.txt", O_RDONLY));
}

// Held and working: files made, renamed (also without replacing) and removed below the stage, and
// a folder moved out of it whole; a folder swapped for a link (or a mount point) before its move is
// not moved, and one found holding a link or a mount once moved goes back; each way, also where
// statx tells no mount id.
TEST(Beneath, WorkBelowAHeldStageGoesOnAndAFolderSwappedForALinkIsNotMovedOut) {
  each_way([](Resolve) {
    HeldTree tree;
    const stdfs::path c = tree.held.path() / "a/b/c";
    ASSERT_TRUE(launcher_core::fs::atomic::atomic_write(c / "one.txt", "1"));
    EXPECT_EQ(orvi_test::read_file(tree.held.named() / "a/b/c/one.txt"), "1");
    EXPECT_FALSE(beneath::rename(c / "one.txt", c / "two.txt"));
    ASSERT_TRUE(launcher_core::fs::atomic::atomic_write(c / "one.txt", "1"));
    EXPECT_EQ(beneath::rename(c / "one.txt", c / "two.txt", RENAME_NOREPLACE), std::errc::file_exists);
    EXPECT_FALSE(beneath::unlink(c / "one.txt"));
    EXPECT_EQ(orvi_test::tree_of(tree.held.named() / "a/b/c"), std::set<std::string>{"two.txt"});

    EXPECT_FALSE(launcher_core::fs::rename_folder(tree.held.path() / "a/b", tree.tmp / "published"));
    EXPECT_EQ(orvi_test::read_file(tree.tmp / "published/c/two.txt"), "1");

    // What a rename put in place is looked at after: a folder holding a link another program put
    // in place of one of its folders (swapped just before the rename) goes back and is refused.
    ASSERT_FALSE(beneath::make_folders(tree.held.path() / "a/x"));
    const auto made = beneath::made_folder(tree.held.path() / "a");
    ASSERT_TRUE(made);
    stdfs::remove(tree.held.named() / "a/x");
    stdfs::create_directory_symlink(tree.player, tree.held.named() / "a/x");
    stdfs::rename(tree.held.named() / "a", tree.tmp / "linked");
    EXPECT_TRUE(beneath::met_link(beneath::moved_out(tree.held.path() / "a", tree.tmp / "linked", *made)));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree.tmp / "linked")));
    EXPECT_TRUE(stdfs::is_symlink(tree.held.named() / "a/x"));
    stdfs::remove(tree.held.named() / "a/x");

    tree.swap_for_link("a", tree.player);
    const std::error_code moved = launcher_core::fs::rename_folder(tree.held.path() / "a", tree.tmp / "taken");
    EXPECT_TRUE(beneath::met_link(moved)) << moved.message();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree.tmp / "taken")));
    EXPECT_TRUE(stdfs::is_symlink(tree.held.named() / "a"));
    EXPECT_EQ(orvi_test::tree_of(tree.player), std::set<std::string>{"mine.txt"});

    if (!orvi_test::bind_mounts_allowed()) return;  // the mounts below need root
    // A mount inside the folder: not moved out (back it goes); a folder that is itself a mount point:
    // not moved at all.
    stdfs::remove(tree.held.named() / "a");
    ASSERT_FALSE(beneath::make_folders(tree.held.path() / "m/inner"));
    ASSERT_TRUE(tree.mounts.mount(tree.player, tree.held.named() / "m/inner"));
    const std::error_code holding = launcher_core::fs::rename_folder(tree.held.path() / "m", tree.tmp / "holding");
    EXPECT_TRUE(beneath::met_link(holding)) << holding.message();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree.tmp / "holding")));
    if (stdfs::exists(tree.tmp / "holding")) ::umount2((tree.tmp / "holding/inner").c_str(), MNT_DETACH);  // moved out
    ASSERT_FALSE(beneath::make_folders(tree.held.path() / "n"));
    ASSERT_TRUE(tree.mounts.mount(tree.player, tree.held.named() / "n"));
    const std::error_code mount_point = launcher_core::fs::rename_folder(tree.held.path() / "n", tree.tmp / "mount-point");
    EXPECT_TRUE(beneath::met_link(mount_point)) << mount_point.message();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree.tmp / "mount-point")));
    EXPECT_EQ(orvi_test::tree_of(tree.player), std::set<std::string>{"mine.txt"});
  });
}
