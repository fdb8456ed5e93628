// Chinese mod names read from jars built at test time: which metadata file is consulted, which
// entries count as language files, the namespace order and limit, the direct name keys, the vote,
// and the text rules that clean a candidate. A damaged or foreign-encoded file gives no name.
#include <gtest/gtest.h>

#include "core/content/identify/lang_names.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace lang_names = launcher_core::content::names;
using launcher_core::content::JarArchive;

// Builds the jar in memory and reads it through the open archive. A jar that will not open and a
// jar without a name both come back as nullopt.
std::optional<std::string> lang_jar_name(const orvi_test::ZipEntries& entries, std::vector<std::string> known = {}) {
  auto jar = JarArchive::open_bytes(orvi_test::zip_bytes(entries));
  if (!jar) return std::nullopt;
  return lang_names::read_mod_names_from_jar(*jar, known);
}

// The id selects the namespace assets/create, and the name is the English text that language
// entries are compared with before their Chinese counterparts may vote.
const std::string kLangFabricCreate = R"({"id": "create", "name": "Create"})";

}  // namespace

TEST(LangNames, CleaningRules) {
  // A trailing bracket goes when it holds English but stays when it holds Chinese. The ending 模组
  // goes from 机械动力模组, yet 某模组 keeps it, since a single character would be left. Twenty-five
  // characters, a format placeholder or a text without Chinese give no name at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"【机械动力】", "机械动力"},
      {"机械动力（Create）", "机械动力"},
      {"机械动力 (Create)", "机械动力"},
      {"机械动力模组", "机械动力"},
      {"机械动力（动力）", "机械动力（动力）"},
      {"某模组", "某模组"},
      {"[机械动力]（Create）", "[机械动力]"},
      {"§6机械动力§r", "机械动力"},
      {"  ~ 机械动力 • ", "机械动力"},
      {std::string(25 * 3, 'x').replace(0, 75, "一二三四五六七八九十一二三四五六七八九十一二三四五"), std::nullopt},
      {"机械%s动力", std::nullopt},
      {"机械{0}", std::nullopt},
      {"Create", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lang_names::clean_zh_mod_name(in), out) << in;
  // A second cleaning, as the final step applies, unwraps what the first left.
  EXPECT_EQ(lang_names::finish_zh_mod_name(lang_names::clean_zh_mod_name("[机械动力]（Create）").value_or(""), {}), "机械动力");
}

TEST(LangNames, EnglishPartsAndSeparators) {
  const std::vector<std::string> sodium = {"sodium"};
  // The known names are given as match keys, lower-case and without spaces or punctuation. An
  // English part is cut when its own key is among them and Chinese text remains, which is why a
  // bare "Sodium" comes back whole.
  EXPECT_EQ(lang_names::strip_known_english_name("钠 Sodium", sodium), "钠");
  EXPECT_EQ(lang_names::strip_known_english_name("Sodium", sodium), "Sodium");
  EXPECT_EQ(lang_names::strip_known_english_name("钠 Sodium", {"lithium"}), "钠 Sodium");
  // English in front is cut only if enough is left: 钠优化 stands by itself, while the single 钠 in
  // the next case does not, although it did when the English came after it.
  EXPECT_EQ(lang_names::strip_known_english_name("Sodium 钠优化", sodium), "钠优化");
  EXPECT_EQ(lang_names::strip_known_english_name("Sodium 钠", sodium), "Sodium 钠");
  // The curly apostrophe, the space and the capitals vanish in the key, so the tail matches
  // xaerosminimap; the earlier "Xaero" belongs to the Chinese name and stays.
  EXPECT_EQ(lang_names::strip_known_english_name("Xaero 的小地图 Xaero’s Minimap", {"xaerosminimap"}), "Xaero 的小地图");

  EXPECT_EQ(lang_names::text_before_separator("JEI | Just Enough Items"), "JEI");
  EXPECT_EQ(lang_names::text_before_separator("Create: Steam Rails"), "Create");
  EXPECT_EQ(lang_names::text_before_separator("机械动力：调色板"), "机械动力");
  EXPECT_EQ(lang_names::text_before_separator("No separator"), std::nullopt);
  // A separator at the start has no text before it, which counts as no head rather than an empty
  // one.
  EXPECT_EQ(lang_names::text_before_separator(" - leading"), std::nullopt);

  // The count decides first; A and B both have 3 here, and the earlier one wins.
  EXPECT_EQ(lang_names::pick_top_voted_name({{"A", 3}, {"B", 3}, {"C", 1}}), "A");
  EXPECT_EQ(lang_names::pick_top_voted_name({{"A", 1}, {"B", 3}}), "B");
  EXPECT_EQ(lang_names::pick_top_voted_name({}), std::nullopt);
}

