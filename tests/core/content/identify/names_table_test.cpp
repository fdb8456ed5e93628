// The names table and its Chinese search on a small document of its own: match keys, scores,
// the merge of rows that name one project, the cut at six results, id look-ups with their number
// rules, twins, documents that must be refused, and the wire forms the interface reads.
#include <gtest/gtest.h>

#include "core/content/identify/names_table.h"
#include "core/content/identify/records.h"
#include "core/content/identity_source.h"

namespace {

namespace table_names = launcher_core::content::names;
using launcher_core::content::ContentSource;

// The delimiter "names" is needed because the text holds )" after JEI, which would end a plain raw
// string. The rows are chosen for the searches below: two share the English name Sophisticated
// Backpacks but hold one platform id each, and Create Fabric comes last although its Chinese name
// is an exact match for 机械动力.
constexpr std::string_view kNamesFixture = R"names({
  "format": 1, "license": "CC0-1.0", "extra": {"ignored": [1, 2]},
  "entries": [
    {"zh": "物品管理器", "en": "Just Enough Items (JEI)", "mr": "u6dRKJwZ", "cf": 238222, "from": "manual"},
    {"zh": "Xaero 的小地图", "en": "Xaero's Minimap", "mr": "1bokaNcj", "cf": 263420, "aliases": ["小地图"], "from": "mod"},
    {"zh": "钠", "en": "Sodium", "mr": "AANobbMI", "cf": 394468, "from": "manual"},
    {"zh": "钠额外", "en": "Sodium Extra", "mr": "PtjYWJkn", "from": "manual"},
    {"zh": "钠选项", "en": "Sodium Options", "cf": 511733, "from": "manual"},
    {"zh": "暮色森林", "en": "The Twilight Forest", "cf": 227639, "aliases": ["暮色"], "from": "mod"},
    {"zh": "精妙背包", "en": "Sophisticated Backpacks", "cf": 422301, "from": "mod"},
    {"zh": "机械动力", "en": "Create", "mr": "LNytGWDc", "cf": 328085, "from": "mod"},
    {"zh": "机械动力：蒸汽与铁路", "en": "Create: Steam Rails", "mr": "ZzjhlDgM", "from": "mod"},
    {"zh": "机械动力：装饰", "en": "Create Deco", "cf": 1001, "from": "mod"},
    {"zh": "精妙背包", "en": "Sophisticated Backpacks", "mr": "TyCTlI4b", "from": "mod"},
    {"zh": "精妙背包", "en": "Sophisticated Backpacks Port", "mr": "portport", "from": "mod"},
    {"zh": "机械动力", "en": "Create Fabric", "mr": "createfb", "mr": null, "from": "mod"}
  ],
  "links": [["AAAAAAAA", 5], ["AAAAAAAA", 6], ["BBBBBBBB", 5]]
})names";

}  // namespace

// One repeated key in one row fails the whole document; the good rows are not kept.
TEST(NamesTable, RepeatedKeysRefuseTheDocument) {
  // The fixture itself repeats "mr" in its last row.
  EXPECT_FALSE(table_names::names_table_from_text(kNamesFixture).ok());
}

namespace {

// Gives the other tests a readable fixture by removing the second "mr" from the last row.
table_names::NamesTable names_fixture_table() {
  std::string text(kNamesFixture);
  const std::string repeated = R"("mr": "createfb", "mr": null,)";
  // The searched text must match the fixture byte for byte: if it is not found, replace throws
  // std::out_of_range.
  text.replace(text.find(repeated), repeated.size(), R"("mr": "createfb",)");
  auto table = table_names::names_table_from_text(text);
  // A fatal ASSERT needs a function returning void, so the failure is recorded here and an empty
  // table returned for the caller to go on with.
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().to_string());
  return table.ok() ? std::move(*table) : table_names::NamesTable{};
}

// Flattens each match to "English|Modrinth|CurseForge", with "-" for a missing id, so order,
// merging and ids are compared in one step.
std::vector<std::string> names_summary(const std::vector<table_names::NameMatch>& found) {
  std::vector<std::string> out;
  for (const auto& m : found)
    out.push_back(m.en + "|" + m.modrinth.value_or("-") + "|" + m.curseforge.value_or("-"));
  return out;
}

}  // namespace

