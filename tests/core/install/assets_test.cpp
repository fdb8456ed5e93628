/*
 * Checks the path from an asset index document to files on disk: parsing it, listing one download
 * for each distinct hash, choosing a layout folder from its flags, and copying stored objects to
 * their readable names. Most tests start from index_of, which turns literal JSON into an index.
 * The copy tests first write the objects under assets/objects, in a folder named by the first two
 * characters of the hash, because the copy takes its content from there.
 */
#include "core/install/vanilla/assets.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace launcher_core::install;
using namespace launcher_core::install::vanilla;
namespace stdfs = std::filesystem;

namespace {

const std::string kHashA = "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3";
const std::string kHashB = "62cdb7020ff920e5aa642c3d4066950dd1f01f4d";

// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A failed parse is
// recorded and an empty index lets the test run on.
AssetIndex index_of(std::string_view text) {
  auto r = parse_asset_index("t", text);
  EXPECT_TRUE(r) << text;
  return r ? *r : AssetIndex{};
}

TEST(AssetIndexFile, ReadsTheStrictForm) {
  AssetIndex both = index_of(R"({"objects":{"b":{"hash":"h2","size":2},"a":{"hash":"h1","size":1,"x":0},"b":{"hash":"h3","size":3}},
                                 "virtual":true,"map_to_resources":true,"other":[1]} )");
  EXPECT_EQ(both.objects.size(), 2u);
  // The document lists b first, so the entries are ordered by name and not by their place in the
  // text.
  EXPECT_EQ(both.objects.begin()->first, "a");
  EXPECT_EQ(both.objects.at("b").hash, "h3");  // a repeated name keeps the later entry
  EXPECT_TRUE(both.is_virtual && both.map_to_resources);
  // The array form goes by position: the objects come first, each entry is a hash and a size, and
  // flags left out count as false. A size of 0 is valid.
  AssetIndex array = index_of(R"([{"a":["h",0]}])");
  EXPECT_FALSE(array.is_virtual || array.map_to_resources);
  EXPECT_EQ(array.objects.at("a").size, 0u);

  // Flags must be real booleans, a byte order mark or text after the document is refused, and so
  // are a missing or null objects, a fourth array element and a negative size. A repeated objects
  // field is an error, unlike a repeated name inside it.
  for (const char* bad : {R"({"objects":{},"virtual":"true"})", R"({"objects":{}} x)", "\xEF\xBB\xBF{\"objects\":{}}",
                          R"({"virtual":true})", R"({"objects":null})", R"([])", R"([{},false,false,1])",
                          R"({"objects":{"a":{"hash":"h","size":-1}}})", R"({"objects":{},"objects":{}})"}) {
    auto r = parse_asset_index("legacy", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "资源索引 legacy 格式不对") << bad;
  }
}

TEST(AssetIndexFile, OneItemPerDistinctHash) {
  // The same digits in upper case count as another hash, because hashes are compared as text. That
  // gives two items for three entries.
  const std::string upper = "A94A8FE5CCB19BA61C4C0873D391E987982FBBD3";
  AssetIndex index = index_of(R"({"objects":{"z":{"hash":")" + kHashA + R"(","size":4},"a":{"hash":")" + kHashA +
                              R"(","size":4},"m":{"hash":")" + upper + R"(","size":0}}})");
  auto items = asset_object_items("/g", index);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  // Items follow the order of the names: "a" supplies the first, "m" the second, and "z" adds
  // nothing because its hash is already listed.
  EXPECT_EQ((*items)[0].urls, std::vector<std::string>{"https://resources.download.minecraft.net/a9/" + kHashA});
  EXPECT_EQ((*items)[0].path, stdfs::path("/g/assets/objects/a9/" + kHashA));
  EXPECT_EQ((*items)[1].path, stdfs::path("/g/assets/objects/A9/" + upper));
  EXPECT_EQ((*items)[1].sha1, upper);
  EXPECT_EQ((*items)[1].size, 0u);

  // 39 characters, 41 characters, and 40 with a letter that is no hex digit. The hash becomes a
  // folder and a file name, so a malformed one is reported as an unsafe path.
  for (std::string bad : {kHashA.substr(1), kHashA + "0", "g" + kHashA.substr(1)}) {
    auto r = asset_object_items("/g", index_of(R"({"objects":{"x":{"hash":")" + bad + R"(","size":1}}})"));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "文件路径不安全：文件名不合法：" + bad);
  }
}

TEST(LegacyAssets, LayoutFolderFromTheFlags) {
  const stdfs::path g = "/g";
  // map_to_resources wins when both flags are set; virtual alone gives a folder named after the
  // index id; neither gives no folder, which is still a success.
  EXPECT_EQ(*legacy_asset_folder(g, "pre-1.6", index_of(R"({"objects":{},"virtual":true,"map_to_resources":true})")),
            g / "resources");
  EXPECT_EQ(*legacy_asset_folder(g, "legacy", index_of(R"({"objects":{},"virtual":true})")), g / "assets/virtual/legacy");
  EXPECT_EQ(*legacy_asset_folder(g, "5", index_of(R"({"objects":{}})")), std::nullopt);
}

