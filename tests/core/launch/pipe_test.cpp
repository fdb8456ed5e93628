// The launch pipe's pure parts: the frame and its limits, and where the bootstrap folder goes on
// the class path and module path.
#include <gtest/gtest.h>

#include "core/launch/pipe.h"

using namespace launcher_core::launch;

namespace {

uint32_t u32_at(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

TEST(LaunchFrame, CountThenLengthPrefixedStringsWithinTheLimits) {
  auto frame = build_launch_frame("a.B", {"", "é"});
  ASSERT_TRUE(frame);
  EXPECT_EQ(u32_at(*frame, 0), 2u);
  EXPECT_EQ(u32_at(*frame, 4), 3u);
  EXPECT_EQ(frame->substr(8, 3), "a.B");
  EXPECT_EQ(u32_at(*frame, 11), 0u);  // the empty argument
  EXPECT_EQ(u32_at(*frame, 15), 2u);  // UTF-8 bytes, not characters
  EXPECT_EQ(frame->size(), 21u);

  EXPECT_TRUE(build_launch_frame("M", std::vector<std::string>(4096)));
  EXPECT_FALSE(build_launch_frame("M", std::vector<std::string>(4097)));
  // 4 (count) + 4 + 1 (main class) + 4 + n = 1 MiB exactly, then one byte more.
  const size_t n = kMaxPipeBytes - 13;
  auto exact = build_launch_frame("M", {std::string(n, 'x')});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kMaxPipeBytes);
  EXPECT_FALSE(build_launch_frame("M", {std::string(n + 1, 'x')}));
}

TEST(LaunchFrame, BootstrapFolderGoesFirstOnTheClassPath) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"-cp", "a.jar", "-Dx", "-cp", "b.jar"}, {"-cp", "a.jar", "-Dx", "-cp", "F;b.jar"}},
      {{"-Xmx1G", "-cp"}, {"-Xmx1G", "-cp"}},
      {{"-Xmx1G"}, {"-Xmx1G", "-cp", "F;."}},
      {{"--class-path=lib/a.jar"}, {"--class-path=F;lib/a.jar"}},
      {{"-classpath", "x", "--class-path", "y"}, {"-classpath", "x", "--class-path", "F;y"}},
  };
  for (const auto& c : cases) {
    auto args = c.in;
    put_bootstrap_first(args, "F", ';');
    EXPECT_EQ(args, c.out);
  }
}

TEST(LaunchFrame, ModuleLauncherGetsTheExportOnlyForItsOwnJar) {
  const std::string exports = "--add-exports=cpw.mods.bootstraplauncher/cpw.mods.bootstraplauncher=ALL-UNNAMED";
  std::vector<std::string> args = {"-p", R"(C:\g\libraries\cpw\mods\bootstraplauncher\1.0.0\bootstraplauncher-1.0.0.jar;x.jar)"};
  add_bootstrap_exports(args, "cpw.mods.bootstraplauncher.BootstrapLauncher", ';');
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args.back(), exports);

  std::vector<std::string> elsewhere = {"--module-path=libs/other/bootstraplauncher-1.0.0.jar"};
  add_bootstrap_exports(elsewhere, "cpw.mods.bootstraplauncher.BootstrapLauncher", ';');
  EXPECT_EQ(elsewhere.size(), 1u);

  std::vector<std::string> other_main = args;
  other_main.pop_back();
  add_bootstrap_exports(other_main, "net.minecraft.client.main.Main", ';');
  EXPECT_EQ(other_main.size(), 2u);
}
