// The folder copy run by an ordinary user: what it cannot keep of another owner or group never
// leaves a set-user-id or set-group-id bit on the copy, which would run as the user's account or
// group; a set-id file the user owns keeps its bits.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fs/tree_copy.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// A user id and group id no account of this machine has.
constexpr uid_t kStranger = 61'917;

struct Planted {
  const char* name;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  mode_t copied;  // its bits on the stranger's copy
};

}  // namespace

TEST(TreeCopyOwner, AnOrdinaryUsersCopyDropsTheSetIdBitsOfWhatItCannotKeepTheOwnerOf) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other owners are made as root";
  if (::getpwuid(kStranger) || ::getgrgid(kStranger)) GTEST_SKIP() << "the test's user id is an account here";
  orvi_test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const Planted planted[] = {
      {"tool", 0, 0, 04755, 0755},                          // root's set-user-id program
      {"gtool", kStranger, 0, 02755, 0755},                 // the user's, set-group-id of root's group
      {"both", 0, kStranger, 06755, 0755},                  // root's, in the user's group
      {"sticky", 0, 0, 01755, 01755},                       // no set-id bit: its bits kept
      {"mine", kStranger, kStranger, 06750, 06750},         // the user's own: owner and group kept
      {"gdir", 0, 0, 02755, 0755},                          // a folder set-group-id of root's group
  };
  const stdfs::path from = dir / "from";
  stdfs::create_directories(from);
  for (const auto& p : planted) {
    const stdfs::path path = from / p.name;
    if (std::string(p.name) == "gdir") stdfs::create_directory(path);
    else orvi_test::write_file(path, "#!/bin/sh\n");
    ASSERT_EQ(::chown(path.c_str(), p.uid, p.gid), 0) << p.name;
    ASSERT_EQ(::chmod(path.c_str(), p.mode), 0) << p.name;
  }
  const stdfs::path into = dir / "into";
  stdfs::create_directories(into);
  ASSERT_EQ(::chown(into.c_str(), kStranger, kStranger), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kStranger) != 0 || ::setuid(kStranger) != 0) ::_exit(2);
    ::_exit(launcher_core::fs::copy_tree(from, into / "copy") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  for (const auto& p : planted) {
    struct stat st {};
    ASSERT_EQ(::lstat((into / "copy" / p.name).c_str(), &st), 0) << p.name;
    EXPECT_EQ(st.st_uid, kStranger) << p.name;
    EXPECT_EQ(st.st_mode & 07777, p.copied) << p.name << ": " << std::oct << (st.st_mode & 07777);
  }
}
