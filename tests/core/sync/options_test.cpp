// Game options sharing and the command history: the category of each key and the never-synced
// keys, the writing rule (changed lines only, CRLF files left alone when nothing changes, an
// unreadable file never replaced), and the cleaning of command lists.
#include <gtest/gtest.h>

#include "core/sync/options.h"
#include "support/temp_dir.h"

using namespace launcher_core::sync;
using orvi_test::read_file;
using orvi_test::write_file;

TEST(SyncOptions, CategoriesAndNeverSyncedKeys) {
  using C = OptionCategory;
  struct Row {
    const char* key;
    std::optional<C> category;
    bool never = false;
  };
  const Row rows[] = {
      {"key_", C::Keybinds},
      {"key_key.jump", C::Keybinds},
      {"keyboard", std::nullopt},
      {"soundCategory_music", C::Audio},
      {"showSubtitles", C::Audio},
      {"fov", C::Video},
      {"fullscreen", C::Video},
      {"renderDistance", C::Video},
      {"modelPart_hat", C::Accessibility},
      {"lang", C::Accessibility},
      {"darkMojangStudiosBackground", C::Accessibility},
      {"Fov", std::nullopt},
      {"somethingElse", std::nullopt},
      {"fullscreenResolution", std::nullopt, true},
      {"version", std::nullopt, true},
      {"resourcePacks", std::nullopt, true},
      {"incompatibleResourcePacks", std::nullopt, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(option_category(r.key), r.category) << r.key;
    EXPECT_EQ(is_never_synced(r.key), r.never) << r.key;
  }
}

TEST(SyncOptions, ReaderTrimsLinesAndKeepsTheSpaceAfterTheColon) {
  const auto map = parse_options_text("  fov : 0.8  \r\nfov:70\nfov:80\n:x\n   :y\nnocolon\n\n gamma: 0.5 \n");
  EXPECT_EQ(map, (OptionMap{{"fov", "80"}, {"gamma", " 0.5"}}));
}

TEST(SyncOptions, WritingRule) {
  orvi_test::TempDir dir;
  const auto file = dir / "options.txt";

  // A missing target is created in key order.
  EXPECT_EQ(merge_options_into_file(file, {{"b", "2"}, {"a", "1"}, {"key_x", "y"}}).value(), 3u);
  EXPECT_EQ(read_file(file), "a:1\nb:2\nkey_x:y\n");

  // Unchanged values leave a CRLF file untouched; one change rewrites it with LF throughout.
  write_file(file, "fov:0.5\r\n#note\r\n  fov : 0.8  \r\nlang:en\r\n");
  EXPECT_EQ(merge_options_into_file(file, {{"lang", "en"}}).value(), 0u);
  EXPECT_EQ(read_file(file), "fov:0.5\r\n#note\r\n  fov : 0.8  \r\nlang:en\r\n");
  EXPECT_EQ(merge_options_into_file(file, {{"fov", "0.8"}}).value(), 2u);
  EXPECT_EQ(read_file(file), "fov:0.8\n#note\nfov:0.8\nlang:en\n");

  // A file that is not UTF-8 reads as empty and is never replaced.
  write_file(file, "fov:\xff\n");
  EXPECT_TRUE(read_options_map(file).empty());
  auto refused = merge_options_into_file(file, {{"fov", "1"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, SyncError::Kind::Io);
  EXPECT_EQ(read_file(file), "fov:\xff\n");
}

TEST(SyncOptions, CommandHistoryCleaning) {
  EXPECT_EQ(clean_command_lines({" /a ", "/b", "", "  ", "/a", "/c\r\nd"}),
            (std::vector<std::string>{"/b", "/a", "/cd"}));
  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("/c" + std::to_string(i));
  const auto kept = clean_command_lines(many);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), "/c50");

  orvi_test::TempDir dir;
  write_file(dir / "lib.txt", "/a\r\n/b\n");
  write_file(dir / "inst.txt", "/b\n/c\n");
  EXPECT_EQ(merge_command_history(dir / "inst.txt", dir / "lib.txt").value(), 1u);
  EXPECT_EQ(read_file(dir / "lib.txt"), "/a\n/b\n/c\n");
  EXPECT_EQ(merge_command_history(dir / "inst.txt", dir / "lib.txt").value(), 0u);

  // An unreadable target is kept aside, not replaced unseen.
  write_file(dir / "bad.txt", "\xff\xfe");
  EXPECT_EQ(merge_command_history(dir / "inst.txt", dir / "bad.txt").value(), 2u);
  EXPECT_EQ(read_file(dir / "bad.txt"), "/b\n/c\n");
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("bad.txt.corrupt-")) continue;
    ++aside;
    EXPECT_EQ(read_file(e.path()), "\xff\xfe");
  }
  EXPECT_EQ(aside, 1);

  EXPECT_TRUE(write_command_history(dir / "lib.txt", {" ", ""}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.txt"));
}
