/*
 * Pins how a version description is read from JSON, which irregular forms are tolerated, and what
 * message a refused one yields. Accepted documents are checked field by field, with care for the
 * difference between absent, null and empty. Refused ones go through a helper that checks the
 * outer error and returns the reader's own message for comparison. The closing tests cover the
 * opposite direction, writing library records back as JSON, and the keys derived from library
 * names.
 */
#include "core/meta/version.h"

#include <gtest/gtest.h>

using namespace launcher_core::meta;
namespace json = launcher_core::json;

namespace {

// Supplies the one required field, so that a case's outcome depends on its own members alone.
// `"libraries":null` becomes `{"id":"v","libraries":null}`, and empty members give `{"id":"v"}`
// without a stray comma.
std::string wrap(const std::string& members) { return R"({"id":"v")" + (members.empty() ? "" : "," + members) + "}"; }

// The reader's message of a refused document (without the position).
std::string refusal(std::string_view doc) {
  auto r = parse_version_json("asked", doc);
  // A document that is accepted by mistake shows up as a plain text mismatch in the table, and
  // error() is not touched on a success.
  if (r) return "<read>";
  EXPECT_EQ(r.error().kind, MetaError::Kind::Parse);
  // The outer text names the version that was asked for, whatever id the document carries; the
  // detail lives in the nested parse error.
  EXPECT_EQ(r.error().to_string(), "版本 asked 的描述文件格式不对");
  return r.error().parse->message;
}

TEST(VersionJson, ReadsAModernDocumentWhole) {
  // Besides the usual fields this holds a null inheritsFrom and an unknown key given twice.
  // Repeats are refused only for known fields, as the refusal table shows.
  const std::string doc = R"({
    "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "inheritsFrom": null, "releaseTime": "2023-06-12T13:25:51+00:00", "assets": "5",
    "arguments": {
      "game": ["--username", {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
      "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]}, "-cp"]
    },
    "assetIndex": {"id": "5", "url": "https://x/5.json", "sha1": "ab", "size": 10, "totalSize": 99},
    "downloads": {"client": {"url": "https://x/c.jar", "sha1": "cd", "size": 7}, "server": {"url": "s"}},
    "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
    "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "type": "log4j2-xml",
                           "file": {"id": "client-1.12.xml", "url": "https://x/l.xml", "sha1": "ef", "size": 3}}},
    "libraries": [{"name": "a:b:1", "rules": []}, {"name": "c:d:2", "natives": {"linux": "natives-linux"},
                   "extract": {}, "downloads": {"classifiers": {"natives-linux": {"url": "https://x/n.jar"}}}}],
    "unknown": [1, {"deep": null}], "unknown": "twice is fine"
  })";
  auto v = parse_version_json("1.20.1", doc);
  ASSERT_TRUE(v) << v.error().parse->to_string();
  EXPECT_EQ(v->id, "1.20.1");
  // An explicit null reads the same as a field that is not there.
  EXPECT_FALSE(v->inherits_from);
  EXPECT_EQ(v->main_class, "net.minecraft.client.main.Main");
  ASSERT_TRUE(v->arguments);
  ASSERT_EQ(v->arguments->game.size(), 2u);
  // Each argument is either a plain string or a conditional record. std::get throws on the wrong
  // alternative, so a misread shape fails the test.
  EXPECT_EQ(std::get<std::string>(v->arguments->game[0].form), "--username");
  const auto& demo = std::get<ConditionalArgument>(v->arguments->game[1].form);
  // items() gives a list for both spellings of value: the single string here, and the array in the
  // jvm argument below.
  EXPECT_EQ(demo.value.items(), std::vector<std::string>{"--demo"});
  EXPECT_EQ(demo.rules[0].features->at("is_demo_user"), true);
  EXPECT_EQ(std::get<ConditionalArgument>(v->arguments->jvm[0].form).value.items(),
            std::vector<std::string>{"-XstartOnFirstThread"});
  EXPECT_EQ(v->asset_index->total_size, 99u);
  EXPECT_EQ(v->downloads->client->url, "https://x/c.jar");
  EXPECT_FALSE(v->downloads->client_mappings);
  EXPECT_EQ(v->java_version->major_version, 17u);
  EXPECT_EQ(v->logging->client->file.id, "client-1.12.xml");
  ASSERT_EQ(v->libraries.size(), 2u);
  EXPECT_TRUE(v->libraries[0].rules && v->libraries[0].rules->empty());  // empty stays distinguishable
  EXPECT_FALSE(v->libraries[1].rules);
  // An empty extract object still counts as given, with nothing excluded.
  EXPECT_EQ(v->libraries[1].extract->exclude, std::vector<std::string>{});
  EXPECT_EQ(v->libraries[1].downloads->classifiers->at("natives-linux").sha1, std::nullopt);
}

