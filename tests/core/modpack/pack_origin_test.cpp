/*
 * Fixes the on-disk form of Orvi/pack-origin.json, the list of files and digests a pack brought,
 * and the path rules used for its keys. Writing and reading are tested as a pair: the exact bytes
 * first, then the same bytes again from what was read back. Reading keeps apart a missing file,
 * which is a success without a value, a file that cannot be parsed and a path that cannot be read.
 * The last test covers how pack paths become keys and which of those keys belong to folders a
 * baseline leaves out.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/modpack/pack_origin.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
namespace stdfs = std::filesystem;

TEST(PackOrigin, RoundTripsInItsExactFormAndSortsKeysByBytes) {
  orvi_test::TempDir dir;
  // The two keys are given in the opposite of their written order. By bytes "Mods/b.jar" comes
  // first, since 'M' (0x4D) is below 'm' (0x6D).
  PackOriginManifest m{1, "mrpack", "Pack", "1.0", "AABB", "CCDD",
                       {{"mods/a.jar", "0123456789abcdef0123456789abcdef01234567"},
                        {"Mods/b.jar", "1111111111111111111111111111111111111111"}}};
  ASSERT_TRUE(write_pack_origin(dir.path(), m));
  const std::string bytes = orvi_test::read_file(dir / "Orvi/pack-origin.json");
  EXPECT_EQ(bytes,
            "{\n  \"formatVersion\": 1,\n  \"kind\": \"mrpack\",\n  \"name\": \"Pack\",\n  \"version\": \"1.0\",\n"
            "  \"projectId\": \"AABB\",\n  \"versionId\": \"CCDD\",\n  \"files\": {\n"
            "    \"Mods/b.jar\": \"1111111111111111111111111111111111111111\",\n"
            "    \"mods/a.jar\": \"0123456789abcdef0123456789abcdef01234567\"\n  }\n}\n");
  auto back = read_pack_origin(dir.path());
  ASSERT_TRUE(back && back.value());
  EXPECT_EQ(*back.value(), m);
  // Writing back what was read must not change a byte, or a plain load and save would alter the
  // file.
  ASSERT_TRUE(write_pack_origin(dir.path(), *back.value()));
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/pack-origin.json"), bytes);

  // A local pack: no platform ids written, an empty map on the key's line; null ids read as absent.
  PackOriginManifest local{1, "multimc", "P", "", std::nullopt, std::nullopt, {}};
  ASSERT_TRUE(write_pack_origin(dir.path(), local));
  EXPECT_EQ(orvi_test::read_file(dir / "Orvi/pack-origin.json"),
            "{\n  \"formatVersion\": 1,\n  \"kind\": \"multimc\",\n  \"name\": \"P\",\n  \"version\": \"\",\n"
            "  \"files\": {}\n}\n");
  // A higher formatVersion is read as it stands, not refused.
  orvi_test::write_file(dir / "Orvi/pack-origin.json",
                        R"({"formatVersion":2,"kind":"x","name":"P","version":"","projectId":null,"files":{}})");
  auto nulls = read_pack_origin(dir.path());
  ASSERT_TRUE(nulls && nulls.value());
  EXPECT_EQ(nulls.value()->project_id, std::nullopt);
  EXPECT_EQ(nulls.value()->format_version, 2u);
}

TEST(PackOrigin, MissingReadsAsNoneAndBadFilesGiveTheirMessage) {
  orvi_test::TempDir dir;
  auto none = read_pack_origin(dir / "nothing");
  // The result has two layers: the read itself succeeded, and the optional inside it is empty. A
  // caller has to test both before using the manifest.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());

  const auto file = dir / "Orvi/pack-origin.json";
  const std::string parse_msg = "整合包有问题：读取整合包清单失败：文件内容不是合法的 JSON：" + file.string();
  // In turn: an empty file, a negative version, 4294967296 (one more than 32 bits hold), no
  // "files" key, "kind" given twice, and text after the closing brace. They share one message.
  for (const char* text : {"", "{\"formatVersion\":-1,\"kind\":\"a\",\"name\":\"\",\"version\":\"\",\"files\":{}}",
                           "{\"formatVersion\":4294967296,\"kind\":\"a\",\"name\":\"\",\"version\":\"\",\"files\":{}}",
                           "{\"formatVersion\":1,\"kind\":\"a\",\"name\":\"\",\"version\":\"\"}",
                           "{\"formatVersion\":1,\"kind\":\"a\",\"kind\":\"b\",\"name\":\"\",\"version\":\"\",\"files\":{}}",
                           "{\"formatVersion\":1,\"kind\":\"a\",\"name\":\"\",\"version\":\"\",\"files\":{}} x"}) {
    orvi_test::write_file(file, text);
    auto read = read_pack_origin(dir.path());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().to_string(), parse_msg) << text;
  }
  stdfs::remove(file);
  // A folder in the file's place makes the read itself fail, which gives a different text from a
  // parse fault.
  stdfs::create_directories(file);
  auto folder = read_pack_origin(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().to_string(), "整合包有问题：读取整合包清单失败：读取文件失败：" + file.string());
}

TEST(PackOrigin, PackKeysAndTheFoldersABaselineLeavesOut) {
  struct Case {
    const char* path;
    const char* key;
    bool owned;
  };
  // Backslashes, a leading "./" and doubled slashes are normalised, but letter case is kept in the
  // key. The ownership check then ignores case and compares the whole first folder name, so
  // "SAVES" is owned and "savesx" is not.
  for (const Case& c : {Case{"mods/a.jar", "mods/a.jar", false}, Case{"./mods//a.jar", "mods/a.jar", false},
                        Case{"config\\x\\y.toml", "config/x/y.toml", false}, Case{"SAVES/w/level.dat", "SAVES/w/level.dat", true},
                        Case{"orvi\\instance.json", "orvi/instance.json", true}, Case{"Quillmere/a", "Quillmere/a", true},
                        Case{"savesx/a", "savesx/a", false}}) {
    EXPECT_EQ(pack_file_key(c.path), c.key) << c.path;
    EXPECT_EQ(is_launcher_owned_pack_path(pack_file_key(c.path)), c.owned) << c.path;
  }
}
