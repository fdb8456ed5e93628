// The world list of a game directory: which folders are worlds, the order, the 200-folder limit,
// time played from the statistics, the cover picture's fallbacks, the picture files of a folder,
// the Quick Play version gate and the safe world path.
#include <gtest/gtest.h>

#include <chrono>

#include "core/saves/world_fixture.h"
#include "core/saves/world_list.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using launcher_core::sync::Tag;
using launcher_core::sync::TagCompound;
using orvi_test::TempDir;
using orvi_test::write_file;
using orvi_test::worlds::level_dat_bytes;

// The time is written into level.dat because the files of a test are all created at nearly the
// same moment, so their own times could not give a dependable order. Pass a time above 0, since 0
// counts as missing.
stdfs::path world_played_at(const stdfs::path& game_dir, const std::string& folder, int64_t last_played) {
  TagCompound data;
  data.emplace("LevelName", Tag(folder));
  data.emplace("LastPlayed", Tag(last_played));
  write_file(game_dir / "saves" / folder / "level.dat", level_dat_bytes(std::move(data)));
  return game_dir / "saves" / folder;
}

// File times use their own clock, whose epoch may differ from the system clock's, so the Unix
// milliseconds are converted first. The file must already exist, or last_write_time throws.
void set_mtime_ms(const stdfs::path& p, int64_t ms) {
  const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
  stdfs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

TEST(WorldList, ListsRealWorldFoldersOnlyNewestFirst) {
  TempDir tmp;
  const auto game = tmp / "game";
  world_played_at(game, "old", 1000);
  world_played_at(game, "new", 5000);
  // This folder and the linked world below have later times than "new". If either slipped through,
  // it would take first place and not just lengthen the list.
  world_played_at(game, ".qorn-old-1", 9000);
  write_file(game / "saves" / "notes.txt", "not a world");
  stdfs::create_directories(game / "saves" / "empty");
  // A link to a world elsewhere is never listed (nor backed up or restored through the list).
  const auto elsewhere = world_played_at(tmp / "other", "linked", 7000);
  stdfs::create_directory_symlink(elsewhere, game / "saves" / "linked");

  const auto worlds = list_world_details(game, "");
  ASSERT_EQ(worlds.size(), 2u);
  EXPECT_EQ(worlds[0].folder, "new");
  EXPECT_EQ(worlds[1].folder, "old");
  ASSERT_TRUE(most_recent_world(game));
  EXPECT_EQ(most_recent_world(game)->second.folder, "new");
  // A game directory that does not exist gives no world and an empty list, not an error.
  EXPECT_FALSE(most_recent_world(tmp / "nothing"));
  EXPECT_TRUE(list_world_details(tmp / "nothing", "").empty());

  // Equal times keep the listing order.
  world_played_at(game, "twin", 5000);
  // The order in which a directory is listed is up to the file system, so the test takes the order
  // of "new" and "twin" from world_summaries and expects the sorted list to keep it.
  std::vector<std::string> listed;
  for (const auto& [dir, s] : world_summaries(game))
    if (s.last_played == 5000) listed.push_back(s.folder);
  std::vector<std::string> sorted;
  for (const auto& s : list_world_details(game, ""))
    if (s.last_played == 5000) sorted.push_back(s.folder);
  EXPECT_EQ(sorted, listed);
  // Among equal times the first one listed is the most recent world, so this agrees with the top
  // of the sorted list.
  EXPECT_EQ(most_recent_world(game)->second.folder, listed.front());
}

TEST(WorldList, LooksAtTwoHundredFoldersAtMost) {
  TempDir tmp;
  // Five more than the limit. Only the count is checked, not which folders were left out.
  for (int i = 0; i < 205; ++i) world_played_at(tmp.path(), "w" + std::to_string(i), 1000 + i);
  EXPECT_EQ(list_world_details(tmp.path(), "").size(), 200u);
}

TEST(WorldList, PlayTimeFromTheStatistics) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // stats/<name>: content
    std::optional<double> seconds;
  };
  const std::string uuid = "00000000-0000-0000-0000-000000000001";
  // The statistics count ticks, 20 to a second. The player's own file gives 200 / 20 = 10 seconds
  // although another file holds more. Without it the largest value counts: 72000 / 20 = 3600 beats
  // 36000 / 20 = 1800, and c.txt is ignored for its ending. A play_time of the wrong type blocks
  // the older key beside it, which would have given 1 second.
  const std::vector<Case> cases = {
      {"own file wins", {{uuid + ".json", R"({"stats":{"minecraft:custom":{"minecraft:play_time":200}}})"},
                         {"x.json", R"({"stats":{"minecraft:custom":{"minecraft:play_time":72000}}})"}}, 10},
      {"largest of others", {{"a.json", R"({"stats":{"minecraft:custom":{"minecraft:play_time":72000}}})"},
                             {"b.json", R"({"stats":{"minecraft:custom":{"minecraft:play_one_minute":36000}}})"},
                             {"c.txt", R"({"stat.playOneMinute":999999999})"}}, 3600},
      {"text value decides: none", {{"a.json", R"({"stats":{"minecraft:custom":{"minecraft:play_time":"5","minecraft:play_one_minute":20}}})"}}, std::nullopt},
      {"old flat key", {{"a.json", R"({"stat.playOneMinute":1200})"}}, 60},
      {"negative, fraction, broken", {{"a.json", R"({"stat.playOneMinute":-5})"}, {"b.json", R"({"stat.playOneMinute":2.5})"},
                                      {"c.json", "{"}, {"d.json", "[1]"}}, std::nullopt},
      {"no stats", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps the statistics of one from counting in the next.
    TempDir tmp;
    const auto dir = world_played_at(tmp.path(), "w", 1000);
    for (const auto& [name, content] : c.files) write_file(dir / "stats" / name, content);
    const auto worlds = list_world_details(tmp.path(), uuid);
    ASSERT_EQ(worlds.size(), 1u) << c.name;
    EXPECT_EQ(worlds[0].play_seconds, c.seconds) << c.name;
  }
}

