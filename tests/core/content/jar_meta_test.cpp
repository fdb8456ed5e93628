// The loader metadata of one jar on real zip files: what each metadata file contributes (and what
// a malformed one does not), the mods.toml line reader's rules, the entry cap at its exact edge,
// a damaged entry, and the ids of nested jars (their own metadata, or the path's stem).
#include <gtest/gtest.h>

#include "core/content/archives/metadata.h"
#include "core/content/jar_meta.h"
#include "support/lenient_mcmod.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

using launcher_core::content::DeclaredLoader;
using launcher_core::content::JarLoaderMeta;
using launcher_core::content::read_jar_loader_meta;

// One row of the table below: the zip entries to write and what the reader must report for them.
// The lists are compared whole, so order and letter case count as well as the members.
struct JarMetaCase {
  const char* what;
  orvi_test::ZipEntries entries;
  std::vector<std::string> mod_ids;
  // Also decides what kind of row this is: an empty string means that no record is expected at
  // all, and the other expectations are then not looked at.
  std::string display_name;
  std::vector<DeclaredLoader> loaders;
  std::vector<std::string> depends;
  std::vector<std::string> nested_ids = {};
};

TEST(JarMeta, EachMetadataFileContributesAsItSays) {
  // The rows below store this jar as inner.jar. Its stem would give "inner", so the expected
  // "inner-fabric" can only come from the metadata inside it.
  const std::string fabric_jar = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"inner-fabric"})"}});
  // The TOML counterpart, stored as t.jar under an empty artifact name: neither the artifact nor
  // the stem "t" could produce the expected "inner_forge".
  const std::string toml_jar = orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"inner_forge\"\n"}});
  // In the dependency row server_only drops out for its side and typed_then_false because
  // mandatory=false comes after type, while optional_then_true stays because mandatory=true comes
  // last; a NeoForge block with neither key counts as required. Both blocks of the Forge file drop
  // out, since type does not count there and mandatory is missing. In the nested row Fabric's
  // three entries come first, then the two of the jar-in-jar index. "x/.." has no stem and yields
  // "" instead of being skipped, and " art " keeps its blanks.
  const std::vector<JarMetaCase> cases = {
      {"fabric json that does not parse", {{"fabric.mod.json", "{not json"}}, {}, "x.jar", {}, {}},
      {"a byte-order mark is not strict JSON", {{"fabric.mod.json", "\xEF\xBB\xBF{\"id\":\"a\"}"}}, {}, "x.jar", {}, {}},
      {"blank name: no display name from the file, the id through the fallback",
       {{"fabric.mod.json", R"({"id":" abc ","name":"  ","depends":{"b":"*"," a ":"*"}})"}},
       {"abc"}, "abc", {DeclaredLoader::Fabric}, {"a", "b"}},
      {"fabric json that is not an object still declares Fabric", {{"fabric.mod.json", "[1]"}}, {}, "x.jar",
       {DeclaredLoader::Fabric}, {}},
      {"quilt adds an id not yet there and names only when nothing did",
       {{"fabric.mod.json", R"({"id":"Same","name":"From Fabric"})"},
        {"quilt.mod.json", R"({"quilt_loader":{"id":"same","metadata":{"name":"From Quilt"}}})"}},
       {"Same"}, "From Fabric", {DeclaredLoader::Fabric, DeclaredLoader::Quilt}, {}},
      {"quilt metadata name that is blank names nothing",
       {{"quilt.mod.json", R"({"quilt_loader":{"id":"q","metadata":{"name":" "}}})"}}, {"q"}, "q",
       {DeclaredLoader::Quilt}, {}},
      {"NeoForge and Forge ids equal ignoring case count once",
       {{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"ExampleId\"\n"},
        {"META-INF/mods.toml", "[[mods]]\nmodId=\"exampleid\"\n"}},
       {"ExampleId"}, "ExampleId", {DeclaredLoader::NeoForge, DeclaredLoader::Forge}, {}},
      {"dependency blocks as the loaders read them: side, and the last of mandatory and type (NeoForge only)",
       {{"META-INF/neoforge.mods.toml",
         "[[mods]]\nmodId=\"m\"\n"
         "[[dependencies.m]]\nmodId=\"server_only\"\nmandatory=true\nside=\"SERVER\"\n"
         "[[dependencies.m]]\nmodId=\"both\"\nmandatory=true\nside=\"BOTH\"\n"
         "[[dependencies.m]]\nmodId=\"no_side\"\nmandatory=true\n"
         "[[dependencies.m]]\nmodId=\"typed\"\ntype=\"required\"\n"
         "[[dependencies.m]]\nmodId=\"typed_then_false\"\ntype=\"required\"\nmandatory=false\n"
         "[[dependencies.m]]\nmodId=\"optional_then_true\"\ntype=\"optional\"\nmandatory=true\n"
         "[[dependencies.m]]\nmodId=\"neither\"\n"},
        {"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\n[[dependencies.m]]\nmodId=\"forge_typed\"\ntype=\"required\"\n"
                               "[[dependencies.m]]\nmodId=\"forge_neither\"\n"}},
       {"m"}, "m", {DeclaredLoader::NeoForge, DeclaredLoader::Forge},
       {"both", "no_side", "typed", "optional_then_true", "neither"}},
      {"a # inside a quoted value is text; an unquoted value is no string",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=plain # unquoted\ndisplayName=\"A#B\" # note\n"}}, {}, "A#B",
       {DeclaredLoader::Forge}, {}},
      {"blanks inside the mods header do not matter",
       {{"META-INF/mods.toml", "[[ mods ]]\nmodId=\"spaced\"\n"}}, {"spaced"}, "spaced", {DeclaredLoader::Forge}, {}},
      {"only the jar-in-jar index: no record's worth", {{"META-INF/jarjar/metadata.json", R"({"jars":[]})"}}, {}, "", {}, {}},
      {"nested ids: own metadata, the stem rule, the jar-in-jar index",
       {{"fabric.mod.json",
         R"({"id":"outer","jars":[{"file":"META-INF/jars/abc_def-1.0.jar"},{"file":"META-INF/jars/inner.jar"},{"file":"x/.."}]})"},
        {"META-INF/jars/inner.jar", fabric_jar},
        {"META-INF/jarjar/metadata.json",
         R"({"jars":[{"identifier":{"artifact":""},"path":"META-INF/jarjar/t.jar"},{"identifier":{"artifact":" art "}}]})"},
        {"META-INF/jarjar/t.jar", toml_jar}},
       {"outer"}, "outer", {DeclaredLoader::Fabric}, {}, {"abc_def", "inner-fabric", "", "inner_forge", " art "}},
      {"a nested module of a bundle is named by itself, not by its maker's prefix",
       {{"fabric.mod.json",
         R"({"id":"bundle","jars":[{"file":"META-INF/jars/fabric-resource-loader-v0-0.11.10+1a2b3c.jar"}]})"}},
       {"bundle"}, "bundle", {DeclaredLoader::Fabric}, {}, {"fabric-resource-loader-v0"}},
      {"quilt dependencies (texts, objects, optional ones left out), provides and nested jars",
       {{"quilt.mod.json",
         R"({"quilt_loader":{"id":"qm","version":"2.0","metadata":{"name":"Quilt Mod"},
             "depends":["quilt_loader",{"id":"org.quiltmc:qsl"},{"id":"opt","optional":true},{"id":" "},7],
             "provides":["alias",{"id":"other"}],
             "jars":["META-INF/jars/inner.jar"]}})"},
        {"META-INF/jars/inner.jar", fabric_jar}},
       {"qm"}, "Quilt Mod", {DeclaredLoader::Quilt}, {"quilt_loader", "qsl"}, {"inner-fabric"}},
      {"an mcmod.info jar: the first mod's id and name, no loader declared",
       {{"mcmod.info", R"([{"modid":"oldmod","name":"Old Mod","version":"1.7"},{"modid":"second"}])"}},
       {"oldmod"}, "Old Mod", {}, {}},
      {"an mcmod.info with a mod list", {{"mcmod.info", R"({"modListVersion":2,"modList":[{"modid":"listed"}]})"}},
       {"listed"}, "listed", {}, {}},
      {"an mcmod.info no build filled in names nothing: the file name stands",
       {{"mcmod.info", R"([{"modid":"${modid}","name":"${name}","version":"${version}-b${buildNumber}"}])"}}, {}, "x.jar",
       {}, {}},
  };
  orvi_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::write_zip(dir / "x.jar", c.entries);
    auto meta = read_jar_loader_meta(dir / "x.jar", "x.jar");
    // A fabric.mod.json that does not parse still makes a record, named after the file and
    // declaring no loader; a jar with only the jar-in-jar index makes none. The continue is needed
    // because there is then nothing to dereference.
    if (c.display_name.empty()) {
      EXPECT_FALSE(meta.has_value());
      continue;
    }
    // ASSERT and not EXPECT, as the checks below dereference the optional. A failure here ends the
    // whole test, so later rows are not run.
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->file_name, "x.jar");
    EXPECT_EQ(meta->mod_ids, c.mod_ids);
    EXPECT_EQ(meta->display_name, c.display_name);
    // Declaring a loader does not need an id: the rows with "[1]" and with the unquoted modId
    // expect their loader beside an empty id list.
    EXPECT_EQ(meta->declared_loaders, c.loaders);
    // The ids are compared in the order reported. For TOML that is the order of the blocks; in the
    // blank-name row the JSON object has "b" before " a ", yet "a", "b" is expected, with the
    // key's blanks trimmed.
    std::vector<std::string> depends;
    for (const auto& d : meta->depends) depends.push_back(d.id);
    EXPECT_EQ(depends, c.depends);
    std::vector<std::string> nested;
    for (const auto& n : meta->nested_ids) nested.push_back(n.id);
    EXPECT_EQ(nested, c.nested_ids);
  }
}

