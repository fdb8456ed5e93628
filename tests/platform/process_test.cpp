#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace proc = launcher_platform::process;
using namespace std::chrono_literals;

namespace {

proc::Command sh(std::string script) {
  proc::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  return c;
}

TEST(Process, LargeOutputAndErrorBothCaptured) {
  // 4 MiB on each stream, interleaved: a reader that drained one stream at a time would deadlock.
  auto r = proc::run(sh("i=0; while [ $i -lt 4 ]; do head -c 1048576 /dev/zero | tr '\\0' o; "
                        "head -c 1048576 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; exit 3"),
                     {}, 20s);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->status.code, 3);
  EXPECT_EQ(r->out, std::string(4 << 20, 'o'));
  EXPECT_EQ(r->err, std::string(4 << 20, 'e'));
}

TEST(Process, StdinEnvironmentAndWorkingFolder) {
  orvi_test::TempDir dir;
  auto c = sh("cat; printf ' %s %s' \"$ORVI_X\" \"$(pwd)\"");
  c.env = {{"ORVI_X", "value one"}};
  c.cwd = dir.path();
  std::string input(300000, 'i');  // larger than a pipe's buffer
  auto r = proc::run(c, input, 10s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out, input + " value one " + std::filesystem::canonical(dir.path()).string());

  // A child that never reads its input does not break the run.
  auto ignoring = proc::run(sh("exec 0<&-; echo done"), std::string(1 << 20, 'x'), 10s);
  ASSERT_TRUE(ignoring);
  EXPECT_EQ(ignoring->out, "done\n");
}

TEST(Process, AChildGetsNoDescriptorButItsStandardStreams) {
  // Opened without close-on-exec, as the network library opens its sockets.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto r = proc::run(sh("ls /proc/self/fd"), {}, 10s);
  ::close(leaky);
  ASSERT_TRUE(r) << r.error().to_string();
  // 0, 1, 2 and the one `ls` opens for reading the folder.
  size_t lines = 0;
  for (char ch : r->out) lines += ch == '\n';
  EXPECT_LE(lines, 4u) << r->out;
}

