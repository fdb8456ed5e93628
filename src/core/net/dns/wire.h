// The DNS message format as the launcher speaks it (RFC 1035 messages carried by RFC 8484): one
// question out, address records (A, AAAA) and CNAME chains back. The reader never reads outside
// the message and is stricter than the RFC: a message it does not fully understand is Malformed,
// never half-used; one non-public address for the asked name rejects the whole answer.
//
// All functions are pure. The DNS-over-HTTPS exchange, the DoH probe and the SRV look-up use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/ip/address_gate.h"

namespace launcher_core::net::dns {

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypeCname = 5;
inline constexpr uint16_t kTypeAaaa = 28;
inline constexpr uint16_t kTypeSrv = 33;

// The name cannot be put into a query (empty, non-ASCII, too long, an empty or overlong label).
struct InvalidName {};

// A query with the given id, the flags 0x0100 (recursion desired) and one question of class IN.
// Trailing dots of the name are removed; labels are sent as given (no case change). The result is
// exactly name length + 18 bytes.
Result<std::string, InvalidName> build_dns_query(uint16_t id, std::string_view name, uint16_t qtype);

struct DnsAnswer {
  enum class Kind {
    Addresses,    // `addresses` (no duplicates, first appearance first) and `ttl`
    NoAddress,    // `nxdomain`: the server said the name does not exist (RCODE 3)
    NonPublic,    // an address for the asked name (or its CNAME chain) is not public
    Malformed,    // the message breaks a rule of the reader
    ServerError,  // an RCODE other than 0 and 3
  };
  Kind kind = Kind::Malformed;
  std::vector<ip::IpAddress> addresses;
  uint32_t ttl = 0;
  bool nxdomain = false;
};

// Reads a response to a query for `name` and `qtype` (1 or 28). The ID and the echoed question
// are not compared with the query; the authority and additional sections are never read.
DnsAnswer dns_parse_answer(std::string_view message, std::string_view name, uint16_t qtype);

// The name at `offset` (labels joined by "."; the root is ""), following compression pointers
// that point strictly backwards, each before the previous target; nullopt on any rule break.
std::optional<std::string> read_dns_name(std::string_view message, size_t offset);

// Moves `offset` past the name there without following pointers (a pointer ends the name); false
// when the name breaks a rule (a reserved length byte, more than 128 labels) or runs past the end.
bool skip_dns_name(std::string_view message, size_t& offset);

// Whether an address belongs to the public Internet (the rules of the answer checks).
bool ip_is_public(const ip::IpAddress& address);

}  // namespace launcher_core::net::dns
