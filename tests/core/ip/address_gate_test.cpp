/*
 * Checks, from tables of literal inputs, the code that reads IP addresses, judges whether they are
 * public and rewrites https URLs. Text goes through parse_ip_literal first; the parsed address
 * then goes to url_ip_is_public for a verdict or to format_ip for its canonical spelling.
 * normalize_public_https_url is tested on whole URLs and answers with the rewritten URL or
 * nullopt. The tests share no state.
 */
#include "core/ip/address_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher_core::ip::format_ip;
using launcher_core::ip::normalize_public_https_url;
using launcher_core::ip::parse_ip_literal;
using launcher_core::ip::url_ip_is_public;

// A literal that does not parse is recorded as a failure and also returns false. Without the
// EXPECT, a typo in a row that expects false would pass unnoticed.
bool is_public(const std::string& literal) {
  const auto ip = parse_ip_literal(literal);
  EXPECT_TRUE(ip.has_value()) << literal;
  return ip && url_ip_is_public(*ip);
}

struct RangeCase {
  const char* ip;
  bool is_public;
};

TEST(AddressGate, Ipv4Ranges) {
  const RangeCase cases[] = {
      {"0.0.0.0", false},         {"0.0.0.1", true},          {"0.255.255.255", true},
      {"10.0.0.1", false},        {"9.255.255.255", true},    {"11.0.0.0", true},
      {"127.0.0.1", false},       {"127.255.255.255", false}, {"169.254.1.1", false},
      {"169.255.0.1", true},      {"172.15.255.255", true},   {"172.16.0.0", false},
      {"172.31.255.255", false},  {"172.32.0.0", true},       {"192.168.1.1", false},
      {"100.63.255.255", true},   {"100.64.0.1", false},      {"100.127.255.255", false},
      {"100.128.0.0", true},      {"192.0.0.8", false},       {"192.0.1.1", true},
      {"192.0.2.1", false},       {"198.17.255.255", true},   {"198.18.0.0", false},
      {"198.19.255.255", false},  {"198.20.0.0", true},       {"198.51.100.7", false},
      {"203.0.113.9", false},     {"203.0.114.1", true},      {"224.0.0.1", false},
      {"239.255.255.255", false}, {"240.0.0.1", false},       {"255.255.255.255", false},
      {"223.255.255.255", true},  {"1.1.1.1", true},          {"8.8.8.8", true},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(is_public(c.ip), c.is_public) << c.ip;
}

TEST(AddressGate, Ipv6Ranges) {
  const RangeCase cases[] = {
      {"::", false},
      {"::1", false},
      {"::2", true},
      {"fc00::1", false},
      {"fdff:ffff::1", false},
      {"fbff::1", true},
      {"fe7f::1", true},
      {"fe80::1", false},
      {"fec0::1", false},
      {"ff02::1", false},
      {"2001:4860:4860::8888", true},
      {"::ffff:0.0.0.0", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:192.168.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::ffff:0808:0808", true},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(is_public(c.ip), c.is_public) << c.ip;
}

TEST(AddressGate, ParsesAndFormatsLiterals) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not an address
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::FFFF:1.2.3.4", "::ffff:1.2.3.4"},
      {"::1.2.3.4", "::102:304"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"01.2.3.4", nullptr},
      {"256.1.1.1", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2::3", nullptr},
      {":::", nullptr},
      {"12345::", nullptr},
      {"fe80::1%eth0", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"1.2.3.4::", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto ip = parse_ip_literal(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(ip.has_value()) << c.in;
    } else {
      ASSERT_TRUE(ip.has_value()) << c.in;
      EXPECT_EQ(format_ip(*ip), c.out) << c.in;
    }
  }
}

TEST(AddressGate, NormalisesAcceptedAddresses) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Scheme and host become lower case while the path keeps its case. Port 443, outer blanks and
  // trailing slashes go, and brackets stay only around IPv6.
  const Case cases[] = {
      {"  HTTPS://DNS.Example.COM:443/Dns-Query///  ", "https://dns.example.com/Dns-Query"},
      {"https://dns.example.com", "https://dns.example.com"},
      {"https://dns.example.com/", "https://dns.example.com"},
      {"https://8.8.8.8/dns-query", "https://8.8.8.8/dns-query"},
      {"https://[2001:4860:4860:0000:0000:0000:0000:8888]/dns-query",
       "https://[2001:4860:4860::8888]/dns-query"},
      {"https://[2001:DB8:0:0:0:0:0:AB]:443", "https://[2001:db8::ab]"},
      {"https://[dns.example.com]/q", "https://dns.example.com/q"},
      {"https://[1.1.1.1]:443/q", "https://1.1.1.1/q"},
      {"https://foo.localhost/q", "https://foo.localhost/q"},
      {"https://dns.example.com/a/b/", "https://dns.example.com/a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_public_https_url(std::string(c.in)), std::optional<std::string>(c.out))
        << c.in;
  }
}

TEST(AddressGate, RefusesDoubtfulAddresses) {
  // One doubtful part refuses the whole URL; a query or a foreign port is not cut off to save the
  // rest. 2001:db8 addresses pass on port 443 in the table above, so here the port or the broken
  // bracket is the reason. The no-break space row splits its string because \xA0b would be read as
  // one hex escape.
  const char* refused[] = {
      "",
      "   ",
      "///",
      "http://dns.example.com/q",
      "https:/dns.example.com",
      "https:",
      "ftp://dns.example.com",
      "https://dns.example.com:8443/q",
      "https://dns.example.com:/q",
      "https://user@dns.example.com/q",
      "https://user:pw@dns.example.com",
      "https://dns.example.com/q?dns=1",
      "https://dns.example.com/q#frag",
      "https://dns.example.com/a b",
      "https://dns.example.com/a\tb",
      "https://dns.example.com/a\xC2\xA0" "b",  // no-break space
      "https://dns.example.com/a\x7f",
      "https://localhost/q",
      "https://dnsserver/q",
      "https://router.lan",
      "https://printer.local",
      "https://svc.internal",
      "https://1.0.0.127.in-addr.arpa",
      "https://box.home.arpa",
      "https://dns..example.com",
      "https://.example.com",
      "https://example.com.",
      "https://127.0.0.1/q",
      "https://192.168.1.1/q",
      "https://100.64.0.1/q",
      "https://10.0.0.1",
      "https://192.0.2.1",
      "https://169.254.1.1",
      "https://[::1]/q",
      "https://[fe80::1]/q",
      "https://[::ffff:127.0.0.1]/q",
      "https://[2001:db8::1]:8443",
      "https://[2001:db8::1]x",
      "https://[2001:db8::1",
      "https://[]/q",
      "https://:443/q",
      "https:///q",
      // Hosts that read as short or octal IPv4 forms, and a port hidden in brackets.
      "https://127.1/q",
      "https://0177.0.0.1/q",
      "https://0x7f.0x1/q",
      "https://10.0.0.010/q",
      "https://[dns.example.com:8443]/q",
  };
  for (const char* in : refused) {
    EXPECT_EQ(normalize_public_https_url(std::string(in)), std::nullopt) << in;
  }
  EXPECT_EQ(normalize_public_https_url(std::nullopt), std::nullopt);
}

TEST(AddressGate, LengthLimitCountsBytesAfterTrailingSlashes) {
  const std::string prefix = "https://dns.example.com/";
  // The prefix has 24 bytes, so 488 letters fill it up to 512.
  const std::string at_limit = prefix + std::string(512 - prefix.size(), 'a');
  ASSERT_EQ(at_limit.size(), 512u);
  // 515 bytes go in and are accepted, because the three slashes are dropped before the length is
  // measured. The next input has 513 bytes that count.
  EXPECT_EQ(normalize_public_https_url(at_limit + "///"), at_limit);
  EXPECT_EQ(normalize_public_https_url(at_limit + "a"), std::nullopt);
}

}  // namespace
