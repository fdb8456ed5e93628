#include "core/fs/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/fs/atomic.h"
#include "core/fs/stage.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace beneath = launcher_core::fs::beneath;
using beneath::Resolve;
using orvi_test::TempDir;

namespace {

// A held stage with the folders a/b/c made in it, and a player's folder outside holding mine.txt.
struct HeldTree {
  TempDir tmp;
  stdfs::path player = tmp / "player";
  launcher_core::fs::HeldStage held;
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
};

}  // namespace

// Whatever a flow does below a held stage meets a link put in place of a folder it made, at any
// depth, and fails: nothing reaches the player's folder, whether the kernel resolves the path at
// once or each name is opened in turn.
TEST(Beneath, ALinkInPlaceOfAFolderMadeBelowTheStageIsMetAtEveryLevel) {
  struct Op {
    const char* what;
    std::function<std::error_code(const stdfs::path& c)> run;  // `c`: the held path of a/b/c
  };
  const auto open_with = [](Resolve how) {
    return [how](const stdfs::path& c) -> std::error_code {
      const auto below = launcher_core::fs::below_hold(c / "f.txt");
      if (!below) return std::make_error_code(std::errc::invalid_argument);
      auto fd = beneath::open_at(below->descriptor, below->rest, O_WRONLY | O_CREAT | O_EXCL, 0644, how);
      return fd ? std::error_code{} : fd.error();
    };
  };
  const Op ops[] = {
      {"a file made, the kernel resolving", open_with(Resolve::Kernel)},
      {"a file made, name by name", open_with(Resolve::Stepwise)},
      {"a file made by path", [](const stdfs::path& c) {
         auto fd = beneath::open(c / "f.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
         return fd ? std::error_code{} : fd.error();
       }},
      {"folders made", [](const stdfs::path& c) { return beneath::make_folders(c / "d/e"); }},
      {"one folder made", [](const stdfs::path& c) { return beneath::make_folder(c / "d", 0755); }},
      {"an atomic write", [](const stdfs::path& c) {
         auto w = launcher_core::fs::atomic::atomic_write(c / "f.txt", "x");
         return w ? std::error_code{} : w.error().source;
       }},
      {"a rename", [](const stdfs::path& c) { return beneath::rename(c / "mine.txt", c / "theirs.txt"); }},
      {"a removal", [](const stdfs::path& c) { return beneath::unlink(c / "mine.txt"); }},
  };
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(level) + ": " + op.what);
      HeldTree tree;
      // The player's folder holds what the path would reach through the link: the rest of the
      // way down and a file of theirs at its end (the one the rename and the removal name).
      const stdfs::path rest = stdfs::path("a/b/c").lexically_relative(level);
      orvi_test::write_file(tree.player / rest / "mine.txt", "theirs");
      const auto before = orvi_test::tree_of(tree.player);
      tree.swap_for_link(level, tree.player);
      const std::error_code ec = op.run(tree.held.path() / "a/b/c");
      EXPECT_TRUE(beneath::met_link(ec)) << ec.message();
      EXPECT_EQ(orvi_test::tree_of(tree.player), before);
      EXPECT_EQ(orvi_test::read_file(tree.player / rest / "mine.txt"), "theirs");
    }
  }
}

// Below a folder the way never leaves it: `..` above it, an absolute name, a link leading out by
// an absolute or a relative target, each refused by either resolution; inside, the same calls
// work, and a path below no hold is reached as the plain call reaches it.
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
  for (const Resolve how : {Resolve::Kernel, Resolve::Stepwise}) {
    SCOPED_TRACE(how == Resolve::Kernel ? "the kernel resolving" : "name by name");
    const std::string absolute_name = (tmp / "player/mine.txt").string();
    for (const std::string& refused : {std::string("../player/mine.txt"), std::string("in/../../player/mine.txt"),
                                       std::string("absolute/mine.txt"), std::string("in/relative/mine.txt"),
                                       std::string("in/file-link"), std::string("absolute"), absolute_name}) {
      SCOPED_TRACE(refused);
      const auto fd = beneath::open_at(stage.get(), refused, O_RDONLY, 0, how);
      ASSERT_FALSE(fd);
      EXPECT_TRUE(beneath::met_link(fd.error())) << fd.error().message();
    }
    const auto ours = beneath::open_at(stage.get(), "in/./ours.txt", O_RDONLY, 0, how);
    ASSERT_TRUE(ours) << ours.error().message();
    char got[4] = {};
    EXPECT_EQ(::read(ours.value().get(), got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "ours");
    EXPECT_EQ(beneath::open_at(stage.get(), "in/missing.txt", O_RDONLY, 0, how).error(),
              std::errc::no_such_file_or_directory);
  }
  const auto made = beneath::make_folders_at(stage.get(), "in/new/deeper", 0755);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(stdfs::is_directory(tmp / "stage/in/new/deeper"));
  EXPECT_TRUE(beneath::met_link(beneath::make_folders_at(stage.get(), "in/relative/new", 0755).error()));
  EXPECT_FALSE(stdfs::exists(tmp / "player/new"));

  // Not below a hold: the path as the plain call takes it, links followed.
  EXPECT_FALSE(beneath::make_folders(tmp / "stage/absolute/made"));
  EXPECT_TRUE(stdfs::is_directory(tmp / "player/made"));
  EXPECT_TRUE(beneath::open(tmp / "stage/in/relative/mine.txt", O_RDONLY));
}

// Held and working: files made, renamed (also without replacing) and removed below the stage, and
// a folder moved out of it whole; a folder swapped for a link before its move is not moved, and
// one found holding a link once moved goes back.
TEST(Beneath, WorkBelowAHeldStageGoesOnAndAFolderSwappedForALinkIsNotMovedOut) {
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
}
