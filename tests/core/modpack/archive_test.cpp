/*
 * Exercises the handling of modpack archives before anything is unpacked: telling the format,
 * finding the root folder, naming work folders, checking override files and reading single
 * entries. Each test writes small zip files into a temporary folder and opens them through the
 * real code. The path table is the state shared between override layers: a claim is judged against
 * those already in it, so independent checks need separate tables. Some tests alter the size
 * recorded in a finished zip and then open it again, to see records and content disagree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/modpack/archive.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using orvi_test::PackEntry;

namespace {

// Throws because a helper that returns a value cannot use the ASSERT macros; gtest reports the
// exception as a failure of the running test. The archive is moved out of the result.
PackZip open_or_fail(const std::filesystem::path& p) {
  auto z = open_pack_zip(p);
  if (!z) throw std::runtime_error(z.error().to_string());
  return std::move(z).value();
}

std::string error_text(const ModpackError& e) { return e.to_string(); }

}  // namespace

TEST(PackArchive, FormatIsToldByTheRootIndexInOrder) {
  orvi_test::TempDir dir;
  struct Case {
    std::vector<PackEntry> entries;
    std::optional<PackFormat> format;
  };
  // With both index files at the root, modrinth.index.json wins over manifest.json. Only
  // mmc-pack.json may also sit one folder down, and then that folder must be the sole top-level
  // item: the extra readme.txt in the last row makes the pack unrecognised.
  const std::vector<Case> cases = {
      {{{"modrinth.index.json", "{}"}, {"manifest.json", "{}"}}, PackFormat::Modrinth},
      {{{"manifest.json", "{}"}, {"overrides/a.txt", "a"}}, PackFormat::CurseForge},
      {{{"Pack/", ""}, {"Pack/mmc-pack.json", "{}"}, {"Pack/.minecraft/options.txt", "o"}}, PackFormat::MultiMc},
      {{{"Pack/modrinth.index.json", "{}"}}, std::nullopt},
      {{{"Pack/mmc-pack.json", "{}"}, {"readme.txt", "r"}}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto path = dir / ("p" + std::to_string(i) + ".zip");
    orvi_test::write_pack(path, cases[i].entries);
    auto format = detect_pack_format(path);
    if (cases[i].format) {
      ASSERT_TRUE(format) << i << " " << error_text(format.error());
      EXPECT_EQ(*format, *cases[i].format) << i;
    } else {
      ASSERT_FALSE(format) << i;
      EXPECT_EQ(error_text(format.error()),
                "整合包有问题：认不出这个整合包：里面没有 modrinth.index.json、manifest.json 或 mmc-pack.json");
    }
  }
  orvi_test::write_file(dir / "not.zip", "plain text");
  auto bad = detect_pack_format(dir / "not.zip");
  ASSERT_FALSE(bad);
  // Only the beginning is compared, up to the colon that introduces the detail.
  EXPECT_TRUE(error_text(bad.error()).starts_with("整合包有问题：不是有效的压缩包：")) << error_text(bad.error());
  auto missing = detect_pack_format(dir / "gone.zip");
  ASSERT_FALSE(missing);
  // A file that is not there is an Io error, kept apart from a file that exists but is no archive.
  EXPECT_EQ(missing.error().kind, ModpackError::Kind::Io);
  EXPECT_EQ(error_text(missing.error()), "文件操作失败：" + (dir / "gone.zip").string());
}

TEST(PackArchive, MmcRootIsTheOneTopFolderHoldingIt) {
  orvi_test::TempDir dir;
  struct Case {
    std::vector<PackEntry> entries;
    std::optional<std::string> root;
  };
  // The root is a prefix to put before entry names: "" means the archive root itself, "Pack/" a
  // folder, and nullopt that none was found. A second top-level item or a deeper level gives
  // nullopt. Backslashes in entry names count as separators, so "Pack\mmc-pack.json" also yields
  // "Pack/".
  const std::vector<Case> cases = {
      {{{"mmc-pack.json", "{}"}, {"x/y", "1"}}, ""},
      {{{"Pack/", ""}, {"Pack/mmc-pack.json", "{}"}, {"Pack/.minecraft/options.txt", "o"}}, "Pack/"},
      {{{"Pack/", ""}, {"Pack/mmc-pack.json", "{}"}, {"readme.txt", "r"}}, std::nullopt},
      {{{"A/mmc-pack.json", "{}"}, {"B/x", "1"}}, std::nullopt},
      {{{"Pack\\mmc-pack.json", "{}"}}, "Pack/"},
      {{{"Pack/sub/mmc-pack.json", "{}"}}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto path = dir / ("m" + std::to_string(i) + ".zip");
    orvi_test::write_pack(path, cases[i].entries);
    EXPECT_EQ(find_mmc_pack_root(open_or_fail(path)), cases[i].root) << i;
  }
}

TEST(PackArchive, KeysAndWorkFolders) {
  EXPECT_EQ(pack_import_work_dir("base", "cf-123"), std::filesystem::path("base") / "import-cf-123");
  // Characters that do not belong in a folder name become underscores, including the slash, so a
  // key cannot add a directory level.
  EXPECT_EQ(pack_import_work_dir("", "a b/c").string(), "import-a_b_c");
  // The key part is cut to 80 characters: 100 go in and 80 remain after "import-".
  EXPECT_EQ(pack_import_work_dir("", std::string(100, 'k')).string(), "import-" + std::string(80, 'k'));
  // The é becomes one underscore although UTF-8 stores it in two bytes, so replacement goes by
  // character.
  EXPECT_EQ(pack_import_work_dir("", "mr-é1").string(), "import-mr-_1");

  orvi_test::TempDir dir;
  orvi_test::write_file(dir / "pack.mrpack", "bytes");
  const std::string key = pack_file_job_key(dir / "pack.mrpack");
  EXPECT_EQ(key.size(), 5u + 16u);
  EXPECT_TRUE(key.starts_with("file-"));
  EXPECT_EQ(pack_file_job_key(dir / "pack.mrpack"), key);
  // Only the modification time changes here, not the path or the bytes, and that alone must
  // produce a new key. Thirty hours is far beyond any timestamp granularity.
  std::filesystem::last_write_time(dir / "pack.mrpack", std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
  EXPECT_NE(pack_file_job_key(dir / "pack.mrpack"), key);
  // A file that cannot be found still gets a key of the usual form instead of an error.
  EXPECT_TRUE(pack_file_job_key(dir / "missing.mrpack").starts_with("file-"));
}

TEST(PackArchive, PathTableRefusesCaseClashesAndLetsLaterLayersTakeOver) {
  PackPathTable table;
  EXPECT_TRUE(claim_pack_path(table, "config/a.txt", 0));
  // The backslash form is the same path, and the higher layer takes it over: the recorded layer
  // goes from 0 to 1.
  EXPECT_TRUE(claim_pack_path(table, "config\\a.txt", 1));
  EXPECT_EQ(table.at("config/a.txt").layer, 1);
  // "./" and doubled slashes are dropped before the path is recorded.
  EXPECT_TRUE(claim_pack_path(table, "./a//b", 0));
  EXPECT_EQ(table.at("a/b").path, "a/b");

  PackPathTable clash;
  ASSERT_TRUE(claim_pack_path(clash, "config/A.txt", 0));
  // A higher layer may replace a path only in the same spelling. A difference in case is refused,
  // since both names would mean one file on a case-insensitive file system.
  auto refused = claim_pack_path(clash, "config/a.txt", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "出于安全考虑拒绝导入：同名冲突：config/A.txt 和 config/a.txt");
  ASSERT_TRUE(claim_pack_path(clash, "mods/x.jar", 0));
  // Within a single layer even the identical spelling is a conflict.
  auto twice = claim_pack_path(clash, "mods/x.jar", 0);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "同名冲突：mods/x.jar 和 mods/x.jar");
}

TEST(PackArchive, OverridesAreSelectedCheckedAndOwnFoldersSkipped) {
  orvi_test::TempDir dir;
  const auto path = dir / "p.zip";
  // The entries that must drop out are the folder entries, "Overrides/" with its different case,
  // and the top-level orvi and Pelvander folders. "./ORVI" shows that the path is normalised and
  // compared without regard to case first. The same name deeper down, as in config/Orvi, is kept.
  // dos.jar has the mode of a symbolic link, but its last flag makes it pass as an ordinary file.
  orvi_test::write_pack(path, {{"overrides/", ""},
                               {"overrides/config/", ""},
                               {"overrides/mods/x.jar", "jar"},
                               {"Overrides/a.txt", "case"},
                               {"overrides/orvi/instance.json", "{}"},
                               {"overrides/./ORVI/notes.md", "n"},
                               {"overrides/Pelvander/x", "old"},
                               {"overrides/config/Orvi/a.txt", "kept"},
                               {"overrides/mods/dos.jar", "d", 0120777, true},
                               {"client-overrides/mods/x.jar", "client"}});
  PackPathTable table;
  auto entries = check_pack_overrides(open_or_fail(path), {{"overrides/", 1}, {"client-overrides/", 2}}, table);
  ASSERT_TRUE(entries) << error_text(entries.error());
  // Both copies of mods/x.jar stay in the list, lower layer first; the table is what records layer
  // 2 as the owner.
  const std::vector<OverrideEntry> expected = {{"overrides/mods/x.jar", "mods/x.jar"},
                                               {"overrides/config/Orvi/a.txt", "config/Orvi/a.txt"},
                                               {"overrides/mods/dos.jar", "mods/dos.jar"},
                                               {"client-overrides/mods/x.jar", "mods/x.jar"}};
  EXPECT_EQ(*entries, expected);
  EXPECT_EQ(table.at("mods/x.jar").layer, 2);
}

TEST(PackArchive, HostileOverridesAreRefusedByName) {
  orvi_test::TempDir dir;
  struct Case {
    PackEntry entry;
    std::string text;
  };
  // Shortcuts are recognised by extension in any case, and links by the file type bits in mode
  // 0120777. Those two messages quote the full entry name, while the path messages quote what is
  // left after the prefix: "overrides/../x" is reported as "../x".
  const std::vector<Case> cases = {
      {{"overrides/Desktop/Game.LNK", "x"}, "包含快捷方式：overrides/Desktop/Game.LNK"},
      {{"overrides/site.url", "x"}, "包含快捷方式：overrides/site.url"},
      {{"overrides/mods/link.jar", "/etc/passwd", 0120777}, "包含符号链接：overrides/mods/link.jar"},
      {{"overrides/../x", "x"}, "路径不安全（不允许用 .. 跳出目录：../x）"},
      {{"overrides/C:/x", "x"}, "路径不安全（不允许绝对路径、盘符或网络路径：C:/x）"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto path = dir / ("h" + std::to_string(i) + ".zip");
    // One entry per archive, so a refusal can only come from the entry under test.
    orvi_test::write_pack(path, {cases[i].entry});
    PackPathTable table;
    auto entries = check_pack_overrides(open_or_fail(path), {{"overrides/", 1}}, table);
    ASSERT_FALSE(entries) << i;
    EXPECT_EQ(entries.error().kind, ModpackError::Kind::Rejected) << i;
    EXPECT_EQ(entries.error().text, cases[i].text) << i;
  }
}

TEST(PackArchive, OverrideTotalIsCappedAtFourGiBFromTheRecords) {
  orvi_test::TempDir dir;
  const auto path = dir / "big.zip";
  orvi_test::write_pack(path, {{"overrides/a.bin", "a", {}, false, true}, {"overrides/b.bin", "b", {}, false, true}});
  // The records claim 2 GiB + (2 GiB + 1) without the bytes being there: only records are read.
  orvi_test::set_stated_size(path, "overrides/a.bin", 0x80000000u);
  // 0x80000000 plus 0x80000001 is 4294967297, one byte over 4 GiB.
  orvi_test::set_stated_size(path, "overrides/b.bin", 0x80000001u);
  PackPathTable table;
  auto over = check_pack_overrides(open_or_fail(path), {{"overrides/", 1}}, table);
  ASSERT_FALSE(over);
  // The size is rounded for display, so a single byte over the limit still reads as 4.0 GB.
  EXPECT_EQ(over.error().text, "覆盖文件解压后有 4.0 GB，超过上限");
  // Now the sum is exactly 4294967296, which is still allowed.
  orvi_test::set_stated_size(path, "overrides/b.bin", 0x80000000u);
  // A new table is needed, because paths already claimed in layer 1 would be refused as
  // duplicates.
  PackPathTable again;
  EXPECT_TRUE(check_pack_overrides(open_or_fail(path), {{"overrides/", 1}}, again));
}

TEST(PackArchive, EntriesAreReadWithACapAndTheirStatedSize) {
  orvi_test::TempDir dir;
  const auto path = dir / "p.zip";
  orvi_test::write_pack(path, {{"a.json", std::string(100, 'a'), {}, false, true}, {"l.json", "x", 0120777}});
  auto zip = open_or_fail(path);
  auto whole = read_pack_entry(zip, "a.json", 1000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, std::string(100, 'a'));
  EXPECT_TRUE(read_pack_entry(zip, "a.json", 100));  // exactly the cap
  // A missing entry makes the pack Invalid, while an oversized entry or a link is Rejected. The
  // cap of 99 is one below the 100 bytes of a.json.
  struct Refused {
    std::string name;
    uint64_t cap;
    ModpackError::Kind kind;
    std::string text;
  } refused[] = {
      {"none.json", 1000, ModpackError::Kind::Invalid, "缺少 none.json"},
      {"a.json", 99, ModpackError::Kind::Rejected, "文件过大：a.json"},
      {"l.json", 1000, ModpackError::Kind::Rejected, "包含符号链接：l.json"},
  };
  for (const auto& r : refused) {
    auto read = read_pack_entry(zip, r.name, r.cap);
    ASSERT_FALSE(read) << r.name;
    EXPECT_EQ(read.error().kind, r.kind) << r.name;
    EXPECT_EQ(read.error().text, r.text) << r.name;
  }
  // The record now says 10 bytes while the content still has 100. A cap of 1000 is not reached, so
  // the read fails on the mismatch itself.
  orvi_test::set_stated_size(path, "a.json", 10);
  auto lying = read_pack_entry(open_or_fail(path), "a.json", 1000);
  ASSERT_FALSE(lying);
  EXPECT_TRUE(lying.error().text.starts_with("a.json 读取失败：")) << lying.error().text;
  // A record that understates past the cap: the read stops at the cap.
  auto past = read_pack_entry(open_or_fail(path), "a.json", 50);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, ModpackError::Kind::Rejected);
  EXPECT_EQ(past.error().text, "文件过大：a.json");
}
