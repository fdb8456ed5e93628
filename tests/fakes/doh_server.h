// A DNS-over-HTTPS server on loopback (RFC 8484 POST and GET on /dns-query), TLS with a
// certificate of the test authority for the server's IP address, answering scripted replies per
// asked name and type: addresses with TTLs, CNAMEs, NXDOMAIN or SERVFAIL, HTTP errors, delays,
// resets, truncated (TC) and raw malformed bodies. Every query is recorded with its arrival time.
//
//   FakeDohServer cf("1.0.0.1");
//   cf.on("example.org", 1, DohReply::addresses({"93.184.216.34"}, 60));
//   ... the DoH client gets cf.connect_to() and trusts TestCa::shared() ...
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "fakes/dns_message.h"
#include "fakes/http_server.h"

namespace orvi_test {

struct DohReply {
  uint16_t rcode = 0;
  std::vector<dns::Record> answers{};
  int status = 200;
  std::chrono::milliseconds delay{0};
  bool truncated = false;
  bool reset = false;
  uint16_t qdcount = 1;
  std::optional<std::string> raw_body{};  // sent instead of a DNS message

  // A records (or AAAA for IPv6 texts) for the asked name.
  static DohReply addresses(std::vector<std::string> addrs, uint32_t ttl = 300);
  static DohReply nxdomain();
  static DohReply http_error(int status);
  DohReply after(std::chrono::milliseconds d) const;
};

struct SeenQuery {
  std::string name;
  uint16_t qtype = 0;
  std::string method;
  std::chrono::steady_clock::time_point at;
};

class FakeDohServer {
 public:
  explicit FakeDohServer(std::string address = "1.1.1.1");

  uint16_t port() const { return http_.port(); }
  const std::string& address() const { return address_; }
  // Maps the server's address (port 443) to this fake.
  launcher_core::net::ConnectTo connect_to() const;

  // The reply to queries for `name` (lower case, no trailing dot) and `qtype`.
  void on(std::string name, uint16_t qtype, DohReply reply);
  // The reply to everything else (at first: no error, no answers).
  void otherwise(DohReply reply);

  std::vector<SeenQuery> queries() const;
  size_t count() const;

 private:
  FakeResponse answer(const RecordedRequest& req);

  std::string address_;
  mutable std::mutex mu_;  // guards: replies_, fallback_, seen_
  std::map<std::pair<std::string, uint16_t>, DohReply> replies_;
  DohReply fallback_;
  std::vector<SeenQuery> seen_;
  FakeHttpServer http_;
};

}  // namespace orvi_test
