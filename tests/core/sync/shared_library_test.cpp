// The settings page's view of the shared library: a text file that cannot be read as text reads
// as empty, a save replaces it, and the editors round-trip through the files.
#include "core/sync/shared_library.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace sy = launcher_core::sync;

}  // namespace

TEST(SharedLibrary, AnUnreadableTextFileReadsAsEmptyAndASaveReplacesIt) {
  orvi_test::TempDir root;
  const sy::SharedLibrary lib(root.path(), nullptr);
  ASSERT_TRUE(lib.save_options({{"lang", "zh_cn"}}).ok());
  ASSERT_TRUE(lib.save_commands({"/time set day"}).ok());
  EXPECT_EQ(lib.options(), (sy::OptionMap{{"lang", "zh_cn"}}));
  EXPECT_EQ(lib.commands(), std::vector<std::string>{"/time set day"});

  for (auto file : {sy::kOptionsFile, sy::kCommandsFile})
    orvi_test::write_file(sy::library_folder(root.path()) / file, "\xff\xfe not text");
  EXPECT_TRUE(lib.options().empty());
  EXPECT_TRUE(lib.commands().empty());
  ASSERT_TRUE(lib.save_options({{"fov", "80"}}).ok());
  ASSERT_TRUE(lib.save_commands({"/gamemode creative"}).ok());
  EXPECT_EQ(lib.options(), (sy::OptionMap{{"fov", "80"}}));
  EXPECT_EQ(lib.commands(), std::vector<std::string>{"/gamemode creative"});
}
