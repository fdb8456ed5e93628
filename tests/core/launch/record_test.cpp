// The launch record's JSON: the writer's exact form, the reader's rules, the id and the mod order.
#include <gtest/gtest.h>

#include <regex>

#include "core/launch/record/record.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_core::launch::record;
using launcher_core::content::identify::IdentitySource;

// The mods are given out of order and with different optional fields empty, so one record covers
// sorting, null values and both identity sources. The outcome is left as new_launch_record sets
// it, which the reader test relies on being "running".
LaunchRecord sample() {
  LaunchRecord r = new_launch_record(1700000000123, "1.20.1", "Fabric 0.15.0", QuickPlayRecord::server("mc.example.org"),
                                     {{"beta", std::nullopt, "b.jar", true, std::nullopt},
                                      {"Über", "2", "u.jar", false, IdentitySource::File},
                                      {"Alpha", "1.0", "a.jar", true, IdentitySource::CurseForge}});
  r.exit_code = -1;
  r.memory_mb = 4096;
  return r;
}

TEST(LaunchRecord, WritesAllKeysAndReadsBackTheSame) {
  const LaunchRecord r = sample();
  EXPECT_TRUE(std::regex_match(r.id, std::regex("1700000000123-[0-9a-f]{6}")));
  ASSERT_EQ(r.mods.size(), 3u);
  // new_launch_record sorts the mods by title; they were passed in as beta, Über, Alpha.
  EXPECT_EQ(r.mods[0].title, "Alpha");
  EXPECT_EQ(r.mods[1].title, "beta");
  EXPECT_EQ(r.mods[2].title, "Über");

  const std::string compact = launcher_core::json::to_json(r);
  // The start time is a floating-point number, hence the ".0", and an empty optional is written as
  // null instead of being left out.
  EXPECT_NE(compact.find(R"("startedAt":1700000000123.0,"endedAt":null,)"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("quickPlay":{"kind":"server","address":"mc.example.org"})"), std::string::npos);
  EXPECT_TRUE(compact.ends_with(R"("errorCode":null,"hasCrashReport":false,"logLines":0,"omittedLines":0})"));
  const std::string file = record_file_text(r);
  EXPECT_TRUE(file.ends_with("}\n"));
  auto back = parse_launch_record(file);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back.value(), r);
  // Writing the parsed record again must give the same bytes, which also fixes key order and
  // number format.
  EXPECT_EQ(record_file_text(back.value()), file);

  EXPECT_TRUE(make_record_id(0).starts_with("0000000000000-"));
}

TEST(LaunchRecord, ReaderRules) {
  const std::string base = launcher_core::json::to_json(sample());
  // Each variant changes the first match in a fresh copy of base, so edits do not add up. If the
  // writer's form changes and the text is not found, the check names it, and replace then throws
  // on the npos position.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Readable variants.
  for (const std::string& text : {
           // The variants cover optional keys left out, an unknown key with nested values, a whole
           // number for the start time, other key order, the lowest 32-bit exit code and
           // whitespace after the end.
           with(",\"errorCode\":null", ""),
           with("\"id\"", "\"later\":[1,{\"x\":2}],\"id\""),
           with("1700000000123.0", "1700000000123"),
           with(R"({"kind":"server","address":"mc.example.org"})", R"({"folder":"x","kind":"world"})"),
           with("\"exitCode\":-1", "\"exitCode\":-2147483648"),
           with(R"(,"version":null,"fileName":"b.jar")", R"(,"fileName":"b.jar")"),
           base + " \n\t",
       }) {
    EXPECT_TRUE(parse_launch_record(text)) << text;
  }
  EXPECT_EQ(parse_launch_record(with(R"({"kind":"server","address":"mc.example.org"})", R"({"folder":"x","kind":"world"})"))
                ->quick_play,
            QuickPlayRecord::world("x"));
  // Unreadable variants.
  for (const std::string& text : {
           // Enum words must match exactly, case included, and a server needs its address. Counts
           // must be whole, not negative and below 4294967296, which is 2 to the 32nd. The
           // inserted gameVersion makes that key appear twice, which is also refused.
           with("\"outcome\":\"running\"", "\"outcome\":\"paused\""),
           with("\"outcome\":\"running\"", "\"outcome\":\"Running\""),
           with(R"({"kind":"server","address":"mc.example.org"})", R"({"kind":"realm"})"),
           with(R"({"kind":"server","address":"mc.example.org"})", R"({"kind":"server"})"),
           with("\"memoryMb\":4096", "\"memoryMb\":-1"),
           with("\"logLines\":0", "\"logLines\":1.5"),
           with("\"logLines\":0", "\"logLines\":4294967296"),
           with("\"mods\":[", "\"mods\":null,\"x\":["),
           with("\"source\":\"curseForge\"", "\"source\":\"curseforge\""),
           with("\"id\"", "\"gameVersion\":\"x\",\"id\""),
           base + "x",
           std::string(),
       }) {
    EXPECT_FALSE(parse_launch_record(text)) << text;
  }
  std::string no_mods = base;
  const size_t a = no_mods.find("\"mods\":");
  const size_t b = no_mods.find(",\"outcome\"");
  // The extra 1 takes the comma before "outcome" too, so the text stays valid JSON and the lack of
  // mods is the only reason to fail. Unlike errorCode, this key is required.
  EXPECT_FALSE(parse_launch_record(no_mods.erase(a, b - a + 1)));
}

TEST(LaunchRecord, LoadingAFile) {
  orvi_test::TempDir dir;
  auto missing = load_launch_record(dir / "none.json");
  ASSERT_TRUE(missing);
  // A file that does not exist is a success with no record, so callers can tell it from the parse
  // error of a broken file.
  EXPECT_FALSE(missing.value());
  orvi_test::write_file(dir / "bad.json", "{");
  auto bad = load_launch_record(dir / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, launcher_core::fs::JsonReadError::Kind::Parse);
}

}  // namespace