// Each refusal shows up as an empty optional. The oversized and the damaged jar each have a
// readable twin, which shows that the size or the damage alone causes the refusal.
TEST(JarMeta, EntryCapDamageAndFilesThatAreNotArchives) {
  orvi_test::TempDir dir;
  // A mods.toml of exactly 2 MiB is read; one byte more and it is absent (so is the jar's record).
  std::string toml = "[[mods]]\nmodId=\"big\"\n";
  // The two header lines take 21 bytes, so 2097152 - 21 = 2097131 '#' characters follow. They form
  // one TOML comment, which brings the entry to the exact limit without changing what it declares.
  toml += std::string(2 * 1024 * 1024 - toml.size(), '#');
  orvi_test::write_zip(dir / "edge.jar", {{"META-INF/mods.toml", toml}});
  auto edge = read_jar_loader_meta(dir / "edge.jar", "edge.jar");
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->mod_ids, std::vector<std::string>{"big"});
  // Now 2097153 bytes. The jar holds nothing else to read, so losing this entry leaves no record.
  orvi_test::write_zip(dir / "over.jar", {{"META-INF/mods.toml", toml + "#"}});
  EXPECT_FALSE(read_jar_loader_meta(dir / "over.jar", "over.jar").has_value());

  // A stored entry whose bytes no longer match its CRC counts as absent.
  std::string bytes = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"crc"})"}});
  orvi_test::write_zip(dir / "ok.jar", {{"fabric.mod.json", R"({"id":"crc"})"}});
  ASSERT_TRUE(read_jar_loader_meta(dir / "ok.jar", "ok.jar").has_value());
  std::string damaged = orvi_test::read_file(dir / "ok.jar");
  // These four bytes open a central directory header. With a single entry in the zip, the first
  // match lies just behind that entry.
  const size_t at = damaged.find("PK\x01\x02");  // the central directory follows the data
  // Without a match the position would be npos, and the subtraction below would index far outside
  // the string.
  ASSERT_NE(at, std::string::npos);
  // If the entry's text is stored unchanged, this is the last 'c' of "crc": 0x63 ^ 0x20 = 0x43, a
  // 'C'. The JSON would still parse, so only the checksum can show the damage.
  damaged[at - 3] ^= 0x20;  // a byte inside the compressed data
  orvi_test::write_file(dir / "bad.jar", damaged);
  EXPECT_FALSE(read_jar_loader_meta(dir / "bad.jar", "bad.jar").has_value());

  // Bytes without zip structure, a path that does not exist and a directory with a jar's name all
  // end like an absent entry: no record.
  orvi_test::write_file(dir / "text.jar", "not a zip");
  EXPECT_FALSE(read_jar_loader_meta(dir / "text.jar", "text.jar").has_value());
  EXPECT_FALSE(read_jar_loader_meta(dir / "missing.jar", "missing.jar").has_value());
  std::filesystem::create_directories(dir / "folder.jar");
  EXPECT_FALSE(read_jar_loader_meta(dir / "folder.jar", "folder.jar").has_value());
}

