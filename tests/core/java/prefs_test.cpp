// Java preferences: java.json reading and its exact written form, equality, the store's change
// rule, and the choice per major with and without the player's default.
#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "core/java/prefs/prefs.h"
#include "support/temp_dir.h"

namespace java = launcher_core::java;
namespace prefs = launcher_core::java::prefs;
namespace stdfs = std::filesystem;

namespace {

// Counts the records whose text equals this message exactly, so other log lines do not disturb the
// numbers. If the message is reworded, this text has to follow, or the count stays at zero.
size_t warnings(const orvi_test::LogCapture& logs) {
  size_t n = 0;
  for (const auto& r : logs.records()) n += r.message == "读取 Java 设置失败，按没选过处理";
  return n;
}

java::JavaInstall install(const char* home, uint32_t major, const char* version, bool is_64bit = true) {
  return {home, stdfs::path(home) / "bin/java", version, std::nullopt, major, is_64bit, java::JavaOrigin::System};
}

}  // namespace

TEST(JavaPrefs, ReadsTheFileAndFallsBackToEmptyWithAWarning) {
  orvi_test::TempDir tmp;
  orvi_test::LogCapture logs;
  // A missing file and an empty object both mean that nothing was chosen yet, so neither logs a
  // warning.
  EXPECT_TRUE(prefs::load_java_prefs(tmp / "java.json").manual.empty());
  orvi_test::write_file(tmp / "empty.json", "{}");
  EXPECT_TRUE(prefs::load_java_prefs(tmp / "empty.json").defaults.empty());
  EXPECT_EQ(warnings(logs), 0u);

  // Unknown keys are skipped. Keys of defaults are read as numbers, so "17" and "017" are the same
  // major and the second replaces "/a" with "/b".
  orvi_test::write_file(tmp / "good.json",
                        R"({"extra":1,"manual":["/opt/jdk-11"],"defaults":{"17":"/a","017":"/b","21":"/c"}})");
  auto good = prefs::load_java_prefs(tmp / "good.json");
  EXPECT_EQ(good.manual, std::vector<stdfs::path>{"/opt/jdk-11"});
  EXPECT_EQ(good.defaults, (std::map<uint32_t, stdfs::path>{{17, "/b"}, {21, "/c"}}));  // the later 17 wins

  // In order: blank text, null in place of a list, a key that is no number, a key one above the
  // largest uint32_t, a repeated field, a number in place of a path, and a second document after
  // the first.
  const std::vector<std::string> bad = {"  \n", R"({"manual":null})", R"({"defaults":{"abc":"/x"}})",
                                        R"({"defaults":{"4294967296":"/x"}})", R"({"manual":[],"manual":[]})",
                                        R"({"manual":[1]})", "{} {}"};
  for (size_t i = 0; i < bad.size(); ++i) {
    const stdfs::path p = tmp / ("bad" + std::to_string(i) + ".json");
    orvi_test::write_file(p, bad[i]);
    auto loaded = prefs::load_java_prefs(p);
    // One bad part discards the whole file; nothing is kept from the rest of it.
    EXPECT_TRUE(loaded.manual.empty() && loaded.defaults.empty()) << bad[i];
    EXPECT_EQ(orvi_test::read_file(p), bad[i]) << "the file is never repaired";
  }
  // One warning for each bad file, and none added by the good one read before them.
  EXPECT_EQ(warnings(logs), bad.size());
}

TEST(JavaPrefs, WrittenForm) {
  EXPECT_EQ(prefs::serialize_java_prefs({}).value(), "{\n  \"manual\": [],\n  \"defaults\": {}\n}\n");
  prefs::JavaPrefs p;
  p.manual = {"/opt/jdk \"11\"", "/b"};
  // Majors are written in numeric order, 8 before 21, although 21 is given first here and would
  // also come first if the keys were sorted as text.
  p.defaults = {{21, "/c"}, {8, "/d"}};
  EXPECT_EQ(prefs::serialize_java_prefs(p).value(),
            "{\n  \"manual\": [\n    \"/opt/jdk \\\"11\\\"\",\n    \"/b\"\n  ],\n"
            "  \"defaults\": {\n    \"8\": \"/d\",\n    \"21\": \"/c\"\n  }\n}\n");
  // The byte 0xff cannot occur in UTF-8, so this path has no JSON form. The write is refused as a
  // whole instead of storing an altered path that would no longer lead to the folder.
  p.manual.push_back(stdfs::path("/bad\xff"));
  auto refused = prefs::serialize_java_prefs(p);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, launcher_core::fs::atomic::JsonWriteError::Kind::Json);
}

TEST(JavaPrefs, EqualityComparesPathComponents) {
  prefs::JavaPrefs a, b;
  // Doubled and trailing slashes make no difference. A plain == on the paths would not do, since
  // std::filesystem sees an extra empty component after a trailing slash.
  a.manual = {"/opt/jdk/"};
  b.manual = {"/opt//jdk"};
  a.defaults = b.defaults = {{17, "/x"}};
  EXPECT_TRUE(prefs::java_prefs_eq(a, b));
  // Stricter than the key match used to find a default: a difference in case makes the prefs
  // unequal.
  b.manual = {"/OPT/jdk"};
  EXPECT_FALSE(prefs::java_prefs_eq(a, b));  // not by key
  b.manual = a.manual;
  b.defaults = {{18, "/x"}};
  EXPECT_FALSE(prefs::java_prefs_eq(a, b));
}

