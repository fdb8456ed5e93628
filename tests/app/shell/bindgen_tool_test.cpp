// The bindings generator's command line: one output path, nothing else.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <filesystem>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

namespace proc = launcher_platform::process;

TEST(BindgenTool, TakesExactlyOneOutputPathAndNoOption) {
  // The tool is looked for in the launcher executable's own directory, so both must be built into
  // the same place.
  const std::filesystem::path tool = std::filesystem::path(ORVI_LAUNCHER_EXE).parent_path() / "orvi-bindgen";
  ASSERT_TRUE(std::filesystem::exists(tool));
  orvi_test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--help"}, 2}, {{"-o"}, 2}, {{}, 2}, {{"a.ts", "b.ts"}, 2}, {{""}, 2}, {{"bindings.ts"}, 0},
  };
  for (const auto& c : cases) {
    proc::Command command;
    command.program = tool.string();
    command.args = c.args;
    // The relative path "bindings.ts" resolves here, as would a file wrongly made from a refused
    // argument such as "--help" or "a.ts".
    command.cwd = dir.path();
    command.stdin_mode = proc::Stdio::Null;
    command.stdout_mode = proc::Stdio::Null;
    command.stderr_mode = proc::Stdio::Null;
    auto child = proc::spawn(command);
    ASSERT_TRUE(child.ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    // A child that reports no exit code stops the test here, before the dereference below.
    ASSERT_TRUE(status->code);
    EXPECT_EQ(*status->code, c.code) << (c.args.empty() ? "(none)" : c.args[0]);
  }
  // Only the one good call wrote a file, under its own name.
  std::vector<std::string> written;
  // All six runs share this directory, so a stray file from any refused call shows up as an extra
  // name.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) written.push_back(e.path().filename().string());
  EXPECT_EQ(written, std::vector<std::string>{"bindings.ts"});
}

}  // namespace