TEST(JarMeta, NestedJarStemRule) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"META-INF/jars/abc-def_2.1.jar", "abc-def"},
      {"META-INF\\jars\\lib_x.jar", "lib_x"},
      {"a/b/.hidden", ".hidden"},
      {"dir/name.jar/", "name"},
      {"x/..", std::nullopt},
      {"-1.0.jar", std::nullopt},
      {"plain", "plain"},
      {"fabric-api-base-0.4.31+1802ada577.jar", "fabric-api-base"},
      {"fabric-resource-loader-v0-0.11.10.jar", "fabric-resource-loader-v0"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(launcher_core::content::nested_jar_stem_id(path), want) << path;
  }
}

// Real mods' files as the loaders read them: a raw line break or tab inside a string of
// fabric.mod.json, mcmod.info or quilt.mod.json keeps the file, so does an unquoted word in
// mcmod.info, mods may be an inline TOML array, a TOML file naming no mod lets the next file be
// read, and a mods.toml version left to the loader is the manifest's; both readers agree.
TEST(JarMeta, LoaderFilesReadAsTheLoadersDo) {
  namespace archives = launcher_core::content::archives;
  // The rows with ${file.jarVersion} step through the sources of a version: the manifest's
  // Implementation-Version (4.5.6), then mcmod.info (1.10.1) when the manifest has none, then ""
  // when neither is there. In the formatting rows U+00A7 goes together with the character after
  // it, and one at the very end goes alone, which leaves "Fancy Mod".
  const struct {
    const char* what;
    orvi_test::ZipEntries entries;
    std::string name;  // the loader record's display name and the file's title ("" for none)
    std::string version;
  } cases[] = {
      {"mcmod.info with a line break and a tab in its description",
       {{"mcmod.info", "[{\"modid\":\"old\",\"name\":\"Old Mod\",\"version\":\"1.7\",\"description\":\"one\ntwo\tthree\"}]"}},
       "Old Mod", "1.7"},
      {"mcmod.info with a carriage return and an escape beside it",
       {{"mcmod.info", "{\"modList\":[{\"modid\":\"l\",\"name\":\"L \\\"q\\\"\",\"version\":\"2\",\"credits\":\"a\r\nb\x01\"}]}"}},
       "L \"q\"", "2"},
      {"quilt.mod.json with a line break in its description",
       {{"quilt.mod.json", "{\"quilt_loader\":{\"id\":\"qm\",\"version\":\"3.1\",\"metadata\":{\"name\":\"Quilt Mod\",\"description\":\"a\nb\"}}}"}},
       "Quilt Mod", "3.1"},
      {"mods.toml version from the manifest",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"tm\"\nversion=\"${file.jarVersion}\"\ndisplayName=\"Toml Mod\"\n"},
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nImplementation-Version: 4.5.6\r\n"}},
       "Toml Mod", "4.5.6"},
      {"mods.toml version left to a loader, no manifest, mcmod.info saying it",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"tm\"\nversion=\"${file.jarVersion}\"\ndisplayName=\"Toml Mod\"\n"},
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
        {"mcmod.info", "[{\"modid\":\"tm\",\"name\":\"Toml Mod\",\"version\":\"1.10.1\",\"description\":\"a\nb\"}]"}},
       "Toml Mod", "1.10.1"},
      {"fabric.mod.json with a line break inside its description",
       {{"fabric.mod.json", "{\"id\":\"f\",\"name\":\"F\",\"version\":\"1.2\",\"description\":\"a\nb\"}"}}, "F", "1.2"},
      {"mcmod.info with an unquoted word as a value",
       {{"mcmod.info", "[{\"modid\":\"bare\",\"name\":\"Bare\",\"version\":\"0.9\",\"dependencies\": [JEI],\"n\":-1.5e3}]"}},
       "Bare", "0.9"},
      {"mcmod.info whose dependency lacks its opening quote", {{"mcmod.info", orvi_test::kMcmodWithAStrayQuote}},
       "Relay Core", "1.4.1.6"},
      {"mods written as an inline array",
       {{"META-INF/mods.toml",
         "modLoader = 'javafml'\nmods = [ # the one mod\n  { modId = 'inl', version = '3.0', displayName = 'Inline', "
         "logoFile = 'logo.png', authors = ['a', 'b'] },\n]\n"}},
       "Inline", "3.0"},
      {"a TOML file without a mods table lets fabric.mod.json be read",
       {{"META-INF/mods.toml", "modLoader = 'javafml'\n"},
        {"fabric.mod.json", R"({"id":"fb","name":"Fabric Side","version":"5"})"}},
       "Fabric Side", "5"},
      {"mcmod.info with the game's formatting codes in its name and version",
       {{"mcmod.info", "[{\"modid\":\"cfm\",\"name\":\"\u00A79MrCrayfish's Furniture Mod\",\"version\":\"\u00A783.4.7\"}]"}},
       "MrCrayfish's Furniture Mod", "3.4.7"},
      {"fabric.mod.json with formatting codes, one at the very end",
       {{"fabric.mod.json", "{\"id\":\"fc\",\"name\":\"\u00A76Fancy \u00A7lMod\u00A7\",\"version\":\"\u00A7a2.0\"}"}},
       "Fancy Mod", "2.0"},
      {"mods.toml version left to a loader without a manifest",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"tm\"\nversion=\"${file.jarVersion}\"\ndisplayName=\"Toml Mod\"\n"}},
       "Toml Mod", ""},
  };
  orvi_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::write_zip(dir / "x.jar", c.entries);
    auto meta = read_jar_loader_meta(dir / "x.jar", "x.jar");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->display_name, c.name);
    EXPECT_EQ(meta->version, c.version);
    // Reads the same jar through the other reader, with nothing passed on from the first, so a
    // rule changed in only one of them shows up here.
    const auto embedded = archives::read_embedded_metadata(dir / "x.jar");
    // value_or folds a missing title into "", so these two lines cannot tell a missing value from
    // an empty one; the lib.jar check below can.
    EXPECT_EQ(embedded.title.value_or(""), c.name);
    EXPECT_EQ(embedded.version.value_or(""), c.version);
  }
  // An entry whose id and name are empty (a published 1.7.10 library ships one) still says its
  // version, to both readers alike; the file's own name stands for the mod.
  orvi_test::write_zip(dir / "lib.jar", {{"mcmod.info", R"([{"modid":"","name":"","description":"","version":"V16d"}])"}});
  const auto library = read_jar_loader_meta(dir / "lib.jar", "lib.jar");
  ASSERT_TRUE(library.has_value());
  EXPECT_EQ(library->display_name, "lib.jar");
  EXPECT_EQ(library->version, "V16d");
  // The fallback to the file name belongs to the loader record only: for the same jar the embedded
  // title is nullopt, neither "lib.jar" nor "".
  EXPECT_EQ(archives::read_embedded_metadata(dir / "lib.jar"), (archives::EmbeddedMetadata{std::nullopt, "V16d", std::nullopt}));
  // The inline table's icon is found too.
  orvi_test::write_zip(dir / "i.jar", {{"META-INF/mods.toml", "mods=[{modId=\"i\",logoFile=\"/i.png\"}]\n"}, {"i.png", "PNG"}});
  // The logoFile value starts with a slash while the zip entry is named "i.png", so the lookup has
  // to drop the slash. The icon is the entry's bytes, not its path.
  EXPECT_EQ(archives::read_embedded_metadata(dir / "i.jar").icon, std::optional<std::string>("PNG"));
  EXPECT_EQ(read_jar_loader_meta(dir / "i.jar", "i.jar")->mod_ids, std::vector<std::string>{"i"});
  // Outside strings and inside escapes nothing changes.
  EXPECT_EQ(archives::escape_controls_in_strings("{\n\"a\\\"\n\": \"\\n\t\"}\n"), "{\n\"a\\\"\\n\": \"\\n\\t\"}\n");
}

}  // namespace
