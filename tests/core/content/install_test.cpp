// Placing prepared installs into an instance: one change with one "install" history entry, a file
// already there with the same bytes left alone, a different file of the same name taken into the
// store and replaced, a folder of that name refused with nothing changed, and the staging folder
// removed when its holder goes.
#include <gtest/gtest.h>

#include "core/content/history.h"
#include "core/content/install.h"
#include "core/content/side_files.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;

namespace {

// Gives the hex digest under which a prepared install names its bytes, and the key by which the
// store is asked for them below.
std::string install_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// A downloaded file in the staging folder, ready to place.
ct::PreparedInstall staged_install(const stdfs::path& staging, ct::ContentKind kind, const std::string& name,
                                   const std::string& bytes, const std::string& title) {
  ct::PreparedInstall p;
  p.file_name = name;
  // The hash is taken from the same bytes that are written to the staging folder, so the two
  // agree.
  p.sha1 = install_test_sha1(bytes);
  p.record.project_id = "P" + name;
  p.record.version_id = "V" + name;
  p.record.title = title;
  p.urls = std::vector<std::string>{"https://cdn.example/" + name};
  p.size = bytes.size();
  p.kind = kind;
  // The staged path is worked out from p, so the write comes after its members are filled in. A
  // path that cannot be formed ends the test here, as value() throws.
  orvi_test::write_file(ct::staged_file_path(staging, p).value(), bytes);
  return p;
}

}  // namespace

TEST(ContentInstall, PlacesNewFilesReplacesChangedOnesAndSkipsIdenticalOnes) {
  orvi_test::TempDir tmp;
  const ct::ContentPaths paths{tmp.path() / "inst", tmp.path() / "store"};
  orvi_test::write_file(paths.root / "mods/same.jar", "same");
  // A disabled mod counts as the existing form of old.jar, so installing that name has to replace
  // this file and not leave both behind.
  orvi_test::write_file(paths.root / "mods/old.jar.disabled", "old");
  stdfs::path staging_dir;
  {
    ct::StagingFolder staging(paths.store, {});
    // The path is copied because the holder is gone by the time its folder is checked.
    staging_dir = staging.path();
    EXPECT_EQ(staging_dir.parent_path().filename(), ".staging");
    EXPECT_EQ(staging_dir.filename().string().size(), 32u);
    std::vector<ct::PreparedInstall> batch{
        staged_install(staging.path(), ct::ContentKind::Mod, "new.jar", "new", "Sodium"),
        staged_install(staging.path(), ct::ContentKind::Mod, "same.jar", "same", "Same"),
        staged_install(staging.path(), ct::ContentKind::Mod, "old.jar", "fresh", "Old"),
        staged_install(staging.path(), ct::ContentKind::ResourcePack, "pack.zip", "pack", "Pack"),
    };
    auto placed = ct::install_content_files(paths, batch, staging.path());
    ASSERT_TRUE(placed) << placed.error().to_string();
    // Three of the four: same.jar already has these bytes and is not counted.
    EXPECT_EQ(*placed, 3u);
  }
  EXPECT_FALSE(stdfs::exists(staging_dir));
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/new.jar"), "new");
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/old.jar"), "fresh");
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/old.jar.disabled"));
  EXPECT_TRUE(ct::store::has_object({paths.store}, install_test_sha1("old")));
  // No options file was written beforehand. Installing the pack also switches it on, after the
  // "vanilla" entry.
  EXPECT_EQ(ct::read_options_resource_packs(paths.root), (std::vector<std::string>{"vanilla", "file/pack.zip"}));
  const auto records = ct::read_content_records(paths.root);
  EXPECT_TRUE(records.contains("mods/new.jar"));
  EXPECT_FALSE(records.contains("mods/same.jar"));  // a plain local file stays without a record
  const auto history = ct::read_history(paths.root);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].action, ct::HistoryAction::Install);
  // The summary names the first file placed and counts those placed, 3, not the 4 in the batch.
  EXPECT_EQ(history[0].summary, "安装 Sodium 等 3 项");
  ASSERT_EQ(history[0].changes.size(), 3u);
  // With same.jar left out, index 1 is old.jar. The change records both sides: the removed file
  // was disabled, the added one is enabled.
  ASSERT_TRUE(history[0].changes[1].removed.has_value());
  EXPECT_TRUE(history[0].changes[1].removed->disabled);
  EXPECT_FALSE(history[0].changes[1].added->disabled);

  // The same batch again finds everything in place: nothing committed.
  ct::StagingFolder again(paths.store, {});
  std::vector<ct::PreparedInstall> same{staged_install(again.path(), ct::ContentKind::Mod, "new.jar", "new", "Sodium")};
  auto none = ct::install_content_files(paths, same, again.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(ct::read_history(paths.root).size(), 1u);
}

TEST(ContentInstall, AFolderOfTheFilesNameFailsTheWholeInstall) {
  orvi_test::TempDir tmp;
  const ct::ContentPaths paths{tmp.path() / "inst", tmp.path() / "store"};
  // The folder is empty, and still it must not be replaced by the file.
  stdfs::create_directories(paths.root / "mods/taken.jar");
  ct::StagingFolder staging(paths.store, {});
  std::vector<ct::PreparedInstall> batch{
      staged_install(staging.path(), ct::ContentKind::Mod, "a.jar", "a", "A"),
      staged_install(staging.path(), ct::ContentKind::Mod, "taken.jar", "t", "T"),
  };
  auto placed = ct::install_content_files(paths, batch, staging.path());
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().to_string(), "实例里已经有一个叫「taken.jar」的文件夹");
  // The file a.jar comes first in the batch and would fit on its own. Its absence shows that one
  // refused name leaves nothing of the batch in place.
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/a.jar"));
  EXPECT_TRUE(ct::read_history(paths.root).empty());
}
