/*
 * Checks how a world is found inside a zip archive and unpacked into the saves folder under a
 * free, cleaned-up name. The first test covers the naming helpers alone; the others build an
 * archive, install it and compare both the reported name and what is on disk. The failing cases
 * look at the error kind, at its text and at the saves folder, which must hold neither a world nor
 * a hidden working folder afterwards. Many archives are written entry by entry so that their
 * declared sizes, checksums and name bytes can be made wrong on purpose.
 */
#include "core/content/archives/world.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/content/archives/archive_fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using archives::MapError;
using orvi_test::TempDir;

namespace {

// What is left in saves: the folder names, hidden ones included.
std::vector<std::string> saves_listing(const std::filesystem::path& saves) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(saves, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(WorldNames, FolderNamesAndLevelDat) {
  struct Case {
    const char* in;
    const char* out;
  } names[] = {
      {"a:b?", "a b"}, {" . . ", "地图"}, {"", "地图"}, {"..My World..", "My World"}, {"tab\there", "tab here"},
      {"c1\xC2\x85x", "c1 x"}, {"世界", "世界"},
  };
  // A character that does not fit becomes a space, and spaces and dots at the ends are then
  // dropped: "a:b?" turns into "a b " and ends as "a b". If nothing remains, as with " . . ", the
  // name is "地图". The two bytes C2 85 are one control character in UTF-8 and so give one space.
  for (const auto& c : names) EXPECT_EQ(archives::world_folder_name(c.in), c.out) << c.in;
  // Long names are cut at 80, so the multi-byte character after 90 letters is gone entirely and
  // leaves no broken piece.
  EXPECT_EQ(archives::world_folder_name(std::string(100, 'w')), std::string(80, 'w'));
  EXPECT_EQ(archives::world_folder_name(std::string(90, 'x') + "世"), std::string(80, 'x'));

  // The last path segment decides, whatever its letter case or depth. A trailing slash marks a
  // folder in a zip, so "World/level.dat/" is no level file.
  for (const char* yes : {"level.dat", "World/LEVEL.DAT", "a/b/Level.Dat"}) EXPECT_TRUE(archives::is_level_dat(yes)) << yes;
  for (const char* no : {"World/level.dat.bak", "World/level.dat/", "xlevel.dat", "level.da"})
    EXPECT_FALSE(archives::is_level_dat(no)) << no;

  TempDir dir;
  std::filesystem::create_directories(dir / "My World");
  EXPECT_EQ(archives::unique_world_folder(dir.path(), "My World"), "My World (2)");
  std::filesystem::create_directories(dir / "My World (2)");
  EXPECT_EQ(archives::unique_world_folder(dir.path(), "My World"), "My World (3)");
  EXPECT_EQ(archives::unique_world_folder(dir.path(), "Other"), "Other");
}

TEST(WorldArchive, InstallsTheShallowestWorldUnderAFreeName) {
  TempDir dir;
  const auto saves = dir / "game/saves";
  // A and C both have their level file one folder deep while B's is two deep, so B loses although
  // it comes first. Between A and C the earlier entry wins. A's names use backslashes, which have
  // to be read as separators, and "A/data/" is an empty folder that must still be created.
  orvi_test::write_zip(dir / "w.zip", {{"readme.txt", "beside"},
                                       {"B/sub/level.dat", "deep"},
                                       {"A\\level.dat", "A"},
                                       {"A\\region\\r.0.0.mca", "R"},
                                       {"A/data/", ""},
                                       {"C/level.dat", "C"}});
  auto first = archives::install_world_archive(dir / "w.zip", saves, "fallback", {});
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_EQ(*first, "A");
  EXPECT_EQ(orvi_test::archives::tree_of(saves / "A"),
            (std::vector<std::string>{"data/", "level.dat", "region/", "region/r.0.0.mca"}));
  EXPECT_EQ(orvi_test::read_file(saves / "A/level.dat"), "A");

  auto again = archives::install_world_archive(dir / "w.zip", saves, "fallback", {});
  ASSERT_TRUE(again.ok());
  // The name is checked against the saves folder, so a second install goes beside the first world
  // and does not touch it.
  EXPECT_EQ(*again, "A (2)");

  // With B's level.dat first among equals, B wins; at the root the fallback names the world.
  orvi_test::write_zip(dir / "b.zip", {{"B/level.dat", "B"}, {"A/level.dat", "A"}});
  EXPECT_EQ(archives::install_world_archive(dir / "b.zip", saves, "", {}).value(), "B");
  orvi_test::write_zip(dir / "root.zip", {{"level.dat", "L"}, {"region/r.mca", "R"}});
  // The fallback goes through the same cleaning as a folder name: the colon becomes a space next
  // to the existing one, hence the two spaces. An empty fallback ends as "地图".
  EXPECT_EQ(archives::install_world_archive(dir / "root.zip", saves, "Map: One", {}).value(), "Map  One");
  EXPECT_EQ(archives::install_world_archive(dir / "root.zip", saves, "", {}).value(), "地图");
  EXPECT_EQ(orvi_test::read_file(saves / "地图/region/r.mca"), "R");
  EXPECT_EQ(saves_listing(saves), (std::vector<std::string>{"A", "A (2)", "B", "Map  One", "地图"}));
}

TEST(WorldArchive, HostileArchivesFailWithTheirTextsAndLeaveNothing) {
  using Kind = MapError::Kind;
  struct Case {
    const char* label;
    std::vector<orvi_test::RawZipEntry> entries;
    Kind kind;
    // Null where the message ends in details that are not fixed; then the common beginning is
    // compared instead.
    const char* text;
  } cases[] = {
      {"parent segments", {{"World/level.dat", "L"}, {"World/../../x.txt", "escape"}}, Kind::Unsafe,
       "地图压缩包里有不安全的路径"},
      {"a drive", {{"World/level.dat", "L"}, {"World/C:/x", "x"}}, Kind::Unsafe, "地图压缩包里有不安全的路径"},
      {"a device name", {{"World/level.dat", "L"}, {"World/CON", "x"}}, Kind::Unsafe, "地图压缩包里有不安全的路径"},
      {"a bomb whose sizes lie", {{"World/level.dat", "L"}, {"World/big", std::string(4 << 20, '\0'), true, 1000}},
       Kind::TooLarge, "地图解压出来太大了（超过 4 GB），停止安装"},
      {"a bad checksum", {{"World/level.dat", "L", true, std::nullopt, 7}}, Kind::BadArchive, nullptr},
      {"200,001 entries", orvi_test::many_entries(200'001, "World/"), Kind::TooLarge,
       "地图解压出来太大了（超过 4 GB），停止安装"},
      {"an encrypted entry", {{"World/level.dat", "L"}, {"World/secret", "x", false, {}, {}, {}, false, true}},
       Kind::BadArchive, nullptr},
      {"a name too long for the disk", {{"World/level.dat", "L"}, {"World/" + std::string(300, 'n'), "x"}}, Kind::Io,
       "读写存档文件夹失败"},
      {"a file where a folder must go", {{"World/level.dat", "L"}, {"World/a", "x"}, {"World/a/b", "y"}}, Kind::Io,
       "读写存档文件夹失败"},
      {"no world", {{"World/level.dat.bak", "x"}, {"World/level.dat/", ""}}, Kind::NoWorld,
       "压缩包里没有找到存档（level.dat）"},
      {"empty archive", {}, Kind::NoWorld, "压缩包里没有找到存档（level.dat）"},
  };
  // Each row has its own folder, so a leftover can be tied to the archive that caused it. The
  // lying entry holds 4 MiB, far below the 4 GB of the message, and is refused because it unpacks
  // to more than the 1000 bytes it declares.
  for (const auto& c : cases) {
    TempDir dir;
    const auto saves = dir / "saves";
    orvi_test::write_raw_zip(dir / "w.zip", c.entries);
    auto got = archives::install_world_archive(dir / "w.zip", saves, "t", {});
    ASSERT_FALSE(got.ok()) << c.label;
    EXPECT_EQ(got.error().kind, c.kind) << c.label << ": " << got.error().to_string();
    if (c.text) EXPECT_EQ(got.error().to_string(), c.text) << c.label;
    else EXPECT_TRUE(got.error().to_string().starts_with("地图压缩包坏了：")) << c.label;
    EXPECT_TRUE(saves_listing(saves).empty()) << c.label;  // no world, no ".qorn-incoming-" folder
    // The path "World/../../x.txt" would resolve from saves to exactly this place if its parent
    // segments were followed.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt")) << c.label;
  }
  TempDir dir;
  orvi_test::write_file(dir / "text.zip", "not an archive");
  auto text = archives::install_world_archive(dir / "text.zip", dir / "saves", "t", {});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, Kind::BadArchive);
  // A file that cannot be read as an archive is refused before the saves folder is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "saves"));
}

TEST(WorldArchive, LinksAndCodePageNamesAndTheByteBudget) {
  TempDir dir;
  const auto saves = dir / "saves";
  orvi_test::archives::LoggedLines logged;
  // "Wörld" stored in code page 437 (0x94 is ö), a link inside the world skipped with a warning.
  orvi_test::write_raw_zip(dir / "w.zip", {{"W\x94rld/level.dat", "L"},
                                           orvi_test::link_entry("W\x94rld/escape", "/etc"),
                                           {"W\x94rld/region/r.mca", "R", true}});
  auto got = archives::install_world_archive(dir / "w.zip", saves, "t", {});
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  EXPECT_EQ(*got, "Wörld");
  EXPECT_EQ(orvi_test::archives::tree_of(saves / "Wörld"),
            (std::vector<std::string>{"level.dat", "region/", "region/r.mca"}));
  EXPECT_TRUE(logged.has("地图压缩包里有符号链接，跳过"));

  // Exactly the budget passes; one byte more stops and leaves no temporary folder.
  orvi_test::write_raw_zip(dir / "ten.zip", {{"W/level.dat", "12345"}, {"W/b", "67890"}});
  // The last argument is the budget, entries first and then bytes. 5 + 5 = 10 bytes spend it
  // exactly, while the second archive needs 5 + 6 = 11.
  EXPECT_TRUE(archives::install_world_archive(dir / "ten.zip", dir / "s1", "t", {}, {200'000, 10}).ok());
  orvi_test::write_raw_zip(dir / "eleven.zip", {{"W/level.dat", "12345"}, {"W/b", "678901"}});
  auto over = archives::install_world_archive(dir / "eleven.zip", dir / "s2", "t", {}, {200'000, 10});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, MapError::Kind::TooLarge);
  EXPECT_TRUE(saves_listing(dir / "s2").empty());

  // Zip64 records are read like the others.
  orvi_test::RawZipEntry big{"Z/level.dat", "zip64", true};
  big.zip64 = true;
  orvi_test::write_raw_zip(dir / "z64.zip", {big});
  EXPECT_EQ(archives::install_world_archive(dir / "z64.zip", dir / "s3", "t", {}).value(), "Z");
  EXPECT_EQ(orvi_test::read_file(dir / "s3/Z/level.dat"), "zip64");
}

// A fault in the middle of the unpacking goes on up to the job, and the entries written before it
// go with the hidden folder: the game never lists half a world.
TEST(WorldArchive, AnUnpackingThatThrowsMidwayLeavesNoHalfWorld) {
  TempDir dir;
  const auto saves = dir / "saves";
  orvi_test::write_raw_zip(dir / "w.zip", {{"W/level.dat", "L"}, {"W/a", "a"}, {"W/b", "b"}});
  int asked = 0;
  // The stop question doubles as the point of failure: it says "go on" twice and throws on the
  // third call. The counter is captured by reference so that the test can read it afterwards.
  const archives::Stopping faulty = [&asked] {
    if (++asked == 3) throw std::runtime_error("disk fault");
    return false;
  };
  // The exception must come out with its own type and not be turned into a MapError. A count of 3
  // shows that nothing asked again during the clean-up.
  EXPECT_THROW(archives::install_world_archive(dir / "w.zip", saves, "t", faulty), std::runtime_error);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(saves_listing(saves).empty());
}
