/*
 * Drives the archive readers with hand-built bytes and compares what comes back with exact names,
 * versions and icons. Most tests are tables walked by one loop, so a new case is a new row, and
 * the row's label or text marks a failure. The old-encoding tests turn readable literals into a
 * charset's bytes with encoded_as, then ask read_mcmod_info for the first mod's name and version,
 * and legacy_mod_text for how much was decoded and which members stayed unread. The lenient-syntax
 * test runs a second reader over the same bytes and requires both to agree. The last test writes
 * real zip files into a temporary directory and reads them back by path.
 */
#include "core/content/archives/metadata.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "core/content/archives/zip_reader.h"
#include "core/text/unicode.h"
#include "support/encoded_text.h"
#include "support/lenient_mcmod.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using orvi_test::TempDir;

TEST(ArchiveNames, Cp437MatchesTheCodePageAndUtf8StaysAsItIs) {
  // Every byte value is tried, so the whole table is checked: ASCII must come back unchanged and
  // the upper half must match ICU, with the one exception below. The counter is an int because an
  // 8-bit one would wrap before reaching 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    // The count-and-character constructor keeps byte 0 as a one-byte string, where a C string
    // would be empty.
    const std::string raw(1, static_cast<char>(b));
    // ICU does nothing when handed a status that already holds a failure, so each conversion
    // starts from a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    // One byte decodes to one character, at most four bytes in UTF-8, so eight are enough. The
    // returned length is used below to build the string, not the terminator.
    char expected[8];
    const int32_t n = ucnv_convert("UTF-8", "ibm-437", expected, sizeof expected, raw.data(), 1, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // 0xE6 is the micro sign in the Unicode table of the code page (ICU's IBM table gives mu).
    if (b < 0x80) EXPECT_EQ(archives::decode_cp437(raw), raw) << b;
    else if (b == 0xE6) EXPECT_EQ(archives::decode_cp437(raw), "\u00B5");
    else EXPECT_EQ(archives::decode_cp437(raw), std::string(expected, static_cast<size_t>(n))) << b;
  }
  // Bytes that are valid UTF-8 are kept: 世 is E4 B8 96, which the code page would turn into "Σ╕û".
  EXPECT_EQ(archives::decode_entry_name("世界/level.dat"), "世界/level.dat");
  EXPECT_EQ(archives::normalize_entry_name("saves\\W\\level.dat"), "saves/W/level.dat");
  // 0x8E cannot start a UTF-8 character, so this name is read by the code page, where it is Ä; the
  // backslash after it becomes a slash as well.
  EXPECT_EQ(archives::normalize_entry_name("\x8e\\x"), "Ä/x");
}