TEST(LangNames, LanguageFileForms) {
  // The byte order mark is skipped, the later of two equal keys wins, and a value that is not a
  // string keeps its key with no text. The names table, by contrast, refuses a document with a
  // repeated key.
  EXPECT_EQ(lang_names::parse_lang_bytes("\xEF\xBB\xBF{\"a\": \"b\", \"n\": 1, \"a\": \"c\"}", true),
            (lang_names::LangTable{{"a", "c"}, {"n", std::nullopt}}));
  EXPECT_EQ(lang_names::parse_lang_bytes("[1]", true), std::nullopt);
  EXPECT_EQ(lang_names::parse_lang_bytes("{} x", true), std::nullopt);
  // One byte that is not UTF-8 refuses a whole JSON file, whereas the .lang form below replaces it
  // with U+FFFD and reads on.
  EXPECT_EQ(lang_names::parse_lang_bytes("{\"a\": \"\xFF\"}", true), std::nullopt);
  // A file of comments is a readable, empty table, not a failure.
  EXPECT_EQ(lang_names::parse_lang_bytes("# only\n  # comments\n", false), lang_names::LangTable{});
  // Each line is split at its first "=", so "Sword = Blade" survives as a value. Outer blanks and
  // the carriage return are trimmed, a line without "=" is skipped, and the second k overwrites
  // the first.
  EXPECT_EQ(lang_names::parse_lang_bytes(" item.x.name = Sword = Blade \r\nnoequals\nk=1\nk=2\n\xFF=v", false),
            (lang_names::LangTable{{"item.x.name", "Sword = Blade"}, {"k", "2"}, {"\xEF\xBF\xBD", "v"}}));

  // Reading covers the first [[mods]] table alone: the modId of the dependency must not replace
  // "create". Both quote styles are read, while the bare value and the triple-quoted string are
  // left out of the result.
  EXPECT_EQ(lang_names::parse_mods_toml_first_mod("[[mods]]\nmodId=\"create\"\ndisplayName='机械动力'\nbad=x\n"
                                             "multi=\"\"\"x\"\"\"\n[[dependencies.create]]\nmodId=\"other\"\n"),
            (std::map<std::string, std::string>{{"modId", "create"}, {"displayName", "机械动力"}}));
}

