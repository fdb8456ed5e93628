// The real executable: one-shot switches, portable mode with its folder lock, and the hand-over
// of a second start in installed mode. Every run gets private HOME and XDG folders.
#include <poll.h>
#include "orvi_test_paths.h"
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using orvi_test::read_file;
using orvi_test::TempDir;

namespace {

namespace proc = launcher_platform::process;

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A started launcher with its output and error piped.
class Launcher {
 public:
  explicit Launcher(proc::Child child) : child_(std::move(child)) {}
  // The exit status, or nullopt while it still runs after `timeout`.
  std::optional<proc::ExitStatus> wait(std::chrono::milliseconds timeout) {
    auto r = child_.wait_for(timeout);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }
  void signal(int signo) { ::kill(child_.pid(), signo); }
  // Everything written so far (call after the process has ended).
  std::string out() { return drain(child_.stdout_fd(), out_); }
  std::string err() { return drain(child_.stderr_fd(), err_); }

 private:
  static std::string drain(int fd, std::string& acc) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (fd >= 0 && ::poll(&p, 1, 0) > 0) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      acc.append(buf, static_cast<size_t>(n));
    }
    return acc;
  }
  proc::Child child_;
  std::string out_, err_;
};

struct Sandbox {
  TempDir tmp;
  stdfs::path exe_dir = tmp / "app";
  stdfs::path exe = exe_dir / "orvi-launcher";
  stdfs::path home = tmp / "home";
  stdfs::path runtime = tmp / "run";

  Sandbox() {
    stdfs::create_directories(exe_dir);
    stdfs::create_directories(home);
    stdfs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    stdfs::copy_file(ORVI_LAUNCHER_EXE, exe);
    stdfs::permissions(exe, stdfs::perms::owner_all);
  }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home.string()},
            {"ORVI_BRIDGE_OPEN", "0"},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_STATE_HOME", (home / "state").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()}};
  }
  std::unique_ptr<Launcher> start(std::vector<std::string> args = {}) const {
    ::unsetenv("ORVI_LOG");  // the default filter
    proc::Command c;
    c.program = exe.string();
    c.args = std::move(args);
    c.env = env();
    c.cwd = exe_dir;
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Pipe;
    auto child = proc::spawn(c);
    if (!child) throw std::runtime_error(child.error().to_string());
    return std::make_unique<Launcher>(std::move(child).value());
  }
};

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

std::string read_logs(const stdfs::path& dir) {
  std::string all;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) all += read_file(e.path());
  return all;
}

constexpr const char* kStarted = "启动器已启动";

}  // namespace

TEST(LauncherProcess, OneShotSwitchesTouchNothing) {
  Sandbox sb;
  // The trim itself needs the administrator: without it the switch answers "no privilege" (2).
  // As root it would really drop the machine's caches, so it is not started then.
  if (::geteuid() != 0) {
    auto p = sb.start({"--clean-memory", "ignored"});
    auto e = p->wait(60s);
    ASSERT_TRUE(e && e->code);
    EXPECT_EQ(e->code, 2);
    EXPECT_EQ(p->out(), "");
    EXPECT_EQ(p->err(), "");
  }
  {
    // The installer's scan of a folder that does not exist counts nothing: the bare number.
    auto p = sb.start({"--orvi-setup-scan", "/nowhere"});
    auto e = p->wait(60s);
    ASSERT_TRUE(e && e->code);
    EXPECT_EQ(e->code, 0);
    EXPECT_EQ(p->out(), "0");
  }
  // Nothing of the application was created.
  EXPECT_FALSE(stdfs::exists(sb.home / "data"));
  EXPECT_FALSE(stdfs::exists(sb.home / "state"));
}

