// The settings page's view of the shared library: the bulk apply is refused while a game runs,
// a text file that exists but cannot be read is an error rather than an empty value, and the
// editors round-trip through the files.
#include "core/sync/shared_library.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace sy = launcher_core::sync;

}  // namespace

TEST(SharedLibrary, RefusesTheBulkApplyWhileAGameRuns) {
  orvi_test::TempDir root;
  sy::LibraryLocks locks;
  const sy::SharedLibrary lib(root.path(), &locks);
  launcher_core::config::SyncSettings settings;
  auto refused = lib.apply(settings, sy::SyncStrategy::Merge, std::nullopt, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, sy::SyncError::Kind::GameRunning);
  EXPECT_EQ(refused.error().to_string(), "游戏正在运行，请先退出游戏再执行批量同步");
  EXPECT_FALSE(stdfs::exists(sy::library_folder(root.path())));
}

TEST(SharedLibrary, AnUnreadableTextFileIsAnErrorNotAnEmptyValue) {
  orvi_test::TempDir root;
  const sy::SharedLibrary lib(root.path(), nullptr);
  ASSERT_TRUE(lib.save_options({{"lang", "zh_cn"}}).ok());
  ASSERT_TRUE(lib.save_commands({"/time set day"}).ok());
  EXPECT_EQ(lib.options().value(), (sy::OptionMap{{"lang", "zh_cn"}}));
  EXPECT_EQ(lib.commands().value(), std::vector<std::string>{"/time set day"});

  struct Case {
    std::string_view file;
    std::string message;
  } cases[] = {{sy::kOptionsFile, "共享库里的游戏设置文件读不了"}, {sy::kCommandsFile, "共享库里的命令记录文件读不了"}};
  for (const auto& c : cases) {
    const stdfs::path file = sy::library_folder(root.path()) / c.file;
    orvi_test::write_file(file, "\xff\xfe not text");
  }
  const sy::SyncError options = lib.options().error();
  const sy::SyncError commands = lib.commands().error();
  for (const auto& [error, c] : {std::pair{options, cases[0]}, std::pair{commands, cases[1]}}) {
    EXPECT_EQ(error.kind, sy::SyncError::Kind::Unreadable);
    EXPECT_EQ(error.to_string(), c.message);
    EXPECT_EQ(error.cause_text(), "文件操作失败：" + (sy::library_folder(root.path()) / c.file).string());
  }
}
