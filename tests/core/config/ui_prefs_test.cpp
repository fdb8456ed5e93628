// The interface's preferences kept with the launcher: what a name and a value may be, what a
// placed file gives, and changes that stay within the record's limits or change nothing.
#include "core/config/ui_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace cfg = launcher_core::config;

namespace {

TEST(UiPrefs, NamesAndValues) {
  struct Case {
    std::string name;
    std::string value;
    bool kept;
  };
  const Case cases[] = {
      {"qorn.language", "en", true},
      {"qorn.content.sort", "modified", true},
      {"qorn.homeTarget", R"({"kind":"world","instanceId":"a"})", true},
      {"qorn.", "x", false},
      {"language", "en", false},
      {"qorn.a b", "x", false},
      {"qorn.a/../b", "x", false},
      {"qorn." + std::string(58, 'a'), "x", true},
      {"qorn." + std::string(59, 'a'), "x", false},
      {"qorn.big", std::string(cfg::kUiPrefMaxValueBytes, 'x'), true},
      {"qorn.big", std::string(cfg::kUiPrefMaxValueBytes + 1, 'x'), false},
      {"qorn.bytes", "\xff\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!cfg::ui_pref_refusal(c.name, c.value), c.kept) << c.name;
}

TEST(UiPrefs, APlacedFileGivesOnlyWhatPasses) {
  const std::pair<std::string, cfg::UiPrefs> cases[] = {
      {R"({"qorn.language":"en","qorn.lowEnd":"1"})", {{"qorn.language", "en"}, {"qorn.lowEnd", "1"}}},
      {R"({"qorn.language":"en","other":"x","qorn.n":3,"qorn.o":{"a":"b"}})", {{"qorn.language", "en"}}},
      {"[\"qorn.language\"]", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(cfg::ui_prefs_from_bytes(bytes), want) << bytes;
  // Never more names than the record holds.
  std::string many = "{";
  for (std::size_t i = 0; i < cfg::kUiPrefsMaxEntries + 8; ++i) many += (i ? ",\"qorn.k" : "\"qorn.k") + std::to_string(i) + "\":\"v\"";
  EXPECT_EQ(cfg::ui_prefs_from_bytes(many + "}").size(), cfg::kUiPrefsMaxEntries);
}

TEST(UiPrefs, ChangesAreKeptAndRefusalsChangeNothing) {
  orvi_test::TempDir dir;
  const auto file = dir / cfg::kUiPrefsFileName;
  {
    cfg::UiPrefsStore store(file);
    EXPECT_TRUE(store.snapshot().empty());
    ASSERT_TRUE(store.set("qorn.language", "en"));
    ASSERT_TRUE(store.set("qorn.instancesView", "list"));
    ASSERT_TRUE(store.set("qorn.instancesView", std::nullopt));
    EXPECT_FALSE(store.set("../settings", "x"));
    EXPECT_FALSE(store.set("qorn.big", std::string(cfg::kUiPrefMaxValueBytes + 1, 'x')));
    // The whole record stays under its size: a value that would take it over is refused.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.set("qorn.v" + std::to_string(i), std::string(cfg::kUiPrefMaxValueBytes, 'x')));
    EXPECT_FALSE(store.set("qorn.v3", std::string(cfg::kUiPrefMaxValueBytes, 'x')));
    EXPECT_EQ(store.snapshot().size(), 4u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_LT(static_cast<std::size_t>(st.st_size), cfg::kUiPrefsMaxBytes);
  cfg::UiPrefsStore again(file);
  const auto read = again.snapshot();
  EXPECT_EQ(read.size(), 4u);
  EXPECT_EQ(read.at("qorn.language"), "en");
  EXPECT_EQ(read.count("qorn.instancesView"), 0u);
  EXPECT_EQ(read.count("qorn.v3"), 0u);
}

TEST(UiPrefs, AFileThatIsNotTheLaunchersGivesNothing) {
  orvi_test::TempDir dir;
  const auto file = dir / cfg::kUiPrefsFileName;
  // A link in its place is not followed; a file over the size limit is not read.
  orvi_test::write_file(dir / "elsewhere.json", R"({"qorn.language":"en"})");
  std::filesystem::create_symlink(dir / "elsewhere.json", file);
  EXPECT_TRUE(cfg::UiPrefsStore(file).snapshot().empty());
  std::filesystem::remove(file);
  orvi_test::write_file(file, R"({"qorn.language":"en","qorn.pad":")" + std::string(cfg::kUiPrefsMaxBytes, ' ') + "\"}");
  EXPECT_TRUE(cfg::UiPrefsStore(file).snapshot().empty());
}

}  // namespace