TEST(LauncherProcess, PortableCopyHoldsItsFolderUntilItEnds) {
  Sandbox sb;
  orvi_test::write_file(sb.exe_dir / "Orvi.portable", "");
  const stdfs::path data = sb.exe_dir / "OrviData";

  auto first = sb.start();
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(data / "logs"), kStarted) == 1; }, 15s))
      << first->err();
  EXPECT_TRUE(stdfs::is_regular_file(data / ".launcher.lock"));
  // Portable mode keeps everything beside the executable.
  EXPECT_FALSE(stdfs::exists(sb.home / "data"));
  EXPECT_FALSE(stdfs::exists(sb.runtime / "orvi-launcher"));

  // A second copy in the same folder is refused while the first runs.
  auto second = sb.start();
  auto e2 = second->wait(15s);
  ASSERT_TRUE(e2 && e2->code);
  EXPECT_EQ(e2->code, 1);
  EXPECT_NE(second->err().find("无法打开 Orvi 便携版。该文件夹里的 Orvi 便携版已经在运行"), std::string::npos)
      << second->err();
  EXPECT_FALSE(first->wait(0ms)) << "the first copy must not be disturbed";

  // A crash (SIGKILL) releases the lock; the next start succeeds and sweeps what interrupted
  // writes left behind.
  first->signal(SIGKILL);
  ASSERT_TRUE(first->wait(60s));
  const stdfs::path stale = data / ".settings.json.0123456789abcdef0123456789abcdef.tmp";
  orvi_test::write_file(stale, "{\"half");
  // The signal goes once the bridge is up: the shell has taken SIGTERM over by then.
  const size_t bridges_before = count_of(read_logs(data / "logs"), "浏览器桥已启动");
  auto third = sb.start();
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(data / "logs"), kStarted) == 2; }, 15s))
      << third->err();
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(data / "logs"), "浏览器桥已启动") > bridges_before; }, 15s))
      << third->err();
  third->signal(SIGTERM);
  auto e3 = third->wait(60s);
  ASSERT_TRUE(e3 && e3->code);
  EXPECT_EQ(e3->code, 0) << third->err();
  EXPECT_NE(read_logs(data / "logs").find("启动器退出 exit_code=0"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(stale));
}

TEST(LauncherProcess, PortableFailuresShowTheMessageAndExitWithOne) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> prepare;
    const char* text;
  };
  const Case cases[] = {
      {"marker is a folder", [](const stdfs::path& d) { stdfs::create_directory(d / "Orvi.portable"); },
       "Orvi.portable 必须是启动器旁的普通文件"},
      {"OrviData is a file",
       [](const stdfs::path& d) {
         orvi_test::write_file(d / "Orvi.portable", "x");
         orvi_test::write_file(d / "OrviData", "");
       },
       "OrviData 必须是启动器旁的普通文件夹"},
      {"lock is a folder",
       [](const stdfs::path& d) {
         orvi_test::write_file(d / "Orvi.portable", "");
         stdfs::create_directories(d / "OrviData" / ".launcher.lock");
       },
       "OrviData 中的锁文件无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    c.prepare(sb.exe_dir);
    auto p = sb.start();
    auto e = p->wait(15s);
    ASSERT_TRUE(e && e->code);
    EXPECT_EQ(e->code, 1);
    EXPECT_NE(p->err().find(std::string("无法打开 Orvi 便携版。") + c.text), std::string::npos) << p->err();
    EXPECT_FALSE(stdfs::exists(sb.exe_dir / "OrviData" / "logs")) << "no logging on the failure path";
  }
}

TEST(LauncherProcess, InstalledSecondStartHandsOverItsArguments) {
  Sandbox sb;
  stdfs::create_directories(sb.home / "data" / "orvi-launcher-legacy" / "keep");
  const stdfs::path logs = sb.home / "state" / "orvi-launcher" / "logs";

  auto first = sb.start();
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(logs), kStarted) == 1; }, 15s)) << first->err();
  // The earlier identifier's folder was moved once.
  EXPECT_TRUE(stdfs::is_directory(sb.home / "data" / "orvi-launcher" / "keep"));
  EXPECT_FALSE(stdfs::exists(sb.home / "data" / "orvi-launcher-legacy"));

  // The first prints its address once the interface is served.
  std::string address;
  ASSERT_TRUE(wait_until([&] {
    const std::string out = first->out();
    const auto at = out.find("Orvi 界面：http://127.");
    if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
    address = out.substr(at, out.find('\n', at) - at);
    return true;
  }, 15s)) << first->err();

  auto second = sb.start({"--play", "inst-1"});
  auto e2 = second->wait(15s);
  ASSERT_TRUE(e2 && e2->code);
  EXPECT_EQ(e2->code, 0) << second->err();
  // A user who lost the address gets it back from the running copy.
  EXPECT_EQ(second->out(), address + "\n");
  ASSERT_TRUE(wait_until([&] { return read_logs(logs).find("--play inst-1") != std::string::npos; }, 5s))
      << read_logs(logs);
  EXPECT_NE(read_logs(logs).find("cwd=\"" + sb.exe_dir.string() + "\""), std::string::npos);

  first->signal(SIGINT);
  auto e1 = first->wait(60s);
  ASSERT_TRUE(e1 && e1->code);
  EXPECT_EQ(e1->code, 0);
}