// Keys count only between the first [[mods]] header and the next header of any table, so modLoader
// above it and version under [[dependencies.a]] stay out. Only quoted values on one line are
// taken: the ''' text, the bare 1 and the unclosed quote give no entry, while logoFile="" gives an
// empty one. A repeated key keeps its last value, "B" over "A".
TEST(ModsToml, ReadsTheFirstModsTableOnly) {
  struct Case {
    const char* text;
    // The maps are compared whole, so a key that should have been left out fails the row just as a
    // missing one does.
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"modLoader=\"javafml\"\n[[mods]]\nmodId=\"examplemod\"\r\ndisplayName='Example Mod' # a comment\n",
       {{"modId", "examplemod"}, {"displayName", "Example Mod"}}},
      {"[[mods]]\nmodId=\"a\"\n[[mods]]\nmodId=\"b\"\n", {{"modId", "a"}}},
      {"[[mods]]\nmodId=\"a\"\n[[dependencies.a]]\nversion=\"x\"\n", {{"modId", "a"}}},
      {"[ [ mods ] ] # the mod\nmodId = \"spaced\"\n", {{"modId", "spaced"}}},
      {"[[mods]]\ndescription='''long\ntext'''\nversion=1\nlogoFile=\"\"\nnoclose=\"x\n", {{"logoFile", ""}}},
      {"[[mods]]\ndisplayName=\"A\"\ndisplayName=\"B\"\n#modId=\"old\"\n", {{"displayName", "B"}}},
      {"modId=\"outside\"\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(archives::read_mods_toml_table(c.text), c.expected) << c.text;
}

// An old mcmod.info is written in the system encoding of its maker's machine, and its first mod's
// texts tell which, or the name is not guessed (none: the file's own name stands). A byte-order
// mark decides; UTF-8 with one stray byte is UTF-8; a legacy reading counts when its text is
// plainly its one script; formatting codes come off after the decoding, in every encoding.
TEST(ModMetadata, OldMcmodInfoInItsMakersEncoding) {
  using orvi_test::encoded_as;
  // Only the values are put in the charset; brackets and keys stay ASCII. An empty description or
  // version leaves that member out altogether, so in("GBK", name, "", "§71.0") gives a file with a
  // version and no description to judge the encoding by.
  const auto in = [](const char* charset, const char* name, const char* description = "",
                     const char* version = "") {
    std::string info = "[{\"modid\":\"m\",\"name\":\"" + encoded_as(charset, name) + "\"";
    if (*description) info += ",\"description\":\"" + encoded_as(charset, description) + "\"";
    if (*version) info += ",\"version\":\"" + encoded_as(charset, version) + "\"";
    return info + "}]";
  };
  // In UTF-16 the brackets and keys take two bytes each too, so the whole document is encoded
  // here, not just the name. The charset names fix the byte order and write no mark, which is why
  // the caller passes it as raw bytes.
  const auto utf16 = [](const char* charset, const char* bom, const char* name) {
    return std::string(bom) + encoded_as(charset, (std::string("[{\"modid\":\"m\",\"name\":\"") + name + "\"}]").c_str());
  };
  // Stands in the table for a name that must not be guessed: the entry is still returned, with no
  // name and with name_unread set.
  const std::optional<std::string> unread;
  const struct {
    const char* what;
    std::string info;
    std::optional<std::string> name;
    // A row that gives no version expects none to be read.
    std::optional<std::string> version = std::nullopt;
  } cases[] = {
      // Issue 113's rows, formatting codes in their own encodings.
      {"GBK", in("GBK", "§9工业时代2", "", "§71.0"), "工业时代2", "1.0"},
      {"Windows-1252", in("windows-1252", "Größe Mod"), "Größe Mod"},
      {"Windows-1252, two letters inside a word", in("windows-1252", "Decoração", "", "§71.2"), "Decoração", "1.2"},
      {"Windows-1252, letters beside spaces", in("windows-1252", "Café Décor"), "Café Décor"},
      {"EUC-KR", in("EUC-KR", "§e한국어 모드", "", "§71.4"), "한국어 모드", "1.4"},
      {"Big5", in("Big5", "§b中文模組", "", "§71.5"), "中文模組", "1.5"},
      {"Shift_JIS", in("Shift_JIS", "§a日本語のMOD", "", "§71.6"), "日本語のMOD", "1.6"},
      {"Shift_JIS keeps its ASCII bytes, the backslash too", in("Shift_JIS", "日本語のMOD\\\\1"), "日本語のMOD\\1"},
      {"Shift_JIS katakana", in("Shift_JIS", "シフト Mod"), "シフト Mod"},
      {"Shift_JIS kanji alone: not guessed, and never Latin signs", in("Shift_JIS", "魔法"), unread},
      // Cyrillic and Greek.
      {"Windows-1251, Russian", in("windows-1251", "Моды", "", "§82.0"), "Моды", "2.0"},
      {"Windows-1251, Russian GBK cannot pair", in("windows-1251", "Магия"), "Магия"},
      {"Windows-1251, Ukrainian", in("windows-1251", "Нові блоки"), "Нові блоки"},
      {"Windows-1251, a word its Greek reading would take too", in("windows-1251", "Мебель"), "Мебель"},
      {"KOI8-R", in("KOI8-R", "Оружие"), "Оружие"},
      {"Windows-1253", in("windows-1253", "Όπλα", "", "§81.0"), "Όπλα", "1.0"},
      // Central European.
      {"Windows-1250", in("windows-1250", "Złoty Kilof"), "Złoty Kilof"},
      {"Windows-1250, letters Western lacks", in("windows-1250", "Přidává nové bloky"), "Přidává nové bloky"},
      {"ISO-8859-2", in("ISO-8859-2", "Śląsk Mod", "", "§81.1"), "Śląsk Mod", "1.1"},
      {"French, not Slovak", in("windows-1252", "Outils à gogo", "Ajoute des éléments à Minecraft."), "Outils à gogo"},
      {"Central European or Western: not guessed", in("windows-1250", "Hráč", "", "3.0"), unread, "3.0"},
      // Marks, UTF-8 and UTF-16.
      {"Windows-1252's curly quotes", "[{\"name\":\"\x93Quoted\x94 \x96 it\x92s\"}]", "\u201CQuoted\u201D \u2013 it\u2019s"},
      {"plain ASCII", in("windows-1252", "Plain Mod"), "Plain Mod"},
      {"UTF-8", "[{\"name\":\"工业时代2 Café\"}]", "工业时代2 Café"},
      {"UTF-8 with one stray byte", "[{\"name\":\"工业时代\",\"description\":\"\xA9 2014\"}]", "工业时代"},
      {"UTF-8 after its byte-order mark", "\xEF\xBB\xBF[{\"name\":\"Café\"}]", "Café"},
      {"UTF-16 LE after its byte-order mark", utf16("UTF-16LE", "\xFF\xFE", "Моды Mod"), "Моды Mod"},
      {"UTF-16 BE after its byte-order mark", utf16("UTF-16BE", "\xFE\xFF", "工业时代"), "工业时代"},
      // East Asian against each other and against Latin letters.
      {"GBK with one Chinese character beside Latin letters", in("GBK", "JEI中"), "JEI中"},
      {"GBK with a character outside the GB2312 area", in("GBK", "工业时代2 喆"), "工业时代2 喆"},
      {"GBK whose description repeats the name", in("GBK", "模组工具", "模组工具：模组工具"), "模组工具"},
      {"Chinese words parted by a space, one of them Hanja in EUC-KR", in("GBK", "匠魂 附属"), "匠魂 附属"},
      {"a short name GBK, Big5 and EUC-KR all read: not guessed", in("GBK", "匠魂"), unread},
      {"a Korean word with its description", in("EUC-KR", "모드", "이 모드는 마인크래프트에 새로운 블록과 아이템을 추가합니다."), "모드"},
      {"a Big5 name with its description", in("Big5", "模組", "這個模組為遊戲添加了許多新的機器和物品。"), "模組"},
      {"valid GBK, accented letters inside words", in("windows-1252", "Größere Öfen für Häuser"), "Größere Öfen für Häuser"},
      {"an accented letter whose GBK pair is an ASCII letter", in("windows-1252", "Mineração Avançada"), "Mineração Avançada"},
      {"one accented letter before an ASCII one", in("windows-1252", "Décor"), "Décor"},
      {"two accented letters that are no word: not guessed", "[{\"name\":\"\xFC\xDF\"}]", unread},
      {"a formatting code alone, EUC-KR", in("EUC-KR", "Plain", "", "§81.0"), "Plain", "1.0"},
      {"a formatting code alone, Big5", in("Big5", "Plain", "", "§81.0"), "Plain", "1.0"},
      {"Windows-1252 formatting codes before a word and last", "[{\"name\":\"\xA7" "aSuper Mod\xA7" "f\"}]", "Super Mod"},
      {"Big5 whose first character is a formatting code's two bytes", in("Big5", "低點"), unread},
      {"a Shift_JIS kanji whose second byte is a letter: not a sign and a letter", in("Shift_JIS", "地"), unread},
      {"Windows-1252's apostrophe inside a word", in("windows-1252", "D’agost"), "D’agost"},
  };
  for (const auto& c : cases) {
    // An ASSERT below leaves the whole test, not just this row, so the label is what tells where
    // the run stopped.
    SCOPED_TRACE(c.what);
    // A name that came out of the encoding empty would leave the reader nothing to decode, so the
    // row stops here with its own message.
    ASSERT_TRUE(c.info.find("\"name\":\"\"") == std::string::npos) << "not encodable";
    const auto entry = archives::read_mcmod_info(c.info);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, c.name);
    // The flag must be set exactly when no name is expected; a name that is merely absent does not
    // pass for one left unread.
    EXPECT_EQ(entry->name_unread, !c.name.has_value());
    // The version is judged apart from the name: "Hráč" stays unread while its "3.0" is still
    // given. A formatting code is the sign and one character, so "§71.0" leaves "1.0".
    EXPECT_EQ(entry->version, c.version);
  }

  // Only the shown members and a bounded sample of the other texts are decoded, whatever the size.
  std::string description;
  while (description.size() < 2 * 1024 * 1024) description += encoded_as("windows-1251", "Новые блоки и предметы. ");
  // The name stands after the long description, so the reader has to get past more than 2 MiB to
  // reach it. The sentence is 24 bytes in this charset, which makes 87,382 copies.
  const std::string big = "[{\"modid\":\"m\",\"description\":\"" + description + "\",\"name\":\"" +
                          encoded_as("windows-1251", "Моды") + "\"}]";
  const auto read = archives::legacy_mod_text(big);
  // The limit is a sixteenth of the description, so decoding that text whole even once would break
  // it. Counting bytes instead of time gives the same result on any machine.
  EXPECT_LT(read.bytes_decoded, 128u * 1024);
  // The bounded sample must still be enough to settle the encoding.
  EXPECT_EQ(archives::read_mcmod_info(big)->name, "Моды");
  std::string pairs;
  while (pairs.size() < 2 * 1024 * 1024) pairs += "\xB0\xA1";  // GBK, Big5 and EUC-KR alike
  // Now the long text is the name itself, a shown member, so the bound has to hold there too and
  // not only for the description.
  const auto ambiguous = archives::legacy_mod_text("[{\"modid\":\"m\",\"name\":\"" + pairs + "\"}]");
  EXPECT_LT(ambiguous.bytes_decoded, 128u * 1024);
  // The list holds the keys of members left undecoded; modid is plain ASCII and must not appear in
  // it.
  EXPECT_EQ(ambiguous.unread, std::vector<std::string>{"name"});
}