TEST(LegacyAssets, CopiesWhatIsMissingAndNeverTouchesWhatExists) {
  orvi_test::TempDir game;
  orvi_test::write_file(game / ("assets/objects/a9/" + kHashA), "test");
  orvi_test::write_file(game / ("assets/objects/62/" + kHashB), "sound");
  const stdfs::path layout = game / "resources";
  orvi_test::write_file(layout / "existing.txt", "older, other size");
  // A folder already has the name of an entry whose hash is "bad". The copy still succeeds, so an
  // existing name is skipped before its hash matters.
  stdfs::create_directories(layout / "a-folder.png");
  AssetIndex index = index_of(R"({"objects":{
      "sounds/ambient/cave/cave1.ogg":{"hash":")" + kHashB + R"(","size":5},
      "sounds\\b.ogg":{"hash":")" + kHashB + R"(","size":5},
      "existing.txt":{"hash":")" + kHashA + R"(","size":4},
      "a-folder.png":{"hash":"bad","size":4},
      "lang/en.lang":{"hash":")" + kHashA + R"(","size":4}}})");
  ASSERT_TRUE(copy_missing_asset_objects(game.path(), index.objects, layout));
  EXPECT_EQ(orvi_test::read_file(layout / "sounds/ambient/cave/cave1.ogg"), "sound");
  // The index names this one with a backslash, which is taken as a folder separator.
  EXPECT_EQ(orvi_test::read_file(layout / "sounds/b.ogg"), "sound");
  EXPECT_EQ(orvi_test::read_file(layout / "lang/en.lang"), "test");
  // The size on disk differs from the 4 in the index, and the file is still left alone.
  EXPECT_EQ(orvi_test::read_file(layout / "existing.txt"), "older, other size");
  for (const auto& e : stdfs::recursive_directory_iterator(layout))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // An empty map succeeds without making the folder.
  ASSERT_TRUE(copy_missing_asset_objects(game.path(), {}, game / "assets/virtual/empty"));
  EXPECT_FALSE(stdfs::exists(game / "assets/virtual/empty"));
}

TEST(LegacyAssets, FailuresStopInNameOrder) {
  orvi_test::TempDir game;
  orvi_test::write_file(game / ("assets/objects/a9/" + kHashA), "test");
  const stdfs::path layout = game / "assets/virtual/legacy";
  // By name the order is a-first, m/../up, z-last, whatever the order in the text. The unsafe name
  // ends the copy in the middle: the first file stays and the last is never made.
  AssetIndex climbing = index_of(R"({"objects":{"m/../up":{"hash":")" + kHashA + R"(","size":4},
      "a-first":{"hash":")" + kHashA + R"(","size":4},"z-last":{"hash":")" + kHashA + R"(","size":4}}})");
  auto r = copy_missing_asset_objects(game.path(), climbing.objects, layout);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "文件路径不安全：不允许用 .. 跳出目录：m/../up");
  EXPECT_TRUE(stdfs::exists(layout / "a-first"));
  EXPECT_FALSE(stdfs::exists(layout / "z-last"));

  // This game folder holds no object for kHashB. The error names the destination, not the absent
  // object.
  AssetIndex missing = index_of(R"({"objects":{"gone.ogg":{"hash":")" + kHashB + R"(","size":5}}})");
  auto gone = copy_missing_asset_objects(game.path(), missing.objects, layout);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().to_string(), "文件操作失败：" + (layout / "gone.ogg").string());
  EXPECT_FALSE(stdfs::exists(layout / "gone.ogg"));
  for (const auto& e : stdfs::directory_iterator(layout)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace

// A stop between objects ends the copy as a cancelled download; what was copied is whole.
TEST(LegacyAssets, AStopEndsTheCopyBetweenObjects) {
  orvi_test::TempDir game;
  orvi_test::write_file(game / ("assets/objects/a9/" + kHashA), "test");
  const stdfs::path layout = game / "resources";
  AssetIndex index = index_of(R"({"objects":{"a-first":{"hash":")" + kHashA + R"(","size":4},
      "b-second":{"hash":")" + kHashA + R"(","size":4}}})");
  int asked = 0;
  // The first question gets false and the second true, so exactly one object is copied before the
  // stop.
  auto r = copy_missing_asset_objects(game.path(), index.objects, layout, [&asked] { return ++asked > 1; });
  ASSERT_FALSE(r);
  // The cancellation is carried in the error's download part, so that must be present before its
  // kind is read.
  ASSERT_TRUE(r.error().download.has_value());
  EXPECT_EQ(r.error().download->kind, launcher_core::install::DownloadFailure::Kind::Cancelled);
  EXPECT_EQ(orvi_test::read_file(layout / "a-first"), "test");
  EXPECT_FALSE(stdfs::exists(layout / "b-second"));
}
