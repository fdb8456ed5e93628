// The modpack subsystem in the real launcher: at start the work folders of pack imports that no
// job can resume any more are gone, and nothing else in `.qorn-tmp` is touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;

TEST(ModpacksBridge, StartRemovesImportFoldersNoJobNeeds) {
  stdfs::path tmp;
  orvi_test::RunningLauncher launcher({}, [&](const stdfs::path& data) {
    tmp = data / "minecraft" / ".qorn-tmp";
    orvi_test::write_file(tmp / "import-mr-old" / "mods" / "a.jar", "a");
    orvi_test::write_file(tmp / "import-file-0123456789abcdef" / "part", "p");
    orvi_test::write_file(tmp / "player-notes" / "keep.txt", "k");
  });
  auto [status, body] = launcher.invoke("game_dir_info", "{}");
  ASSERT_EQ(status, 200) << body;
  ASSERT_EQ(stdfs::path(nlohmann::json::parse(body)["path"].get<std::string>()), tmp.parent_path());
  EXPECT_FALSE(stdfs::exists(tmp / "import-mr-old"));
  EXPECT_FALSE(stdfs::exists(tmp / "import-file-0123456789abcdef"));
  EXPECT_TRUE(stdfs::exists(tmp / "player-notes" / "keep.txt"));
}