TEST(JavaPrefs, StoreWritesOnlyChangesAndKeepsTheOldPrefsOnAFailedWrite) {
  orvi_test::TempDir tmp;
  prefs::JavaPrefsStore store(tmp / "java.json", {});
  // The value inside a successful result tells whether anything changed. An edit that changes
  // nothing gives false and does not even create the file.
  auto same = store.update([](prefs::JavaPrefs&) {});
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(*same);
  EXPECT_FALSE(stdfs::exists(tmp / "java.json"));

  auto add = store.update([](prefs::JavaPrefs& p) { p.manual.push_back("/opt/jdk-21"); });
  ASSERT_TRUE(add.ok());
  EXPECT_TRUE(*add);
  EXPECT_EQ(prefs::load_java_prefs(tmp / "java.json").manual, std::vector<stdfs::path>{"/opt/jdk-21"});

  orvi_test::write_file(tmp / "blocked", "a file where a folder is needed");
  // The parent of this java.json is a plain file, so the write must fail whatever rights the test
  // runs with.
  prefs::JavaPrefsStore blocked(tmp / "blocked" / "java.json", store.snapshot());
  auto failed = blocked.update([](prefs::JavaPrefs& p) { p.defaults[21] = "/opt/jdk-21"; });
  ASSERT_FALSE(failed.ok());
  // The edit set a default for 21, but the store takes it over only once it is on disk, so memory
  // and file do not drift apart.
  EXPECT_TRUE(blocked.snapshot().defaults.empty());

  // Forgetting goes by key and covers both places: the manual "/opt/jdk-21" and the default
  // "/OPT/JDK-21/" go together, while the default for 17 stays.
  auto forget = store.update([](prefs::JavaPrefs& p) {
    p.defaults[21] = "/OPT/JDK-21/";
    p.defaults[17] = "/opt/jdk-17";
    prefs::java_prefs_forget(p, "/opt/jdk-21");
  });
  ASSERT_TRUE(forget.ok());
  EXPECT_TRUE(store.snapshot().manual.empty());
  EXPECT_EQ(store.snapshot().defaults, (std::map<uint32_t, stdfs::path>{{17, "/opt/jdk-17"}}));
}

TEST(JavaPrefs, ChoicePerMajor) {
  const std::vector<java::JavaInstall> j17_21_25 = {install("/j25", 25, "25"), install("/j21", 21, "21.0.7"),
                                                    install("/j17", 17, "17.0.8")};
  struct Case {
    const char* name;
    std::vector<java::JavaInstall> list;
    std::map<uint32_t, stdfs::path> defaults;
    uint32_t major;
    const char* expected;  // home, or nullptr
  };
  const std::vector<java::JavaInstall> only_17_21 = {install("/j21", 21, "21"), install("/j17", 17, "17")};
  // Each pair isolates one rule: for 21 the newer version is the 32-bit one, and for 20 the two
  // differ only in their home.
  const std::vector<java::JavaInstall> two_21 = {install("/new32", 21, "21.0.9", false), install("/old64", 21, "21.0.2"),
                                                 install("/same-a", 20, "20.0.1"), install("/same-b", 20, "20.0.1")};
  // The major is settled first, then the install. Without an exact match the nearest higher major
  // is taken, so 17 gets 21 rather than 25; 8 is the exception and needs a real 8. A default is
  // then looked up under the major that was settled on: asking for 22 leads to 25, whose default
  // "/j25b" beats the newer 25.0.2. A default is ignored if its install is gone or has another
  // major, as "/same-a" is a 20.
  const std::vector<Case> cases = {
      {"8 never takes a newer Java", only_17_21, {}, 8, nullptr},
      {"17 takes the next newer major", {install("/j25", 25, "25"), install("/j21", 21, "21")}, {}, 17, "/j21"},
      {"22 takes 25", j17_21_25, {}, 22, "/j25"},
      {"64-bit beats a newer 32-bit", two_21, {}, 21, "/old64"},
      {"equal ones: the later wins", two_21, {}, 20, "/same-b"},
      {"default gone: automatic", j17_21_25, {{21, "/gone"}}, 21, "/j21"},
      {"default of another major is ignored", two_21, {{21, "/same-a"}}, 21, "/old64"},
      {"default for the newer major applies", {install("/j25a", 25, "25.0.2"), install("/j25b", 25, "25.0.1")},
       {{25, "/j25b"}}, 22, "/j25b"},
      {"default for 8 gone, no 8: none", j17_21_25, {{8, "/gone8"}}, 8, nullptr},
      {"default matched by key", two_21, {{21, "/NEW32/"}}, 21, "/new32"},
  };
  for (const auto& c : cases) {
    const java::JavaInstall* got = prefs::pick_java_for_major(c.defaults, c.list, c.major);
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(got->home, c.expected) << c.name;
    }
  }
}