// Without a usable hand-over (here: a socket path too long for the system) a second copy on the
// same data folder is refused by the data folder's lock instead of running beside the first.
TEST(LauncherProcess, InstalledSecondCopyWithoutHandOverIsRefusedByTheDataLock) {
  Sandbox sb;
  const stdfs::path long_runtime = sb.tmp / std::string(120, 'r');
  stdfs::create_directories(long_runtime);
  ::chmod(long_runtime.c_str(), 0700);
  auto start = [&](std::vector<std::string> args) {
    proc::Command c;
    c.program = sb.exe.string();
    c.args = std::move(args);
    c.env = sb.env();
    for (auto& [k, v] : c.env) {
      if (k == "XDG_RUNTIME_DIR") v = long_runtime.string();
    }
    c.cwd = sb.exe_dir;
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Pipe;
    c.stderr_mode = proc::Stdio::Pipe;
    auto child = proc::spawn(c);
    if (!child) throw std::runtime_error(child.error().to_string());
    return std::make_unique<Launcher>(std::move(child).value());
  };
  const stdfs::path logs = sb.home / "state" / "orvi-launcher" / "logs";
  auto first = start({});
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(logs), kStarted) == 1; }, 15s)) << first->err();

  auto second = start({"--play", "inst-1"});
  auto e2 = second->wait(15s);
  ASSERT_TRUE(e2 && e2->code);
  EXPECT_EQ(e2->code, 1);
  EXPECT_NE(second->err().find("单实例检查失败"), std::string::npos) << second->err();
  EXPECT_NE(second->err().find("另一个 Orvi 正在使用数据文件夹"), std::string::npos) << second->err();
  EXPECT_EQ(count_of(read_logs(logs), kStarted), 1u);

  first->signal(SIGINT);
  auto e1 = first->wait(60s);
  ASSERT_TRUE(e1 && e1->code);
  EXPECT_EQ(e1->code, 0);
  // Once the first has ended, the folder is free again.
  auto third = start({});
  ASSERT_TRUE(wait_until([&] { return count_of(read_logs(logs), kStarted) == 2; }, 15s)) << third->err();
  third->signal(SIGINT);
  EXPECT_TRUE(third->wait(60s));
}

// A FIFO in place of a state file would block a plain open for ever: the start goes on, and the
// FIFOs are moved aside instead of being written over.
TEST(LauncherProcess, SpecialFilesInPlaceOfStateFilesNeitherHangTheStartNorGetOverwritten) {
  Sandbox sb;
  orvi_test::write_file(sb.exe_dir / "Orvi.portable", "");
  const stdfs::path data = sb.exe_dir / "OrviData";
  stdfs::create_directories(data);
  ASSERT_EQ(::mkfifo((data / "settings.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((data / "jobs-history.json").c_str(), 0600), 0);
  auto p = sb.start();
  ASSERT_TRUE(wait_until([&] { return read_logs(data / "logs").find("浏览器桥已启动") != std::string::npos; }, 15s))
      << p->err();
  size_t aside = 0;
  for (const auto& e : stdfs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    if (name.find(".corrupt-") != std::string::npos) {
      ++aside;
      EXPECT_TRUE(stdfs::is_fifo(stdfs::symlink_status(e.path()))) << name;
    }
  }
  EXPECT_EQ(aside, 2u);
  p->signal(SIGTERM);
  auto e = p->wait(60s);
  ASSERT_TRUE(e && e->code);
  EXPECT_EQ(e->code, 0) << p->err();
}
