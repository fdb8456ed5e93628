// Fuzz target for the DNS message reader (the answers of DNS-over-HTTPS servers come from the
// network): the answer parser for both address types and the name reader at every offset. Checks
// that reading stays inside the message (the sanitizers see to that) and that what is read keeps
// its promises: addresses non-empty, without duplicates and public; names ASCII and at most 253
// bytes; a name that reads builds a query of the exact size or is refused whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/net/dns/wire.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

void check_answer(const launcher_core::net::dns::DnsAnswer& a) {
  using Kind = launcher_core::net::dns::DnsAnswer::Kind;
  if (a.kind != Kind::Addresses) {
    check(a.addresses.empty(), "addresses only with Addresses");
    return;
  }
  check(!a.addresses.empty(), "Addresses is never empty");
  for (size_t i = 0; i < a.addresses.size(); ++i) {
    check(launcher_core::net::dns::ip_is_public(a.addresses[i]), "only public addresses");
    check(std::count(a.addresses.begin(), a.addresses.end(), a.addresses[i]) == 1, "no duplicates");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace launcher_core::net::dns;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  // The asked name: the question's own name when it reads, else a fixed one.
  const std::string asked = read_dns_name(message, 12).value_or("example.org");
  check_answer(dns_parse_answer(message, asked, kTypeA));
  check_answer(dns_parse_answer(message, asked, kTypeAaaa));
  check(dns_parse_answer(message, asked, kTypeSrv).kind == DnsAnswer::Kind::Malformed, "only A and AAAA");

  for (size_t offset = 0; offset < std::min<size_t>(size, 512); ++offset) {
    auto name = read_dns_name(message, offset);
    if (!name) continue;
    check(name->size() <= 253, "names of at most 253 bytes");
    check(std::all_of(name->begin(), name->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
          "ASCII names");
    if (name->empty()) continue;
    // A label may hold a dot of its own, which the query builder splits (and may then refuse) or
    // drops at the end.
    std::string sent = *name;
    while (!sent.empty() && sent.back() == '.') sent.pop_back();
    auto query = build_dns_query(0, *name, kTypeA);
    if (query) check(query->size() == sent.size() + 18, "exact query size");
  }
  return 0;
}
