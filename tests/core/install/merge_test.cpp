/*
 * Checks how a child version document is laid over its parent, and how a document is read from the
 * versions folder. The merge tests parse both sides with doc(), merge them, and flatten the result
 * with names() or args() into strings that are easy to compare. The reading test writes real files
 * into a temporary game directory and tells apart the ways a read can fail: a refused id, a
 * missing version, bad content and an I/O error.
 */
#include "core/install/vanilla/merge.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace launcher_core::install::vanilla;
using launcher_core::meta::MetaError;
using launcher_core::meta::VersionJson;
namespace stdfs = std::filesystem;

namespace {

// On a parse failure the test is marked failed and goes on with an empty document, so a broken
// fixture shows up as a failed expectation and not as access to a missing value.
VersionJson doc(const std::string& text) {
  auto v = launcher_core::meta::parse_version_json("t", text);
  EXPECT_TRUE(v) << text;
  return v ? *v : VersionJson{};
}

// The suffixes tell apart entries of the same name: "/r" if the library has rules, "/n" if it has
// natives. "x:y:1/n" is x:y:1 with natives and without rules.
std::vector<std::string> names(const VersionJson& v) {
  std::vector<std::string> out;
  for (const auto& l : v.libraries) out.push_back(l.name + (l.rules ? "/r" : "") + (l.natives ? "/n" : ""));
  return out;
}

// Works for plain string arguments only. std::get throws std::bad_variant_access if an argument
// holds the other form, so don't pass lists with conditional arguments.
std::vector<std::string> args(const std::vector<launcher_core::meta::Argument>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(std::get<std::string>(a.form));
  return out;
}

TEST(VersionMerge, ScalarsAndRecordsComeFromTheChildWhenPresent) {
  VersionJson parent = doc(R"({"id":"p","inheritsFrom":"root","type":"release","mainClass":"P","jar":"p",
      "arguments":{"game":["pg"],"jvm":["pj"]},"assets":"5","releaseTime":"t0",
      "downloads":{"client":{"url":"c"},"client_mappings":{"url":"m"}},
      "javaVersion":{"majorVersion":17},"logging":{"client":{"argument":"a","file":{"id":"f","url":"u"}}}})");
  VersionJson child = doc(R"({"id":"c","inheritsFrom":"p","mainClass":"C","minecraftArguments":"--x",
      "arguments":{"game":["cg"],"jvm":["cj"]},"downloads":{"client":{"url":"c2"}}})");
  // The child comes first. Swapping the two would still compile, since both have the same type,
  // but would turn the precedence round.
  VersionJson m = merge_version_json(child, parent);
  EXPECT_EQ(m.id, "c");
  // The parent names "root" as its own parent, yet the merged document names none. The link is not
  // passed on from either side.
  EXPECT_FALSE(m.inherits_from);
  EXPECT_EQ(m.type, "release");
  EXPECT_EQ(m.main_class, "C");
  EXPECT_EQ(m.minecraft_arguments, "--x");
  // Argument lists are joined, unlike the other records: the parent's come first and the child's
  // after them.
  EXPECT_EQ(args(m.arguments->game), (std::vector<std::string>{"pg", "cg"}));
  EXPECT_EQ(args(m.arguments->jvm), (std::vector<std::string>{"pj", "cj"}));
  EXPECT_EQ(m.downloads->client->url, "c2");
  EXPECT_FALSE(m.downloads->client_mappings);  // a present record replaces the parent's whole
  EXPECT_EQ(m.java_version->major_version, 17u);
  // The child has no jar of its own, so the merged version keeps pointing at the parent's.
  EXPECT_EQ(m.jar, "p");
  EXPECT_EQ(m.assets, "5");

  // Only one side with arguments: that side's record unchanged.
  VersionJson only_mc = merge_version_json(doc(R"({"id":"c","minecraftArguments":"--y"})"), parent);
  EXPECT_EQ(args(only_mc.arguments->game), std::vector<std::string>{"pg"});
  EXPECT_EQ(only_mc.minecraft_arguments, "--y");
}

