// World summaries from level.dat: the fields and their fallbacks, damaged files, the own-folder
// rule, the files a backup holds and the worlds changed since a time.
#include <gtest/gtest.h>

#include <chrono>

#include "core/saves/level.h"
#include "core/saves/world_files.h"
#include "core/saves/world_fixture.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using launcher_core::sync::Tag;
using launcher_core::sync::TagCompound;
using orvi_test::TempDir;
using orvi_test::write_file;
using orvi_test::worlds::gzip_bytes;
using orvi_test::worlds::level_dat_bytes;

// Three worlds share one temp directory: one with every tag set, one with tags of the wrong type
// or range, and one with only the older seed tag. A bad tag costs only its own field; the summary
// itself is still returned.
TEST(WorldSummary, ReadsEveryFieldAndFallsBackPerTag) {
  TempDir tmp;
  TagCompound version;
  // An empty version name still counts as present: the summary must hold an optional with "" in
  // it, not nullopt.
  version.emplace("Name", Tag(std::string("")));
  TagCompound gen;
  gen.emplace("seed", Tag(int64_t{-42}));
  TagCompound full;
  full.emplace("LevelName", Tag(std::string("  Island  ")));
  full.emplace("LastPlayed", Tag(int64_t{1700000000000}));
  // DayTime and Time disagree so that the result shows which one is used. 24000 / 24000 + 1 gives
  // day 2, while Time would give 999999 / 24000 + 1, day 42.
  full.emplace("DayTime", Tag(int64_t{24000}));
  full.emplace("Time", Tag(int64_t{999999}));
  full.emplace("GameType", Tag(int32_t{1}));
  full.emplace("hardcore", Tag(int8_t{1}));
  full.emplace("Version", Tag(std::move(version)));
  full.emplace("WorldGenSettings", Tag(std::move(gen)));
  // Both seed tags are there and differ; the one in WorldGenSettings, -42, has to win over this 7.
  full.emplace("RandomSeed", Tag(int64_t{7}));
  write_file(tmp / "full/level.dat", level_dat_bytes(full));

  auto s = read_world_summary(tmp / "full");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->folder, "full");
  EXPECT_EQ(s->name, "Island");
  // The time is a double here, and 1700000000000 is well below 2^53, so the exact comparison
  // holds.
  EXPECT_EQ(s->last_played, 1700000000000.0);
  EXPECT_EQ(s->day, 2.0);
  EXPECT_EQ(s->game_mode, GameMode::Creative);
  EXPECT_TRUE(s->hardcore);
  EXPECT_EQ(s->version, std::optional<std::string>(""));
  EXPECT_EQ(s->seed, std::optional<std::string>("-42"));

  // Damaged tags: names of blanks fall back to the folder, a string seed in WorldGenSettings
  // decides (no seed) although RandomSeed is there, out-of-range modes give none.
  TagCompound odd;
  odd.emplace("LevelName", Tag(std::string("   ")));
  // Zero counts as no time at all. The replacement is the time the test wrote the file, which it
  // can't know in advance, so the check below only asks for more than 0.
  odd.emplace("LastPlayed", Tag(int64_t{0}));
  // A DayTime of the wrong type does not hand over to Time. Time's 48000 would give 48000 / 24000
  // + 1 = 3, but day 1 is expected.
  odd.emplace("DayTime", Tag(std::string("x")));
  odd.emplace("Time", Tag(int64_t{48000}));
  // Game types run from 0 to 3, so 4 is the first value past the end.
  odd.emplace("GameType", Tag(int32_t{4}));
  TagCompound gen2;
  gen2.emplace("seed", Tag(std::string("12")));
  odd.emplace("WorldGenSettings", Tag(std::move(gen2)));
  odd.emplace("RandomSeed", Tag(int64_t{42}));
  write_file(tmp / "odd/level.dat", level_dat_bytes(odd));
  s = read_world_summary(tmp / "odd");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "odd");
  EXPECT_GT(s->last_played, 0.0);  // the file's own time
  EXPECT_EQ(s->day, 1.0);
  EXPECT_EQ(s->game_mode, std::nullopt);
  EXPECT_EQ(s->seed, std::nullopt);

  // With no WorldGenSettings tag at all, RandomSeed is read. This is the difference from the world
  // above, where the newer tag is present but unusable.
  TagCompound old_seed;
  old_seed.emplace("RandomSeed", Tag(int64_t{42}));
  write_file(tmp / "old/level.dat", level_dat_bytes(old_seed));
  EXPECT_EQ(read_world_summary(tmp / "old")->seed, std::optional<std::string>("42"));
}

