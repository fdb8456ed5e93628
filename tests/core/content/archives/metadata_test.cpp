#include "core/content/archives/metadata.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "core/content/archives/zip_reader.h"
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
      {"[[mods]]\ndisplayName=\"A\"\ndisplayName=\"B\"\n#modId=\"old\"\n", {{"displayName", "B"}, {"#modId", "old"}}},
      {"modId=\"outside\"\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(archives::read_mods_toml_table(c.text), c.expected) << c.text;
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
