// The official runtime index, file manifests, the marker, the choice of a component and the
// check of link targets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/java/runtime/index.h"
#include "core/java/runtime/install.h"
#include "support/temp_dir.h"

namespace runtime = launcher_core::java::runtime;

namespace {

// Has extra fields at two levels, which the reader must ignore.
const char* kEntry = R"({"manifest":{"sha1":"ab","size":3,"url":"u"},"version":{"name":"17.0.8","x":1},"extra":[1]})";

std::string entry(const char* version) {
  return std::string(R"({"manifest":{"sha1":"ab","size":3,"url":"u"},"version":{"name":")") + version + R"("}})";
}

// Unwraps the result and then the optional inside it without checking either, so pass only JSON
// that is known to hold a valid table.
runtime::ComponentTable table_of(const std::string& json) {
  auto value = nlohmann::json::parse(json);
  return **runtime::read_runtime_components(&value);
}

}  // namespace

TEST(JavaRuntimeIndex, ComponentTable) {
  // With no JSON value at all there is no table, which is kept apart from an error and from an
  // empty table.
  EXPECT_FALSE(*runtime::read_runtime_components(nullptr));
  auto t = table_of(std::string(R"({"jre-legacy":[],"java-runtime-gamma":[)") + kEntry + "]}");
  // A component with an empty list stays in the table; passing over it is left to the choice of a
  // component.
  EXPECT_TRUE(t["jre-legacy"].empty());
  ASSERT_EQ(t["java-runtime-gamma"].size(), 1u);
  EXPECT_EQ(t["java-runtime-gamma"][0].version.name, "17.0.8");

  struct Bad { const char* json; const char* message; };
  // One bad entry fails the whole table, even with a valid "b" beside it. A size must be a whole
  // number from zero up: -1, 1.5 and the text "1" are refused, not converted.
  for (const Bad& b : std::initializer_list<Bad>{
           {R"({"a":[{"manifest":{"sha1":"ab","size":3,"url":"u"}}],"b":[]})", "missing field `version`"},
           {R"({"a":[{"manifest":{"sha1":"ab","size":-1,"url":"u"},"version":{"name":"1"}}]})", "u64"},
           {R"({"a":[{"manifest":{"sha1":"ab","size":1.5,"url":"u"},"version":{"name":"1"}}]})", "u64"},
           {R"({"a":[{"manifest":{"sha1":"ab","size":"1","url":"u"},"version":{"name":"1"}}]})", "u64"},
           {R"({"a":{}})", "a sequence"},
           {R"([])", "a map"}}) {
    auto value = nlohmann::json::parse(b.json);
    auto read = runtime::read_runtime_components(&value);
    ASSERT_FALSE(read.ok()) << b.json;
    EXPECT_NE(read.error().find(b.message), std::string::npos) << read.error();
    // The value was parsed beforehand, so there is no text position to report, unlike for the
    // manifest below.
    EXPECT_EQ(read.error().find(" at line "), std::string::npos) << read.error();
  }
}

TEST(JavaRuntimeIndex, Manifest) {
  // Blanks around the document are accepted. Six entries are given, but "b" occurs twice, so five
  // files remain.
  auto m = runtime::read_runtime_manifest(
      R"( {"files":{"b":{"type":"file","downloads":null},"a":{"type":"directory","x":{}},)"
      R"("c":{"type":"file","downloads":{},"executable":true},"d":{"type":"file","downloads":{"raw":null,"lzma":1}},)"
      R"("e":{"type":"link","target":"a"},"b":{"type":"file","downloads":{"raw":{"sha1":"S","size":0,"url":"U"}}}}} )"
      "\n");
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_EQ(m->files.size(), 5u);
  // Files are ordered by path and not as written: "b" comes first in the text.
  EXPECT_EQ(m->files.begin()->first, "a");
  EXPECT_FALSE(m->files["a"].executable);
  EXPECT_TRUE(m->files["c"].executable);
  EXPECT_FALSE(m->files["c"].downloads->raw);
  // A null "raw" counts the same as a missing one, and the unknown "lzma" is skipped whatever its
  // type.
  EXPECT_FALSE(m->files["d"].downloads->raw);
  EXPECT_EQ(m->files["b"].downloads->raw->url, "U");  // the later "b" wins
  EXPECT_EQ(m->files["e"].target, "a");

  struct Bad { const char* json; const char* message; };
  // Leaving out "executable" means false, but an explicit null is an error. A repeated field
  // inside one entry is refused as well, although a repeated file name is not. Field names are
  // matched by exact case.
  for (const Bad& b : std::initializer_list<Bad>{
           {R"({"files":{"a":{"type":"file","executable":null}}})", "invalid type: null, expected a boolean"},
           {R"({"files":{"a":{"type":"file","type":"directory"}}})", "duplicate field `type`"},
           {R"({"files":{"a":{"Type":"file"}}})", "missing field `type`"},
           {R"({"files":{}} {"files":{}})", "trailing characters"},
           {R"({"files":[]})", "expected a map"},
           {R"({})", "missing field `files`"}}) {
    auto read = runtime::read_runtime_manifest(b.json);
    ASSERT_FALSE(read.ok()) << b.json;
    EXPECT_NE(read.error().find(b.message), std::string::npos) << read.error();
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
}

TEST(JavaRuntimeIndex, MarkerBytes) {
  // The marker is compared byte for byte, including its key order, two-space indent and final
  // newline.
  EXPECT_EQ(runtime::runtime_marker_bytes({"java-runtime-gamma", "17.0.8", "ABC"}),
            "{\n  \"component\": \"java-runtime-gamma\",\n  \"version\": \"17.0.8\",\n  \"manifestSha1\": \"ABC\"\n}\n");
  EXPECT_EQ(runtime::runtime_marker_bytes({"a\"b\\c", "\t\x01", "x"}),
            "{\n  \"component\": \"a\\\"b\\\\c\",\n  \"version\": \"\\t\\u0001\",\n  \"manifestSha1\": \"x\"\n}\n");
  orvi_test::TempDir tmp;
  // The folder "rt" does not exist yet; writing the marker creates it.
  ASSERT_TRUE(runtime::write_runtime_marker(tmp / "rt" / ".qorn-runtime.json", {"c", "v", "s"}).ok());
  EXPECT_EQ(orvi_test::read_file(tmp / "rt" / ".qorn-runtime.json"), runtime::runtime_marker_bytes({"c", "v", "s"}));
}

TEST(JavaRuntimeIndex, LeadingNumber) {
  struct Case { const char* text; std::optional<uint32_t> n; };
  // Digits are read up to the first other character, so leading zeros are harmless and "17.0.8"
  // gives 17. A sign is not a digit. A number above the uint32_t range gives nothing rather than
  // wrapping round to a wrong major.
  for (const Case& c : std::initializer_list<Case>{{"021", 21}, {"17.0.8", 17}, {"1x", 1}, {"x1", std::nullopt},
                                                    {"+1", std::nullopt}, {"", std::nullopt},
                                                    {"4294967295", 4294967295u}, {"4294967296", std::nullopt}}) {
    EXPECT_EQ(runtime::leading_number(c.text), c.n) << c.text;
  }
}

TEST(JavaRuntimeIndex, PicksAComponent) {
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::string> component;
    uint32_t major;
    std::optional<std::string> expected;
  };
  const std::string mixed = R"({"java-runtime-gamma":[)" + entry("17.0.8") + R"(],"jre-legacy":[)" + entry("1.8.0_51") +
                            R"(],"java-runtime-delta":[)" + entry("21.0.3") + R"(],"empty":[]})";
  // A named component with entries wins even when its major differs; otherwise the major decides.
  // For versions starting with 1 the second number counts, so "1.8.0_51" is 8 while "1" and "1x"
  // have no major. Candidates are tried in key order, where "JRE-b" sorts before "jre" and is
  // passed over for its case. "java-runtime-a-snapshot" also sorts before "java-runtime-b", yet
  // loses to it because a snapshot is taken only if nothing else fits.
  const std::vector<Case> cases = {
      {"named component of another major", mixed, "jre-legacy", 17, "jre-legacy"},
      {"unknown name falls back to the major", mixed, "nope", 21, "java-runtime-delta"},
      {"empty list falls back", mixed, "empty", 8, "jre-legacy"},
      {"1.8.0_51 is 8", mixed, std::nullopt, 8, "jre-legacy"},
      {"021 is 21", R"({"jre-x":[)" + entry("021") + "]}", std::nullopt, 21, "jre-x"},
      {"1 alone is nothing", R"({"jre":[)" + entry("1") + "]}", std::nullopt, 1, std::nullopt},
      {"1x is nothing", R"({"jre":[)" + entry("1x") + "]}", std::nullopt, 1, std::nullopt},
      {"no digit", R"({"jre":[)" + entry("v17") + "]}", std::nullopt, 17, std::nullopt},
      {"exact prefixes", R"({"jre":[)" + entry("17") + R"(],"JRE-b":[)" + entry("17") + "]}", std::nullopt, 17, "jre"},
      {"other case is not a prefix", R"({"Java-runtime":[)" + entry("17") + "]}", std::nullopt, 17, std::nullopt},
      {"snapshot only when all are", R"({"java-runtime-a-snapshot":[)" + entry("22") + R"(],"java-runtime-b":[)" +
                                         entry("22") + "]}", std::nullopt, 22, "java-runtime-b"},
      {"first snapshot", R"({"java-runtime-b-snapshot":[)" + entry("22") + R"(],"java-runtime-a-snapshot":[)" +
                             entry("22") + "]}", std::nullopt, 22, "java-runtime-a-snapshot"},
      {"empty table", "{}", std::nullopt, 17, std::nullopt},
  };
  for (const auto& c : cases) {
    auto picked = runtime::pick_runtime_component(table_of(c.table), {c.component, c.major});
    EXPECT_EQ(picked ? std::optional<std::string>(picked->first) : std::nullopt, c.expected) << c.name;
  }
}

TEST(JavaRuntimeIndex, LinkTargetsStayInsideTheRuntime) {
  struct Case { const char* link; const char* target; std::optional<std::string> written; };
  // A target is resolved from the folder that holds the link. From "a/b", "../../x/../a/y" climbs
  // to the root and ends at "a/y", so the shortest form "../y" is written. From "legal",
  // "../../etc/passwd" climbs one level above the root and is refused. "top" lies in the root
  // itself, so ".." already leaves it. Absolute paths, drive letters, empty targets and names
  // reserved by Windows such as CON are refused too.
  for (const Case& c : std::initializer_list<Case>{
           {"bin/javaw", "java", "java"},
           {"legal/java.base/LICENSE", "../../release", "../../release"},
           {"a/b", "./c//d", "c/d"},
           {"a/b/c", "..", ".."},
           {"a/b", ".", "."},
           {"a/b/c", "../../x/../a/y", "../y"},
           {"a/b", "../../a", std::nullopt},
           {"legal/LICENSE", "../../etc/passwd", std::nullopt},
           {"top", "..", std::nullopt},
           {"bin/x", "/etc/passwd", std::nullopt},
           {"bin/x", "C:/Windows", std::nullopt},
           {"bin/x", "", std::nullopt},
           {"bin/x", "a/CON", std::nullopt}}) {
    auto got = runtime::confined_link_target(c.link, c.target);
    EXPECT_EQ(got.ok() ? std::optional<std::string>(*got) : std::nullopt, c.written) << c.link << " -> " << c.target;
  }
}