TEST(WorldSummary, DamagedLevelDatGivesItsTextAndTheFolderName) {
  TempDir tmp;
  // Used in two ways: as it stands it is a level.dat that was never compressed, and gzipped
  // further down it is a readable file whose root is empty.
  const std::string raw_nbt = launcher_core::sync::nbt_write_root(Tag(TagCompound{})).value();
  struct Case {
    const char* folder;
    std::string bytes;
    const char* prefix;
  };
  // The first two cases fail while unpacking, the last two unpack well and fail while parsing.
  // Twelve bytes keep the 10-byte gzip header and two bytes of data, so the stream starts properly
  // and then breaks off. The list root passes its length, 3, because a string built from the
  // literal alone would stop at the first zero byte.
  const Case cases[] = {
      {"plain", raw_nbt, "level.dat 解压失败："},
      {"truncated", gzip_bytes(raw_nbt).substr(0, 12), "level.dat 解压失败："},
      {"list_root", gzip_bytes(std::string("\x09\x00\x00", 3)), "level.dat 格式不对：根标签不是复合标签"},
      {"empty", gzip_bytes(""), "level.dat 格式不对：数据提前结束"},
  };
  for (const auto& c : cases) {
    write_file(tmp / "saves" / c.folder / "level.dat", c.bytes);
    auto dat = read_level_dat(tmp / "saves" / c.folder);
    ASSERT_FALSE(dat) << c.folder;
    // Only the start of the message is fixed; the rest may carry detail, and is printed when the
    // check fails.
    EXPECT_TRUE(dat.error().starts_with(c.prefix)) << c.folder << ": " << dat.error();
    EXPECT_FALSE(read_world_summary(tmp / "saves" / c.folder)) << c.folder;
    // The name lookup takes the game directory and a folder name, which is why the cases are
    // written below "saves". Unlike the summary, it always has an answer in these cases: the
    // folder's own name.
    EXPECT_EQ(read_level_name(tmp.path(), c.folder), c.folder);
  }
  EXPECT_TRUE(read_level_dat(tmp / "none").error().starts_with("没有 level.dat："));
  // A root without Data is not a world.
  write_file(tmp / "nodata/level.dat", gzip_bytes(raw_nbt));
  EXPECT_FALSE(read_world_summary(tmp / "nodata"));
  // The file on disk is untouched by the read.
  EXPECT_EQ(orvi_test::read_file(tmp / "saves/plain/level.dat"), raw_nbt);
}

TEST(WorldSummary, OwnFoldersAreNotCandidates) {
  // The match is on the prefix with its hyphen and in this letter case, so a player's folder that
  // merely looks similar stays in the list.
  EXPECT_FALSE(world_folder_wanted(".qorn-restore-1"));
  EXPECT_TRUE(world_folder_wanted(".QORN-restore-1"));
  EXPECT_TRUE(world_folder_wanted(".qorn"));
  EXPECT_TRUE(world_folder_wanted("New World"));
}

