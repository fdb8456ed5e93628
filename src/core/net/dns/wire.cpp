/*
 * Encodes one-question queries and decodes answers in two stages. dns_parse_answer first walks the
 * answer section, checks each record against the end of the message and collects the A, AAAA and
 * CNAME records. It then starts from the asked name and follows aliases among them, so an alias
 * may stand after the address it leads to. Names have two walkers: skip_dns_name moves the cursor,
 * read_dns_name follows pointers to get the text. No state is kept between calls.
 */
#include "core/net/dns/wire.h"

#include <algorithm>
#include <limits>

#include "core/ip/ip_public.h"

namespace launcher_core::net::dns {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxNameSteps = 128;
constexpr size_t kMaxPointers = 16;
// One pass for the asked name and one for each alias, so at most eight aliases are followed.
constexpr int kMaxChainPasses = 9;

// The cast matters where char is signed: a 0xC0 byte would otherwise be negative and fail the
// range tests on lengths. These readers check no bounds; callers do so first.
uint8_t byte_at(std::string_view m, size_t i) { return static_cast<uint8_t>(m[i]); }
uint16_t u16_at(std::string_view m, size_t i) {
  return static_cast<uint16_t>((byte_at(m, i) << 8) | byte_at(m, i + 1));
}
uint32_t u32_at(std::string_view m, size_t i) {
  return (uint32_t{u16_at(m, i)} << 16) | u16_at(m, i + 2);
}

void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

std::string normalized(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// On false, offset may already have moved, even past the end, so callers must drop it.
bool skip_dns_name(std::string_view m, size_t& offset) {
  for (size_t labels = 0;; ++labels) {
    if (labels > kMaxNameSteps) return false;
    if (offset >= m.size()) return false;
    const uint8_t len = byte_at(m, offset);
    if (len == 0) {
      offset += 1;
      return true;
    }
    // A pointer takes two bytes and ends the name in place, whatever it points to.
    if (len >= 0xC0) {
      if (offset + 1 >= m.size()) return false;
      offset += 2;
      return true;
    }
    if (len >= 0x40) return false;
    offset += size_t{len} + 1;
    if (offset > m.size()) return false;
  }
}

namespace {

// Owner and target are stored normalised, so the chain walk can compare them with plain string
// equality.
struct Record {
  std::string owner;
  uint32_t ttl = 0;
  uint16_t type = 0;
  ip::IpAddress address;
  std::string target;  // CNAME
};

DnsAnswer kind_only(DnsAnswer::Kind kind) {
  DnsAnswer a;
  a.kind = kind;
  return a;
}

}  // namespace

// Each dot becomes the length byte of the next label, so the name grows by two bytes: "a.bc" is
// sent as 1 a 2 b c 0, six bytes for four. With the 12-byte header and 4 bytes of type and class
// that makes 18 extra.
Result<std::string, InvalidName> build_dns_query(uint16_t id, std::string_view name, uint16_t qtype) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > kMaxNameLength) return err(InvalidName{});
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
    return err(InvalidName{});
  std::string out;
  out.reserve(name.size() + 18);
  put_u16(out, id);
  put_u16(out, 0x0100);
  put_u16(out, 1);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, 0);
  size_t start = 0;
  // An empty label, as in "a..b", must be refused: its zero length byte would end the name early.
  for (;;) {
    const size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return err(InvalidName{});
    out.push_back(static_cast<char>(label.size()));
    out.append(label);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  out.push_back('\0');
  put_u16(out, qtype);
  put_u16(out, 1);
  return out;
}

