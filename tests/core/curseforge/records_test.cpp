// Reading CurseForge project and file records: defaults of missing keys, nulls that fail and
// nulls that give absent, number ranges, skipped unknown keys, repeated keys, positional arrays,
// and one bad element failing a whole list.
#include <gtest/gtest.h>

#include "core/curseforge/records.h"

using namespace launcher_core::curseforge;

// `gameId` is an object in the project and a number in the file, and both records still equal ones
// with just the required fields set. An unknown key is therefore skipped whatever its shape,
// nested values and nulls included.
TEST(CurseForgeRecords, MinimalProjectAndFileTakeTheirDefaults) {
  auto mod = read_mod(R"({"id":5,"name":"x","slug":"s","gameId":{"a":[1,2]}})");
  ASSERT_TRUE(mod.ok()) << mod.error().to_string();
  // Comparing whole structs also catches a value that leaks into a field this test does not name.
  Mod expected;
  expected.id = 5;
  expected.name = "x";
  EXPECT_EQ(*mod, expected);

  auto file = read_file(R"({"id":7,"modId":9,"fileName":"a.jar","gameId":432,"extra":{"n":null}})");
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  File f;
  f.id = 7;
  f.mod_id = 9;
  f.file_name = "a.jar";
  EXPECT_EQ(*file, f);
}

TEST(CurseForgeRecords, ProjectValuesThatPassAndFail) {
  struct Case {
    // The text is spliced in after `name`, so the `"name":"y"` row makes a repeated key and fails
    // for that reason, not for its value.
    const char* members;  // added to {"id":5,"name":"x"}
    bool ok;
  } cases[] = {
      {R"("links":null)", false},
      {R"("logo":null)", true},
      {R"("summary":null)", false},
      {R"("authors":null)", false},
      {R"("latestFiles":null)", false},
      {R"("classId":null,"allowModDistribution":null)", true},
      {R"("authors":[{"name":"a"}])", true},
      {R"("authors":[{"url":"https://a"}])", false},
      {R"("categories":[{}])", false},
      {R"("latestFilesIndexes":[{}])", true},
      {R"("name":"y")", false},
      {R"("downloadCount":12.5)", true},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"id":5,"name":"x",)") + c.members + "}";
    EXPECT_EQ(read_mod(text).ok(), c.ok) << text;
  }
  // Ids must be plain unsigned 32-bit integers: a fraction (even 1.0), a sign, 2^32 and a quoted
  // number all fail. downloadCount is looser and takes 12.5 above.
  for (const char* id : {"1.0", "-1", "4294967296", "\"5\""})
    EXPECT_FALSE(read_mod(std::string(R"({"name":"x","id":)") + id + "}").ok()) << id;

  auto mod = read_mod(R"({"id":5,"name":"x","downloadCount":7,"latestFilesIndexes":[{}],"logo":null})");
  ASSERT_TRUE(mod.ok());
  // An integer in the JSON is accepted for this floating-point field.
  EXPECT_EQ(mod->download_count, 7.0);
  EXPECT_FALSE(mod->logo);
  ASSERT_EQ(mod->latest_files_indexes.size(), 1u);
  // An empty object is a valid index entry and keeps its defaults, unlike an empty category, which
  // fails above.
  EXPECT_EQ(mod->latest_files_indexes[0], FileIndex{});
}

TEST(CurseForgeRecords, FileValuesThatPassAndFail) {
  struct Case {
    // The number rows show two widths: fileLength takes 5000000000, which is past 32 bits, while
    // fileFingerprint already fails at 4294967296. A hash needs its `algo`, but the value 2 is
    // accepted as well as 1.
    const char* members;  // added to {"id":7,"modId":9,"fileName":"a.jar"}
    bool ok;
  } cases[] = {
      {R"("downloadUrl":null)", true},
      {R"("fileLength":null)", false},
      {R"("hashes":null)", false},
      {R"("isServerPack":null)", false},
      {R"("isServerPack":"true")", false},
      {R"("fileLength":5000000000)", true},
      {R"("fileFingerprint":4294967296)", false},
      {R"("fileFingerprint":-1)", false},
      {R"("hashes":[{"value":"x"}])", false},
      {R"("hashes":[{"value":"x","algo":null}])", false},
      {R"("hashes":[{"value":"x","algo":2}])", true},
      {R"("dependencies":[{"modId":1}])", false},
      {R"("gameVersions":["1.20.1",null])", false},
      {R"("gameVersions":[1])", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"id":7,"modId":9,"fileName":"a.jar",)") + c.members + "}";
    EXPECT_EQ(read_file(text).ok(), c.ok) << text;
  }
  // The first element is good and the second lacks id, modId or fileName in turn. The list must
  // fail as a whole rather than come back with the good record alone.
  for (const char* text : {R"({"modId":9,"fileName":"a.jar"})", R"({"id":7,"fileName":"a.jar"})", R"({"id":7,"modId":9})"})
    EXPECT_FALSE(read_files(std::string("[") + R"({"id":1,"modId":1,"fileName":"b"},)" + text + "]").ok()) << text;
}

TEST(CurseForgeRecords, PositionalFormAndRepeatedKeys) {
  // Values are taken by position: id, modId, displayName, fileName, releaseType. An array may stop
  // early once the required ones are present, and the rest keep their defaults.
  auto file = read_file(R"([7,9,"Seven","a.jar",1])");
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  EXPECT_EQ(file->display_name, "Seven");
  EXPECT_EQ(file->release_type, 1u);
  EXPECT_FALSE(read_file(R"([7,9,"Seven"])").ok());  // the required fileName is missing
  // Fourteen values are accepted positions; the fifteenth makes the array too long, so surplus
  // values are an error and not ignored.
  EXPECT_FALSE(read_file(R"([7,9,"","a",1,null,null,[],0,null,[],[],0,false,"one too many"])").ok());

  auto repeated = read_mod(R"({"id":5,"name":"x","name":"y"})");
  ASSERT_FALSE(repeated.ok());
  // The message has to name the repeated key.
  EXPECT_NE(repeated.error().message.find("name"), std::string::npos);
}