// A folder held open (close-on-exec, as every descriptor of the launcher) and told to the child:
// the child reaches it by the same /proc/self/fd path, as its working folder too, while the
// descriptors numbered below and above it still do not reach the child.
TEST(Process, AChildKeepsTheDescriptorsItIsToldAtTheirNumbers) {
  orvi_test::TempDir dir;
  std::filesystem::create_directories(dir / "held/sub");
  std::ofstream(dir / "held/mine.txt") << "mine";
  const int below = ::open("/dev/null", O_RDONLY);
  const int held = ::open((dir / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int above = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(below, 3);
  ASSERT_GT(held, below);
  ASSERT_GT(above, held);
  const std::string through = "/proc/self/fd/" + std::to_string(held);
  auto c = sh("cat ../mine.txt; for f in " + std::to_string(below) + " " + std::to_string(above) +
              "; do [ -e /proc/self/fd/$f ] && echo \" leaked $f\"; done; echo \" $(pwd)\"");
  c.cwd = through + "/sub";
  c.keep_fds = {held, held};
  auto r = proc::run(c, {}, 10s);
  // Not told: nothing of it reaches the child.
  auto told_nothing = proc::run(sh("[ -e " + through + " ] && echo reached; true"), {}, 10s);
  ::close(below);
  ::close(held);
  ::close(above);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->status.success()) << r->err;
  EXPECT_EQ(r->out, "mine " + std::filesystem::canonical(dir / "held/sub").string() + "\n");
  ASSERT_TRUE(told_nothing) << told_nothing.error().to_string();
  EXPECT_EQ(told_nothing->out, "");
}

TEST(Process, KillAndTimeoutEndTheGroup) {
  auto child = proc::spawn(sh("sleep 30"));
  ASSERT_TRUE(child);
  auto still = child->wait_for(50ms);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->has_value());
  ASSERT_TRUE(child->kill());
  auto ended = child->wait_for(5s);
  ASSERT_TRUE(ended && ended->has_value());
  EXPECT_EQ((*ended)->signal, SIGKILL);

  // The grandchild "sleep" holds the pipes open; the time-out kills the whole group.
  auto start = std::chrono::steady_clock::now();
  auto r = proc::run(sh("sleep 30 & echo started; wait"), {}, 300ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Whether the process is gone (a zombie is as good as gone: it runs nothing).
bool group_member_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A stop ends the wait whatever the child does meanwhile: its group is killed and reaped, with or
// without a time-out, while its streams are open and after it has closed them.
TEST(Process, AStopEndsTheGroup) {
  const struct {
    const char* name;
    const char* script;
    std::optional<std::chrono::milliseconds> timeout;
  } cases[] = {
      {"streams open, no time-out", "sleep 60 & echo $!; wait", std::nullopt},
      {"streams open, a time-out", "sleep 60 & echo $!; wait", 60s},
      {"streams closed, no time-out", "sleep 60 & echo $!; exec >/dev/null 2>&1; wait", std::nullopt},
      {"streams closed, a time-out", "sleep 60 & echo $!; exec >/dev/null 2>&1; wait", 60s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    // Answers true from its fifth question on: the child runs for a few of the stop's periods.
    auto r = proc::run(sh(c.script), {}, c.timeout, [&asked] { return ++asked > 4; });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->stopped);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(r->out.empty());
    const pid_t grandchild = static_cast<pid_t>(std::stol(r->out));
    EXPECT_TRUE(orvi_test::comes_within([&] { return group_member_gone(grandchild); }, 5s)) << "the group's other process runs on";
  }
  // A child that ends first is not stopped.
  auto done = proc::run(sh("echo done"), {}, std::nullopt, [] { return false; });
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->stopped);
  EXPECT_EQ(done->out, "done\n");
  EXPECT_TRUE(done->status.success());
}

TEST(Process, SpawnFailuresAreErrors) {
  auto missing = proc::spawn(launcher_core::process::command_without_window("/nonexistent/prog"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, proc::ProcessError::Kind::Spawn);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(proc::spawn(launcher_core::process::command_without_window("")));

  auto by_name = launcher_core::process::command_without_window("true");
  EXPECT_TRUE(by_name.args.empty());
  auto r = proc::run(by_name, {}, 5s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status.success());
}

// A child that ends with the launcher is started another way (fork and exec): it gets what any
// child gets (input, environment, working folder, only its standard streams and the descriptors
// it is told, its own group, the spawn's errors).
TEST(Process, AChildEndingWithTheLauncherIsStartedAsAnyChild) {
  orvi_test::TempDir dir;
  std::filesystem::create_directories(dir / "held/sub");
  std::ofstream(dir / "held/mine.txt") << "mine";
  const int leaky = ::open("/dev/null", O_RDONLY);
  const int held = ::open((dir / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GT(held, leaky);
  auto c = sh("cat; cat ../mine.txt; printf ' %s %s ' \"$ORVI_X\" \"$(pwd)\"; [ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && echo own; "
              "[ -e /proc/self/fd/" + std::to_string(leaky) + " ] && echo leaked; true");
  c.env = {{"ORVI_X", "value one"}};
  c.cwd = "/proc/self/fd/" + std::to_string(held) + "/sub";
  c.keep_fds = {held};
  c.ends_with_launcher = true;
  auto r = proc::run(c, std::string(300000, 'i'), 10s);
  ::close(leaky);
  ::close(held);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->status.success()) << r->err;
  EXPECT_EQ(r->out, std::string(300000, 'i') + "mine value one " + std::filesystem::canonical(dir / "held/sub").string() + " own\n");

  auto missing = launcher_core::process::command_without_window("/nonexistent/prog");
  missing.ends_with_launcher = true;
  auto failed = proc::spawn(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, std::errc::no_such_file_or_directory);
  auto by_name = sh("exit 4");
  by_name.program = "sh";
  by_name.ends_with_launcher = true;
  by_name.stdin_mode = proc::Stdio::Null;
  auto searched = proc::run(by_name, {}, 5s);
  ASSERT_TRUE(searched) << searched.error().to_string();
  EXPECT_EQ(searched->status.code, 4);
}

// A SIGKILL of the launcher (a process of its own here, waiting for its child as the installer's
// processors are waited for) ends a child that ends with the launcher; any other child runs on.
TEST(Process, ASigkillOfTheLauncherEndsTheChildrenThatEndWithIt) {
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "ending with the launcher" : "an ordinary child");
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      auto c = sh("exec sleep 60");
      c.ends_with_launcher = bound;
      auto child = proc::spawn(c);
      const pid_t pid = child ? child->pid() : -1;
      (void)!::write(pids[1], &pid, sizeof pid);
      if (child) (void)child->wait();
      ::_exit(0);
    }
    ::close(pids[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(pids[0]);
    ASSERT_GT(child, 0);
    ::kill(launcher, SIGKILL);
    int status = 0;
    ::waitpid(launcher, &status, 0);
    if (bound) {
      EXPECT_TRUE(orvi_test::comes_within([&] { return group_member_gone(child); }, 5s)) << "the child runs on";
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(group_member_gone(child));
    }
    ::kill(-child, SIGKILL);
  }
}

}  // namespace

TEST(ProcessOutput, AnOverLongLineIsNeverCutInsideAToken) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9." + std::string(300, 'T') + ".sig_-~+/=";
  // Token ends at, around and across the first cuts a plain reader would make.
  for (size_t at : {proc::kMaxLinePiece + 65536 - 150, proc::kMaxLinePiece - 10, proc::kMaxLinePiece + 3}) {
    std::string line = std::string(at, 'x') + "=" + token + " tail" + std::string(200000, 'y') + "\n";
    // Keep the filler itself free of cut points only before the token.
    for (size_t i = 1000; i < at; i += 1000) line[i] = ' ';
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&, fd = fds[1]] {
      size_t off = 0;
      while (off < line.size()) {
        const ssize_t n = ::write(fd, line.data() + off, line.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    std::vector<std::string> pieces;
    proc::read_lines(fds[0], [&](std::string_view piece) { pieces.emplace_back(piece); });
    writer.join();
    std::string joined;
    size_t whole = 0;
    for (const auto& p : pieces) {
      joined += p;
      EXPECT_LE(p.size(), proc::kMaxLinePiece + proc::kTokenWindow);
      if (p.find(token) != std::string::npos) ++whole;
    }
    EXPECT_GE(pieces.size(), 2u) << at;
    EXPECT_EQ(whole, 1u) << at;
    EXPECT_EQ(joined + "\n", line);
  }
}
