// The single-instance guard: hand-over of a later start's arguments and folder, a private
// socket folder, and refusal of another user's connection.
#include "platform/single_instance.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/faults.h"
#include "base/thread_start.h"
#include "platform/folders.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using launcher_platform::SecondStart;
using launcher_platform::SingleInstance;
using orvi_test::TempDir;

namespace {

struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<SecondStart> got;
  std::string answer = "Orvi 界面：http://127.0.0.1:1/#token=ab";
  SingleInstance::Handler handler() {
    return [this](SecondStart s) {
      std::lock_guard lk(m);
      got.push_back(std::move(s));
      cv.notify_all();
      return answer;
    };
  }
};

}  // namespace

TEST(SingleInstanceTest, LaterStartHandsOverArgumentsAndFolder) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0700);
  Inbox inbox;
  auto first = SingleInstance::acquire(tmp.path(), {{"exe"}, "/"}, inbox.handler());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);

  const SecondStart me{{"exe", "--play", "inst 1", "", "\xe6\xb8\xb8\xe6\x88\x8f"}, "/some/where"};
  auto second = SingleInstance::acquire(tmp.path(), me, [](SecondStart) {
    ADD_FAILURE();
    return std::string();
  });
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_EQ(second->answer, inbox.answer);  // the running copy's answer comes back
  EXPECT_FALSE(second->guard);
  {
    std::unique_lock lk(inbox.m);
    ASSERT_TRUE(inbox.cv.wait_for(lk, std::chrono::seconds(5), [&] { return !inbox.got.empty(); }));
    EXPECT_EQ(inbox.got[0].args, me.args);
    EXPECT_EQ(inbox.got[0].cwd, me.cwd);
  }

  // When the running copy ends, the next start becomes the running copy.
  first->guard.reset();
  auto third = SingleInstance::acquire(tmp.path(), {{"exe"}, "/"}, nullptr);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->guard);
}

// No thread to listen on (the system's limit, here the test build's seam): the start is told why
// and holds nothing, so the next start becomes the running copy.
TEST(SingleInstanceTest, AGuardWithoutAThreadHoldsNothing) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0700);
  launcher_core::barrier::arm_step_fault(launcher_core::thread_start_fault_place("single-instance"));
  auto refused = SingleInstance::acquire(tmp.path(), {{"exe"}, "/"}, nullptr);
  launcher_core::barrier::disarm_step_faults();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "无法启动新线程：step fault");

  Inbox inbox;
  auto first = SingleInstance::acquire(tmp.path(), {{"exe"}, "/"}, inbox.handler());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->guard);
  auto second = SingleInstance::acquire(tmp.path(), {{"exe", "again"}, "/"}, nullptr);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
}

TEST(SingleInstanceTest, RuntimeFolderIsPrivate) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto dir = SingleInstance::runtime_folder("orvi-test-app");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, tmp / "orvi-test-app");
  struct stat st;
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder that others may enter is never used: the private fallback under /tmp is taken, and
  // a fallback that is itself open to others is refused.
  const std::string id = "orvi-test-" + std::to_string(::getpid());
  const stdfs::path fallback = stdfs::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
  stdfs::create_directory(tmp / id);
  ::chmod((tmp / id).c_str(), 0755);
  stdfs::create_directory(fallback);
  ::chmod(fallback.c_str(), 0777);
  EXPECT_FALSE(SingleInstance::runtime_folder(id).ok());
  stdfs::remove(fallback);
  auto made = SingleInstance::runtime_folder(id);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, fallback);
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  stdfs::remove(fallback);
}

TEST(SingleInstanceTest, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0777);  // let the other user reach the socket at all
  Inbox inbox;
  auto first = SingleInstance::acquire(tmp.path(), {{"exe"}, "/"}, inbox.handler());
  ASSERT_TRUE(first.ok()) << first.error();
  ::chmod((tmp / "instance.sock").c_str(), 0777);

  const std::string sock = (tmp / "instance.sock").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Child: become "nobody", send a well-formed message and wait for a receipt.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    const char msg[] = {'O', 'R', 'V', '1', 2, 0, 0, 0, 1, 0, 0, 0, '/', 1, 0, 0, 0, 'x'};
    (void)!::send(fd, msg, sizeof msg, MSG_NOSIGNAL);  // the server may close first
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    ::_exit(n == 1 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's message was accepted";
  std::lock_guard lk(inbox.m);
  EXPECT_TRUE(inbox.got.empty());
}

TEST(KnownFolders, XdgValuesAndDownloads) {
  TempDir tmp;
  ::setenv("HOME", tmp.path().c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  EXPECT_EQ(launcher_platform::roaming_data_dir(), tmp / ".local/share");
  EXPECT_EQ(launcher_platform::local_data_dir(), tmp / "state");
  // No user-dirs configuration: ~/Downloads.
  EXPECT_EQ(launcher_platform::downloads_dir(), tmp / "Downloads");
  orvi_test::write_file(tmp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  EXPECT_EQ(launcher_platform::downloads_dir(), tmp / "下载");
}