TEST(LangNames, MetadataSourceOrder) {
  // Both namespaces carry this same file with a direct name for each id, so the name returned
  // shows which id the metadata gave: 机械动力 for create, 被子 for quilted.
  const std::string zh_direct = R"({"modmenu.nameTranslation.create": "机械动力", "modmenu.nameTranslation.quilted": "被子"})";
  const orvi_test::ZipEntries langs = {{"assets/create/lang/en_us.json", "{}"},
                                       {"assets/create/lang/zh_cn.json", zh_direct},
                                       {"assets/quilted/lang/en_us.json", "{}"},
                                       {"assets/quilted/lang/zh_cn.json", zh_direct}};
  auto with = [&](orvi_test::ZipEntries meta) {
    meta.insert(meta.end(), langs.begin(), langs.end());
    return meta;
  };
  // A mods.toml without a mod lets fabric.mod.json name the mod.
  EXPECT_EQ(lang_jar_name(with({{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}, {"fabric.mod.json", kLangFabricCreate}})),
            "机械动力");
  EXPECT_EQ(lang_jar_name(with({{"fabric.mod.json", kLangFabricCreate}})), "机械动力");
  // A fabric.mod.json that does not parse is passed over instead of ending the search, and
  // quilt.mod.json supplies the id.
  EXPECT_EQ(lang_jar_name(with({{"fabric.mod.json", "{broken"},
                                {"quilt.mod.json", R"({"quilt_loader": {"id": "quilted"}})"}})),
            "被子");
  EXPECT_EQ(lang_jar_name(with({{"mcmod.info", R"([{"modid": "quilted", "name": "Q"}])"}})), "被子");
  // An mcmod.info in its maker's encoding still names its id: GBK, and Windows-1252 with the "§"
  // of a formatting code as its one byte.
  EXPECT_EQ(lang_jar_name(with({{"mcmod.info", "[{\"modid\": \"quilted\", \"name\": \"\xB9\xA4\xD2\xB5\xCA\xB1\xB4\xFA\"}]"}})),
            "被子");
  // This is the object form, with the mods under modList, where the case above is a bare array.
  // The literal is split after \xA7 because the 9 would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(lang_jar_name(with({{"mcmod.info", "{\"modList\": [{\"modid\": \"create\", \"name\": \"\xA7" "9Furniture\"}]}"}})),
            "机械动力");
}

TEST(LangNames, WhichEntriesAreLanguageFiles) {
  const std::string en = R"({"itemGroup.create.base": "Create"})";
  // The Chinese text is the same for each path, so whether a name comes back depends on the
  // entry's path alone.
  auto name_with_zh_entry = [&](const std::string& zh_entry) {
    return lang_jar_name({{"fabric.mod.json", kLangFabricCreate},
                          {"assets/create/lang/en_us.json", en},
                          {zh_entry, R"({"itemGroup.create.base": "机械动力"})"}});
  };
  EXPECT_EQ(name_with_zh_entry("assets/create/lang/zh_cn.json"), "机械动力");
  // The older key=value form counts too, here with upper-case CN in its file name.
  EXPECT_EQ(lang_jar_name({{"fabric.mod.json", kLangFabricCreate},
                           {"assets/create/lang/en_us.json", en},
                           {"assets/create/lang/zh_CN.lang", "itemGroup.create.base=机械动力\n"}}),
            "机械动力");
  // Another language, a subfolder, an upper-case extension and a place outside lang are each
  // passed over, which leaves the English file without a partner.
  for (const char* other : {"assets/create/lang/zh_tw.json", "assets/create/lang/sub/zh_cn.json",
                            "assets/create/lang/zh_cn.JSON", "assets/create/zh_cn.json"})
    EXPECT_EQ(name_with_zh_entry(other), std::nullopt) << other;
}

TEST(LangNames, DirectKeysAndVotes) {
  // Three of these values equal the mod's name, so their Chinese partners may vote; "Create:
  // Palettes" takes part only through the text before its separator.
  const std::string en = R"({"itemGroup.create.base": "Create", "block.create.x": "Create",
                             "itemGroup.create.palettes": "Create: Palettes", "tip": "Create"})";
  struct Case {
    const char* what;
    std::string zh;
    std::optional<std::string> name;
  };
  // A group entry whose English is the whole name weighs 3 and a plain entry 1, so 机械动力 wins 3 to
  // 2 over 方块. When just the heads before the separators match, the group entry weighs 2 and still
  // beats one plain entry. In the tie, 乙 comes first by key and by text alike.
  const std::vector<Case> cases = {
      {"direct key, any letter case, wins over votes",
       R"({"ModMenu.NameTranslation.create": "§6机械动力", "itemGroup.create.base": "别的"})", "机械动力"},
      {"group entry 3 beats two plain entries",
       R"({"itemGroup.create.base": "机械动力", "block.create.x": "方块", "tip": "方块"})", "机械动力"},
      {"separator heads of a group entry give 2",
       R"({"itemGroup.create.palettes": "机械动力：调色板", "block.create.x": "方块"})", "机械动力"},
      {"a tie goes to the first in byte order", R"({"block.create.x": "乙", "tip": "甲"})", "乙"},
      {"a rejected direct value falls back to the vote",
       R"({"modmenu.nameTranslation.create": "Create", "tip": "机械动力"})", "机械动力"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lang_jar_name({{"fabric.mod.json", kLangFabricCreate},
                             {"assets/create/lang/en_us.json", en},
                             {"assets/create/lang/zh_cn.json", c.zh}}),
              c.name)
        << c.what;
  }
}

