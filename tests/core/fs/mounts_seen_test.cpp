// The mounts a start saw count as there while their lines stand as seen: a mount id is given again
// once its mount is gone, so a mount unmounted and another made in its place is not taken for the
// one seen, while mounts coming and going elsewhere change nothing of those that stayed.
#include "core/fs/mounts_seen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/fs/entry.h"
#include "support/bind_mounts.h"
#include "support/refused_child.h"
#include "support/temp_dir.h"

namespace {

std::uint64_t mount_of(const std::filesystem::path& p) {
  const auto e = launcher_core::fs::entry_at(AT_FDCWD, p.c_str());
  return e ? e->mount : 0;
}

// Runs `body` in a child with a mount namespace of its own, private from the machine's: the mounts
// other tests (and other programs) make meanwhile are changes of another table, so what the body
// sees come and go is only its own.
void in_own_mount_namespace(const std::function<void()>& body) {
  const auto end = orvi_test::run_in_child(
      [] { return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; }, body);
  EXPECT_EQ(end, orvi_test::ChildEnd::Passed) << "the child failed, or had no mount namespace of its own";
}

}  // namespace

TEST(MountsSeen, AMountSeenCountsWhileItsLineStandsAsSeen) {
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "needs bind mounts (root)";
  in_own_mount_namespace([] {
    orvi_test::TempDir tmp;
    orvi_test::write_file(tmp / "player/mine.txt", "mine");
    orvi_test::write_file(tmp / "other/theirs.txt", "theirs");
    std::optional<orvi_test::BindMounts> before{std::in_place};
    ASSERT_TRUE(before->mount(tmp / "player", tmp / "mounted"));
    const auto seen = launcher_core::fs::mounts_now();
    ASSERT_TRUE(seen);
    const std::uint64_t mounted = mount_of(tmp / "mounted");
    const std::uint64_t home = mount_of(tmp.path());
    ASSERT_NE(mounted, 0u);
    EXPECT_TRUE(seen->lines().contains(mounted));
    EXPECT_EQ(launcher_core::fs::mount_point_of(seen->lines().at(mounted)), (tmp / "mounted").string());
    EXPECT_TRUE(seen->still_there(mounted));
    EXPECT_TRUE(seen->still_there(home));
    EXPECT_FALSE(seen->still_there(0));

    // Another mount elsewhere: the mounts seen still count, the new one is none of them.
    orvi_test::BindMounts after;
    ASSERT_TRUE(after.mount(tmp / "player", tmp / "elsewhere"));
    EXPECT_TRUE(seen->still_there(mounted));
    EXPECT_TRUE(seen->still_there(home));
    EXPECT_FALSE(seen->still_there(mount_of(tmp / "elsewhere")));

    // The mount seen gone, then at its place another folder, then the same folder again (the
    // kernel may give the freed id again): none is the mount seen.
    before.reset();
    EXPECT_FALSE(seen->still_there(mounted));
    for (const char* folder : {"other", "player"}) {
      SCOPED_TRACE(folder);
      orvi_test::BindMounts again;
      ASSERT_TRUE(again.mount(tmp / folder, tmp / "mounted"));
      EXPECT_FALSE(seen->still_there(mount_of(tmp / "mounted")));
      EXPECT_FALSE(seen->still_there(mounted));
    }
    EXPECT_TRUE(seen->still_there(home));
    // Seen again, the mounts there now are among them.
    EXPECT_TRUE(launcher_core::fs::mounts_now()->still_there(mount_of(tmp / "elsewhere")));
  });
}