// mcmod.info as the loader's lenient reader takes it: an unquoted word runs to a blank or one of
// `, : [ ] { } ; # = / \`, a quote inside it included; comments stand between values, `;` for a
// comma, `=` and `=>` for a colon. The decoder's walk (the first mod's name and version) and the
// JSON reading of the whole file (its other members) read each file alike, in a legacy encoding too.
TEST(ModMetadata, McmodInfoAsTheLoadersLenientReaderTakesIt) {
  using orvi_test::encoded_as;
  const struct {
    const char* what;
    std::string info;
    std::optional<std::string> name;  // none: the file does not read
    // None also covers a version that is not a string: the unquoted 1.0 is a number and gives
    // none, while 1.0.2 is no number and is read as the text "1.0.2".
    std::optional<std::string> version = std::nullopt;
  } cases[] = {
      {"a dependency missing its opening quote, raw line feeds", orvi_test::kMcmodWithAStrayQuote, "Relay Core", "1.4.1.6"},
      {"a quote inside an unquoted name", R"([{"modid":m,"name":Say"s,"version":1.0.2}])", "Say\"s", "1.0.2"},
      {"a number stays a number, no version", R"([{"modid":m,"name":Plain,"version":1.0}])", "Plain"},
      {"the same in GBK", "[{\"modid\":\"m\",\"name\":\"" + encoded_as("GBK", "工业时代") + "\",\"deps\":[ Core\" ]}]", "工业时代"},
      {"semicolons and arrows", "[{\"modid\"=\"m\";\"name\"=>\"Arrow\";\"version\":\"2\"}]", "Arrow", "2"},
      {"comments of each kind", "# old file\n[{\"modid\":\"m\", // id\n\"name\": /* shown */ \"Noted\"}] # end", "Noted"},
      {"a word ends at a slash, which is no value", R"([{"modid":"m","name":"N","url":a/b}])", std::nullopt},
      {"a comment never closed", R"([{"modid":"m","name":"N"}] /* open)", std::nullopt},
      {"a word ends at a backslash", R"([{"modid":"m","name":"N","path":a\b}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entry = archives::read_mcmod_info(c.info);
    // Both readers get the same bytes, so a rule changed in one of them alone shows up as a
    // disagreement in some row.
    const auto doc = archives::read_mod_metadata_json("mcmod.info", c.info);
    // A file that breaks the syntax is refused whole by both readers, even when the name came
    // first: in the a/b row "N" is already complete before the bad value.
    if (!c.name) {
      EXPECT_FALSE(entry.has_value());
      EXPECT_FALSE(doc.has_value());
      continue;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->version, c.version);
    // The whole file's JSON reading (not UTF-8: not read whole) gives the same first mod.
    if (!launcher_core::text::is_valid_utf8(c.info)) continue;
    // Indexing a const JSON array does no bounds check, so the shape is asserted before the first
    // element is used.
    ASSERT_TRUE(doc && doc->is_array() && !doc->empty());
    // A member that is absent and one that is not a string both give none, matching how the entry
    // reports its version; the number 1.0 therefore compares equal to no version.
    const auto text = [&](const char* key) {
      const auto it = (*doc)[0].find(key);
      return it != (*doc)[0].end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    };
    EXPECT_EQ(text("name"), c.name);
    EXPECT_EQ(text("version"), c.version);
  }
}

