// The dependency readers of one jar: id normalisation, the mods.toml subset reader (comments,
// quoting, headers, the required rules and the NeoForge default), the library marks, and the whole
// jar on real zip files (nested jars one level deep and cut at 80 per list, Fabric and Quilt ids
// together, ids the jar provides itself dropped from what it requires).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/content/deps_readers.h"
#include "core/content/deps_scan.h"
#include "support/zip_files.h"

namespace {

namespace deps = launcher_core::content::deps;
using deps::IdSet;
using launcher_core::content::JarArchive;

// The forbidden ids are matched after trimming and lower-casing, which is why "  FORGE " and
// "MixinExtras" both yield nothing. A name made only of white space, the wide space U+3000
// included, counts as empty. The capital in "Ölmod" stays as it is, so two spellings that differ
// in such a letter are two ids.
TEST(DepsReaders, NormalizeDepId) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  FORGE ", std::nullopt}, {"*", std::nullopt},          {"", std::nullopt},
      {"\u3000", std::nullopt},   {" JEI ", "jei"},             {"fabric-api", "fabric-api"},
      {"MixinExtras", std::nullopt}, {"quilt_base", std::nullopt}, {"Ölmod", "Ölmod"},
  };
  // The input is printed on a failure, since the table's rows have no names of their own.
  for (const auto& [in, want] : cases) EXPECT_EQ(deps::normalize_dep_id(in), want) << in;
}