TEST(NamesTable, MatchKeyKeepsLettersAndDigitsLowerCasedOneByOne) {
  // A section sign takes the character after it along, so "§a钠" leaves 钠 without the a, and a
  // section sign at the end is dropped by itself. Spaces, punctuation and emoji go as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Xaero 的小地图", "xaero的小地图"},
      {"Jade 🔍", "jade"},
      {"\u00A7a钠", "钠"},
      {"钠\u00A7", "钠"},
      {"机械动力：调色板，Create!", "机械动力调色板create"},
      {"ＡＢ１２", "ａｂ１２"},       // full-width letters lower-cased, digits kept, no width folding
      {"ΣΑΣ", "σασ"},               // no final-sigma context rule
      {"İx", "i\u0307x"},            // the full mapping may yield two characters
      {"Ⅻ ½ ٣", "ⅻ½٣"},             // Nl, No and Nd are numeric
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(table_names::normalize_mod_name(name), key) << name;
}

TEST(NamesTable, SearchScoresMergesAndStopsAtSix) {
  const auto table = names_fixture_table();
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // A query without Chinese finds nothing, even when it equals an English name. Exact names come
  // before longer ones that start with the query, and equal ones keep the order of the table: 钠
  // gives Sodium, then Extra, then Options. 我想要钠 shows that a one-character name inside a longer
  // query does not count, while 暮色森林模组 still finds 暮色森林.
  const std::vector<Case> cases = {
      {"", {}},
      {"JEI", {}},
      {"Sodium", {}},
      {"小地图", {"Xaero's Minimap|1bokaNcj|263420"}},
      {"\u00A7k小地图", {"Xaero's Minimap|1bokaNcj|263420"}},
      {"钠", {"Sodium|AANobbMI|394468", "Sodium Extra|PtjYWJkn|-", "Sodium Options|-|511733"}},
      {"我想要钠", {}},
      {"暮色森林模组", {"The Twilight Forest|-|227639"}},
      {"精妙背包", {"Sophisticated Backpacks|TyCTlI4b|422301", "Sophisticated Backpacks Port|portport|-"}},
      {"机械动力",
       {"Create|LNytGWDc|328085", "Create Fabric|createfb|-", "Create: Steam Rails|ZzjhlDgM|-",
        "Create Deco|-|1001"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_summary(table_names::search_names(table, c.query)), c.expected) << c.query;
}

TEST(NamesTable, SearchKeepsSixResultsButStillMergesLaterRows) {
  std::string doc = R"({"entries": [)";
  // Rows "Rail 0" to "Rail 5" with ids 100 to 105 fill the six places before the two rows that
  // follow.
  for (int i = 0; i < 6; ++i)
    doc += R"({"zh": "铁路)" + std::to_string(i) + R"(", "en": "Rail )" + std::to_string(i) + R"(", "cf": )" +
           std::to_string(100 + i) + R"(, "from": "mod"},)";
  // The seventh row shares its English name with the third, so it must add its Modrinth id to that
  // result and take no place of its own.
  doc += R"({"zh": "铁路扩展", "en": "Rail 2", "mr": "rail2mr", "from": "mod"},)";
  // The eighth row is a new project and finds no place left; it also closes the array and the
  // document.
  doc += R"({"zh": "铁路九", "en": "Rail 9", "mr": "rail9mr", "from": "mod"}]})";
  auto table = table_names::names_table_from_text(doc);
  ASSERT_TRUE(table.ok());
  const auto found = table_names::search_names(*table, "铁路");
  // Fatal, because the indexes 2 and 5 below need six results.
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[2].en, "Rail 2");
  EXPECT_EQ(found[2].modrinth, "rail2mr");  // merged from a row past the cut
  EXPECT_EQ(found[5].en, "Rail 5");
}

TEST(NamesTable, IdLookupsAndTwins) {
  const auto table = names_fixture_table();
  // CurseForge ids are compared as numbers, so a plus sign and leading zeros make no difference.
  for (const char* id : {"238222", "+238222", "0238222"}) {
    const auto* entry = table_names::find_name_entry(table, ContentSource::CurseForge, id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_EQ(entry->zh, "物品管理器");
  }
  // 4294967296 is 2^32, one more than 32 bits can hold. A minus sign, no digits, trailing letters
  // and a leading space are refused too, not trimmed or cut short.
  for (const char* id : {"-238222", "", "+", "4294967296", "238222x", " 238222"})
    EXPECT_EQ(table_names::find_name_entry(table, ContentSource::CurseForge, id), nullptr) << id;
  EXPECT_NE(table_names::find_name_entry(table, ContentSource::Modrinth, "u6dRKJwZ"), nullptr);
  // Modrinth ids are compared as text, letter case included.
  EXPECT_EQ(table_names::find_name_entry(table, ContentSource::Modrinth, "u6drkjwz"), nullptr);
  // The first row holding an id wins; the two maps fill independently.
  EXPECT_EQ(table_names::find_name_entry(table, ContentSource::CurseForge, "422301")->en, "Sophisticated Backpacks");

  // The twin comes from a row that holds both ids; the row of 227639 in the next check has no
  // Modrinth id, and no link supplies one.
  EXPECT_EQ(table_names::name_twin(table, ContentSource::Modrinth, "u6dRKJwZ"), "238222");
  EXPECT_EQ(table_names::name_twin(table, ContentSource::CurseForge, "227639"), std::nullopt);
  EXPECT_EQ(table_names::name_twin(table, ContentSource::Modrinth, "AAAAAAAA"), "5");  // first link wins
  EXPECT_EQ(table_names::name_twin(table, ContentSource::CurseForge, "5"), "AAAAAAAA");
  // The two directions need not mirror each other: 6 leads to AAAAAAAA, which itself leads to 5,
  // because each side keeps the first link that names it.
  EXPECT_EQ(table_names::name_twin(table, ContentSource::CurseForge, "6"), "AAAAAAAA");
  EXPECT_EQ(table_names::table_zh_name(table, ContentSource::CurseForge, "+394468"), "钠");
  EXPECT_EQ(table_names::table_zh_name(table, ContentSource::Modrinth, "nothing"), std::nullopt);
}

TEST(NamesTable, DocumentsThatAreRefusedOrRead) {
  // Both top-level lists may be absent, but an entry needs "from" with a known value. An id must
  // fit 32 unsigned bits, so -1 and 4294967296 fail, and a link has exactly two elements. A
  // repeated key or text after the document also refuses it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"entries": [{"zh": "a", "en": "b", "from": "mod"}]})", true},
      {R"({})", true},
      {R"({"entries": [{"zh": "a", "en": "b"}]})", false},
      {R"({"entries": [{"zh": "a", "en": "b", "from": "other"}]})", false},
      {R"({"entries": [{"zh": "a", "en": "b", "cf": -1, "from": "mod"}]})", false},
      {R"({"entries": [{"zh": "a", "en": "b", "cf": 4294967296, "from": "mod"}]})", false},
      {R"({"links": [["a", 1, 2]]})", false},
      {R"({"links": [["a"]]})", false},
      {R"({"format": 1, "format": 1})", false},
      {R"({} x)", false},
  };
  for (const auto& [doc, ok] : cases) EXPECT_EQ(table_names::names_table_from_text(doc).ok(), ok) << doc;
}

TEST(NamesTable, ShippedDocumentReads) {
  auto table = table_names::names_table_from_text(table_names::builtin_names_document());
  // Stops the test here on failure, since the lines below dereference the table.
  ASSERT_TRUE(table.ok()) << table.error().to_string();
  EXPECT_EQ(table->entries.front().zh, "物品管理器");
  // No table is passed to this overload. Calling front needs at least one result, so a built-in
  // document without a match for 小地图 would break this line rather than fail it neatly.
  EXPECT_EQ(table_names::search_names("小地图").front().modrinth, "1bokaNcj");
}

TEST(NamesTable, WireFormsOfTheIdentificationRecords) {
  using launcher_core::content::identify::IdentitySource;
  namespace json = launcher_core::json;
  // A missing id is written as null, not left out, and the keys keep this order.
  EXPECT_EQ(json::to_json(table_names::NameMatch{"物品管理器", "JEI", std::nullopt, "238222"}),
            R"({"zh":"物品管理器","en":"JEI","modrinth":null,"curseforge":"238222"})");
  EXPECT_EQ(json::to_json(IdentitySource::CurseForge), R"("curseForge")");
  // The spelling must match exactly, capitals included. "mod" is a valid "from" in the names table
  // but not a value of this type.
  for (const char* bad : {R"("curseforge")", R"("CurseForge")", R"("mod")"})
    EXPECT_FALSE(json::from_json<IdentitySource>(bad).ok()) << bad;

}
