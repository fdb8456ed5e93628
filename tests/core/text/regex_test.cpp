/*
 * Compiles patterns and runs them over short UTF-8 strings. The outer result fails when compiling
 * or matching goes wrong; inside it, replace_all holds an empty optional when nothing matched, so
 * the outer layer must succeed before the inner one is read.
 */
#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <chrono>

using launcher_core::text::Regex;
using launcher_core::text::RegexError;
using launcher_core::text::RegexOptions;

namespace {

TEST(Regex, CompileErrorIsAResult) {
  auto r = Regex::compile("a(b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RegexError::Kind::Compile);
  EXPECT_FALSE(r.error().message.empty());
}

TEST(Regex, UnicodeClassesAndReplace) {
  auto re = Regex::compile(R"(\b(\w+)\s+(\w+)\b)");
  ASSERT_TRUE(re);
  // The no-break space must count as \s, and é and ö as \w.
  auto out = re->replace_all("héllo\u00a0wörld", "${2}-$1 $$");
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(**out, "wörld-héllo $");

  auto none = re->replace_all("!!", "x");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  RegexOptions ci;
  ci.caseless = true;
  auto re2 = Regex::compile("(a)|(b)", ci);
  ASSERT_TRUE(re2);
  auto all = re2->find_all("xAyBz");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].group("xAyBz", 2), "B");
  EXPECT_FALSE((*all)[1].groups[1].has_value());
  auto unmatched = re2->replace_all("b", "[${1}]");
  EXPECT_EQ(**unmatched, "[]");
}

TEST(Regex, EmptyMatchesAdvanceByCharacter) {
  auto re = Regex::compile("x*");
  ASSERT_TRUE(re);
  // x* matches emptily before 中, before a and at the end; stepping by bytes would split 中.
  auto out = re->replace_all("中a", "-");
  ASSERT_TRUE(out);
  EXPECT_EQ(**out, "-中-a-");
}

TEST(Regex, CatastrophicPatternReturnsAnError) {
  auto re = Regex::compile("(a+)+$");
  ASSERT_TRUE(re);
  // The final "!" defeats $, so the nested repeats have exponentially many splits to try.
  std::string subject(40, 'a');
  subject += "!";
  auto start = std::chrono::steady_clock::now();
  auto r = re->find(subject);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RegexError::Kind::Match);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
