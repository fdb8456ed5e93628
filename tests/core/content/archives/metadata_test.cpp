#include "core/content/archives/metadata.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "core/content/archives/zip_reader.h"
#include "support/encoded_text.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace archives = launcher_core::content::archives;
using orvi_test::TempDir;

TEST(ArchiveNames, Cp437MatchesTheCodePageAndUtf8StaysAsItIs) {
  for (int b = 0; b < 256; ++b) {
    const std::string raw(1, static_cast<char>(b));
    UErrorCode status = U_ZERO_ERROR;
    char expected[8];
    const int32_t n = ucnv_convert("UTF-8", "ibm-437", expected, sizeof expected, raw.data(), 1, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // 0xE6 is the micro sign in the Unicode table of the code page (ICU's IBM table gives mu).
    if (b < 0x80) EXPECT_EQ(archives::decode_cp437(raw), raw) << b;
    else if (b == 0xE6) EXPECT_EQ(archives::decode_cp437(raw), "\u00B5");
    else EXPECT_EQ(archives::decode_cp437(raw), std::string(expected, static_cast<size_t>(n))) << b;
  }
  EXPECT_EQ(archives::decode_entry_name("世界/level.dat"), "世界/level.dat");
  EXPECT_EQ(archives::normalize_entry_name("saves\\W\\level.dat"), "saves/W/level.dat");
  EXPECT_EQ(archives::normalize_entry_name("\x8e\\x"), "Ä/x");
}

TEST(ModsToml, ReadsTheFirstModsTableOnly) {
  struct Case {
    const char* text;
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

// An old mcmod.info is written in the system encoding of its maker's machine, and the whole file
// tells which: Western text whose accented letters sit inside words is Windows-1252 even where
// GBK could read it; an East Asian reading counts only when it gives letters of its language;
// ICU's detector decides between such readings once a description gives it enough to go on; a
// short text that several could read is GBK, or Korean when it is Hangul words parted by spaces.
TEST(ModMetadata, OldMcmodInfoInItsMakersEncoding) {
  using orvi_test::encoded_as;
  const auto described = [](const char* charset, const char* description) {
    return std::string("\",\"description\":\"") + encoded_as(charset, description);
  };
  const struct {
    const char* what;
    std::string name_bytes;
    std::string name;
  } cases[] = {
      {"GBK from a Chinese system", "\xB9\xA4\xD2\xB5\xCA\xB1\xB4\xFA" "2", "工业时代2"},
      {"Windows-1252 from a Western one", "Caf\xE9 D\xE9" "cor", "Café Décor"},
      {"plain ASCII", "Plain Mod", "Plain Mod"},
      {"UTF-8", "工业时代2 Café", "工业时代2 Café"},
      {"GBK with a character outside the GB2312 area", "\xB9\xA4\xD2\xB5\xCA\xB1\xB4\xFA" "2 \x86\xB4", "工业时代2 喆"},
      {"valid GBK, but accented letters beside ASCII letters", "Gr\xF6\xDF" "ere \xD6" "fen f\xFCr H\xE4user",
       "Größere Öfen für Häuser"},
      {"an accented letter whose GBK pair is an ASCII letter", encoded_as("windows-1252", "Mineração Avançada"),
       "Mineração Avançada"},
      {"one accented letter before an ASCII one is Windows-1252", "D\xE9" "cor", "Décor"},
      {"a pair whose GBK reading is a user-defined character", "\xFC\xDF", "üß"},
      {"Windows-1252's curly quotes", "\x93Quoted\x94 \x96 it\x92s", "\u201CQuoted\u201D \u2013 it\u2019s"},
      {"a Chinese name whose bytes are Hangul in EUC-KR too", encoded_as("GBK", "匠魂"), "匠魂"},
      {"Chinese words parted by a space, one of them Hanja in EUC-KR", encoded_as("GBK", "匠魂 附属"), "匠魂 附属"},
      {"a Korean word that GBK reads as common characters, with its description",
       encoded_as("EUC-KR", "모드") + described("EUC-KR", "이 모드는 마인크래프트에 새로운 블록과 아이템을 추가합니다."), "모드"},
      {"a Big5 name that GBK reads as common characters, with its description",
       encoded_as("Big5", "模組") + described("Big5", "這個模組為遊戲添加了許多新的機器和物品。"), "模組"},
      {"Shift_JIS keeps its ASCII bytes, the backslash too", encoded_as("Shift_JIS", "日本語のMOD\\\\1"), "日本語のMOD\\1"},
  };
  namespace archives = launcher_core::content::archives;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string info = "[{\"modid\":\"m\",\"name\":\"" + c.name_bytes + "\"}]";
    const auto entry = archives::read_mcmod_info(archives::legacy_mod_text(info));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, c.name);
  }
  // A byte-order mark before UTF-8 is no part of the text (the JSON reader would refuse it).
  const auto bom = archives::read_mcmod_info(archives::legacy_mod_text("\xEF\xBB\xBF[{\"modid\":\"m\",\"name\":\"Café\"}]"));
  ASSERT_TRUE(bom.has_value());
  EXPECT_EQ(bom->name, "Café");
}

TEST(ModsToml, ManifestAttributes) {
  const std::string manifest =
      "Manifest-Version: 1.0\r\nImplementation-Version:  2.1.0 \r\nFMLModType: GAMELIBRARY\r\n"
      " continued\r\nImplementation-Version: 9\r\n";
  EXPECT_EQ(archives::manifest_attribute(manifest, "Implementation-Version"), "2.1.0");
  EXPECT_EQ(archives::manifest_attribute(manifest, "FMLModType"), "GAMELIBRARY");
  EXPECT_EQ(archives::manifest_attribute(manifest, "Main-Class"), std::nullopt);
}

TEST(EmbeddedMetadata, SourcesInTheirOrder) {
  TempDir dir;
  const std::string png = "\x89PNG-icon";
  struct Case {
    const char* label;
    orvi_test::ZipEntries entries;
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
    orvi_test::write_zip(dir / "a.jar", c.entries);
    EXPECT_EQ(archives::read_embedded_metadata(dir / "a.jar"), c.expected) << c.label;
  }
  orvi_test::write_file(dir / "plain.txt", "not a zip");
  EXPECT_EQ(archives::read_embedded_metadata(dir / "plain.txt"), archives::EmbeddedMetadata{});
}
