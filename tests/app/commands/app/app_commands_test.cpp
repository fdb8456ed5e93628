/*
 * Feeds edge values to the helpers behind the app commands: the accepted interface language, the
 * text of a frontend log record and the amount of memory in megabytes. No application state is
 * needed, as each result is checked from its argument alone.
 */
#include "app/commands/app/app_commands.h"

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace {

using namespace launcher_app;
using namespace launcher_app::commands::app;

TEST(AppCommands, InterfaceLanguageIsTrimmedAndBounded) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // The limit is 32 bytes: 32 letters pass, 33 do not, and 11 Chinese characters of three bytes
  // each are already too long.
  const Case cases[] = {
      {"zh-CN", "zh-CN"},
      {"  zh-CN\t", "zh-CN"},
      {"\u3000en\u00a0", "en"},  // Unicode white space counts
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
      {"中文中文中文中文中文中", std::nullopt},  // 11 characters, 33 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(accepted_ui_language(c.in), c.out) << c.in;
}

TEST(AppCommands, FrontendLogTextIsCutByCharactersAndRedacted) {
  const std::string long_text(5000, 'x');
  EXPECT_EQ(frontend_log_text(long_text).size(), 4000u);
  std::string wide;
  for (int i = 0; i < 4100; ++i) wide += "界";
  // The character takes three bytes in UTF-8, so a cut at 4000 characters leaves 12000 bytes.
  EXPECT_EQ(frontend_log_text(wide).size(), 4000u * 3);
  const std::string logged = frontend_log_text("请求失败 Authorization: Bearer abc.def.ghi");
  EXPECT_EQ(logged.find("abc.def.ghi"), std::string::npos) << logged;
  EXPECT_NE(logged.find("<redacted>"), std::string::npos);
}

TEST(AppCommands, MemoryInWholeMegabytes) {
  EXPECT_EQ(memory_mb_from_bytes(std::nullopt), std::nullopt);
  EXPECT_EQ(memory_mb_from_bytes(1048575), std::nullopt);
  EXPECT_EQ(memory_mb_from_bytes(1048576), 1u);
  // Rounds down: the 5 extra bytes do not add a megabyte.
  EXPECT_EQ(memory_mb_from_bytes(16ull * 1024 * 1048576 + 5), 16384u);
  EXPECT_EQ(memory_mb_from_bytes(~0ull), 4294967295u);  // 2^44 MB, capped
  EXPECT_GT(memory_mb_from_bytes(launcher_platform::total_physical_memory()).value_or(0), 0u);
}

}  // namespace
