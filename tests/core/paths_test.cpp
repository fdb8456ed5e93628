#include "core/paths.h"

#include <gtest/gtest.h>

using namespace launcher_core::paths;
namespace stdfs = std::filesystem;
using PathKind = SafePathError::Kind;

namespace {

const stdfs::path kBase = "/g";

TEST(SafePaths, JoinAcceptsEquivalentSpellings) {
  for (const char* rel : {"mods/a.jar", "mods\\a.jar", "./mods//a.jar/", "mods/./a.jar"}) {
    auto r = join_relative_safe(kBase, rel);
    ASSERT_TRUE(r) << rel;
    EXPECT_EQ(*r, stdfs::path("/g/mods/a.jar")) << rel;
  }
  EXPECT_EQ(*join_relative_safe(kBase, " con/x"), stdfs::path("/g/ con/x"));
}

TEST(SafePaths, JoinRefusesEveryBadCase) {
  struct { const char* rel; PathKind kind; std::string text; } cases[] = {
      {"", PathKind::Empty, ""},
      {"./", PathKind::Empty, ""},
      {"//", PathKind::Absolute, "//"},
      {"/etc/passwd", PathKind::Absolute, "/etc/passwd"},
      {"\\\\server\\share\\x", PathKind::Absolute, "\\\\server\\share\\x"},
      {"C:/x", PathKind::Absolute, "C:/x"},
      {"a:b", PathKind::Absolute, "a:b"},
      {"..", PathKind::ParentDir, ".."},
      {"../x", PathKind::ParentDir, "../x"},
      {"a/../b", PathKind::ParentDir, "a/../b"},
      {"a\\..\\..\\b", PathKind::ParentDir, "a\\..\\..\\b"},
      {"mods/con.jar", PathKind::InvalidName, "mods/con.jar"},
      {"mods/a?.jar", PathKind::InvalidName, "mods/a?.jar"},
      {"mods/a.", PathKind::InvalidName, "mods/a."},
      {"mods/a /b", PathKind::InvalidName, "mods/a /b"},
      {"x/...", PathKind::InvalidName, "x/..."},
      {"a\tb", PathKind::InvalidName, "a\tb"},
  };
  for (const auto& c : cases) {
    auto r = join_relative_safe(kBase, c.rel);
    ASSERT_FALSE(r) << c.rel;
    EXPECT_EQ(r.error(), (SafePathError{c.kind, c.text})) << c.rel;
  }
  EXPECT_EQ((SafePathError{PathKind::ParentDir, "../x"}.to_string()), "不允许用 .. 跳出目录：../x");
  EXPECT_EQ((SafePathError{PathKind::Empty, ""}.to_string()), "路径为空");
}

TEST(SafePaths, SegmentRule) {
  for (const char* ok : {"COM10", "LPT0", "CONSOLE", "my.con", " CON", "a b", "中文.txt", "..a"}) {
    EXPECT_TRUE(push_safe_segment(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "nul", "Aux.json", "con.txt", "Con .log", "LPT9.tar.gz",
                          "com1\u3000.x", "a\u0085b", "a\x7f", "a|b", "a<b", "a\"b", "x ",
                          "bad\xff"}) {
    auto r = push_safe_segment(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), (SafePathError{PathKind::InvalidName, bad}));
  }
}

TEST(SafePaths, Layout) {
  const std::string h = "ABCDEF0123456789abcdef0123456789ABCDEF01";
  EXPECT_EQ(assets_dir(kBase), stdfs::path("/g/assets"));
  EXPECT_EQ(*asset_object_path(kBase, h), stdfs::path("/g/assets/objects/AB/" + h));
  for (std::string bad : {h.substr(1), h + "0", "g" + h.substr(1)}) {
    EXPECT_EQ(asset_object_path(kBase, bad).error(), (SafePathError{PathKind::InvalidName, bad}));
  }
  EXPECT_EQ(*asset_index_path(kBase, "17"), stdfs::path("/g/assets/indexes/17.json"));
  EXPECT_EQ(*log_config_path(kBase, "client-1.12.xml"), stdfs::path("/g/assets/log_configs/client-1.12.xml"));
  EXPECT_EQ(*version_json_path(kBase, "1.20.1"), stdfs::path("/g/versions/1.20.1/1.20.1.json"));
  EXPECT_EQ(*version_jar_path(kBase, "1.20.1"), stdfs::path("/g/versions/1.20.1/1.20.1.jar"));
  EXPECT_EQ(*natives_dir(kBase, "1.20.1", "linux", "x86_64"),
            stdfs::path("/g/versions/1.20.1/natives-linux-x86_64"));
  EXPECT_EQ(*library_path(kBase, "a/b/c.jar"), stdfs::path("/g/libraries/a/b/c.jar"));
  EXPECT_EQ(*instance_dir(kBase, "pack"), stdfs::path("/g/instances/pack"));
  EXPECT_EQ(*push_numeric_segment(kBase, 42, "x/y"), stdfs::path("/g/42/x/y"));
  EXPECT_EQ(version_dir(kBase, "../x").error().kind, PathKind::InvalidName);
  EXPECT_EQ(instance_dir(kBase, "aux").error().kind, PathKind::InvalidName);
  EXPECT_EQ(library_path(kBase, "../x").error().kind, PathKind::ParentDir);
}

TEST(SafePaths, MavenCoordinates) {
  auto c = MavenCoord::parse("net.fabricmc:fabric-loader:0.15.0");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->relative_path(), "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar");
  auto n = MavenCoord::parse("net.fabricmc:fabric-loader:0.15.0:natives-windows@zip");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->relative_path(),
            "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0-natives-windows.zip");
  auto empty_classifier = MavenCoord::parse("g:a:v:");
  ASSERT_TRUE(empty_classifier);
  EXPECT_FALSE(empty_classifier->classifier);
  for (const char* bad : {"a:b", "a::c", "g:a:v@", "a:b:c:d:e", ":a:v", ""}) {
    EXPECT_FALSE(MavenCoord::parse(bad)) << bad;
  }
}

TEST(SafePaths, PathKey) {
  EXPECT_TRUE(same_path("C:\\Games\\MC\\", "c:/games/mc"));
  EXPECT_EQ(path_key("C:\\"), "c:");
  EXPECT_TRUE(same_path("/home/ÄÖ/x/", "/HOME/äö/X"));
  EXPECT_FALSE(same_path("/a/b", "/a/c"));
}

}  // namespace