// A child library replaces parent entries with the same key, which leaves the version out: child
// 1.0 wins over parent 2.0. The key does hold the classifier, so lib:1.0 and
// lib:1.0:natives-windows live side by side, while an @zip suffix makes no difference. Natives and
// plain entries don't replace each other. A child without rules replaces both the osx and the
// not-osx entry of the parent. With an osx rule it replaces a parent entry with the same rule but
// leaves the not-osx one, or the other systems would lose the library.
TEST(VersionMerge, LibrariesSupersededByKeyNativesAndRules) {
  const std::string osx = R"([{"action":"allow","os":{"name":"osx"}}])";
  const std::string not_osx = R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])";
  // The merged names are listed in output order: the child's libraries first, then the parent
  // entries that survived.
  struct Case {
    std::string child, parent;
    std::vector<std::string> merged;
  } cases[] = {
      {R"([])", R"([{"name":"a:b:1"}])", {"a:b:1"}},
      {R"([{"name":"a:b:1"}])", R"([])", {"a:b:1"}},
      {R"([{"name":"com.example:lib:1.0"}])", R"([{"name":"com.example:lib:2.0"}])", {"com.example:lib:1.0"}},
      {R"([{"name":"x:y:3"}])", R"([{"name":"x:y:1","rules":)" + osx + R"(},{"name":"x:y:2","rules":)" + not_osx + "}]",
       {"x:y:3"}},
      {R"([{"name":"x:y:3","rules":)" + osx + "}]", R"([{"name":"x:y:1","rules":)" + not_osx + "}]",
       {"x:y:3/r", "x:y:1/r"}},
      {R"([{"name":"x:y:3","rules":)" + osx + "}]", R"([{"name":"x:y:1","rules":)" + osx + "}]", {"x:y:3/r"}},
      {R"([{"name":"x:y:3"}])", R"([{"name":"x:y:1","natives":{"linux":"n"}}])", {"x:y:3", "x:y:1/n"}},
      {R"([{"name":"x:y:3","natives":{"linux":"n"}}])", R"([{"name":"x:y:1","natives":{"linux":"n"}}])", {"x:y:3/n"}},
      {R"([{"name":"com.example:lib:1.0"}])", R"([{"name":"com.example:lib:1.0:natives-windows"}])",
       {"com.example:lib:1.0", "com.example:lib:1.0:natives-windows"}},
      {R"([{"name":"com.example:lib:1.0@zip"}])", R"([{"name":"com.example:lib:2.0"}])", {"com.example:lib:1.0@zip"}},
      {R"([{"name":"plain"}])", R"([{"name":"plain"},{"name":"other"}])", {"plain", "other"}},
      // Duplicates inside the child stay; parent entries of other keys keep their order.
      {R"([{"name":"a:a:1"},{"name":"a:a:2"}])", R"([{"name":"z:z:1"},{"name":"a:a:0"},{"name":"y:y:1"}])",
       {"a:a:1", "a:a:2", "z:z:1", "y:y:1"}},
  };
  for (const auto& c : cases) {
    VersionJson m = merge_version_json(doc(R"({"id":"c","libraries":)" + c.child + "}"),
                                       doc(R"({"id":"p","libraries":)" + c.parent + "}"));
    EXPECT_EQ(names(m), c.merged) << c.child << " over " << c.parent;
  }
}

TEST(VersionFile, ReadingRefusesUnsafeIdsAndReportsMissingFiles) {
  orvi_test::TempDir game;
  // The file is found by its folder name, 1.20.1, while the id inside differs. Reading doesn't
  // demand that they match and returns the inner one.
  orvi_test::write_file(game / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1-custom"})");
  orvi_test::write_file(game / "versions/bad/bad.json", "");
  auto custom = read_version_json(game.path(), "1.20.1");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->id, "1.20.1-custom");

  // These ids would become part of a path. They cover parent steps, a separator, a drive prefix
  // and a Windows device name, and they are refused as ids, not reported as versions that can't be
  // found.
  for (const char* id : {"../x", "a/b", "C:x", "con", "", ".."}) {
    auto r = read_version_json(game.path(), id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, MetaError::Kind::InvalidId) << id;
    EXPECT_EQ(r.error().to_string(), std::string("版本号不合法：") + id);
  }
  auto missing = read_version_json(game.path(), "1.8.9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "找不到版本 1.8.9");
  // This file exists, so the error speaks of its format. A missing file gives a different message,
  // as checked above.
  auto empty = read_version_json(game.path(), "bad");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "版本 bad 的描述文件格式不对");
  // A directory where the file should be makes the read itself fail. That has to come out as an
  // I/O error and not as "not found".
  stdfs::create_directories(game / "versions/dir/dir.json");
  auto unreadable = read_version_json(game.path(), "dir");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, MetaError::Kind::Io);
  EXPECT_EQ(unreadable.error().to_string(), "读取版本文件失败：" + (game / "versions/dir/dir.json").string());
}

}  // namespace
