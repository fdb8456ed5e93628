// Installing dropped mods and packs: one undoable change, identical and same-name files skipped,
// a disabled namesake and a chosen older version taken out, packs switched on, and nothing applied
// when one file of the request fails.
#include <gtest/gtest.h>

#include "core/content/history.h"
#include "core/content/rollback.h"
#include "core/content/side_files.h"
#include "core/drops/install_content.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
namespace dr = launcher_core::drops;
namespace ct = launcher_core::content;

// Every file of the request meets another situation in the mods folder, and the whole still has to
// end as a single history entry that one rollback takes back.
TEST(DroppedContentInstall, OneChangeThatSkipsTakesOutAndSwitchesOn) {
  orvi_test::TempDir tmp;
  const ct::ContentPaths paths{tmp / "inst", tmp / "store", tmp / "home"};
  orvi_test::write_file(paths.root / "mods/foo.jar.disabled", "old foo");
  orvi_test::write_file(paths.root / "mods/same.jar", "same");
  orvi_test::write_file(paths.root / "mods/alpha-1.0.jar", "alpha 1.0");
  const stdfs::path in = tmp / "in";
  orvi_test::write_file(in / "foo.jar.disabled", "new foo");
  orvi_test::write_file(in / "same.jar", "same");
  orvi_test::write_file(in / "alpha-1.1.jar", "alpha 1.1");
  orvi_test::write_file(in / "second/FOO.jar", "another foo");
  orvi_test::write_file(in / "ghost.jar", "ghost");
  orvi_test::write_file(in / "shade.zip", "shader");
  orvi_test::write_file(in / "pack.zip", "pack");
  using K = ct::ContentKind;
  // Each row is the source path, the installed file to take out if one was chosen, and the kind,
  // which decides the target folder. Order matters, as the first file placed gives the history
  // entry its name.
  const std::vector<dr::DroppedContentFile> files{
      {in / "foo.jar.disabled", std::nullopt, K::Mod},       // replaces the disabled foo.jar, enabled
      {in / "same.jar", "alpha-1.0.jar", K::Mod},            // identical: skipped, its replace not applied
      {in / "alpha-1.1.jar", "alpha-1.0.jar", K::Mod},       // takes the older version out
      {in / "second/FOO.jar", std::nullopt, K::Mod},         // a name in other case: another file here
      {in / "ghost.jar", "not-installed.jar", K::Mod},       // nothing to replace: still placed
      {in / "shade.zip", std::nullopt, K::Shader},
      {in / "pack.zip", std::nullopt, K::ResourcePack},
  };
  auto done = dr::install_dropped_content(paths, files);
  ASSERT_TRUE(done) << done.error().to_string();
  // Seven files were asked for. same.jar is counted apart, and ghost.jar counts as added although
  // the file it should replace was never there.
  EXPECT_EQ(done->added, 6u);
  EXPECT_EQ(done->same, 1u);
  // Both foo.jar and FOO.jar can exist only where file names are case-sensitive, so this pair of
  // checks relies on such a file system.
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/FOO.jar"), "another foo");
  // The dropped file was called foo.jar.disabled; it loses the suffix and so lands enabled, in
  // place of its disabled namesake.
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/foo.jar"), "new foo");
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/foo.jar.disabled"));
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/alpha-1.0.jar"));
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/alpha-1.1.jar"), "alpha 1.1");
  EXPECT_TRUE(stdfs::exists(paths.root / "mods/ghost.jar"));
  EXPECT_EQ(ct::read_shader_settings(paths.root), "shade.zip");
  // The pack is added at the end of the list, with the file/ prefix that the game's options use
  // for packs from the folder.
  EXPECT_EQ(ct::read_options_resource_packs(paths.root).back(), "file/pack.zip");

  const auto history = ct::read_history(paths.home_dir());
  ASSERT_EQ(history.size(), 1u);
  // The summary names the first file without its extension and counts the six added, not the seven
  // requested.
  EXPECT_EQ(history[0].summary, "安装 foo 等 6 项");
  // The removed file is noted by its plain name, with the disabled state as a separate flag. The
  // rollback needs both to bring it back as foo.jar.disabled.
  EXPECT_EQ(history[0].changes[0].removed->file_name, "foo.jar");
  EXPECT_TRUE(history[0].changes[0].removed->disabled);

  // The whole change goes back in one step.
  auto undone = ct::rollback_history_entry(paths, history[0].id);
  ASSERT_TRUE(undone) << undone.error().to_string();
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/foo.jar.disabled"), "old foo");
  EXPECT_EQ(orvi_test::read_file(paths.root / "mods/alpha-1.0.jar"), "alpha 1.0");
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/ghost.jar"));
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/FOO.jar"));
}

TEST(DroppedContentInstall, NothingChangesWhenAllAreThereOrOneFails) {
  orvi_test::TempDir tmp;
  const ct::ContentPaths paths{tmp / "inst", tmp / "store", {}};
  orvi_test::write_file(paths.root / "mods/same.jar", "same");
  orvi_test::write_file(tmp / "in/same.jar", "same");
  auto same = dr::install_dropped_content(paths, {{tmp / "in/same.jar", std::nullopt, ct::ContentKind::Mod}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->added, 0u);
  EXPECT_EQ(same->same, 1u);
  // With nothing added no entry is written, so the history never offers an undo that would do
  // nothing.
  EXPECT_TRUE(ct::read_history(paths.home_dir()).empty());

  orvi_test::write_file(tmp / "in/a.jar", "a");
  orvi_test::write_file(tmp / "in/b.jar", "b");
  // A folder already has the name that c.jar needs, so that file cannot be placed.
  stdfs::create_directories(paths.root / "mods/c.jar");
  orvi_test::write_file(tmp / "in/c.jar", "c");
  // Two good files stand before the two bad ones. a.jar and b.jar could have been placed by the
  // time c.jar fails, which makes their absence below meaningful.
  auto failed = dr::install_dropped_content(paths, {{tmp / "in/a.jar", std::nullopt, ct::ContentKind::Mod},
                                                    {tmp / "in/b.jar", std::nullopt, ct::ContentKind::Mod},
                                                    {tmp / "in/c.jar", std::nullopt, ct::ContentKind::Mod},
                                                    {tmp / "in/missing.jar", std::nullopt, ct::ContentKind::Mod}});
  ASSERT_FALSE(failed);
  // The message is about c.jar, the earlier of the two failing files, and not about missing.jar.
  EXPECT_EQ(failed.error().to_string(), "实例里已经有一个叫「c.jar」的文件夹");
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/a.jar"));
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/b.jar"));
  EXPECT_TRUE(ct::read_history(paths.home_dir()).empty());
}