TEST(WorldList, CoverFallsThroughCustomScreenshotAndIcon) {
  TempDir tmp;
  const auto game = tmp / "game";
  const int64_t played = 1'700'000'000'000;
  const auto dir = world_played_at(game, "w", played);
  cover::CustomIndex index;
  // The index names a picture that is not on disk until later in the test, so the same entry
  // serves first as a dead one and then as a valid one.
  index.worlds["w"] = cover::CustomEntry{"gone.png", cover::ImageFit::Contain};
  ASSERT_TRUE(cover::save_cover_index(cover::cover_index_path(game), index));
  // The pictures in this test are a few bytes of text: the choice goes by names, places and times,
  // not by image content.
  write_file(dir / "icon.png", "png");

  // The custom picture is gone and no screenshot lies in the window: the icon.
  write_file(game / "screenshots" / "early.png", "x");
  // The window runs from 12 hours (43,200,000 ms) before LastPlayed to 5 minutes (300,000 ms)
  // after it. This picture is one millisecond too early, the next one a millisecond too late.
  set_mtime_ms(game / "screenshots" / "early.png", played - 43'200'001);
  write_file(game / "screenshots" / "late.png", "x");
  set_mtime_ms(game / "screenshots" / "late.png", played + 300'001);
  auto w = list_world_details(game, "")[0];
  ASSERT_TRUE(w.image_path);
  EXPECT_EQ(*w.image_path, dir / "icon.png");
  EXPECT_EQ(w.image_kind, ImageKind::Icon);
  // The dead entry asks for Contain, but its fit belongs to the custom picture alone; the icon
  // gets Cover.
  EXPECT_EQ(w.image_fit, cover::ImageFit::Cover);

  // Both ends of the window count; the newest inside it wins.
  write_file(game / "screenshots" / "edge.png", "x");
  set_mtime_ms(game / "screenshots" / "edge.png", played - 43'200'000);
  w = list_world_details(game, "")[0];
  EXPECT_EQ(w.image_kind, ImageKind::Screenshot);
  EXPECT_EQ(*w.image_path, game / "screenshots" / "edge.png");
  write_file(game / "screenshots" / "end.jpg", "x");
  // The very end of the window, and later than edge.png, so this one takes over. late.png is newer
  // still but stays out.
  set_mtime_ms(game / "screenshots" / "end.jpg", played + 300'000);
  EXPECT_EQ(*list_world_details(game, "")[0].image_path, game / "screenshots" / "end.jpg");

  // The player's own picture comes first, with its fit; an unsafe file name is passed over.
  write_file(cover::custom_dir(game) / "gone.png", "x");
  w = list_world_details(game, "")[0];
  EXPECT_EQ(w.image_kind, ImageKind::Custom);
  EXPECT_EQ(w.image_fit, cover::ImageFit::Contain);
  index.worlds["w"].file = "../../../saves/w/icon.png";
  ASSERT_TRUE(cover::save_cover_index(cover::cover_index_path(game), index));
  // After a refused name the search goes on as for a missing picture, to the screenshots, which
  // come before the icon.
  EXPECT_EQ(list_world_details(game, "")[0].image_kind, ImageKind::Screenshot);

  // No picture at all.
  TempDir bare;
  // This game directory has no cover index, no screenshots folder and no icon; none of these gaps
  // is an error.
  world_played_at(bare.path(), "plain", 1000);
  EXPECT_FALSE(list_world_details(bare.path(), "")[0].image_path);
}

TEST(WorldList, PictureFilesOfAFolder) {
  TempDir tmp;
  // The ending counts in any letter case. ".png" is out because std::filesystem treats a name with
  // only a leading dot as having no extension, and .jpeg is not among the accepted endings.
  for (const char* name : {"Shot.PNG", "a.jpg", "b.jpeg", ".png", "c.pn", "d"}) write_file(tmp / name, "x");
  std::vector<std::string> names;
  for (const auto& f : list_images(tmp.path())) names.push_back(f.path.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Shot.PNG", "a.jpg"}));
  EXPECT_TRUE(list_images(tmp / "missing").empty());
}

TEST(WorldList, QuickPlayVersionGate) {
  // Releases count from 1.20, its pre-releases included, and snapshots from 23w14a. A plus sign
  // before the year is tolerated.
  for (const char* yes : {"1.20", "1.20.1", "1.21.4", "1.20-pre1", "1.20 Pre-Release 1", "2.0", "23w14a", "24w03b",
                          "25w02a", "+23w14a"})
    EXPECT_TRUE(supports_quick_play(yes)) << yes;
  // 23w13a is one week short, and 22w45a shows that the year is compared before the week. The long
  // run of digits does not fit a 32-bit number and has to be refused, not wrapped into some valid
  // year.
  for (const char* no : {"1.19.4", "1.19.4-rc2", "1.14.4", "1", "0.30", "b1.7.3", "rd-132211", "1.RV-Pre1", "23w13a",
                         "22w45a", "20w14infinite", "", "w14a", "23wa", "99999999999w20a"})
    EXPECT_FALSE(supports_quick_play(no)) << no;
}

TEST(WorldList, WorldFolderPathRefusesUnsafeNames) {
  EXPECT_EQ(world_folder_path("/g", "World 1").value(), stdfs::path("/g/saves/World 1"));
  // Joined without a check, ".." would give the game directory, "" the saves folder itself, and
  // "/abs" would replace the whole path, as an absolute right side does in std::filesystem.
  for (const char* bad : {"..", "a/b", "/abs", ""}) EXPECT_FALSE(world_folder_path("/g", bad)) << bad;
}

}  // namespace
