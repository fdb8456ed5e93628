// The DNS message format: query bytes, the strict answer reader (header bits, RCODEs, records,
// CNAME chains, non-public addresses) and the name reader's pointer rules. Answers are written by
// the tests' own encoder (fakes/dns_message.h).
#include "core/net/dns/wire.h"

#include <gtest/gtest.h>

#include "fakes/dns_message.h"

using namespace launcher_core::net::dns;
namespace td = orvi_test::dns;
namespace ip = launcher_core::ip;

namespace {

// The default flags 0x8180 mean a response with recursion desired and available, opcode 0 and
// RCODE 0. Tests vary single bits of it: the RCODE is the low four bits, so 0x8183 is the same
// header with RCODE 3. A test for IPv6 passes qtype 28 here as well as kTypeAaaa to the parser.
std::string answer(std::vector<td::Record> records, uint16_t flags = 0x8180, std::string qname = "example.org",
                   uint16_t qtype = 1) {
  td::Message m;
  m.flags = flags;
  m.qname = std::move(qname);
  m.qtype = qtype;
  m.answers = std::move(records);
  return td::encode(m);
}

td::Record a(std::string owner, std::string address, uint32_t ttl = 300) { return {std::move(owner), 1, std::move(address), ttl}; }
// Type 5 is CNAME; the field that holds an address in an A record carries the target name here.
td::Record cname(std::string owner, std::string target, uint32_t ttl = 300) { return {std::move(owner), 5, std::move(target), ttl}; }

std::vector<std::string> texts(const DnsAnswer& ans) {
  std::vector<std::string> out;
  for (const auto& x : ans.addresses) out.push_back(ip::format_ip(x));
  return out;
}

}  // namespace