TEST(VersionJson, MinimalAndLenientForms) {
  // Whitespace before and after the document, including a final newline, is not trailing content.
  auto only_id = parse_version_json("x", R"(  {"id":"only"} )" "\n");
  ASSERT_TRUE(only_id);
  EXPECT_EQ(only_id->id, "only");  // the document's own id, not the one asked for
  EXPECT_TRUE(only_id->libraries.empty());
  EXPECT_FALSE(only_id->arguments || only_id->asset_index || only_id->logging || only_id->jar);

  // Captureless lambdas convert to the plain function pointer, which lets every row carry its own
  // check. Several rows separate null from empty: `"arguments":null` leaves the field unset, while
  // `"arguments":{}` sets it with empty lists. A repeated key inside a map such as natives takes
  // the last value, unlike a repeated record field, and placeholders like ${arch} are kept as
  // written.
  struct { std::string members; bool (*check)(const VersionJson&); } cases[] = {
      {R"("arguments":null)", [](const VersionJson& v) { return !v.arguments; }},
      {R"("arguments":{})", [](const VersionJson& v) { return v.arguments && v.arguments->game.empty(); }},
      {R"("javaVersion":null)", [](const VersionJson& v) { return !v.java_version; }},
      {R"("logging":{})", [](const VersionJson& v) { return v.logging && !v.logging->client; }},
      {R"("logging":{"client":null})", [](const VersionJson& v) { return !v.logging->client; }},
      {R"("downloads":{"server":{}})", [](const VersionJson& v) { return !v.downloads->client; }},
      {R"("assetIndex":{"id":"1","url":"u","size":null})", [](const VersionJson& v) { return !v.asset_index->size; }},
      {R"("minecraftArguments":"a b","arguments":{"game":["c"]})",
       [](const VersionJson& v) { return v.minecraft_arguments && v.arguments->game.size() == 1; }},
      {R"("arguments":{"game":[{"rules":[],"value":[]},{"rules":[],"value":"x","extra":1}]})",
       [](const VersionJson& v) {
         // The conditional form accepts an empty value list and ignores unknown keys.
         return std::get<ConditionalArgument>(v.arguments->game[0].form).value.items().empty() &&
                std::get<ConditionalArgument>(v.arguments->game[1].form).value.items() == std::vector<std::string>{"x"};
       }},
      {R"("libraries":[{"name":"n","natives":{"windows":"a","windows":"natives-${arch}"}}])",
       [](const VersionJson& v) { return v.libraries[0].natives->at("windows") == "natives-${arch}"; }},
      {R"("libraries":[{"name":"n","url":null,"downloads":{"artifact":{}}}])",
       [](const VersionJson& v) { return !v.libraries[0].url && v.libraries[0].downloads->artifact->url.empty(); }},
      {R"("libraries":[{"name":"n","rules":[{"action":"allow"}]}])",
       [](const VersionJson& v) { return !(*v.libraries[0].rules)[0].os; }},
      // Records also read as arrays of their fields.
      {R"("libraries":[["n", null, "https://m"]])", [](const VersionJson& v) { return v.libraries[0].url == "https://m"; }},
  };
  for (const auto& c : cases) {
    auto v = parse_version_json("v", wrap(c.members));
    // Has to stop the test on failure, since the check on the following line dereferences the
    // result.
    ASSERT_TRUE(v) << c.members << ": " << v.error().parse->to_string();
    EXPECT_TRUE(c.check(*v)) << c.members;
  }
}

TEST(VersionJson, RefusalsCarryTheReadersMessage) {
  // An argument is tried against each of its forms, and when none fits the reason is lost. A
  // misspelt action "Allow" therefore gives this general text inside arguments, but a precise
  // "unknown variant" message inside a library's rules.
  const std::string kArgument = "data did not match any variant of untagged enum Argument";
  // The expected texts separate wrong type from wrong range: 17.0 is a floating point where an
  // integer is needed, while -1 and 4294967296 are integers that do not fit a u32. Null is refused
  // for lists, maps and required strings, even though an optional record such as javaVersion
  // accepts it. A leading byte order mark is refused as well.
  struct { std::string doc; std::string message; } cases[] = {
      {"", "EOF while parsing a value"},
      {"{}", "missing field `id`"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct VersionJson"},
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {"\xEF\xBB\xBF{\"id\":\"a\"}", "expected value"},
      {R"({"id":"a"} {"id":"b"})", "trailing characters"},
      {R"({"id":"a")", "EOF while parsing an object"},
      {wrap(R"("libraries":null)"), "invalid type: null, expected a sequence"},
      {wrap(R"("libraries":["a:b:1"])"), "invalid type: string \"a:b:1\", expected struct Library"},
      {wrap(R"("arguments":{"game":null})"), "invalid type: null, expected a sequence"},
      {wrap(R"("arguments":{"game":[1]})"), kArgument},
      {wrap(R"("arguments":{"game":[null]})"), kArgument},
      {wrap(R"("arguments":{"game":[["x"]]})"), kArgument},
      {wrap(R"("arguments":{"game":[{"value":"x"}]})"), kArgument},
      {wrap(R"("arguments":{"game":[{"rules":[],"value":[1]}]})"), kArgument},
      {wrap(R"("arguments":{"jvm":[{"rules":[{"action":"Allow"}],"value":"x"}]})"), kArgument},
      {wrap(R"("javaVersion":{"component":"c"})"), "missing field `majorVersion`"},
      {wrap(R"("javaVersion":{"majorVersion":17.0})"), "invalid type: floating point `17.0`, expected u32"},
      {wrap(R"("javaVersion":{"majorVersion":-1})"), "invalid value: integer `-1`, expected u32"},
      {wrap(R"("javaVersion":{"majorVersion":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {wrap(R"("assetIndex":{"id":"1","url":"u","size":-1})"), "invalid value: integer `-1`, expected u64"},
      {wrap(R"("assetIndex":{"id":"1","url":"u","size":1.5})"), "invalid type: floating point `1.5`, expected u64"},
      {wrap(R"("assetIndex":{"id":"1"})"), "missing field `url`"},
      {wrap(R"("logging":{"client":{"argument":"a","file":null}})"), "invalid type: null, expected struct LoggingFile"},
      {wrap(R"("libraries":[{"url":"u"}])"), "missing field `name`"},
      {wrap(R"("libraries":[{"name":"n","url":"a","url":"b"}])"), "duplicate field `url`"},
      {wrap(R"("libraries":[{"name":"n","rules":[{"os":{}}]}])"), "missing field `action`"},
      {wrap(R"("libraries":[{"name":"n","rules":[{"action":"Allow"}]}])"),
       "unknown variant `Allow`, expected `allow` or `disallow`"},
      {wrap(R"("libraries":[{"name":"n","rules":[{"action":1}]}])"), "expected value"},
      {wrap(R"("libraries":[{"name":"n","size":"12"}])"), "invalid type: string \"12\", expected u64"},
      {wrap(R"("libraries":[{"name":"n","extract":{"exclude":null}}])"), "invalid type: null, expected a sequence"},
      {wrap(R"("libraries":[{"name":"n","downloads":{"classifiers":null}}])"), "invalid type: null, expected a map"},
      {wrap(R"("libraries":[{"name":"n","downloads":{"artifact":{"url":null}}}])"), "invalid type: null, expected a string"},
      {wrap(R"("libraries":[{"name":"n","rules":[{"action":"allow","features":{"f":null}}]}])"),
       "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.doc), c.message) << c.doc;
}

TEST(VersionJson, RefusalReportsWhereReadingStopped) {
  auto r = parse_version_json("v", "{\"id\":\"v\",\n\"libraries\":[{\"name\":1}]}");
  ASSERT_FALSE(r);
  // Lines and columns count from 1. On the second line, `"libraries":[{` takes columns 1 to 14 and
  // `"name":` takes 15 to 21, so the offending digit is at 22.
  EXPECT_EQ(r.error().source_text(), "invalid type: integer `1`, expected a string at line 2 column 22");
}

TEST(VersionJson, LibrarySubRecordsWriteInDeclaredOrder) {
  Library lib;
  lib.name = "n";
  // The classifiers are inserted as b, then a, but std::map orders its keys, so the output has a
  // first. Artifact b is left at its defaults.
  lib.downloads = LibraryDownloads{Artifact{std::nullopt, "", std::nullopt, std::nullopt},
                                   std::map<std::string, Artifact>{{"b", {}}, {"a", {"p", "u", "s", 1}}}};
  EXPECT_EQ(json::to_json(LibraryDownloads{}), "{}");
  // Given but empty classifiers are written back as given; absent ones stay absent.
  for (const char* text : {R"({"classifiers":{}})", R"({"artifact":{"url":""}})", "{}"}) {
    auto read = json::from_json<LibraryDownloads>(text);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(json::to_json(*read), text);
  }
  lib.rules = std::vector<Rule>{{RuleAction::Disallow, OsRule{"osx", std::nullopt, "^10"}, std::nullopt}};
  lib.extract = Extract{};
  // Unset optional fields are left out, whereas url is written even when empty.
  EXPECT_EQ(json::to_json(*lib.downloads),
            R"({"artifact":{"url":""},"classifiers":{"a":{"path":"p","url":"u","sha1":"s","size":1},"b":{"url":""}}})");
  // The unset middle member of OsRule leaves no trace between name and version.
  EXPECT_EQ(json::to_json((*lib.rules)[0]), R"({"action":"disallow","os":{"name":"osx","version":"^10"}})");
  // The exclude list is written even when empty, so `{}` read as an extract comes back as
  // `{"exclude":[]}`.
  EXPECT_EQ(json::to_json(*lib.extract), R"({"exclude":[]})");
}

TEST(VersionJson, LibraryKeys) {
  // The key is the name without its version, so "org.ow2.asm:asm:9.6" keeps its first two parts
  // and a trailing colon. A fourth part is kept, which gives natives a key apart from the main
  // library. An "@zip" suffix goes away with the version. Names with fewer than three parts are
  // returned unchanged.
  struct { const char* name; const char* key; } cases[] = {
      {"org.ow2.asm:asm:9.6", "org.ow2.asm:asm:"},
      {"org.lwjgl:lwjgl:3.3.3:natives-windows", "org.lwjgl:lwjgl:natives-windows"},
      {"com.example:lib:1.0@zip", "com.example:lib:"},
      {"no-colon", "no-colon"},
      {"a:b", "a:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_library_coordinate(c.name), c.key) << c.name;
}

}  // namespace
