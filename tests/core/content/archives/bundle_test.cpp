/*
 * Checks how an archive with several pieces of content is sorted and taken apart. The scan works
 * on entry names alone and gives world prefixes, single files and a count of the rest; unpacking
 * applies that sorting to a real zip and writes each piece below a destination. The tests compare
 * both the returned paths and the tree on disk, because a refused or skipped entry must leave no
 * trace there. Zips with false sizes, checksums or flags come from the raw writer.
 */
#include "core/content/archives/bundle.h"

#include <gtest/gtest.h>

#include "core/content/archives/archive_fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using archives::BundleError;
using orvi_test::TempDir;

TEST(BundleScan, WorldsFilesAndRest) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    // World prefixes, single files, count of the rest. A prefix ends with a slash, and an empty
    // one is the archive's root. A/B/ lies inside A/ and is no world of its own, and A/x.jar goes
    // with its world instead of being listed. In the last case W/readme.txt belongs to W/, which
    // leaves readme.txt and config/a.toml: 2.
    archives::BundleScan expected;
  } cases[] = {
      {"a world at the root takes everything", {"level.dat", "region/r.mca", "mods/a.jar"}, {{""}, {}, 0}},
      {"inner worlds belong to the outer one", {"A/level.dat", "A/B/level.dat", "C/LEVEL.DAT", "A/x.jar"},
       {{"A/", "C/"}, {}, 0}},
      {"junk is nothing", {"__MACOSX/pack/level.dat", "mods/._x.jar", "Thumbs.DB", "x/.DS_Store", "META-INF/MANIFEST.MF"},
       {{}, {}, 0}},
      {"files sorted, twice stored listed twice, case ignored",
       {"Mods/Sodium.JAR", "b.mrpack", "a.zip", "a.zip", "s.litematic", "t.schem", "u.schematic", "dir/"},
       {{}, {"Mods/Sodium.JAR", "a.zip", "a.zip", "b.mrpack", "s.litematic", "t.schem", "u.schematic"}, 0}},
      {"other files are rest", {"readme.txt", "config/a.toml", "W/level.dat", "W/readme.txt"}, {{"W/"}, {}, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(archives::scan_bundle_entries(c.names), c.expected) << c.label;
}

TEST(BundleUnpack, EachPieceInAFolderOfItsOwn) {
  TempDir dir;
  orvi_test::archives::LoggedLines logged;
  orvi_test::write_zip(dir / "b.zip", {{"Mods/Sodium.JAR", "jar"},
                                       {"bad:name.jar", "skipped"},
                                       {"z.zip", "zip"},
                                       {"saves\\Alpha\\level.dat", "L"},
                                       {"saves\\Alpha\\region\\r.mca", "R"},
                                       {"saves/Alpha/._junk", "J"},
                                       {"level2/level.dat", "L2"},
                                       {"readme.txt", "rest"}});
  auto got = archives::unpack_bundle(dir / "b.zip", dir / "out");
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  // The number is the piece's place in the sorted scan. bad:name.jar holds place 1 and is skipped,
  // so f1 is missing and z.zip stays at f2. Separate folders keep pieces with equal names apart.
  const std::vector<std::filesystem::path> expected = {dir / "out/f0/Sodium.JAR", dir / "out/f2/z.zip",
                                                       dir / "out/w0/level2", dir / "out/w1/Alpha"};
  EXPECT_EQ(got->items, expected);
  // Counts readme.txt alone; neither the skipped jar nor the junk file is rest.
  EXPECT_EQ(got->rest, 1u);
  // Backslashes in names act as separators, so both spellings of saves/Alpha end in one world, and
  // its ._junk is left out.
  EXPECT_EQ(orvi_test::archives::tree_of(dir / "out"),
            (std::vector<std::string>{"f0/", "f0/Sodium.JAR", "f2/", "f2/z.zip", "w0/", "w0/level2/", "w0/level2/level.dat",
                                      "w1/", "w1/Alpha/", "w1/Alpha/level.dat", "w1/Alpha/region/",
                                      "w1/Alpha/region/r.mca"}));
  EXPECT_EQ(orvi_test::read_file(dir / "out/w1/Alpha/region/r.mca"), "R");
  EXPECT_TRUE(logged.has("压缩包里的文件名不安全，跳过 name=bad:name.jar"));

  // A world at the root becomes "地图 1" holding the whole archive.
  orvi_test::write_zip(dir / "root.zip", {{"level.dat", "L"}, {"data/x.dat", "D"}});
  auto root = archives::unpack_bundle(dir / "root.zip", dir / "out2");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->items, std::vector<std::filesystem::path>{dir / "out2/w0/地图 1"});
  EXPECT_EQ(orvi_test::read_file(dir / "out2/w0/地图 1/data/x.dat"), "D");
}

TEST(BundleUnpack, HostileArchivesStopWithTheirErrors) {
  using Kind = BundleError::Kind;
  struct Case {
    const char* label;
    std::vector<orvi_test::RawZipEntry> entries;
    Kind kind;
    // Shows when the refusal comes. Entry counts, declared sizes and unreadable headers are
    // checked before the folder is made; a climbing path, a bad checksum or surplus bytes come to
    // light while unpacking. The two declared sizes add up to 6,000,000,000, over the limit though
    // each is below it. The bomb declares 100 bytes and unpacks to 1,048,576.
    bool destination_made;
  } cases[] = {
      {"a world entry climbing out", {{"W/level.dat", "L"}, {"W/../x", "escape"}}, Kind::Io, true},
      {"declared sizes over the limit", {{"a.jar", "x", false, 3'000'000'000ull}, {"b.jar", "y", false, 3'000'000'000ull}},
       Kind::TooLarge, false},
      {"more than declared (a bomb)", {{"a.jar", std::string(1 << 20, '\0'), true, 100}}, Kind::TooLarge, true},
      {"bad checksum", {{"a.jar", "payload", true, std::nullopt, 0x1234}}, Kind::Io, true},
      {"200,001 entries", orvi_test::many_entries(200'001, "e/"), Kind::TooLarge, false},
      {"not a zip", {}, Kind::Zip, false},
      // A file left packed whose local header the reader refuses (marked encrypted).
      {"a refused entry left packed",
       {{"a.jar", "x"}, {"notes.txt", "t", false, std::nullopt, std::nullopt, std::nullopt, false, true}}, Kind::Zip, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // This case is picked by its label; if it were renamed, the raw writer would make a valid zip
    // without entries instead.
    if (std::string_view(c.label) == "not a zip") orvi_test::write_file(dir / "b.zip", "plain text");
    else orvi_test::write_raw_zip(dir / "b.zip", c.entries);
    auto got = archives::unpack_bundle(dir / "b.zip", dir / "out");
    ASSERT_FALSE(got.ok()) << c.label;
    EXPECT_EQ(got.error().kind, c.kind) << c.label << ": " << got.error().to_string();
    EXPECT_EQ(std::filesystem::exists(dir / "out"), c.destination_made) << c.label;
    EXPECT_FALSE(std::filesystem::exists(dir / "x")) << c.label;
  }
  // The size message has no place for a detail, while the other two kinds append theirs.
  EXPECT_EQ((BundleError{Kind::TooLarge, {}}.to_string()), "压缩包太大了（超过 4 GB）");
  EXPECT_EQ((BundleError{Kind::Zip, "x"}.to_string()), "压缩包打不开：x");
  EXPECT_EQ((BundleError{Kind::Io, "y"}.to_string()), "拆压缩包时读写失败：y");
}

TEST(BundleUnpack, LimitsCountBytesWrittenAndEntriesDeclared) {
  TempDir dir;
  // Exactly the entry limit: every entry is rest, nothing is unpacked.
  orvi_test::write_raw_zip(dir / "many.zip", orvi_test::many_entries(200'000, "e/"));
  auto many = archives::unpack_bundle(dir / "many.zip", dir / "many");
  ASSERT_TRUE(many.ok()) << many.error().to_string();
  // 200,000 entries pass here, and the case above with one more is refused, which pins the limit
  // from both sides.
  EXPECT_EQ(many->rest, 200'000u);
  EXPECT_TRUE(many->items.empty());

  // The byte budget counts what is written, across entries: 10 bytes pass, 11 do not.
  orvi_test::write_raw_zip(dir / "two.zip", {{"a.jar", "12345"}, {"b.jar", "67890"}});
  // The limits are given as entries, then bytes. Here 5 + 5 = 10 just fits; the next archive has 5
  // + 6 = 11. Each file alone is under 10, so a budget that started again for each entry would
  // miss it.
  EXPECT_TRUE(archives::unpack_bundle(dir / "two.zip", dir / "ten", {200'000, 10}).ok());
  orvi_test::write_raw_zip(dir / "three.zip", {{"a.jar", "12345"}, {"b.jar", "678901"}});
  auto over = archives::unpack_bundle(dir / "three.zip", dir / "eleven", {200'000, 10});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, BundleError::Kind::TooLarge);

  // Link entries are never written as links nor followed.
  orvi_test::archives::LoggedLines logged;
  orvi_test::write_raw_zip(dir / "link.zip", {orvi_test::link_entry("evil.jar", "/etc/passwd"),
                                              {"W/level.dat", "L"},
                                              orvi_test::link_entry("W/region", "/")});
  auto linked = archives::unpack_bundle(dir / "link.zip", dir / "link");
  ASSERT_TRUE(linked.ok());
  // Links are left out without failing the archive: evil.jar gets no folder, and the world is
  // unpacked without its region.
  EXPECT_EQ(orvi_test::archives::tree_of(dir / "link"),
            (std::vector<std::string>{"w0/", "w0/W/", "w0/W/level.dat"}));
  EXPECT_TRUE(logged.has("符号链接"));
}