TEST(DepsReaders, ModsTomlSubset) {
  // The expected ids are written as the parser stores them, already normalised: the text says
  // "Dq", the row expects "dq". The neoforge flag only changes the answer for a dependency with
  // neither type nor mandatory.
  struct Case {
    const char* what;
    std::string text;
    bool neoforge;
    IdSet provided, required;
  };
  // A present type decides alone, so type "optional" beats mandatory TRUE. Without one, only an
  // unquoted true makes a dependency required, and with neither key NeoForge requires it while
  // Forge does not. In the last row the comment scan honours the backslash, so the # stays in the
  // text, but the value still ends at the first double quote: a"#b with its quote escaped is read
  // as a plus the backslash.
  const std::vector<Case> cases = {
      {"mandatory true without type is required", "[[dependencies.a]]\nmodId=\"x\"\nmandatory=true\n", false, {}, {"x"}},
      {"type optional wins over mandatory true", "[[dependencies.a]]\nmodId=\"x\"\ntype=\"optional\"\nmandatory=TRUE\n",
       true, {}, {}},
      {"side server in capitals is never required", "[[dependencies.a]]\nmodId=\"x\"\ntype=\"required\"\nside=\"SERVER\"\n",
       true, {}, {}},
      {"neither type nor mandatory: the NeoForge default", "[[dependencies.a]]\nmodId=\"x\"\n", true, {}, {"x"}},
      {"neither type nor mandatory: the Forge default", "[[dependencies.a]]\nmodId=\"x\"\n", false, {}, {}},
      {"a quoted mandatory is not a boolean", "[[dependencies.a]]\nmodId=\"x\"\nmandatory=\"true\"\n", false, {}, {}},
      {"values: unquoted ignored, comments after quotes, apostrophes, triple quotes, unterminated",
       "[[mods]]\nmodId=bare\n[[mods]]\nmodId=\"Dq\" # note\n[[mods]]\nmodId='sq'\n[[mods]]\nmodId=\"\"\"tri\"\"\"\n"
       "[[mods]]\nmodId=\"open\n",
       false, {"dq", "sq"}, {}},
      {"a # inside quotes is text", "[[mods]]\nmodId=\"a#b\"\n[[mods]]\nmodId='c#d' # x\n", false, {"a#b", "c#d"}, {}},
      {"mods as an inline array of the root table, over lines, beside dependency tables",
       "modLoader = 'javafml'\nmods = [ # the mods\n  { modId = \"Inline\", displayName = 'A, B' },\n  { modId = 'second' },\n]\n"
       "[[dependencies.inline]]\nmodId = \"lib\"\nmandatory = true\n",
       false, {"inline", "second"}, {"lib"}},
      {"dependencies as inline arrays of a [dependencies] table, over lines, booleans and comments",
       "[[mods]]\nmodId=\"m\"\n[dependencies]\nm = [ # what m needs\n  { modId = \"lib\", mandatory = true },\n"
       "  { modId = 'opt', mandatory = false }, { modId = \"srv\", type = \"required\", side = \"SERVER\" },\n]\n"
       "other = [{ modId = \"typed\", type = \"REQUIRED\" }]\n[[mods]]\nmodId=\"after\"\n",
       false, {"m", "after"}, {"lib", "typed"}},
      {"dependencies as a dotted key of the root table; the NeoForge default for an entry with neither",
       "dependencies.m = [ { modId = \"lib\" }, { modId = \"no\", type = \"optional\" } ]\n[[mods]]\nmodId=\"m\"\n",
       true, {"m"}, {"lib"}},
      {"an inline array in another table names no dependency",
       "[[mods]]\nmodId=\"m\"\n[other]\ndeps = [ { modId = \"no\", mandatory = true } ]\n", false, {"m"}, {}},
      {"headers: spaces inside count, a capital M does not, keys before any header do not",
       "modId=\"early\"\n[[ mods ]]\nmodId=\"spaced\"\n[[Mods]]\nmodId=\"capital\"\n", false, {"spaced"}, {}},
      {"forge alone provides nothing; CRLF lines", "[[mods]]\r\nmodId=\"forge\"\r\n", false, {}, {}},
      {"the next header finishes a dependency; another table ends the mods table",
       "[[mods]]\nmodId=\"m\"\n[[dependencies.m]]\nmodId=\"Lib\"\nmandatory=true\n[other]\nmodId=\"no\"\n", false, {"m"},
       {"lib"}},
      {"a dependency without modId records nothing", "[[dependencies.m]]\nmandatory=true\n", true, {}, {}},
      {"escaped quote inside double quotes does not close the comment scan",
       "[[mods]]\nmodId=\"a\\\"#b\" # comment\n", false, {"a\\"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser fills both sets through references, so each row gets fresh ones; ids left from
    // the row before would otherwise fail the comparison.
    IdSet provided, required;
    deps::parse_mods_toml_deps(c.text, c.neoforge, provided, required);
    EXPECT_EQ(provided, c.provided);
    EXPECT_EQ(required, c.required);
  }
}

// The marks are read leniently in case and surrounding spaces but strictly in place: the value
// must stand under its own manifest key, and the badges must be an array.
TEST(DepsReaders, LibraryMarksAndProvidedIds) {
  EXPECT_TRUE(deps::manifest_marks_library("Manifest-Version: 1.0\r\n  fmlmodtype  :  gamelibrary  \r\n"));
  EXPECT_TRUE(deps::manifest_marks_library("FMLModType: LIBRARY"));
  // The second line holds the right value under another key, so a search for LIBRARY anywhere in
  // the manifest would wrongly pass this jar as a library.
  EXPECT_FALSE(deps::manifest_marks_library("FMLModType: MOD\nX-Library: LIBRARY\n"));
  EXPECT_TRUE(deps::has_library_badge(nlohmann::json::parse(R"(["x"," Library "])")));
  EXPECT_FALSE(deps::has_library_badge(nlohmann::json::parse(R"("library")")));

  // One set goes through all three calls, which shows that they add to it and do not clear it.
  IdSet ids;
  // Entries that are not strings are skipped without ending the list, and the game's own id is
  // dropped: of "b", 1 and "minecraft" only "b" remains.
  deps::fabric_provided_ids(nlohmann::json::parse(R"({"id":"A","provides":["b",1,"minecraft"]})"), ids);
  // Quilt's provides may mix plain strings and objects with an id; an object without one adds
  // nothing.
  deps::quilt_provided_ids(nlohmann::json::parse(R"({"quilt_loader":{"id":"Q","provides":["r",{"id":"S"},{"x":1}]}})"), ids);
  // A quilt_loader of the wrong JSON type must neither throw nor disturb the ids gathered so far.
  deps::quilt_provided_ids(nlohmann::json::parse(R"({"quilt_loader":[]})"), ids);
  EXPECT_EQ(ids, (IdSet{"a", "b", "q", "r", "s"}));
}

// Builds the zip in memory and reads it as the scan would a jar. A fatal assertion cannot be used
// in a function that returns a value, so a jar that does not open is reported as a failure and
// empty facts are returned, keeping the caller clear of an empty optional.
deps::JarDepMeta scan(const orvi_test::ZipEntries& entries) {
  auto jar = JarArchive::open_bytes(orvi_test::zip_bytes(entries));
  EXPECT_TRUE(jar.has_value());
  return jar ? deps::scan_jar_deps(*jar) : deps::JarDepMeta{};
}

TEST(DepsReaders, WholeJar) {
  // A mods.toml that requires the game, the loader and a mod its own nested jar provides.
  const std::string nested_forge = orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"inner\"\n[[dependencies.inner]]\nmodId=\"deeper\"\nmandatory=true\n"}});
  // The path in the jar-in-jar index begins with a slash while the zip entry does not, and the two
  // must still meet. The nested jar's own need, "deeper", must not become a need of the outer jar.
  auto forge = scan({{"META-INF/mods.toml",
                      "[[mods]]\nmodId=\"outer\"\n"
                      "[[dependencies.outer]]\nmodId=\"minecraft\"\nmandatory=true\n"
                      "[[dependencies.outer]]\nmodId=\"forge\"\nmandatory=true\n"
                      "[[dependencies.outer]]\nmodId=\"inner\"\nmandatory=true\n"},
                     {"META-INF/jarjar/metadata.json", R"({"jars":[{"path":"/META-INF/jarjar/in.jar"}]})"},
                     {"META-INF/jarjar/in.jar", nested_forge}});
  // "minecraft" and "forge" vanish as ids. "inner" is dropped from required_ids because the nested
  // jar provides it, yet it stays in required_from, which keeps what the Forge file asked for
  // before that subtraction.
  EXPECT_EQ(forge, (deps::JarDepMeta{.provided_ids = {"inner", "outer"},
                                     .required_ids = {},
                                     .is_library = false,
                                     .required_unless = {},
                                     .provided_from = {{"Forge", {"inner", "outer"}}},
                                     .required_from = {{"Forge", {"inner"}}}}));

  // Fabric and Quilt together: the union of ids; a Quilt dependency that is optional is not required.
  auto both = scan({{"fabric.mod.json", R"({"id":"f","depends":{"Sodium":"*","fabricloader":"*"},"custom":{"modmenu":{"badges":["library"]}}})"},
                    {"quilt.mod.json", R"({"quilt_loader":{"id":"q","depends":["str",{"id":"opt","optional":true},{"id":"need","optional":false},{"id":"plain"}]}})"},
                    {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
  // The manifest carries no library mark here, so is_library rests on the modmenu badge alone. The
  // flat lists merge both files, while the two maps keep them apart by loader; "fabricloader" is
  // in neither.
  EXPECT_EQ(both, (deps::JarDepMeta{.provided_ids = {"f", "q"},
                                    .required_ids = {"need", "plain", "sodium", "str"},
                                    .is_library = true,
                                    .required_unless = {},
                                    .provided_from = {{"Fabric", {"f"}}, {"Quilt", {"q"}}},
                                    .required_from = {{"Fabric", {"sodium"}}, {"Quilt", {"need", "plain", "str"}}}}));

  // Nested lists are cut at 80: jar-in-jar by element, Fabric by elements with a file, Quilt by strings.
  const std::string fabric_nested = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"late"})"}});
  const std::string toml_nested = orvi_test::zip_bytes({{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"late\"\n"}});
  // Puts the real jar after `at` elements that name no path. They use up the bound all the same:
  // after 79 the jar is the 80th element and is read, after 80 it is the 81st and is not.
  auto cut_jarjar = [&](int at) {
    std::string j = R"({"jars":[)";
    for (int i = 0; i < at; ++i) j += R"({"nopath":1},)";
    return j + R"({"path":"late.jar"}]})";
  };
  EXPECT_EQ(scan({{"META-INF/jarjar/metadata.json", cut_jarjar(79)}, {"late.jar", toml_nested}}).provided_ids,
            std::vector<std::string>{"late"});
  EXPECT_TRUE(scan({{"META-INF/jarjar/metadata.json", cut_jarjar(80)}, {"late.jar", toml_nested}}).provided_ids.empty());
  // Each round adds one element that should not count and one that should, the latter naming a
  // file the zip lacks. With 79 rounds the real jar is element 159 of the array but the 80th that
  // counts, so it is still read; counting plain elements would have cut it long before.
  auto cut_list = [&](int at, bool quilt) {
    std::string list;
    for (int i = 0; i < at; ++i) {
      const std::string missing = "missing" + std::to_string(i) + ".jar";  // a name met before is not looked at again
      list += quilt ? R"(1,")" + missing + R"(",)" : R"({"x":1},{"file":")" + missing + R"("},)";
    }
    list += quilt ? R"("/late.jar")" : R"({"file":"/late.jar"})";
    return quilt ? R"({"quilt_loader":{"jars":[)" + list + "]}}" : R"({"jars":[)" + list + "]}";
  };
  // The nested jar holds a fabric.mod.json in both rounds, so the Quilt round also shows that a
  // Quilt list can bundle a Fabric jar.
  for (bool quilt : {false, true}) {
    const char* file = quilt ? "quilt.mod.json" : "fabric.mod.json";
    EXPECT_EQ(scan({{file, cut_list(79, quilt)}, {"late.jar", fabric_nested}}).provided_ids, std::vector<std::string>{"late"}) << file;
    EXPECT_TRUE(scan({{file, cut_list(80, quilt)}, {"late.jar", fabric_nested}}).provided_ids.empty()) << file;
  }
}