TEST(WorldFiles, ListsFilesAndLinksSortedWithoutFollowingLinksOrTheTopSessionLock) {
  TempDir tmp;
  const auto w = tmp / "w";
  write_file(w / "region/r.0.0.mca", "abc");
  write_file(w / "level.dat_old", "1");
  write_file(w / "level.dat", "12");
  // This name checks that whole relative paths are sorted: '.' comes before '/', so region.txt
  // precedes region/r.0.0.mca, though the folder name "region" alone would sort first.
  write_file(w / "region.txt", "x");
  // The capitals show that the top lock file is matched in any letter case. The one in data is an
  // ordinary file and stays in.
  write_file(w / "SESSION.LOCK", "lock");
  write_file(w / "data/session.lock", "kept");
  write_file(tmp / "outside/secret.txt", "secret");
  stdfs::create_directories(w / "empty/deeper");
  stdfs::create_directory_symlink(tmp / "outside", w / "linked");
  stdfs::create_symlink(tmp / "outside/secret.txt", w / "file_link");
  // A time before 1970 is negative in Unix milliseconds. The entry's time is unsigned, so it has
  // to become 0 instead of wrapping to a huge number.
  const std::chrono::sys_time<std::chrono::milliseconds> y1960 = std::chrono::sys_days{std::chrono::January / 1 / 1960};
  const auto old = stdfs::file_time_type(std::chrono::file_clock::from_sys(y1960));
  stdfs::last_write_time(w / "region.txt", old);

  auto files = world_files(w);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& f : files.value()) names.push_back(f.rel_path);
  // Links are entries of their own (where they point, as written), never followed; a folder with
  // nothing below it is an entry too, which the fingerprint does not count.
  EXPECT_EQ(names, (std::vector<std::string>{"data/session.lock", "empty/deeper", "file_link", "level.dat",
                                             "level.dat_old", "linked", "region.txt", "region/r.0.0.mca"}));
  // The indexes here and below rely on the sorted order just checked: 1 is empty/deeper, 2
  // file_link, 5 linked and 6 region.txt.
  EXPECT_TRUE(files.value()[1].folder);
  const auto& file_link = files.value()[2];
  EXPECT_EQ(file_link.link_target, (tmp / "outside/secret.txt").string());
  // A link's size is the length of its target path, not the 6 bytes of the file it points to.
  EXPECT_EQ(file_link.size, file_link.link_target->size());
  EXPECT_EQ(files.value()[5].link_target, (tmp / "outside").string());
  const Fingerprint fp = fingerprint_of_files(files.value());
  EXPECT_EQ(fp.files, 7u);
  // In list order: "kept" is 4 bytes, level.dat 2, level.dat_old 1, region.txt 1 and the region
  // file 3, then the two link texts.
  EXPECT_EQ(fp.bytes, 4u + 2 + 1 + 1 + 3 + file_link.size + files.value()[5].size);
  EXPECT_EQ(files.value()[6].modified, 0u);

  // A missing world is an error, while an existing empty one has a valid fingerprint equal to the
  // default. Callers can tell the two apart.
  EXPECT_EQ(world_fingerprint(tmp / "empty_world_missing").error().kind, BackupError::Kind::Io);
  stdfs::create_directories(tmp / "empty_world");
  EXPECT_EQ(world_fingerprint(tmp / "empty_world").value(), Fingerprint{});
}

TEST(WorldFiles, ChangedSinceTakesLevelDatAtOrAfterTheCutoff) {
  TempDir tmp;
  const auto saves = tmp / "saves";
  auto at = [](uint64_t ms) {
    return stdfs::file_time_type(
        std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms))));
  };
  write_file(saves / "exact/level.dat", "x");
  stdfs::last_write_time(saves / "exact/level.dat", at(5000));
  write_file(saves / "before/level.dat", "x");
  stdfs::last_write_time(saves / "before/level.dat", at(4999));
  // This entry and the three after it keep their present-day times, far later than 5000 ms, so the
  // cutoff can't be what excludes them. They drop out for what they are: an own folder, a folder
  // without level.dat, a plain file and a link.
  write_file(saves / ".qorn-old-1/level.dat", "x");
  write_file(saves / "nolevel/region.mca", "x");
  write_file(saves / "afile", "x");
  stdfs::create_directory_symlink(saves / "exact", saves / "link");

  auto names = worlds_changed_since(saves, 5000);
  EXPECT_EQ(names, std::vector<std::string>{"exact"});
  // With a cutoff of 0 the 4999 world comes in too. The result is sorted before comparing, so the
  // test does not depend on the order of the listing.
  auto all = worlds_changed_since(saves, 0);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"before", "exact"}));
}

}  // namespace
