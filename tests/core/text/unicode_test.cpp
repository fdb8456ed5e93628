/*
 * Checks lowercasing, trimming, counting, validation and lossy decoding of UTF-8, including input
 * that is not valid. Lowercasing and lossy decoding turn bad bytes into U+FFFD, while trim_end
 * leaves them in place.
 */
#include "core/text/unicode.h"

#include <gtest/gtest.h>

using namespace launcher_core::text;

namespace {

TEST(Unicode, LowerCaseFullMapping) {
  EXPECT_EQ(to_lower_full("C:\\GAMES\\Mc"), "c:\\games\\mc");
  EXPECT_EQ(to_lower_full("ÄÖÜ ΣΑΣ"), "äöü σας");            // final sigma
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");          // U+0130 maps to two code points
  EXPECT_EQ(to_lower_full("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(Unicode, TrimWhiteSpace) {
  EXPECT_EQ(trim("\u3000\t a b\u00a0\u2028\n"), "a b");
  EXPECT_EQ(trim_end(" CON \u0085"), " CON");
  EXPECT_EQ(trim_start("\u200b x"), "\u200b x");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_end("a\xff "), "a\xff");
}

TEST(Unicode, CountAndValidity) {
  // One, three and four bytes: eight in all, yet three characters.
  EXPECT_EQ(count_chars("a中😀"), 3u);
  EXPECT_TRUE(is_valid_utf8("a中😀"));
  // In order: an overlong NUL, a surrogate, a value above U+10FFFF, a three-byte sequence missing
  // its last byte, and a lone continuation byte.
  const char* bad[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"};
  for (const char* b : bad) EXPECT_FALSE(is_valid_utf8(b)) << b;
}

TEST(Unicode, LossyDecodingReplacesMaximalSubparts) {
  struct { std::string in, out; } cases[] = {
      {"ok 中", "ok 中"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE4\xB8" "x", "\uFFFD" "x"},            // truncated sequence: one replacement
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xC0\x80", "\uFFFD\uFFFD"},              // overlong: each byte its own subpart
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(from_utf8_lossy(c.in), c.out);
}

}  // namespace