// What a jar provides and requires follows the loader reading it: the jar-in-jar index belongs to
// each TOML file the jar has, a requirement of the Forge file stands on Forge though a bundled
// Fabric jar provides it, and inline mods provide as tables do. The cache file keeps all of it.
TEST(DepsReaders, EachLoaderReadsItsOwnFiles) {
  using launcher_core::content::DeclaredLoader;
  // This nested jar has only the Forge file, yet the NeoForge row below expects "libx" too: what
  // counts is which outer file the index belongs to.
  const std::string libx = orvi_test::zip_bytes({{"META-INF/mods.toml", "[[mods]]\nmodId=\"libx\"\n"}});
  const orvi_test::ZipEntries both_tomls = {
      {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
      {"META-INF/jarjar/metadata.json",
       R"({"jars":[{"identifier":{"group":"g","artifact":"libx"},"path":"META-INF/jarjar/libx.jar"}]})"},
      {"META-INF/jarjar/libx.jar", libx}};
  const std::string cloth = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"cloth-config2"})"}});
  // cloth.jar is listed only in fabric.mod.json, so its id satisfies the need on Fabric and stays
  // an open requirement on Forge and NeoForge.
  const orvi_test::ZipEntries bundles_fabric = {
      {"META-INF/mods.toml",
       "[[mods]]\nmodId=\"overlay-forge\"\n[[dependencies.overlay-forge]]\nmodId=\"cloth-config2\"\nmandatory=true\n"},
      {"fabric.mod.json", R"({"id":"overlay","depends":{"cloth-config2":"*"},"jars":[{"file":"META-INF/jars/cloth.jar"}]})"},
      {"META-INF/jars/cloth.jar", cloth}};
  // There is no neoforge.mods.toml here, and the NeoForge row still expects the ids of mods.toml.
  const orvi_test::ZipEntries inline_mods = {
      {"META-INF/mods.toml",
       "mods = [ { modId = \"structures\" } ]\n[[dependencies.structures]]\nmodId=\"create\"\nmandatory=true\n"}};
  using Ids = std::vector<std::string>;
  // Rows point at the jars above, so one jar is asked about under several loaders. Without a
  // loader the ids of all its files are joined, and "cloth-config2", being among them, is no
  // longer required.
  const struct {
    const char* what;
    const orvi_test::ZipEntries* jar;
    std::optional<DeclaredLoader> loader;
    Ids provided, required;
  } cases[] = {
      {"both TOML files on Forge", &both_tomls, DeclaredLoader::Forge, {"libx", "multi"}, {}},
      {"both TOML files on NeoForge", &both_tomls, DeclaredLoader::NeoForge, {"libx", "multi"}, {}},
      {"a bundled Fabric jar on Forge", &bundles_fabric, DeclaredLoader::Forge, {"overlay-forge"}, {"cloth-config2"}},
      {"a bundled Fabric jar on NeoForge", &bundles_fabric, DeclaredLoader::NeoForge, {"overlay-forge"}, {"cloth-config2"}},
      {"a bundled Fabric jar on Fabric", &bundles_fabric, DeclaredLoader::Fabric, {"cloth-config2", "overlay"}, {}},
      {"a bundled Fabric jar without a loader", &bundles_fabric, std::nullopt, {"cloth-config2", "overlay", "overlay-forge"}, {}},
      {"inline mods on Forge", &inline_mods, DeclaredLoader::Forge, {"structures"}, {"create"}},
      {"inline mods on NeoForge", &inline_mods, DeclaredLoader::NeoForge, {"structures"}, {"create"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The facts go out to JSON and back before they are asked, so a per-loader field lost in the
    // cache's text would fail these rows.
    auto cached = launcher_core::json::from_json<deps::JarDepMeta>(launcher_core::json::to_json_pretty(scan(*c.jar)));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(deps::provided_for(*cached, c.loader, false), c.provided);
    EXPECT_EQ(deps::required_for(*cached, c.loader, false), c.required);
  }
}

// A Quilt dependency with "unless" counts only while what it names is missing: the mod that
// ships Fabric and Quilt files links to the Fabric module it needs, not to the Quilt one, when
// both are there; without the Fabric module it links to the Quilt one.
TEST(DepsReaders, QuiltUnlessIsNotNeededWhenItsAlternativeIsThere) {
  auto multi = scan({{"fabric.mod.json", R"({"id":"multi","depends":{"fabric-resource-loader-v0":"*"}})"},
                     {"quilt.mod.json", R"({"quilt_loader":{"id":"multi","depends":[)"
                                        R"({"id":"quilt_resource_loader","unless":"fabric-resource-loader-v0"},)"
                                        R"({"id":"either","unless":[{"id":"Other"},"third"]}]}})"}});
  // A need with "unless" is still listed among required_ids; the condition is kept beside it and
  // weighed only at linking, when the other mods are known.
  EXPECT_EQ(multi.required_ids, (std::vector<std::string>{"either", "fabric-resource-loader-v0", "quilt_resource_loader"}));
  // "unless" may be one string or a list mixing strings and objects, and its ids are normalised
  // like the rest: "Other" becomes "other".
  EXPECT_EQ(multi.required_unless, (std::map<std::string, std::vector<std::string>>{
                                       {"either", {"other", "third"}}, {"quilt_resource_loader", {"fabric-resource-loader-v0"}}}));
  // Links three mods by hand and returns what the first one requires, as positions in index.mods:
  // 1 is the Quilt module, 2 the Fabric one.
  auto linked = [&](bool with_fabric_module) {
    deps::ModDepIndex index;
    index.mods.resize(3);
    index.mods[0].file_name = "multi.jar";
    index.mods[0].deps = multi;
    index.mods[1].file_name = "qsl.jar";
    index.mods[1].deps.provided_ids = {"quilt_resource_loader"};
    index.mods[2].file_name = "fabric.jar";
    // The third mod stays in the index without an id when the module is absent, so positions mean
    // the same in both runs.
    if (with_fabric_module) index.mods[2].deps.provided_ids = {"fabric-resource-loader-v0"};
    deps::link_mod_deps(index);
    return index.requires_[0];
  };
  // Position 1 is missing although its id is provided, because the alternative is there. "either"
  // adds no link in this run or the next, since no mod provides it.
  EXPECT_EQ(linked(true), (std::set<size_t>{2}));
  EXPECT_EQ(linked(false), (std::set<size_t>{1}));
}

}  // namespace
