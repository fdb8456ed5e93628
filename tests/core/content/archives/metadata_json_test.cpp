// Mod metadata JSON read with each array as a set: a string an array already holds (escaped or
// not) is not added again, other elements stay as written, and what is not strict JSON is none.
#include "core/content/archives/metadata_json.h"

#include <gtest/gtest.h>

#include "core/content/archives/metadata.h"

namespace archives = launcher_core::content::archives;

TEST(MetadataJson, EachArrayKeepsAStringOnce) {
  const struct {
    const char* text;
    const char* read;  // compact; "" for none
  } rows[] = {
      {R"({"unless":["u","u","v","u","v"]})", R"({"unless":["u","v"]})"},
      {R"(["\u0061","a","\n","\n"])", R"(["a","\n"])"},
      {R"([["a","a"],["a"],{"k":["b","b"]},1,1,null,null])", R"([["a"],["a"],{"k":["b"]},1,1,null,null])"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"(["a",])", ""},
      {R"(["a"] x)", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto doc = archives::parse_set_like_json(row.text);
    if (!*row.read) {
      EXPECT_FALSE(doc.has_value());
      continue;
    }
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->dump(), row.read);
  }
  // Every mod metadata file reads so: one id named half a million times is one element.
  std::string many = R"({"quilt_loader":{"depends":[{"id":"x","unless":[)";
  for (int i = 0; i < 500000; ++i) many += i ? ",\"u\"" : "\"u\"";
  many += "]}]}}";
  const auto quilt = archives::read_mod_metadata_json("quilt.mod.json", many);
  ASSERT_TRUE(quilt.has_value());
  EXPECT_EQ((*quilt)["quilt_loader"]["depends"][0]["unless"].size(), 1u);
}