TEST(LangNames, OnlyTwelveNamespacesAndTheModsOwnFirst) {
  orvi_test::ZipEntries entries = {{"fabric.mod.json", R"({"id": "zz13", "name": "Thing"})"}};
  // Thirteen namespaces each voting for another name; the last one (the mod's own) and the first
  // eleven others are examined, so "ns12" (the alphabetically last other) never votes.
  for (int i = 1; i <= 13; ++i) {
    // The leading zero makes byte order agree with number order; without it "ns10" would sort
    // before "ns2" and a different namespace would fall past the limit.
    const std::string ns = i == 13 ? "zz13" : "ns" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    entries.push_back({"assets/" + ns + "/lang/en_us.json", R"({"a": "Thing", "b": "Thing", "c": "Thing"})"});
    // Were ns12 examined, 东西 would win with three votes against the single one for 物件. The other
    // namespaces hold an empty table, so they use up places without voting.
    const std::string zh = i == 12 ? R"({"a": "东西", "b": "东西", "c": "东西"})" : i == 13 ? R"({"a": "物件"})" : "{}";
    entries.push_back({"assets/" + ns + "/lang/zh_cn.json", zh});
  }
  EXPECT_EQ(lang_jar_name(entries), "物件");
}

TEST(LangNames, DamagedInputGivesNoName) {
  EXPECT_EQ(lang_jar_name({{"fabric.mod.json", kLangFabricCreate},
                           {"assets/create/lang/en_us.json", R"({"tip": "Create"})"},
                           {"assets/create/lang/zh_cn.json", "{\"tip\": \"\xBB\xFA\xD0\xB5\"}"}}),  // GBK bytes
            std::nullopt);
  orvi_test::TempDir dir;
  const auto not_zip = dir.path() / "x.jar";
  // Apart from the size value of 5 << 20 (5242880) on the Chinese entry, this jar has the same
  // contents as ok.jar below.
  orvi_test::write_raw_zip(dir.path() / "big.jar",
                           {{"fabric.mod.json", kLangFabricCreate},
                            {"assets/create/lang/en_us.json", R"({"tip": "Create"})"},
                            {"assets/create/lang/zh_cn.json", R"({"tip": "机械动力"})", false, uint64_t{5} << 20}});
  EXPECT_EQ(lang_names::read_mod_names_from_jar(dir.path() / "big.jar", {}), std::nullopt);
  orvi_test::write_raw_zip(dir.path() / "locked.jar",
                           {{"fabric.mod.json", kLangFabricCreate},
                            {"assets/create/lang/en_us.json", R"({"tip": "Create"})"},
                            {"assets/create/lang/zh_cn.json", R"({"tip": "机械动力"})", false, {}, {}, {}, false, true}});
  EXPECT_EQ(lang_names::read_mod_names_from_jar(dir.path() / "locked.jar", {}), std::nullopt);
  // The control for the two jars above: the same three entries, written plainly, do give the name,
  // so the missing names come from the altered entry fields.
  orvi_test::write_raw_zip(dir.path() / "ok.jar",
                           {{"fabric.mod.json", kLangFabricCreate},
                            {"assets/create/lang/en_us.json", R"({"tip": "Create"})"},
                            {"assets/create/lang/zh_cn.json", R"({"tip": "机械动力"})"}});
  EXPECT_EQ(lang_names::read_mod_names_from_jar(dir.path() / "ok.jar", {}), "机械动力");
  // Nothing has been written at this path, so a file that cannot be opened yields no name instead
  // of an error.
  EXPECT_EQ(lang_names::read_mod_names_from_jar(not_zip, {}), std::nullopt);
}
