// The memory commands in the real program, over its browser bridge: the memory bar's figures, the
// check of an instance with its mods and its own manual memory, an unsafe id, the program list,
// and the trim without pkexec (or without an agent to ask the player) failing with its own code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/memory/memory_commands.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using launcher_app::commands::memory::ElevatedRun;
using launcher_app::commands::memory::memory_clean_answer;

TEST(MemoryBridge, StatusCheckProgramsAndTrim) {
  orvi_test::RunningLauncher launcher({{"PATH", "/usr/bin:/bin"}}, [](const stdfs::path& data) {
    const stdfs::path game = data / "minecraft";
    orvi_test::write_file(game / "instances/pack/Orvi/instance.json",
                          R"({"format":2,"name":"Pack","gameVersion":"1.20.1","createdAt":1,)"
                          R"("overrides":{"memory":{"auto":false,"maxMemoryMb":3072}}})");
    orvi_test::write_file(game / "instances/pack/mods/a.jar", "jar");
    orvi_test::write_file(game / "instances/pack/mods/b.JAR", "jar");
    orvi_test::write_file(game / "instances/pack/mods/c.jar.disabled", "jar");
  });

  auto [s1, status] = launcher.invoke("memory_status", "{}");
  ASSERT_EQ(s1, 200) << status;
  auto st = json::parse(status);
  EXPECT_GT(st["totalMb"].get<uint64_t>(), 0u);
  EXPECT_LE(st["availableMb"].get<uint64_t>(), st["totalMb"].get<uint64_t>());
  EXPECT_EQ(st["autoMaxMb"].get<uint64_t>() % 256, 0u);

  auto [s2, check] = launcher.invoke("memory_check", R"({"instanceId":"pack"})");
  ASSERT_EQ(s2, 200) << check;
  auto c = json::parse(check);
  EXPECT_EQ(c["auto"], false);
  EXPECT_EQ(c["mods"], 2);
  EXPECT_EQ(c["wantedMb"], 3072);
  EXPECT_EQ(c["fromPack"], false);

  auto [s3, unsafe] = launcher.invoke("memory_check", R"({"instanceId":"../x"})");
  EXPECT_NE(s3, 200);
  EXPECT_EQ(json::parse(unsafe)["code"], "path.unsafe");

  auto [s4, programs] = launcher.invoke("memory_programs", "{}");
  ASSERT_EQ(s4, 200) << programs;
  EXPECT_TRUE(json::parse(programs).is_array());
  EXPECT_LE(json::parse(programs).size(), 6u);

  auto [s5, trim] = launcher.invoke("memory_clean", "{}");
  EXPECT_NE(s5, 200);
  EXPECT_EQ(json::parse(trim)["code"], "memory.clean_failed");
}

TEST(MemoryBridge, TrimOutcomes) {
  struct Case {
    ElevatedRun run;
    std::string code;
    std::optional<std::string> detail;
  };
  const std::vector<Case> cases = {
      {{ElevatedRun::Kind::Exited, 2, {}}, "memory.clean_not_admin", std::nullopt},
      {{ElevatedRun::Kind::Exited, 3, {}}, "memory.clean_failed", "退出码 3"},
      {{ElevatedRun::Kind::Cancelled, 0, {}}, "memory.clean_cancelled", std::nullopt},
      {{ElevatedRun::Kind::Timeout, 0, {}}, "memory.clean_failed", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = memory_clean_answer(c.run, 1000, 2000);
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().detail, c.detail) << c.code;
  }
  auto lower = memory_clean_answer({ElevatedRun::Kind::Exited, 0, {}}, 3000, 2500);
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->freed_mb, 0u);
  EXPECT_EQ(lower->available_mb, 2500u);
  auto unread_before = memory_clean_answer({ElevatedRun::Kind::Exited, 0, {}}, 0, 4000);
  EXPECT_EQ(unread_before->freed_mb, 4000u);
}

// The process list's task that never runs (no thread for file work: the test build's seam on the
// file pool) answers an empty list and says so in one warning, with the pool's text.
TEST(MemoryBridge, AProcessListWhoseTaskFailsIsEmptyAndWarnedOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::RunningLauncher launcher(orvi_test::RunningLauncher::Env{{"ORVI_TEST_STEP_FAULTS", "thread-start:files"}});
  auto [status, programs] = launcher.invoke("memory_programs", "{}");
  ASSERT_EQ(status, 200) << programs;
  EXPECT_EQ(json::parse(programs), json::array());
  std::vector<std::string> said;
  const auto warned = [&] {
    said.clear();
    std::error_code ec;
    for (const auto& file : stdfs::directory_iterator(launcher.data_dir() / "logs", ec)) {
      std::istringstream lines(orvi_test::read_file(file.path()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("读进程列表的任务异常结束") != std::string::npos) said.push_back(line);
    }
    return !said.empty();
  };
  EXPECT_TRUE(orvi_test::comes_within(warned, std::chrono::seconds(10)));
  ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
  EXPECT_NE(said[0].find(" WARN launcher_app_lib::system"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("后台任务在结束前被取消"), std::string::npos) << said[0];
}
