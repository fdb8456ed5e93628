#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>

using launcher_core::redact::redact;
using launcher_core::redact::redact_with_secret;
using launcher_core::redact::take_chars;
using launcher_core::redact::try_redact;

namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Redact, RulesAndTheirEdges) {
  const Case cases[] = {
      {"clean text", "下载完成 42 files ok", "下载完成 42 files ok"},
      {"json camelCase key", R"({"accessToken": "abc.def", "x": 1})",
       R"({"accessToken": "<redacted>", "x": 1})"},
      {"json number value untouched", R"({"accessToken": 12345})", R"({"accessToken": 12345})"},
      {"json escaped quote", R"({"password":"a\"b\\c","n":"v"})",
       R"({"password":"<redacted>","n":"v"})"},
      {"json other keys", R"({"client_secret":"s","xuid":"1","api-key":"k"})",
       R"({"client_secret":"<redacted>","xuid":"<redacted>","api-key":"<redacted>"})"},
      {"query code and state", "https://h/cb?code=AbC&state=xyz&x=1",
       "https://h/cb?code=<redacted>&state=<redacted>&x=1"},
      {"query at start", "password=hunter2", "password=<redacted>"},
      {"name merely ends in code", "https://h/?errorcode=5", "https://h/?errorcode=5"},
      {"authorization header, one line only", "Authorization: Bearer abc.def\nNext: line",
       "Authorization: <redacted>\nNext: line"},
      {"x-api-key header", "x-api-key: $2a$10$abc rest", "x-api-key: <redacted> rest"},
      {"bearer", "token is bearer abc123-_~+/= end", "token is bearer <redacted> end"},
      {"xbl", R"(XBL3.0 x=123;eyJabc "q")", R"(XBL3.0 x=<redacted> "q")"},
      {"command line switch", "java --username Steve --accessToken tok123 --version 1.20",
       "java --username Steve --accessToken <redacted> --version 1.20"},
      {"switch with equals", "--session=abc,def", "--session=<redacted>,def"},
      {"printed argument list", R"(["--accessToken", "tok\"en", "--xuid", '99'])",
       R"(["--accessToken", <redacted>, "--xuid", <redacted>])"},
      {"jwt", "id eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl end", "id <redacted-jwt> end"},
      {"jwt short part stays", "eyJhbGciOi.eyJzd.c2lnbmF0dXJl", "eyJhbGciOi.eyJzd.c2lnbmF0dXJl"},
      {"jwt upper case stays", "EYJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl",
       "EYJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl"},
      // Rule 3 masks the header before the bearer and jwt rules see it.
      {"order: header first", "authorization:Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl",
       "authorization:<redacted>"},
      // Unicode white space counts as a separator for query parameters.
      {"unicode white space", "x\u3000code=123", "x\u3000code=<redacted>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact(c.in), c.out) << c.name;
  }
}

TEST(Redact, CleanTextIsNotCopied) {
  EXPECT_FALSE(try_redact("nothing secret here").has_value());
  EXPECT_TRUE(try_redact("?code=1").has_value());
  // Invalid UTF-8 never makes redaction fail.
  EXPECT_EQ(redact(std::string("a\xff code=1")), std::string("a\xff code=<redacted>"));
}

TEST(Redact, KnownSecret) {
  EXPECT_EQ(redact_with_secret("", "a ?code=1"), redact("a ?code=1"));
  EXPECT_EQ(redact_with_secret("s3cr", "s3cr-s3cr x s3cr"), "<redacted>-<redacted> x <redacted>");
  EXPECT_EQ(redact_with_secret("absent", "plain"), "plain");
}

TEST(Redact, TakeCharsCountsScalarValues) {
  EXPECT_EQ(take_chars("中文字", 2), "中文");
  EXPECT_EQ(take_chars("中文字", 0), "");
  EXPECT_EQ(take_chars("ab", 5), "ab");
  EXPECT_EQ(take_chars("a😀b", 2), "a😀");
}

TEST(Redact, NowUnixMs) {
  auto a = launcher_core::redact::now_unix_ms();
  EXPECT_GT(a, 1'600'000'000'000ull);
}

}  // namespace

namespace {

// Long values (a whole log file, a big JSON body) are redacted, not refused by the engine's limits.
TEST(Redact, LongValues) {
  std::string big(1 << 20, 'a');
  EXPECT_EQ(redact("{\"password\":\"" + big + "\"} tail"), "{\"password\":\"<redacted>\"} tail");
  EXPECT_EQ(redact("--session \"" + big + "\" x"), "--session <redacted> x");
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + " ?code=" + std::to_string(i) + "\n";
  auto out = redact(lines);
  EXPECT_EQ(out.find("code=1"), std::string::npos);
  EXPECT_NE(out.find("line 19999 ?code=<redacted>"), std::string::npos);
}

}  // namespace
