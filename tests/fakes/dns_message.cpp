/*
 * Turns a Message into the bytes of a DNS reply, and reads the id, name and type out of a query's
 * bytes. The encoder writes its fields in wire order by appending to one string, and takes counts
 * and values as given, so a test can also produce odd messages.
 */
#include "fakes/dns_message.h"

#include <arpa/inet.h>

namespace orvi_test::dns {

namespace {

// High byte first, the network order: 0x8180 becomes 81 80.
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v & 0xffff));
}

// Raw bytes win over the type. Types 1 and 28 give 4 and 16 address bytes; any other type has its
// data written as a name.
std::string rdata_of(const Record& r) {
  if (r.raw_rdata) return *r.raw_rdata;
  if (r.type == 1) {
    unsigned char b[4];
    inet_pton(AF_INET, r.data.c_str(), b);
    return std::string(reinterpret_cast<char*>(b), 4);
  }
  if (r.type == 28) {
    unsigned char b[16];
    inet_pton(AF_INET6, r.data.c_str(), b);
    return std::string(reinterpret_cast<char*>(b), 16);
  }
  return encode_name(r.data);
}

}  // namespace

// "example.org" becomes 7 "example" 3 "org" 0. A trailing dot changes nothing, and an empty name
// is the single zero byte of the root.
std::string encode_name(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    out.push_back(static_cast<char>(dot - start));
    out.append(name.substr(start, dot - start));
    start = dot + 1;
  }
  out.push_back('\0');
  return out;
}

std::string encode(const Message& m) {
  std::string out;
  put16(out, m.id);
  put16(out, m.flags);
  put16(out, m.qdcount);
  put16(out, static_cast<uint16_t>(m.answers.size()));
  put16(out, 0);
  put16(out, 0);
  for (uint16_t i = 0; i < m.qdcount; ++i) {
    out += encode_name(m.qname);
    put16(out, m.qtype);
    put16(out, 1);
  }
  for (const auto& r : m.answers) {
    // A pointer to offset 12, just past the fixed header, where the question's name starts. It
    // therefore needs a `qdcount` of at least 1.
    if (r.owner.empty()) put16(out, 0xC00C);
    else out += encode_name(r.owner);
    put16(out, r.type);
    put16(out, r.cls);
    put32(out, r.ttl);
    const std::string rdata = rdata_of(r);
    put16(out, static_cast<uint16_t>(rdata.size()));
    out += rdata;
  }
  return out;
}

std::optional<Question> read_question(std::string_view q) {
  if (q.size() < 12) return std::nullopt;
  Question out;
  out.id = static_cast<uint16_t>((static_cast<uint8_t>(q[0]) << 8) | static_cast<uint8_t>(q[1]));
  size_t pos = 12;
  while (pos < q.size() && q[pos] != 0) {
    const size_t len = static_cast<uint8_t>(q[pos]);
    if (pos + 1 + len > q.size()) return std::nullopt;
    if (!out.name.empty()) out.name += '.';
    out.name.append(q.substr(pos + 1, len));
    pos += 1 + len;
  }
  // Five bytes must remain: the name's closing zero, two of type and two of class. The class has
  // to be present but isn't looked at.
  if (pos + 5 > q.size()) return std::nullopt;
  out.qtype = static_cast<uint16_t>((static_cast<uint8_t>(q[pos + 1]) << 8) | static_cast<uint8_t>(q[pos + 2]));
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // At most six bits wait between characters, so each one completes no more than one byte. "AAE"
    // carries 18 bits: it gives the bytes 00 01, and the last two bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace orvi_test::dns