std::optional<std::string> read_dns_name(std::string_view m, size_t offset) {
  std::string out;
  size_t steps = 0;
  size_t pointers = 0;
  // Each jump lowers this bound, so pointers cannot loop even though labels read after a jump move
  // pos forward again.
  size_t bound = m.size();  // a pointer must land before this
  size_t pos = offset;
  for (;;) {
    if (pos >= m.size()) return std::nullopt;
    const uint8_t len = byte_at(m, pos);
    if (len == 0) return out;
    if (++steps > kMaxNameSteps) return std::nullopt;
    if (len >= 0xC0) {
      if (pos + 1 >= m.size()) return std::nullopt;
      // The low 14 bits are an offset from the message start: bytes C0 0C point to 12, just after
      // the header.
      const size_t target = (size_t{len & 0x3Fu} << 8) | byte_at(m, pos + 1);
      if (target >= pos || target >= bound) return std::nullopt;
      if (++pointers > kMaxPointers) return std::nullopt;
      bound = target;
      pos = target;
      continue;
    }
    if (len >= 0x40) return std::nullopt;
    if (pos + 1 + len > m.size()) return std::nullopt;
    const std::string_view label = m.substr(pos + 1, len);
    if (std::any_of(label.begin(), label.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
      return std::nullopt;
    // Counts the joining dot, which is added before every label but the first.
    const size_t grown = out.size() + (out.empty() ? 0 : 1) + len;
    if (grown > kMaxNameLength) return std::nullopt;
    if (!out.empty()) out.push_back('.');
    out.append(label);
    pos += 1 + size_t{len};
  }
}

DnsAnswer dns_parse_answer(std::string_view m, std::string_view name, uint16_t qtype) {
  using Kind = DnsAnswer::Kind;
  if (m.size() < kHeaderSize || (qtype != kTypeA && qtype != kTypeAaaa)) return kind_only(Kind::Malformed);
  const uint16_t flags = u16_at(m, 2);
  // The mask keeps the response bit, the opcode and the truncation bit; only the first may be set.
  // 0x8180 passes, while a truncated 0x8380 leaves 0x8200 and is refused.
  if ((flags & 0xFA00) != 0x8000 || u16_at(m, 4) != 1) return kind_only(Kind::Malformed);
  const uint16_t rcode = flags & 0x000F;
  // Decided from the header alone, before the question or any record is read.
  if (rcode == 3) {
    DnsAnswer a = kind_only(Kind::NoAddress);
    a.nxdomain = true;
    return a;
  }
  if (rcode != 0) return kind_only(Kind::ServerError);

  size_t pos = kHeaderSize;
  if (!skip_dns_name(m, pos) || pos + 4 > m.size()) return kind_only(Kind::Malformed);
  pos += 4;

  const uint16_t ancount = u16_at(m, 6);
  std::vector<Record> records;
  // The count comes from the message, so a claim of 65535 records reserves no more than 32.
  records.reserve(std::min<uint16_t>(ancount, 32));
  for (uint16_t i = 0; i < ancount; ++i) {
    auto owner = read_dns_name(m, pos);
    if (!owner || !skip_dns_name(m, pos)) return kind_only(Kind::Malformed);
    if (pos + 10 > m.size()) return kind_only(Kind::Malformed);
    const uint16_t type = u16_at(m, pos);
    const uint16_t cls = u16_at(m, pos + 2);
    const uint32_t ttl = u32_at(m, pos + 4);
    const uint16_t rdlength = u16_at(m, pos + 8);
    const size_t rdata = pos + 10;
    if (rdata + rdlength > m.size()) return kind_only(Kind::Malformed);
    // The cursor moves on before the record is judged, so the skips below land on the next record.
    pos = rdata + rdlength;
    if (cls != 1) continue;
    Record r;
    r.ttl = ttl;
    r.type = type;
    if (type == kTypeA) {
      if (rdlength != 4) return kind_only(Kind::Malformed);
      ip::Ipv4 v4;
      for (size_t k = 0; k < 4; ++k) v4[k] = byte_at(m, rdata + k);
      r.address = v4;
    } else if (type == kTypeAaaa) {
      if (rdlength != 16) return kind_only(Kind::Malformed);
      ip::Ipv6 v6;
      for (size_t k = 0; k < 16; ++k) v6[k] = byte_at(m, rdata + k);
      r.address = v6;
    } else if (type == kTypeCname) {
      // Read against the whole message, since the target may use a pointer to a name outside this
      // record's data.
      auto target = read_dns_name(m, rdata);
      if (!target) return kind_only(Kind::Malformed);
      r.target = normalized(*target);
    } else {
      continue;
    }
    r.owner = normalized(*owner);
    records.push_back(std::move(r));
  }

  std::string current = normalized(name);
  std::vector<std::string> visited{current};
  uint32_t answer_ttl = std::numeric_limits<uint32_t>::max();
  for (int pass = 0; pass < kMaxChainPasses; ++pass) {
    std::vector<ip::IpAddress> found;
    const Record* cname = nullptr;
    for (const Record& r : records) {
      // Records for unrelated owners are passed over, so a private address there does not reject
      // the answer.
      if (r.owner != current) continue;
      if (r.type == qtype) {
        if (!ip_is_public(r.address)) return kind_only(Kind::NonPublic);
        if (std::find(found.begin(), found.end(), r.address) == found.end()) found.push_back(r.address);
        // The answer lives as long as its shortest link: an alias with TTL 60 leading to an
        // address with TTL 300 gives 60. Duplicate addresses count here too.
        answer_ttl = std::min(answer_ttl, r.ttl);
      } else if (r.type == kTypeCname && !cname) {
        cname = &r;
      }
    }
    if (!found.empty()) {
      DnsAnswer a = kind_only(Kind::Addresses);
      a.addresses = std::move(found);
      a.ttl = answer_ttl;
      return a;
    }
    if (!cname) return kind_only(Kind::NoAddress);
    // Catches a name that is an alias of itself as well as longer loops such as a to b to a.
    if (std::find(visited.begin(), visited.end(), cname->target) != visited.end()) return kind_only(Kind::Malformed);
    visited.push_back(cname->target);
    answer_ttl = std::min(answer_ttl, cname->ttl);
    current = cname->target;
  }
  return kind_only(Kind::NoAddress);
}

bool ip_is_public(const ip::IpAddress& address) { return ip::ip_is_public(address); }

}  // namespace launcher_core::net::dns