TEST(ModsToml, ManifestAttributes) {
  // One manifest carries the edge cases together: blanks around a value, CRLF line ends, a line
  // starting with a space, and an attribute given twice.
  const std::string manifest =
      "Manifest-Version: 1.0\r\nImplementation-Version:  2.1.0 \r\nFMLModType: GAMELIBRARY\r\n"
      " continued\r\nImplementation-Version: 9\r\n";
  // The first of the two lines wins over the later 9, and the blanks around the value are gone.
  EXPECT_EQ(archives::manifest_attribute(manifest, "Implementation-Version"), "2.1.0");
  // The line that starts with a space is not joined to the value.
  EXPECT_EQ(archives::manifest_attribute(manifest, "FMLModType"), "GAMELIBRARY");
  EXPECT_EQ(archives::manifest_attribute(manifest, "Main-Class"), std::nullopt);
}

// The rows fix which source wins: neoforge.mods.toml before mods.toml, and the pack's icon when
// fabric.mod.json does not parse. A "${...}" version is never shown as it is; it becomes the
// manifest's 3.0, or none when there is no manifest.
TEST(EmbeddedMetadata, SourcesInTheirOrder) {
  TempDir dir;
  // These bytes are not a real image: the icon is handed on as stored, without being decoded.
  const std::string png = "\x89PNG-icon";
  struct Case {
    const char* label;
    // The paths and sizes matter. "/logo.png" has to find the entry "logo.png"; of the icon keys
    // 16, 128 and x, only the file of 128 is in the archive, so another choice would give no icon;
    // and 262,145 bytes is one more than 256 KiB.
    orvi_test::ZipEntries entries;
    // The fields are name, version and icon, in that order. The mod's id serves as the name when
    // no display name is given, as in the first row's "m".
    archives::EmbeddedMetadata expected;
  } cases[] = {
      {"mods.toml with a placeholder version takes the manifest's",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\nversion=\"${file.jarVersion}\"\nlogoFile=\"/logo.png\"\n"},
        {"META-INF/MANIFEST.MF", "Implementation-Version: 3.0\n"},
        {"logo.png", png}},
       {"m", "3.0", png}},
      {"placeholder without a manifest", {{"META-INF/mods.toml", "[[mods]]\nversion=\"${v}\"\n"}}, {}},
      {"neoforge.mods.toml wins over mods.toml",
       {{"META-INF/neoforge.mods.toml", "[[mods]]\ndisplayName=\"Neo\"\n"},
        {"META-INF/mods.toml", "[[mods]]\ndisplayName=\"Old\"\n"}},
       {"Neo", std::nullopt, std::nullopt}},
      {"fabric icon map: the largest size, later name on a tie",
       {{"fabric.mod.json", R"({"id":"f","version":"1","icon":{"16":"s.png","128":"b.png","x":"z.png"}})"},
        {"b.png", png}},
       {"f", "1", png}},
      {"fabric that does not parse falls through to the pack",
       {{"fabric.mod.json", "{"}, {"pack.mcmeta", "{}"}, {"pack.png", png}},
       {std::nullopt, std::nullopt, png}},
      {"an icon over 256 KiB is dropped",
       {{"pack.mcmeta", "{}"}, {"pack.png", std::string(262'145, 'x')}},
       {}},
  };
  for (const auto& c : cases) {
    // Each row is written to the same path, so a result remembered by path from the row before
    // would fail here.
    orvi_test::write_zip(dir / "a.jar", c.entries);
    EXPECT_EQ(archives::read_embedded_metadata(dir / "a.jar"), c.expected) << c.label;
  }
  // A file that is no zip gives the same empty result as an archive with nothing to show.
  orvi_test::write_file(dir / "plain.txt", "not a zip");
  EXPECT_EQ(archives::read_embedded_metadata(dir / "plain.txt"), archives::EmbeddedMetadata{});
}
