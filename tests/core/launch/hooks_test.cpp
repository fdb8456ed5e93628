/*
 * Runs real shell commands as launch hooks and checks what they are given, how a failure is worded
 * and what happens at the time limit. A command reports back by writing a file into its working
 * directory, which is the test's temporary folder, and the test reads that file after the run has
 * returned.
 */
#include "core/launch/hooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

using namespace launcher_core::launch;
using namespace std::chrono_literals;

namespace {

HookEnv env_in(const std::filesystem::path& dir, std::optional<std::string> loader = std::nullopt) {
  return HookEnv{"pack-1", "我的整合包", "1.20.1", dir, std::move(loader)};
}

// A file that cannot be opened reads as an empty string, so a hook that wrote nothing shows up as
// a failed comparison.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(LaunchHooks, SuccessGetsTheLaunchFactsInTheGameDirectory) {
  orvi_test::TempDir dir;
  // The folder does not exist, which makes a real command fail to start (see the end of Failures),
  // so success here shows that nothing was run. U+3000 is the ideographic space and counts as
  // blank.
  EXPECT_TRUE(run_hook_command(" \u3000 ", env_in("/nonexistent")));  // blank: no process at all
  auto ran = run_hook_command(
      "echo out; echo err >&2; printf '%s|%s|%s|%s|%s|%s' \"$ORVI_INSTANCE_ID\" \"$ORVI_INSTANCE_NAME\" "
      "\"$ORVI_GAME_VERSION\" \"${ORVI_LOADER-unset}\" \"$ORVI_GAME_DIR\" \"$(pwd)\" > seen",
      env_in(dir.path()));
  ASSERT_TRUE(ran) << ran.error().to_string();
  const std::string d = dir.path().string();
  // The loader field is empty and not "unset", so without a loader ORVI_LOADER is still set, to an
  // empty string.
  EXPECT_EQ(read(dir / "seen"), "pack-1|我的整合包|1.20.1||" + d + "|" + d);

  HookEnv fabric = env_in(dir.path(), "Fabric 0.15.0");
  ASSERT_TRUE(run_hook_command("printf '%s' \"$ORVI_LOADER\" > seen", fabric));
  EXPECT_EQ(read(dir / "seen"), "Fabric 0.15.0");
}

TEST(LaunchHooks, Failures) {
  orvi_test::TempDir dir;
  struct Case {
    const char* command;
    std::string expected;
  };
  const std::string long_err(500, 'e');
  // The detail after the code is the trimmed error output, or the trimmed standard output when
  // that is blank, or nothing when both are. Bytes that are not UTF-8 become U+FFFD. The cut is by
  // characters: of 500 three-byte characters 200 remain, which is 600 bytes.
  const std::vector<Case> cases = {
      {"exit 3", "钩子命令执行失败（退出码 3）"},
      {"echo '  only out  '; printf '  ' >&2; exit 1", "钩子命令执行失败（退出码 1）：only out"},
      {"echo out; echo 坏了 >&2; exit 2", "钩子命令执行失败（退出码 2）：坏了"},
      {"printf '\\377x' >&2; exit 4", "钩子命令执行失败（退出码 4）：\uFFFDx"},
      {"i=0; while [ $i -lt 500 ]; do printf 错 >&2; i=$((i+1)); done; exit 5", "钩子命令执行失败（退出码 5）：" + [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "错";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    auto ran = run_hook_command(c.command, env_in(dir.path()));
    ASSERT_FALSE(ran) << c.command;
    EXPECT_EQ(ran.error().to_string(), c.expected) << c.command;
  }
  auto missing_dir = run_hook_command("true", env_in(dir / "gone"));
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().kind, HookError::Kind::CannotStart);
  EXPECT_TRUE(missing_dir.error().to_string().starts_with("无法启动钩子命令："));
}

TEST(LaunchHooks, TimeLimitKillsTheWholeGroup) {
  orvi_test::TempDir dir;
  // The shell and a child it starts; both must be gone when the limit passes.
  auto ran = run_hook_command("sleep 30 & echo $! > child; wait", env_in(dir.path()), 300ms);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().to_string(), "钩子命令执行超时（超过 30 秒）");
  // The shell wrote $! before it began to wait, so the file holds the id of the background sleep.
  int child = std::stoi(read(dir / "child"));
  // The kill is delivered at once; the child may take a moment to be torn down and reaped.
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // An empty read means the process is gone. The state letter follows the name in parentheses,
    // and Z or X is a dead process that has yet to be reaped.
    return content.empty() || content.find(") Z") != std::string::npos || content.find(") X") != std::string::npos;
  };
  // Five seconds is well short of the child's 30, so a sleep that ran out by itself cannot pass
  // for a killed one.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!gone() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(gone());
}
