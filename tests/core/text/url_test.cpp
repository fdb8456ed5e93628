/*
 * Feeds url_encode a table: unreserved ASCII passes unchanged, while the other bytes each become %
 * and two uppercase hex digits, NUL included.
 */
#include "core/text/url.h"

#include <gtest/gtest.h>

using launcher_core::text::url_encode;

TEST(UrlEncode, Table) {
  struct { std::string in, out; } cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"~-._AZaz09", "~-._AZaz09"},
      {"*+/", "%2A%2B%2F"},
      {"\n", "%0A"},
      {"中", "%E4%B8%AD"},
      {"[\"fabric\"]", "%5B%22fabric%22%5D"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}
