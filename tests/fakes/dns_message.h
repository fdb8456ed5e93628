// DNS messages for tests, written independently of the launcher's own reader: an encoder of
// answers (names written out in full, the owner optionally as a pointer to the question), the
// reader of a query's question, and base64url for RFC 8484 GET requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvi_test::dns {

struct Record {
  std::string owner;  // empty: the asked name (written as a pointer to the question)
  uint16_t type = 1;
  std::string data;   // A / AAAA: the address text; CNAME: the target name
  uint32_t ttl = 300;
  uint16_t cls = 1;
  std::optional<std::string> raw_rdata{};  // written as is instead of `data`
};

struct Message {
  uint16_t id = 0;
  uint16_t flags = 0x8180;  // QR, RD, RA; the RCODE is the low four bits
  uint16_t qdcount = 1;
  std::string qname;
  uint16_t qtype = 1;
  std::vector<Record> answers;
};

// A name as labels (no compression).
std::string encode_name(std::string_view name);
std::string encode(const Message& m);

struct Question {
  uint16_t id = 0;
  std::string name;
  uint16_t qtype = 0;
};
std::optional<Question> read_question(std::string_view query);

std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace orvi_test::dns