TEST(DnsWire, QueryBytesAndInvalidNames) {
  auto q = build_dns_query(0, "example.org", kTypeA);
  ASSERT_TRUE(q.ok());
  // 12 header bytes, then 1+7+1+3+1 for the name with its length bytes and final zero, then 2 for
  // the type and 2 for the class.
  EXPECT_EQ(q->size(), 29u);
  // The explicit lengths 12 and 17 are needed because the bytes contain zeros, at which a plain C
  // string would end. The literals are split so that the "e" of "example" is not read as another
  // hex digit of \x07.
  EXPECT_EQ(*q, std::string("\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                    std::string("\x07" "example" "\x03" "org" "\x00" "\x00\x01" "\x00\x01", 17));
  // Trailing dots are dropped before encoding, one or several, so all three spellings give the
  // same bytes.
  EXPECT_EQ(build_dns_query(0, "example.org.", kTypeA).value(), *q);
  EXPECT_EQ(build_dns_query(0, "example.org..", kTypeA).value(), *q);
  auto upper = build_dns_query(0x1234, "Example.ORG", kTypeAaaa);
  ASSERT_TRUE(upper.ok());
  // The ID is written high byte first.
  EXPECT_EQ(upper->substr(0, 2), "\x12\x34");
  EXPECT_EQ(upper->substr(13, 7), "Example");  // sent as written
  // Type 0x001c is 28, AAAA, followed by class 1.
  EXPECT_EQ(upper->substr(upper->size() - 4), std::string("\x00\x1c\x00\x01", 4));

  std::string label63(63, 'a');
  // 3 × 63 letters, 3 dots and 61 letters make 253, the longest name accepted. The last label
  // stays short of 63 so that one more letter below breaks only the total length and not the label
  // limit.
  std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_TRUE(build_dns_query(0, name253, kTypeA).ok());
  // Each name breaks one rule: nothing left once trailing dots go, an empty label at the start or
  // in the middle, a label of 64, a total of 254, and a letter outside ASCII.
  for (std::string bad : {std::string(""), std::string("..."), std::string(".a.b"), std::string("a..b"),
                          std::string(64, 'a') + ".org", name253 + "b", std::string("bücher.de")}) {
    EXPECT_FALSE(build_dns_query(0, bad, kTypeA).ok()) << bad;
  }
}

TEST(DnsWire, HeaderRulesAndResponseCodes) {
  const auto ok = answer({a("", "1.2.3.4")});
  EXPECT_EQ(dns_parse_answer(ok, "example.org", kTypeA).kind, DnsAnswer::Kind::Addresses);
  // Against 0x8180, the flags 0x8380 add the truncation bit, 0x0180 clears the response bit and
  // 0x9180 sets opcode 2. The cuts are counted in bytes: 11 is one short of a header, and 20 ends
  // right after the letters "example", inside the question. A record of another owner or class is
  // skipped, while one of the right type with a wrong data length spoils the whole message.
  struct Case {
    const char* what;
    std::string message;
    uint16_t qtype;
    DnsAnswer::Kind kind;
  } cases[] = {
      {"truncated", answer({a("", "1.2.3.4")}, 0x8380), kTypeA, DnsAnswer::Kind::Malformed},
      {"not a response", answer({a("", "1.2.3.4")}, 0x0180), kTypeA, DnsAnswer::Kind::Malformed},
      {"opcode 2", answer({a("", "1.2.3.4")}, 0x9180), kTypeA, DnsAnswer::Kind::Malformed},
      {"short", ok.substr(0, 11), kTypeA, DnsAnswer::Kind::Malformed},
      {"cut record", ok.substr(0, ok.size() - 1), kTypeA, DnsAnswer::Kind::Malformed},
      {"cut question", ok.substr(0, 20), kTypeA, DnsAnswer::Kind::Malformed},
      {"qtype SRV", ok, kTypeSrv, DnsAnswer::Kind::Malformed},
      {"servfail", answer({}, 0x8182), kTypeA, DnsAnswer::Kind::ServerError},
      {"refused", answer({}, 0x8185), kTypeA, DnsAnswer::Kind::ServerError},
      {"empty", answer({}), kTypeA, DnsAnswer::Kind::NoAddress},
      {"other owner", answer({a("other.org", "1.2.3.4")}), kTypeA, DnsAnswer::Kind::NoAddress},
      {"class CH", answer({{"", 1, "1.2.3.4", 300, 3}}), kTypeA, DnsAnswer::Kind::NoAddress},
      {"A of 16 bytes", answer({{"", 1, "", 300, 1, std::string(16, '\1')}}), kTypeA, DnsAnswer::Kind::Malformed},
      {"AAAA of 4 bytes", answer({{"", 28, "", 300, 1, std::string(4, '\1')}}, 0x8180, "example.org", 28), kTypeAaaa,
       DnsAnswer::Kind::Malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(dns_parse_answer(c.message, "example.org", c.qtype).kind, c.kind) << c.what;

  // Two questions are refused even with addresses.
  td::Message two;
  two.qdcount = 2;
  two.qname = "example.org";
  two.answers = {a("", "1.2.3.4")};
  EXPECT_EQ(dns_parse_answer(td::encode(two), "example.org", kTypeA).kind, DnsAnswer::Kind::Malformed);
  // RCODE 3 is read from the header alone.
  auto nx = dns_parse_answer(answer({}, 0x8183).substr(0, 12), "example.org", kTypeA);
  EXPECT_EQ(nx.kind, DnsAnswer::Kind::NoAddress);
  // An empty answer has the kind NoAddress too, so this flag is what reports that the name itself
  // does not exist.
  EXPECT_TRUE(nx.nxdomain);
}

TEST(DnsWire, AddressesChainsAndNonPublicAnswers) {
  // Owner names match without case; duplicates are dropped but still lower the TTL.
  auto plain = dns_parse_answer(answer({a("EXAMPLE.org", "1.2.3.4", 300), a("example.ORG", "5.6.7.8", 200),
                                        a("example.org", "1.2.3.4", 100)}),
                                "Example.Org.", kTypeA);
  ASSERT_EQ(plain.kind, DnsAnswer::Kind::Addresses);
  // The first occurrence keeps its place in the order.
  EXPECT_EQ(texts(plain), (std::vector<std::string>{"1.2.3.4", "5.6.7.8"}));
  EXPECT_EQ(plain.ttl, 100u);

  // The address comes before the CNAMEs that lead to it, so the reader cannot rely on record
  // order. The TTL is the lowest along the path: min(500, 400, 250) = 250.
  auto chain = dns_parse_answer(answer({a("c.net", "9.9.9.8", 500), cname("", "b.net", 400), cname("b.net", "c.net", 250)}),
                                "example.org", kTypeA);
  ASSERT_EQ(chain.kind, DnsAnswer::Kind::Addresses);
  EXPECT_EQ(texts(chain), std::vector<std::string>{"9.9.9.8"});
  EXPECT_EQ(chain.ttl, 250u);
  // A chain that returns to its start is an error, not merely an answer without an address.
  EXPECT_EQ(dns_parse_answer(answer({cname("", "b.net"), cname("b.net", "example.org")}), "example.org", kTypeA).kind,
            DnsAnswer::Kind::Malformed);

  // With 2 steps this gives example.org -> n0.net -> n1.net and puts the address on n1.net.
  auto chain_of = [](int steps) {
    std::vector<td::Record> r;
    std::string from = "example.org";
    for (int i = 0; i < steps; ++i) {
      std::string to = "n" + std::to_string(i) + ".net";
      r.push_back(cname(from, to));
      from = to;
    }
    r.push_back(a(from, "1.2.3.4"));
    return answer(r);
  };
  EXPECT_EQ(dns_parse_answer(chain_of(8), "example.org", kTypeA).kind, DnsAnswer::Kind::Addresses);
  // The ninth step is past the limit, so the address at the end is never reached and the result is
  // NoAddress, unlike the loop above.
  EXPECT_EQ(dns_parse_answer(chain_of(9), "example.org", kTypeA).kind, DnsAnswer::Kind::NoAddress);

  // One private address rejects the whole answer, even beside a public one.
  EXPECT_EQ(dns_parse_answer(answer({a("", "1.2.3.4"), a("", "10.0.0.1")}), "example.org", kTypeA).kind,
            DnsAnswer::Kind::NonPublic);
  // Only addresses that belong to the name asked for are judged, so a private one under another
  // owner does no harm.
  auto unrelated = dns_parse_answer(answer({a("", "1.2.3.4"), a("elsewhere.org", "10.0.0.1")}), "example.org", kTypeA);
  EXPECT_EQ(texts(unrelated), std::vector<std::string>{"1.2.3.4"});
  // An AAAA question takes only AAAA records.
  auto v6 = dns_parse_answer(answer({a("", "1.2.3.4"), {"", 28, "2400:cb00::1", 60}}, 0x8180, "example.org", 28),
                             "example.org", kTypeAaaa);
  EXPECT_EQ(texts(v6), std::vector<std::string>{"2400:cb00::1"});
}

TEST(DnsWire, NameReaderPointerRules) {
  // "a.b" at 12, then a pointer to it at 17, a label before a pointer at 19.
  std::string m(12, '\0');
  m += std::string("\x01" "a" "\x01" "b" "\x00", 5);  // 12..16
  // The two top bits set mark a pointer and the other 14 bits are the offset: 0xC00C points to 12.
  m += std::string("\xC0\x0C", 2);                    // 17: -> 12
  m += std::string("\x01" "x" "\xC0\x11", 4);         // 19: x -> 17 -> 12
  EXPECT_EQ(read_dns_name(m, 12), "a.b");
  EXPECT_EQ(read_dns_name(m, 17), "a.b");
  EXPECT_EQ(read_dns_name(m, 19), "x.a.b");
  // Offset 16 is the zero byte that ends "a.b": the root name, a successful read of an empty text
  // and not a failure.
  EXPECT_EQ(read_dns_name(m, 16), "");

  std::string self = std::string(12, '\0') + std::string("\xC0\x0C", 2);
  EXPECT_FALSE(read_dns_name(self, 12));  // to itself
  // Offset 14 holds a valid, empty name, so only the direction of the pointer makes this fail.
  std::string forward = std::string(12, '\0') + std::string("\xC0\x0E\x00", 3);
  EXPECT_FALSE(read_dns_name(forward, 12));  // to a later offset
  // 12: -> 16; 14: -> 12; 16: "a" -> 14 (not before the previous target 12... reached from 19)
  std::string zigzag(12, '\0');
  zigzag += std::string("\x01" "a" "\x00", 3);  // 12
  zigzag += std::string("\xC0\x0C", 2);         // 15 -> 12
  zigzag += std::string("\xC0\x0F", 2);         // 17 -> 15 -> 12: fine
  // The targets 15 and 12 keep falling, which bounds the number of jumps.
  EXPECT_EQ(read_dns_name(zigzag, 17), "a");
  // 16 -> 12, then at 14 a pointer to 12 again: before the current offset, but not before the
  // previous target.
  std::string again(12, '\0');
  again += std::string("\x01" "a" "\xC0\x0C", 4);  // 12: a -> 12
  again += std::string("\xC0\x0C", 2);             // 16 -> 12
  // Checking against the current offset alone would accept 14 -> 12 each time round and collect
  // "a" labels without end.
  EXPECT_FALSE(read_dns_name(again, 16));
  // The top bits 01 are neither a length, which ends at 63, nor a pointer.
  EXPECT_FALSE(read_dns_name(std::string(12, '\0') + "\x40", 12));  // label type 0x40
  EXPECT_FALSE(read_dns_name(std::string(12, '\0') + "\x05" "ab", 12));  // runs past the end
  EXPECT_FALSE(read_dns_name(std::string(12, '\0') + std::string("\x02\xC3\xA4\x00", 4), 12));  // not ASCII
  // The start offset is checked too: the message has only 23 bytes.
  EXPECT_FALSE(read_dns_name(m, 400));
}

TEST(DnsWire, PublicAddresses) {
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {{"100.63.255.255", true}, {"100.128.0.0", true}, {"100.64.0.1", false}, {"172.15.0.1", true},
               {"172.32.0.1", true},     {"192.0.1.1", true},   {"192.0.2.1", false},  {"198.20.0.1", true},
               {"223.255.255.255", true}, {"224.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},
               {"2001:db8::1", false},    {"2400:cb00::1", true}, {"3fff::1", true},   {"4000::1", false}};
  // The parse result is dereferenced unchecked, so every row must hold a valid address literal.
  for (const auto& c : cases) EXPECT_EQ(ip_is_public(*ip::parse_ip_literal(c.ip)), c.is_public) << c.ip;
}
